/*
 * Checks the work area that stacks marker lanes above the audio viewer, by building a real one
 * over loaded song models and reading back bounds, model values and the layout tree. A fixture
 * creates the models first and the area second; the tests then call the area's mouse, key and
 * command methods directly instead of going through a window. Results are read from the shared
 * models (transport, view area, beats, chords), since the area writes its effects there. Lane
 * tests go through the core's analysis-lane interface, which has to be installed before it is
 * used. Expected pixel positions all follow from the 800 x 400 size and the lane heights, so a
 * changed lane height shifts many of them together.
 */
#include "StandaloneApplication.h"
#include "WorkAreaTestSupport.h"
#include "analysis/chords/SimplifyChords.h"
#include "app/Identifiers.h"
#include "support/ChordMarkerList.h"
#include "support/TestCoreServices.h"
#include "ui/AnalyzerCommands.h"
#include "ui/CommandIDs.h"
#include "ui/ReferenceMarkerTracks.h"
#include "ui/WaveOverlay.h"
#include "ui/WaveformView.h"
#include "ui/WaveformViewScrollbar.h"
#include "ui/WaveformWorkArea.h"
#include "ui/WorkAreaAnalysisLanes.h"
#include "ui/settings/AppLookAndFeel.h"
#include "ui/TrackHeader.h"
#include "ui/tracks/BarTrack.h"
#include "ui/tracks/LyricMarkerTrack.h"
#include "ui/tracks/NotesMarkerTrack.h"
#include "ui/tracks/ChordMarkerTrack.h"
#include "ui/tracks/SectionMarkerTrack.h"
#include "ui/tracks/TimeSigMarkerTrack.h"

#include <gtest/gtest.h>

namespace
{
using namespace workarea_test;

// For values that should be carried over unchanged. Times that come from a pixel position need a
// wider margin: one viewer pixel is 20 s / 698 px, about 0.029 s, hence the 0.05 s used in the
// mouse tests.
constexpr double kTolerance = 1.0e-6;

/** An extra reference lane: a plain component. */
struct PlainExtraLane : ExtraMarkerTrack
{
    // Held by value, so the component lives exactly as long as the lane. A test that keeps its own
    // shared pointer can still inspect the component after the area has let go of the lane.
    juce::Component component;
    juce::Component& getComponent() override { return component; }
};

/** A work area of 800 x 400 over a loaded 20-s song (bar lane 35 px, viewer below it). */
class WaveformWorkAreaTest : public ::testing::Test, protected Models
{
protected:
    // The area gets plain pointers to the models. They belong to the Models base class, which is
    // constructed before and destroyed after the members here, so the pointers stay valid for the
    // area's whole life.
    WaveformWorkAreaTest()
    {
        loadSong();
        area = std::make_unique<WaveformWorkArea> (layout, &viewArea, &dsp, &transport, &thumbnails, &beats, &audio, &stems);
        area->setBounds (0, 0, 800, 400);
    }

    ~WaveformWorkAreaTest() override
    {
        // The scale factor is global to the process. Without putting it back to 1, the layout test
        // that sets 2 would double the lane heights in whichever test runs next.
        area.reset();
        setMarkerTracksScaleFactorGlobal (1.0f);
    }

    /** Puts the work area's lanes behind the core's interface (withArea: this test's work area,
        else none). */
    void installLanes (CoreServices& core, bool withArea)
    {
        // The first callback looks the area up at each call rather than storing it. Calling this
        // method a second time destroys the previous adapter at this assignment, so the core's
        // pointer has to be renewed straight afterwards, before anyone uses it.
        lanes = std::make_unique<WorkAreaAnalysisLanes> ([this, withArea] { return withArea ? area.get() : nullptr; },
                                                         [] { return nullptr; });
        core.analysisLanes = lanes.get();
    }

    WaveformView& view() { return area->getWaveformView(); }
    waveOverlay& overlay() { return area->getOverlay(); }

    /** A press, optional drag steps and a release on the viewer, at x positions of the viewer. */
    void clickViewer (int x, int y, juce::ModifierKeys mods)
    {
        // The current and the pressed position are the same point, so this is a click without
        // movement. The events name the viewer as their component but are handed to the area
        // itself, which therefore has to work with viewer coordinates.
        const juce::Point<int> p (x, y);
        const auto down = mouseAt (view(), p, p, mods);
        area->mouseDown (down);
        area->mouseUp (mouseAt (view(), p, p, mods));
    }

