/*
 * Looks up the lane host through the program access object on each call, so tracks need no pointer
 * to it. If either is absent, notifications do nothing and the view lookup returns null.
 */
#include "ui/tracks/WorkAreaLink.h"

#include "ui/ProgramAccess.h"
#include "ui/tracks/LaneHost.h"

namespace WorkAreaLink
{
void trackDeleted (TrackBaseComponent* track)
{
    if (auto* app = getProgramAccess())
        if (auto* workArea = app->getLaneHost())
            workArea->trackDeleted (track);
}

void deselectOtherTracks (TrackBaseComponent* keep)
{
    if (auto* app = getProgramAccess())
        if (auto* workArea = app->getLaneHost())
            workArea->deselectOtherTracks (keep);
}

WaveformView* getWaveformView()
{
    if (auto* app = getProgramAccess())
        if (auto* workArea = app->getLaneHost())
            return &workArea->getWaveformView();
    return nullptr;
}
} // namespace WorkAreaLink
