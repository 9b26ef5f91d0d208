/*
 * Passes lane requests on to the tracks of whichever work area exists at the moment of the call.
 * The work area and the chord label scheme are fetched through callbacks each time rather than
 * kept, so one that appears or goes away between calls is noticed. Extra lanes are built here on
 * the shared data models, and the pointer given to the caller is the one to hand back for removal.
 */
#include "ui/WorkAreaAnalysisLanes.h"

#include "app/AppSettings.h"
#include "app/DataModelStore.h"
#include "app/Identifiers.h"
#include "model/BeatsDataModel.h"
#include "model/MarkerLabelSet.h"
#include "model/ViewAreaDataModel.h"
#include "model/practice/TransportModel.h"
#include "ui/ReferenceMarkerTracks.h"
#include "ui/WaveformWorkArea.h"
#include "ui/tracks/BarTrack.h"
#include "ui/tracks/ChordMarkerTrack.h"
#include "ui/tracks/SectionMarkerTrack.h"

WorkAreaAnalysisLanes::WorkAreaAnalysisLanes (std::function<WaveformWorkArea*()> workAreaToUse,
                                              std::function<std::shared_ptr<MarkerLabelSet>()> chordLabelsToUse)
    : workArea (std::move (workAreaToUse)),
      chordLabels (std::move (chordLabelsToUse))
{
}

WaveformWorkArea* WorkAreaAnalysisLanes::area() const
{
    // Calling an empty std::function would throw, so a missing callback is treated as having no
    // work area.
    return workArea ? workArea() : nullptr;
}

juce::ApplicationCommandTarget* WorkAreaAnalysisLanes::getBeatGridLane()
{
    auto* current = area();
    return current != nullptr ? current->getBarTrack() : nullptr;
}

void WorkAreaAnalysisLanes::colourChordMarkers (juce::ValueTree& chords)
{
    if (auto labels = chordLabels ? chordLabels() : nullptr)
        labels->assignMarkerColours (chords, nullptr);
}

void WorkAreaAnalysisLanes::simplifyChordLane()
{
    if (auto* current = area())
        current->getChordTrack()->simplifyChordMarkers (false, true);
}

void WorkAreaAnalysisLanes::tidyChordLane()
{
    if (auto* current = area())
        current->getChordTrack()->tidyMarkerTimings ((int) SnappingValue::oneBeat, false);
}

void WorkAreaAnalysisLanes::tidyLanes()
{
    auto* current = area();
    if (current == nullptr)
        return;
    current->getSectionTrack()->tidyMarkerTimings ((int) SnappingValue::bar, true);
    current->getSubSectionTrack()->tidyMarkerTimings ((int) SnappingValue::bar, true);
    // Chords are simplified before their timings are tidied, and snap to one beat where the
    // sections above snap to a bar.
    current->getChordTrack()->simplifyChordMarkers (false, true);
    const auto* settings = AppSettings::getInstance();
    // Without a settings object the chords are tidied as well; it takes a setting that reads false
    // to skip this.
    if (settings == nullptr || settings->getBool (IDs::AppSettings, IDs::AutoTidyChords))
        current->getChordTrack()->tidyMarkerTimings ((int) SnappingValue::oneBeat, true);
}

std::shared_ptr<ExtraLane> WorkAreaAnalysisLanes::addExtraLane (ExtraLane::Kind kind, const juce::String& name)
{
    auto* current = area();
    auto* viewArea = DataModelStore::TryGet<ViewAreaDataModel>();
    auto* beats = DataModelStore::TryGet<BeatsDataModel>();
    // View area and beats are required for every kind, even for bars, which use no beats; the
    // transport model passed to a bar lane may be null.
    if (current == nullptr || viewArea == nullptr || beats == nullptr)
        return {};
    std::shared_ptr<ExtraMarkerTrack> lane;
    if (kind == ExtraLane::Kind::chords)
        lane = std::make_shared<ChordReferenceMarkerTrack> (name, viewArea, beats);
    else if (kind == ExtraLane::Kind::sections)
        lane = std::make_shared<ExtraSectionMarkerTrack> (name, viewArea, beats);
    else if (kind == ExtraLane::Kind::bars)
        lane = std::make_shared<BarReferenceMarkerTrack> (name, viewArea, DataModelStore::TryGet<TransportModel>());
    if (lane != nullptr)
        current->addExtraTrack (lane, name);
    return lane;
}

void WorkAreaAnalysisLanes::removeExtraLane (const std::shared_ptr<ExtraLane>& lane)
{
    // A lane of another type, or a null one, turns into a null pointer in the cast, and that null
    // is what removeExtraTrack receives.
    if (auto* current = area())
        current->removeExtraTrack (std::dynamic_pointer_cast<ExtraMarkerTrack> (lane));
}