    juce::ValueTree layout { IDs::Layout };
    std::unique_ptr<WaveformWorkArea> area;
    std::unique_ptr<WorkAreaAnalysisLanes> lanes;
};

TEST_F (WaveformWorkAreaTest, SizeLimitsCountTheLanesThatExist)
{
    int minimum = 0, maximum = 0, preferred = 0;
    area->getSizeLimits (minimum, maximum, preferred);
    // 2 + bar lane 35 + time signatures 25 + sections 30 + sub-sections 25 + chords 40 + notes 24
    // (one line) + lyrics 40 + viewer 150 + scrollbar 14: the lanes that exist count, shown or not.
    EXPECT_EQ (preferred, 385);
    // With the preferred height of 385 this gives a minimum of 245 and, on the next line, a
    // maximum of 10385.
    EXPECT_EQ (minimum, preferred - 140);
    EXPECT_EQ (maximum, preferred + 10000);

    auto extra = std::make_shared<PlainExtraLane>();
    area->addExtraTrack (extra, "sections");
    area->getSizeLimits (minimum, maximum, preferred);
    // One extra lane adds 30 px to the 385 from before, even though the lane's component has no
    // size of its own.
    EXPECT_EQ (preferred, 415);
}

TEST_F (WaveformWorkAreaTest, AnalysisLanesAreMadeFilledAndRemovedThroughTheCoreServices)
{
    testing_support::TestCoreServices core;
    installLanes (core, true);
    // ValueTree objects share their data when copied, so a deep copy is needed here. A plain copy
    // would change along with the model, and the equality checks further down would pass whatever
    // happened.
    const auto songChords = models.chords.getChords().createCopy();
    const auto songSections = models.sections.getSectionTimings().createCopy();
    juce::UndoManager undo;

    auto chordLane = core.analysisLanes->addExtraLane (ExtraLane::Kind::chords, "Chords 1");
    auto sectionLane = core.analysisLanes->addExtraLane (ExtraLane::Kind::sections, "Sections 1");
    ASSERT_NE (chordLane, nullptr);
    ASSERT_NE (sectionLane, nullptr);
    ASSERT_EQ (area->getNumExtraTracks(), 2u);
    EXPECT_EQ (area->getExtraTrackHeader (0)->getName(), "Chords 1");
    EXPECT_EQ (chordLane->getLaneName(), "Chords 1");

    // Each lane's result gets its own transaction. That is what lets the two undo calls below take
    // back the sections first and the chords second, instead of both at once.
    undo.beginNewTransaction ("Analyze Chords");
    chordLane->setMarkers (testing_support::chordMarkerList ({ { 0.0, "C" }, { 4.0, "G" }, { 8.0, "Am" } }, kSongSeconds), &undo);
    undo.beginNewTransaction ("Analyze Sections");
    juce::ValueTree timings (IDs::SectionTimings);
    for (double start : { 0.0, 8.0 })
    {
        // The marker tree is built without an undo manager because it belongs to no model yet;
        // only setMarkers has to be undoable. The loop yields "A" from 0 to 8 s and "B" from 8 to
        // 16 s.
        juce::ValueTree marker (IDs::Marker);
        marker.setProperty (IDs::startTime, start, nullptr);
        marker.setProperty (IDs::endTime, start + 8.0, nullptr);
        marker.setProperty (IDs::markerText, start == 0.0 ? "A" : "B", nullptr);
        timings.appendChild (marker, nullptr);
    }
    sectionLane->setMarkers (timings, &undo);

    // A cast to a reference throws if the type does not match, so a lane of the wrong kind fails
    // the test here instead of leading to a null access.
    auto& chordTrack = dynamic_cast<ChordReferenceMarkerTrack&> (*chordLane).getTrack();
    auto& sectionTrack = dynamic_cast<ExtraSectionMarkerTrack&> (*sectionLane).getTrack();
    EXPECT_EQ (chordTrack.getNumMarkers(), 3);
    EXPECT_EQ (sectionTrack.getNumMarkers(), 2);
    EXPECT_EQ ((double) chordLane->getMarkers().getChild (2)[IDs::endTime], kSongSeconds) << "the last chord ends with the song";
    EXPECT_TRUE (models.chords.getChords().isEquivalentTo (songChords)) << "the song's own chords stay";
    EXPECT_TRUE (models.sections.getSectionTimings().isEquivalentTo (songSections));

    // Undo takes the lanes' results back; the lanes follow their models.
    ASSERT_TRUE (undo.undo());
    // The most recent transaction goes first, so the sections empty while the chords are still
    // there. After the second undo, a single redo brings back the older transaction, the chords.
    EXPECT_EQ (sectionTrack.getNumMarkers(), 0);
    ASSERT_TRUE (undo.undo());
    EXPECT_EQ (chordTrack.getNumMarkers(), 0);
    ASSERT_TRUE (undo.redo());
    EXPECT_EQ (chordTrack.getNumMarkers(), 3);

    // A bar lane keeps its own grid; the song's bars stay.
    const auto songBars = beats.getBeatTimings();
    auto barLane = core.analysisLanes->addExtraLane (ExtraLane::Kind::bars, "bars");
    ASSERT_NE (barLane, nullptr);
    TimeSignatureInfo threeFour;
    threeFour.numerator = 3;
    barLane->setBarGrid ({ threeFour }, std::make_shared<const BeatTimings> (std::vector<BarBeatEntry> { { 1.0f, 1, 1, 0 },
                                                                                                           { 2.5f, 2, 1, 0 } }),
                         kSongSeconds, "/tmp/song.beats");
    auto& reference = dynamic_cast<BarReferenceMarkerTrack&> (*barLane);
    // Only a lower bound: the lane's model may hold more entries than the two passed in.
    EXPECT_GE (reference.getBeats().getBeatTimings()->size(), 2u);
    EXPECT_EQ (reference.getTimeSignatures().getTimeSignatures().front().numerator, 3);
    EXPECT_EQ (reference.getBeats().getState()[IDs::BeatsFilename].toString(), "/tmp/song.beats");
    // The grid is handed out through a pointer, so equality means the song still holds the very
    // same grid object and not merely one with equal content.
    EXPECT_EQ (beats.getBeatTimings(), songBars);
    EXPECT_EQ (area->getNumExtraTracks(), 3u);

    // Lanes are removed by identity and not by index, so the order of removal does not matter
    // although the indexes of the remaining lanes shift.
    core.analysisLanes->removeExtraLane (chordLane);
    core.analysisLanes->removeExtraLane (sectionLane);
    core.analysisLanes->removeExtraLane (barLane);
    EXPECT_EQ (area->getNumExtraTracks(), 0u);

    // Without a work area no lane is made.
    installLanes (core, false);
    // The core still has an adapter installed at this point, but its callback now returns null.
    // Callers of addExtraLane must therefore be ready for a null lane.
    EXPECT_EQ (core.analysisLanes->addExtraLane (ExtraLane::Kind::chords, "Chords 2"), nullptr);
}

TEST_F (WaveformWorkAreaTest, ChordLaneServicesSimplifyAndTidyTheSongsChords)
{
    testing_support::TestCoreServices core;
    installLanes (core, true);
    // simplifyChordLane takes no argument; the level of simplification comes from this application
    // setting, so it has to be stored before the call.
    settings->setSetting (IDs::AppSettings, IDs::SimplifyChords, (int) Chords::MajorMinor);
    models.chords.replaceChords (testing_support::chordMarkerList ({ { 0.0, "C:maj7" }, { 4.1, "A:min7" }, { 8.0, "A:min" } },
                                                                   kSongSeconds),
                                 nullptr);

    core.analysisLanes->simplifyChordLane();
    const auto list = models.chords.getChords();
    // Reduced to major and minor, the three chords become C, A:m and A:m. The last two are now
    // equal and join into one that starts at 4.1 s, which leaves two markers.
    ASSERT_EQ (list.getNumChildren(), 2) << "equal neighbours merge";
    EXPECT_EQ (list.getChild (0)[IDs::markerText].toString(), "C");
    EXPECT_EQ (list.getChild (1)[IDs::markerText].toString(), "A:m");

    core.analysisLanes->tidyChordLane();
    // Tidying moves the A:m from 4.1 s to the beat at 4.0 s. Simplifying alone leaves start times
    // as they were, so the two steps are checked one after the other.
    EXPECT_NEAR ((double) models.chords.getChords().getChild (1)[IDs::startTime], 4.0, kTolerance) << "onto the beat";
}

TEST_F (WaveformWorkAreaTest, BeatGridCommandsOfTheApplicationReachTheBarLaneWithoutItsFocus)
{
    using Invocation = juce::ApplicationCommandTarget::InvocationInfo;
    testing_support::TestCoreServices core;
    juce::Array<juce::CommandID> ids;
    AnalyzerCommands::getAllCommands (ids);
    // Commands that the bar lane understands but the application does not list could not be
    // reached through the application, so the lane's own list is compared with the full one.
    for (auto id : BarTrack::beatGridCommands())
        EXPECT_TRUE (ids.contains (id)) << id;
    // Taken before any command runs; both the unchanged and the halved tempo are measured against
    // it.
    const float tempo = beats.getAverageBpm();

    // Without a work area: named, greyed, and performing changes nothing.
    installLanes (core, false);
    juce::ApplicationCommandInfo greyed (CommandIDs::halveBpm);
    ASSERT_TRUE (AnalyzerCommands::getCommandInfo (CommandIDs::halveBpm, greyed));
    EXPECT_EQ (greyed.shortName, "Halve BPM");
    EXPECT_NE (greyed.flags & juce::ApplicationCommandInfo::isDisabled, 0);
    // Performing returns true even with no lane to act on: the command counts as handled, and the
    // unchanged tempo shows that nothing was done.
    EXPECT_TRUE (AnalyzerCommands::perform (Invocation (CommandIDs::halveBpm)));
    EXPECT_FLOAT_EQ (beats.getAverageBpm(), tempo);

    // With one, the bar lane answers for its state and carries the command out.
    installLanes (core, true);
    juce::ApplicationCommandInfo live (CommandIDs::halveBpm);
    ASSERT_TRUE (AnalyzerCommands::getCommandInfo (CommandIDs::halveBpm, live));
    EXPECT_EQ (live.flags & juce::ApplicationCommandInfo::isDisabled, 0);
    EXPECT_TRUE (AnalyzerCommands::perform (Invocation (CommandIDs::halveBpm)));
    // The margin of 0.5 BPM is there because the average is worked out again from the changed grid
    // and need not be exactly half.
    EXPECT_NEAR (beats.getAverageBpm(), tempo / 2.0f, 0.5f);

    juce::ApplicationCommandInfo mode (CommandIDs::editBarTimes);
    AnalyzerCommands::getCommandInfo (CommandIDs::editBarTimes, mode);
    // The tick mirrors the lane's edit mode. The same info object is filled twice, so the second
    // query has to replace the flags left by the first.
    EXPECT_EQ (mode.flags & juce::ApplicationCommandInfo::isTicked, 0);
    EXPECT_TRUE (AnalyzerCommands::perform (Invocation (CommandIDs::editBarTimes)));
    AnalyzerCommands::getCommandInfo (CommandIDs::editBarTimes, mode);
    EXPECT_NE (mode.flags & juce::ApplicationCommandInfo::isTicked, 0) << "the lane's bar-edit mode";
}

TEST_F (WaveformWorkAreaTest, LaysOutBarLaneViewerScrollbarAndOverlay)
{
    ASSERT_NE (area->getBarTrack(), nullptr);
    // A border of 1 px runs round the area and the header column takes 100 px, which leaves 800 -
    // 2 - 100 = 698 px for the lanes, starting at x = 101.
    EXPECT_EQ (area->getHeaderColumnBounds(), juce::Rectangle<int> (1, 1, 100, 398));
    EXPECT_EQ (area->getBarTrack()->getBounds(), juce::Rectangle<int> (101, 1, 698, 35));
    // Sections and chords are shown by default, time signatures and sub-sections are not.
    EXPECT_FALSE (area->getTimeSigTrack()->isVisible());
    // Hidden lanes take no room: the sections start right below the bar lane at 1 + 35 = 36
    // although the time signature lane comes between them in the order.
    EXPECT_EQ (area->getSectionTrack()->getBounds(), juce::Rectangle<int> (101, 36, 698, 30));
    EXPECT_FALSE (area->getSubSectionTrack()->isVisible());
    EXPECT_EQ (area->getChordTrack()->getBounds(), juce::Rectangle<int> (101, 66, 698, 40));
    EXPECT_EQ (area->getChordHeader()->getBounds(), juce::Rectangle<int> (1, 66, 100, 40));
    // The audio header reaches from 106 to the lower border at 399, beside both the viewer (279
    // px) and the scrollbar strip (14 px).
    EXPECT_EQ (area->getAudioHeader()->getBounds(), juce::Rectangle<int> (1, 106, 100, 293));
    EXPECT_EQ (view().getBounds(), juce::Rectangle<int> (101, 106, 698, 279));
    // The strip is 14 px high from y = 385; the scrollbar sits 2 px inside it on each side, which
    // gives 387, a height of 10 and a width of 694.
    EXPECT_EQ (area->getScrollbar().getBounds(), juce::Rectangle<int> (103, 387, 694, 10));
    // The overlay covers the lanes and the viewer but ends at 385, above the scrollbar. It shares
    // its left edge and width with the viewer, so an x position means the same time in both.
    EXPECT_EQ (overlay().getBounds(), juce::Rectangle<int> (101, 1, 698, 384));
    EXPECT_TRUE (overlay().isAlwaysOnTop());
    bool self = true, children = true;
    overlay().getInterceptsMouseClicks (self, children);
    EXPECT_FALSE (self || children) << "the overlay is transparent to the mouse";

    // Changing the factor is followed by an explicit resized(), which reads it again and lays the
    // lanes out at double height.
    setMarkerTracksScaleFactorGlobal (2.0f);
    area->resized();
    EXPECT_EQ (area->getBarTrack()->getHeight(), 70);
    EXPECT_EQ (area->getChordTrack()->getHeight(), 80);
    EXPECT_EQ (view().getY(), 1 + 70 + 60 + 80);
}

TEST_F (WaveformWorkAreaTest, ExtraLanesStackBelowTheBarLaneAndLeaveAgain)
{
    auto first = std::make_shared<PlainExtraLane>();
    auto second = std::make_shared<PlainExtraLane>();
    area->addExtraTrack (first, "sections");
    area->addExtraTrack (second, "chords");
    // The first extra lane goes below the sections and chords, at 1 + 35 + 30 + 40 = 106, and the
    // second 30 px further down. The viewer then begins at 166.
    EXPECT_EQ (first->component.getBounds(), juce::Rectangle<int> (101, 106, 698, 30));
    EXPECT_EQ (second->component.getBounds(), juce::Rectangle<int> (101, 136, 698, 30));
    ASSERT_NE (area->getExtraTrackHeader (1), nullptr);
    EXPECT_EQ (area->getExtraTrackHeader (1)->getName(), "chords");
    EXPECT_EQ (area->getExtraTrackHeader (1)->getBounds(), juce::Rectangle<int> (1, 136, 100, 30));
    EXPECT_EQ (view().getY(), 166);

    area->removeExtraTrack (first);
    EXPECT_EQ (first->component.getParentComponent(), nullptr);
    // The remaining lane closes the gap and takes over index 0, so an index into the extra lanes
    // is only good until the next removal.
    EXPECT_EQ (second->component.getY(), 106);
    EXPECT_EQ (area->getExtraTrackHeader (0)->getName(), "chords") << "the header leaves with its lane";
    EXPECT_EQ (area->getNumExtraTracks(), 1u);

    area->removeExtraTrack (std::make_shared<PlainExtraLane>()); // not held: nothing changes
    EXPECT_EQ (area->getNumExtraTracks(), 1u);

    // A new audio source removes every extra lane.
    loadSong();
    // The test still owns the second lane, so its component can be asked for its parent after the
    // area has dropped it.
    EXPECT_EQ (area->getNumExtraTracks(), 0u);
    EXPECT_EQ (second->component.getParentComponent(), nullptr);
    EXPECT_EQ (area->getExtraTrackHeader (0), nullptr);
    EXPECT_EQ (view().getY(), 106);
}

TEST_F (WaveformWorkAreaTest, MainViewerModesAndWhatTheTreeStores)
{
    struct Case
    {
        const char* name;
        bool withStems;
        int requested, shown;
        bool waveformAllowed;
    };
    // Mode 0 is the waveform and mode 1 the stems. All cases run on the same area, so each one
    // starts from the mode the one before it left behind.
    const Case cases[] = {
        { "stems", true, 1, 1, true },
        { "two counts as stems", true, 2, 1, true },
        { "three counts as the waveform", true, 3, 0, true },
        { "waveform", true, 0, 0, true },
        { "stems asked for a song without any: its waveform", false, 1, 0, true },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        if (c.withStems)
            addStems();
        else
            audio.setStemsSource (nullptr, true);
        area->setMainViewer (c.requested);
        // The tree stores the mode that is shown, not the one requested: a request for 2 is stored
        // as 1, and one for 3 as 0.
        EXPECT_EQ (area->getMainViewerMode(), c.shown);
        EXPECT_EQ (area->isWaveformAllowed(), c.waveformAllowed);
        EXPECT_EQ ((int) layout[IDs::MainViewerDisplaying], c.shown);
        EXPECT_TRUE (view().isVisible());
    }
}

TEST_F (WaveformWorkAreaTest, WithoutASongBufferTheWaveformViewerFallsBackToStems)
{
    // Declared before the work area that points to it, so that it is destroyed after it.
    AudioDataModel noAudio { juce::ValueTree (IDs::AudioData) };
    juce::ValueTree silentLayout (IDs::Layout);
    WaveformWorkArea silent (silentLayout, &viewArea, &dsp, &transport, &thumbnails, &beats, &noAudio, &stems);
    silent.setMainViewer (1);
    // The waveform is asked for last and turned down, since there is no audio buffer; mode 1 stays
    // both on screen and in the tree.
    silent.setMainViewer (0);
    EXPECT_EQ (silent.getMainViewerMode(), 1);
    EXPECT_FALSE (silent.isWaveformAllowed());
    EXPECT_EQ ((int) silentLayout[IDs::MainViewerDisplaying], 1);
}

// What may show is decided again when the song's audio changes, for the view already shown too:
// the waveform view without its audio gives way to the stems viewer (with its button greyed),
// and comes back with the audio.
TEST_F (WaveformWorkAreaTest, AChangeOfTheSongsAudioDecidesTheShownViewAgain)
{
    area->setMainViewer (0);
    ASSERT_EQ (area->getMainViewerMode(), 0);
    audio.unloadAudio();
    EXPECT_EQ (area->getMainViewerMode(), 1);
    EXPECT_FALSE (area->isWaveformAllowed());
    // The tree says 1 from here on, so the return to mode 0 after the reload cannot have been read
    // from the stored value.
    EXPECT_EQ ((int) layout[IDs::MainViewerDisplaying], 1);

    loadSong();
    EXPECT_EQ (area->getMainViewerMode(), 0) << "the waveform asked for comes back";
    EXPECT_TRUE (area->isWaveformAllowed());
}

TEST_F (WaveformWorkAreaTest, SetWorkspaceStateReadsTheStoredViewerAndDisablesTheBarLane)
{
    addStems();
    juce::ValueTree songWorkspace (IDs::Workspace);
    songWorkspace.setProperty (IDs::MainViewerDisplaying, 1, nullptr);
    area->setWorkspaceState (songWorkspace);
    EXPECT_EQ (area->getMainViewerMode(), 1);
    // Setting a workspace leaves the bar lane disabled until setTracksEnabledState reports that
    // the bars are not busy.
    EXPECT_FALSE (area->getBarTrack()->isEnabled());
    // Comparing two ValueTrees checks whether they refer to the same data, so this shows that the
    // area keeps the tree it was given and not a copy.
    EXPECT_EQ (area->getWorkspaceState(), songWorkspace);

    area->setTracksEnabledState (
        { .barsBusy = false, .timeSigAndChordsBusy = false, .sectionsBusy = false, .notesBusy = false, .lyricsEnabled = true });
    EXPECT_TRUE (area->getBarTrack()->isEnabled());
    // A default LaneStates disables the bar lane again, so code that wants it enabled has to set
    // the fields explicitly.
    area->setTracksEnabledState (LaneStates {});
    EXPECT_FALSE (area->getBarTrack()->isEnabled());
}

TEST_F (WaveformWorkAreaTest, ZoomCommandsShrinkGrowAndResetTheVisibleRange)
{
    // Set first because the zoom methods depend on it; the checks look only at the length of the
    // range.
    viewArea.zoomRefPoint = 1; // zoom around the visible start
    area->zoomIn();
    EXPECT_NEAR (viewArea.visibleRange.get().getLength(), kSongSeconds * 0.8, 1.0e-3);
    area->zoomIn();
    EXPECT_NEAR (viewArea.visibleRange.get().getLength(), kSongSeconds * 0.64, 1.0e-3);
    area->zoomOut();
    // Zooming out is not the exact reverse of zooming in: in multiplies the length by 0.8, out by
    // 1.2. The 20 s go to 16, 12.8 and then 15.36 s, so only zoomReset returns to the full song.
    EXPECT_NEAR (viewArea.visibleRange.get().getLength(), kSongSeconds * 0.768, 1.0e-3);
    area->zoomReset();
    EXPECT_NEAR (viewArea.visibleRange.get().getLength(), kSongSeconds, 1.0e-3);
}

TEST_F (WaveformWorkAreaTest, LaneVisibilityFollowsTheLayoutTreeAndUnknownKindsOnlyReLayOut)
{
    EXPECT_TRUE (area->isTrackVisible (WaveformWorkArea::sectionsKind));
    EXPECT_FALSE (area->isTrackVisible (WaveformWorkArea::subSectionsKind));
    EXPECT_TRUE (area->isTrackVisible (WaveformWorkArea::chordsKind));
    // The defaults are written to the layout tree.
    EXPECT_TRUE ((bool) layout[IDs::IsSectionTrackVisible]);
    EXPECT_FALSE ((bool) layout[IDs::IsSubSectionTrackVisible]);

    area->setTrackVisible (WaveformWorkArea::chordsKind, false);
    EXPECT_FALSE (area->getChordTrack()->isVisible());
    EXPECT_FALSE (area->getChordHeader()->isVisible());
    EXPECT_FALSE ((bool) layout[IDs::IsChordTrackVisible]);
    // Without the chords the viewer moves up to 1 + 35 + 30 = 66; the sub-sections then take that
    // place and push it to 91.
    EXPECT_EQ (view().getY(), 66);
    area->setTrackVisible (WaveformWorkArea::subSectionsKind, true);
    EXPECT_EQ (area->getSubSectionTrack()->getBounds(), juce::Rectangle<int> (101, 66, 698, 25));
    EXPECT_EQ (view().getY(), 91);

    area->setTrackVisible (WaveformWorkArea::timeSignatureKind, true);
    // The time signatures go between the bar lane and the sections, so everything below moves down
    // by 25 px and the viewer from 91 to 116.
    EXPECT_EQ (area->getTimeSigTrack()->getBounds(), juce::Rectangle<int> (101, 36, 698, 25));
    EXPECT_EQ (area->getTimeSigHeader()->getBounds(), juce::Rectangle<int> (1, 36, 100, 25));
    EXPECT_EQ (view().getY(), 116);
    area->setTrackVisible (WaveformWorkArea::timeSignatureKind, false);

    // The lyric lane (hidden by default) goes below the chords' place, 40 px high.
    EXPECT_FALSE (area->isTrackVisible (WaveformWorkArea::lyricsKind));
    EXPECT_FALSE ((bool) layout[IDs::IsLyricTrackVisible]);
    area->setTrackVisible (WaveformWorkArea::lyricsKind, true);
    EXPECT_TRUE ((bool) layout[IDs::IsLyricTrackVisible]);
    // The chords are still hidden here, so the lyrics start right below the sub-sections at 91.
    // Each lane is hidden again after its check, which keeps 91 as the starting point for the next
    // one.
    EXPECT_EQ (area->getLyricTrack()->getBounds(), juce::Rectangle<int> (101, 91, 698, 40));
    EXPECT_EQ (view().getY(), 131);
    area->setTrackVisible (WaveformWorkArea::lyricsKind, false);

    // The notes lane sits above the lyrics, as high as one line of notes needs.
    area->setTrackVisible (WaveformWorkArea::notesKind, true);
    EXPECT_TRUE ((bool) layout[IDs::IsNoteTrackVisible]);
    EXPECT_EQ (area->getNotesTrack()->getBounds(), juce::Rectangle<int> (101, 91, 698, 24));
    EXPECT_EQ (view().getY(), 115);
    area->setTrackVisible (WaveformWorkArea::notesKind, false);

    // Kinds without a lane: never visible, and showing them only re-lays out.
    for (int kind : { 4, 42 })
    {
        EXPECT_FALSE (area->isTrackVisible (kind));
        area->setTrackVisible (kind, true);
    }
    EXPECT_EQ (view().getY(), 91);
}

TEST_F (WaveformWorkAreaTest, EscapeIsConsumedButShiftEscapeIsNot)
{
    EXPECT_TRUE (area->keyPressed (juce::KeyPress (juce::KeyPress::escapeKey)));
    // The modifiers are part of the match. Returning false leaves the key to other handlers.
    EXPECT_FALSE (area->keyPressed (juce::KeyPress (juce::KeyPress::escapeKey, juce::ModifierKeys::shiftModifier, 0)));
    EXPECT_FALSE (area->keyPressed (juce::KeyPress ('a')));
}

//==============================================================================
TEST_F (WaveformWorkAreaTest, AClickInTheViewerMovesThePlayheadUnlessCtrlIsHeldOrNoSongIsLoaded)
{
    const int x = 349; // half of the 698-px viewer: 10 s
    clickViewer (x, 100, juce::ModifierKeys::leftButtonModifier);
    EXPECT_NEAR (transport.getPlayheadTime(), 10.0, 0.05);
    EXPECT_NEAR (transport.getLastPlayheadStartTime(), transport.getPlayheadTime(), kTolerance);

    // If this click did move the playhead, it would land near 100 / 698 x 20 = 2.87 s, far outside
    // the margin around 10 s.
    clickViewer (100, 100, juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier | juce::ModifierKeys::ctrlModifier));
    EXPECT_NEAR (transport.getPlayheadTime(), 10.0, 0.05);

