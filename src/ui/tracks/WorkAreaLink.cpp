#include "ui/tracks/WorkAreaLink.h"

#include "app/TheApp.h"
#include "ui/WaveformWorkArea.h"

namespace WorkAreaLink
{
void trackDeleted (TrackBaseComponent* track)
{
    if (auto* app = getTheApp())
        if (auto* workArea = app->getWaveformWorkArea())
            workArea->trackDeleted (track);
}

void deselectOtherTracks (TrackBaseComponent* keep)
{
    if (auto* app = getTheApp())
        if (auto* workArea = app->getWaveformWorkArea())
            workArea->deselectOtherTracks (keep);
}

WaveformView* getWaveformView()
{
    if (auto* app = getTheApp())
        if (auto* workArea = app->getWaveformWorkArea())
            return &workArea->getWaveformView();
    return nullptr;
}
} // namespace WorkAreaLink
