#pragma once

#include <gtest/gtest.h>

#include "app/Identifiers.h"
#include "model/BeatsTestSupport.h"
#include "support/RegisteredModels.h"
#include "ui/ThemeTestSupport.h"
#include "ui/settings/AppLookAndFeel.h"
#include "ui/tracks/LaneTestSupport.h"
#include "ui/tracks/MarkerTrack.h"

namespace marker_track_test
{
inline constexpr double kSongSeconds = 200.0;
inline constexpr int kWidth = 1000; // 0..100 s shown: 10 px per second

inline juce::ValueTree makeMarker (float start, float end, const juce::String& text = "A")
{
    juce::ValueTree m (IDs::Marker);
    m.setProperty (IDs::startTime, start, nullptr);
    m.setProperty (IDs::endTime, end, nullptr);
    m.setProperty (IDs::markerText, text, nullptr);
    m.setProperty (IDs::markerColor, "ff336699", nullptr);
    return m;
}

/** A generic lane whose placement rule a test can set. */
struct RuleLane : MarkerTrack
{
    using MarkerTrack::MarkerTrack;
    std::function<bool (double)> placeRule;
    bool canPlaceMarker (GenericMarker*, double time) override { return ! placeRule || placeRule (time); }
};

/** A lane over a "Markers" tree, 1000 px wide showing 0..100 s of a 200-s song, over the
    program's registered models. */
class MarkerTrackTest : public ::testing::Test
{
public: // the gesture tables drive the fixture from outside its tests
    void SetUp() override
    {
        viewArea.totalRange = juce::Range<double> (0.0, kSongSeconds);
        viewArea.setVisibleRange ({ 0.0, 100.0 }, nullptr);
    }

    void TearDown() override { track.reset(); }

    void makeTrack (bool contiguous, std::initializer_list<juce::ValueTree> markers)
    {
        for (auto& m : markers)
            state.appendChild (m, nullptr);
        track = std::make_unique<RuleLane> (state, laneOptions (contiguous));
        track->finishSetup();
        track->setBounds (0, 0, kWidth, 30);
        track->setState (state, &undo);
        track->flushPendingLayout();
        undo.clearUndoHistory();
    }

    /** The test lane's options: generic markers under the fixture's view and beats. */
    MarkerTrack::Options laneOptions (bool contiguous)
    {
        return { .markerKindName = "test",
                 .viewArea = &viewArea,
                 .beats = &song.beats,
                 .markerFactory = [] (const juce::ValueTree& tree, MarkerTrack& owner)
                 { return new GenericMarker (tree, &owner, owner.getUndoManager()); },
                 .backgroundColourId = AppLookAndFeel::sectionLaneGroup,
                 .markerTitle = "Test",
                 .contiguous = contiguous };
    }

    /** [start, end] of every marker, in list order. */
    std::vector<std::pair<float, float>> spans() const
    {
        std::vector<std::pair<float, float>> out;
        for (int i = 0; i < track->getNumMarkers(); ++i)
            out.emplace_back (track->getMarker (i)->getStartTime(), track->getMarker (i)->getEndTime());
        return out;
    }

    testing_support::ScopedAppLookAndFeel lookAndFeel;
    testing_support::RegisteredModels models;
    beats_test::Song song { models.beats, models.timeSignatures };
    ViewAreaDataModel& viewArea = models.viewArea;
    TransportModel& transport = models.transport;
    juce::UndoManager undo;
    juce::ValueTree state { "Markers" };
    std::unique_ptr<MarkerTrack> track;

    RuleLane& lane() { return static_cast<RuleLane&> (*track); }
};

using Spans = std::vector<std::pair<float, float>>;
} // namespace marker_track_test