    setPlayState (TransportModel::NoAudio);
    clickViewer (100, 100, juce::ModifierKeys::leftButtonModifier);
    EXPECT_NEAR (transport.getPlayheadTime(), 10.0, 0.05);
    // The counter lives in the shared view area, so presses that leave the playhead alone must be
    // balanced by their releases too.
    EXPECT_EQ (viewArea.mouseDownCount, 0) << "every press is matched by its release";
}

TEST_F (WaveformWorkAreaTest, ClickSnapsToTheSongsGridUnlessPlaying)
{
    beats.setSnapping (SnappingValue::oneBeat, nullptr);
    clickViewer (100, 100, juce::ModifierKeys::leftButtonModifier); // 2.865 s
    // The beats lie 0.5 s apart, so a snapped time leaves no remainder when divided by 0.5.
    EXPECT_NEAR (std::fmod (transport.getPlayheadTime(), 0.5), 0.0, 1.0e-3);

    setPlayState (TransportModel::Playing);
    clickViewer (101, 100, juce::ModifierKeys::leftButtonModifier);
    // Pixel 101 is about 2.894 s, which leaves a remainder of roughly 0.39. Unsnapped, the time
    // stays clearly off the grid.
    EXPECT_GT (std::fmod (transport.getPlayheadTime(), 0.5), 1.0e-3);
}

TEST_F (WaveformWorkAreaTest, ShiftCtrlDragPansTheViewWithoutMovingThePlayhead)
{
    transport.setPlayheadTime (1.0, nullptr, false);
    viewArea.setVisibleRange ({ 5.0, 15.0 }, nullptr);
    const juce::ModifierKeys mods (juce::ModifierKeys::leftButtonModifier | juce::ModifierKeys::shiftModifier
                                   | juce::ModifierKeys::ctrlModifier);
    const juce::Point<int> down (300, 100);
    area->mouseDown (mouseAt (view(), down, down, mods));
    // 80 work-area pixels to the left: 80 x 10 s / 800 px = 1 s later.
    area->mouseDrag (mouseAt (view(), { 220, 100 }, down, mods));
    // The distance is scaled by the area's width of 800 px and not the viewer's 698, which would
    // give about 1.15 s. Dragging left moves the view later in time.
    EXPECT_NEAR (viewArea.visibleRange.get().getStart(), 6.0, 1.0e-3);
    area->mouseUp (mouseAt (view(), { 220, 100 }, down, mods));
    EXPECT_NEAR (transport.getPlayheadTime(), 1.0, kTolerance);
}

TEST_F (WaveformWorkAreaTest, APressNearALoopEdgeGrabsItFromTheViewer)
{
    transport.setLoopRegion ({ 4.0f, 12.0f }, nullptr);
    transport.setLoopInnerRegion ({ 4.0f, 12.0f }, nullptr);
    transport.setLooping (true, nullptr);
    const int edgeX = overlay().timeToX (12.0); // overlay and viewer share their x
    // One pixel beside the edge, so the test relies on the edge having some grab width and not on
    // an exact hit.
    const juce::Point<int> p (edgeX + 1, 150);
    area->mouseMove (mouseAt (view(), p, p, {}));
    EXPECT_EQ (area->getMouseCursor(), juce::MouseCursor (juce::MouseCursor::LeftRightResizeCursor));

    const juce::ModifierKeys left (juce::ModifierKeys::leftButtonModifier);
    area->mouseDown (mouseAt (view(), p, p, left));
    const juce::Point<int> to (overlay().timeToX (16.0), 150);
    area->mouseDrag (mouseAt (view(), to, p, left));
    area->mouseUp (mouseAt (view(), to, p, left));
    EXPECT_NEAR (transport.getLoopRegion().getEnd(), 16.0, 0.05);
    // Only the grabbed edge follows the drag; the start of the loop keeps its value.
    EXPECT_NEAR (transport.getLoopRegion().getStart(), 4.0, kTolerance);
    EXPECT_NEAR (transport.getPlayheadTime(), 0.0, kTolerance) << "grabbing an edge does not move the playhead";

    // Far from the edges the pointer is normal again.
    const juce::Point<int> away (overlay().timeToX (8.0), 150);
    area->mouseMove (mouseAt (view(), away, away, {}));
    EXPECT_EQ (area->getMouseCursor(), juce::MouseCursor (juce::MouseCursor::NormalCursor));
}

TEST_F (WaveformWorkAreaTest, PressingTheBarLaneMakesItTheActiveLaneUntilItIsDeleted)
{
    auto* bar = area->getBarTrack();
    const juce::Point<int> p (10, 20);
    area->mouseDown (mouseAt (*bar, p, p, juce::ModifierKeys::rightButtonModifier));
    EXPECT_EQ (area->getActiveTrack(), bar);
    area->mouseUp (mouseAt (*bar, p, p, juce::ModifierKeys::rightButtonModifier));
    // The lane still exists here; only the notice is sent. The area keeps a plain pointer to the
    // active lane and must drop it on this call, or it would point to a destroyed component.
    area->trackDeleted (bar);
    EXPECT_EQ (area->getActiveTrack(), nullptr);
}

TEST_F (WaveformWorkAreaTest, TheScrollbarMirrorsTheViewAreaAndScrollsIt)
{
    viewArea.setVisibleRange ({ 2.0, 7.0 }, nullptr);
    pump (50); // the scrollbar takes the model's ranges asynchronously
    auto& bar = area->getScrollbar();
    EXPECT_NEAR (bar.getCurrentRangeStart(), 2.0, 1.0e-3);
    EXPECT_NEAR (bar.getCurrentRangeSize(), 5.0, 1.0e-3);
    EXPECT_NEAR (bar.getMaximumRangeLimit(), kSongSeconds, 1.0e-3);

    // The way back is synchronous, so the model can be read at once without pumping messages. Only
    // the start moves; the 5 s length is kept.
    bar.setCurrentRangeStart (10.0, juce::sendNotificationSync);
    EXPECT_NEAR (viewArea.visibleRange.get().getStart(), 10.0, 1.0e-3);
    EXPECT_NEAR (viewArea.visibleRange.get().getLength(), 5.0, 1.0e-3);
}
} // namespace

TEST_F (WaveformWorkAreaTest, ReleasingTheSongCancelsTheOpenEditors)
{
    // The lanes edit through the song's undo manager, which the release must not outlive.
    auto* timeSigLane = area->getTimeSigTrack();
    // Both lanes are given the song's own undo manager, so an edit that was wrongly kept on
    // release would show up in its history.
    timeSigLane->setState (song.timeSigs.getState(), &song.undo);
    area->getBarTrack()->setUndoManager (&song.undo);
    transport.setLoopInnerRegion ({ 4.0f, 8.0f }, nullptr);
    transport.setLooping (true, nullptr);
    // Emptied after the setup, so that the canUndo check at the end speaks only of the editing
    // below.
    song.undo.clearUndoHistory();
    const auto signaturesBefore = song.timeSigs.getState().toXmlString();

    // Adding a marker writes a provisional signature into the model straight away and opens its
    // editor, so cancelling has to take that change out again as well as close the editor.
    ASSERT_NE (timeSigLane->addMarker (6.0f, -1, 0, nullptr), nullptr);
    ASSERT_NE (timeSigLane->getEditControl(), nullptr);
    ASSERT_NE (song.timeSigs.getState().toXmlString(), signaturesBefore) << "the provisional signature";
    area->getBarTrack()->modifyBarsInLoopRegion();
    ASSERT_NE (area->getBarTrack()->getBarEditor(), nullptr);
    // Taken with the bar editor already open, so the later comparison covers what the release does
    // to the bars.
    const auto barsBefore = song.bars();

    area->songDocumentReleased();
    EXPECT_EQ (song.timeSigs.getState().toXmlString(), signaturesBefore) << "closed as cancelled";
    EXPECT_EQ (song.bars(), barsBefore);
    // A cancelled edit must leave no undo step behind; otherwise the user could undo or redo
    // something that was never accepted.
    EXPECT_FALSE (song.undo.canUndo());
    EXPECT_TRUE (timeSigLane->isEnabled());
    EXPECT_EQ (area->getBarTrack()->getBarEditor(), nullptr);
    // Lets messages posted during the release run while the area and the song still exist.
    pump (30);
}
