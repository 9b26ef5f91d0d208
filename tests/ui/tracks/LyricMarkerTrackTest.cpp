/*
 * Exercises the lyrics lane together with the lyrics model behind it. The fixture puts a tree of
 * lines into the model, builds the lane on that model, and lays it out at once so that markers can
 * be read straight away. Tests then add, label, edit, select or import lines and compare the tree,
 * the undo history or a rendered image. Dialog tests also run the message loop, because the editor
 * loads and reports its text asynchronously.
 */
#include "../StandaloneApplication.h"
#include "MarkerTrackFixture.h"

#include "model/LyricDataModel.h"
#include "support/PumpUntil.h"
#include "ui/tracks/MarkerEditControl.h"
#include "ui/tracks/LyricMarkerTrack.h"

namespace
{
using namespace marker_track_test;
using namespace lane_test;

class LyricMarkerTrackTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        models.viewArea.totalRange = juce::Range<double> (0.0, kSongSeconds);
        models.viewArea.setVisibleRange ({ 0.0, 100.0 }, nullptr);
        setPlayState (TransportModel::Stopped);
    }

    // Destroys the lane while the models, the song and the undo manager it was given pointers to
    // are still there.
    void TearDown() override { lane.reset(); }

    // May be called again within a test: the new lane then replaces the old one, and marker
    // pointers taken from the old lane are no longer valid.
    void makeLane (std::initializer_list<juce::ValueTree> lines)
    {
        juce::ValueTree tree (IDs::Lyric);
        for (auto& l : lines)
            tree.appendChild (l, nullptr);
        // The model is filled before the lane is built, since the lane takes its state from there.
        models.lyrics.setLyricState (tree, &undo);
        lane = std::make_unique<LyricMarkerTrack> (models.lyrics.getState(), &models.lyrics, "Lyrics", &models.viewArea,
                                                   &song.beats, AppLookAndFeel::chordLaneGroup, "Lyrics",
                                                   &models.transport);
        lane->finishSetup();
        lane->setBounds (0, 0, kWidth, LyricMarkerTrack::kPreferredHeight);
        // Hands the lane the undo manager along with the state, which is what lets its edits be
        // undone.
        lane->setState (models.lyrics.getState(), &undo);
        // Does the pending layout now instead of waiting for the message loop, so markers have
        // their places when this returns.
        lane->flushPendingLayout();
        // Filling the model went through the undo manager; clearing it here means canUndo tells
        // only of edits made by the test.
        undo.clearUndoHistory();
    }

    // Writes the state's property directly, so no audio device is needed to count as playing.
    void setPlayState (TransportModel::PlayState s) { models.transport.getState().setProperty ("playState", (int) s, nullptr); }

    juce::String textOf (int i) const { return lane->getMarker (i)->getState()[IDs::markerText].toString(); }

    testing_support::ScopedAppLookAndFeel lookAndFeel;
    testing_support::RegisteredModels models;
    beats_test::Song song { models.beats, models.timeSignatures };
    juce::UndoManager undo;
    std::unique_ptr<LyricMarkerTrack> lane;
};
} // namespace

TEST_F (LyricMarkerTrackTest, TheFirstLineReadsThePlaceholderAndLaterOnesText)
{
    makeLane ({});
    ASSERT_NE (lane->addMarker (0.0f, -1, 0, nullptr), nullptr);
    ASSERT_EQ (lane->getNumMarkers(), 1);
    EXPECT_EQ (textOf (0), "...");
    EXPECT_EQ (lane->getMarker (0)->getEndTime(), (float) kSongSeconds); // the empty lane's line ends at the song end
    EXPECT_EQ (undo.getUndoDescription(), "add Lyrics marker");

    // Cutting a line without words gives another one without words.
    ASSERT_NE (lane->addMarker (40.0f, -1, 0, nullptr), nullptr);
    ASSERT_EQ (lane->getNumMarkers(), 2);
    EXPECT_EQ (textOf (1), "...");
    EXPECT_EQ (lane->getMarker (0)->getEndTime(), 40.0f); // contiguous: the new line cut the first

    // A line cut out of one with words reads "text".
    lane->getMarker (1)->getState().setProperty (IDs::markerText, "la la la", nullptr);
    // Forgets the two earlier adds, so that exactly one step, the third add, is left to undo.
    undo.clearUndoHistory();
    ASSERT_NE (lane->addMarker (60.0f, -1, 0, nullptr), nullptr);
    ASSERT_EQ (lane->getNumMarkers(), 3);
    EXPECT_EQ (textOf (1), "la la la");
    EXPECT_EQ (textOf (2), "text");

    // Each add is one step; undo takes the line away whole.
    ASSERT_TRUE (undo.undo());
    ASSERT_EQ (lane->getNumMarkers(), 2);
    EXPECT_EQ (textOf (1), "la la la");
    // Undoing the add also gives the cut line its old end back, so no gap stays between 60 s and
    // the song's end.
    EXPECT_EQ (lane->getMarker (1)->getEndTime(), (float) kSongSeconds);
    EXPECT_FALSE (undo.canUndo());
}

TEST_F (LyricMarkerTrackTest, ALabelChangesTheColourAndKeepsTheWordsUnlessItIsThePlaceholder)
{
    makeLane ({ makeMarker (0.0f, 10.0f, "hello there"), makeMarker (10.0f, 20.0f, "second line") });
    struct Case { const char* label; const char* colour; juce::String expectedText; };
    // An ordinary label such as "Chorus" passes on its colour alone, while "..." replaces the
    // words as well.
    const Case cases[] = { { "Chorus", "ffcc0000", "hello there" }, { "...", "ff00cc00", "..." } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.label);
        // Each label gets a transaction of its own, which is why two undos are needed to get back
        // to the first words and colour.
        undo.beginNewTransaction ("label");
        lane->applyLabel (c.label, c.colour, lane->getMarker (0));
        EXPECT_EQ (textOf (0), c.expectedText);
        EXPECT_EQ (lane->getMarker (0)->getState()[IDs::markerColor].toString(), c.colour);
        EXPECT_EQ (textOf (1), "second line");
    }
    ASSERT_TRUE (undo.undo());
    ASSERT_TRUE (undo.undo());
    EXPECT_EQ (textOf (0), "hello there");
    EXPECT_EQ (lane->getMarker (0)->getState()[IDs::markerColor].toString(), "ff336699");
}

TEST_F (LyricMarkerTrackTest, ClearingTheWordsOfOneLineInTheEditorLeavesThePlaceholder)
{
    makeLane ({ makeMarker (0.0f, 10.0f, "hello there"), makeMarker (10.0f, 20.0f, "second line") });
    struct Case { const char* name; std::vector<int> lines; const char* typed; std::vector<juce::String> after; };
    // The placeholder is filled in only when a single line is edited. Clearing two lines together
    // leaves both empty.
    const Case cases[] = {
        { "one line cleared: the placeholder", { 0 }, "", { "...", "second line" } },
        { "one line with new words: kept", { 0 }, "new words", { "new words", "second line" } },
        { "two lines cleared: left empty", { 0, 1 }, "", { "", "" } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // The cases share one lane, so both lines get their words back before each edit.
        lane->getMarker (0)->getState().setProperty (IDs::markerText, "hello there", nullptr);
        lane->getMarker (1)->getState().setProperty (IDs::markerText, "second line", nullptr);
        std::vector<GenericMarker*> markers;
        for (int i : c.lines)
            markers.push_back (lane->getMarker (i));
        auto* control = lane->editMarkerInDialog (markers, 0);
        ASSERT_NE (control, nullptr);
        // The editor loads asynchronously, so the text must not be set until loading is over; the
        // wait gives up after 5 seconds.
        ASSERT_TRUE (testing_support::pumpUntil ([control] { return ! control->isLoading(); }, 5000));
        EXPECT_EQ (control->getEditor()->getPreferredEditorSize().x, 500);
        control->getTextValue() = juce::String (c.typed);
        // A juce::Value tells its listeners asynchronously, so the message loop has to run before
        // the editor is closed or the typed text may not have arrived.
        testing_support::pumpFor (20);
        control->closeEditor (false);
        // Checks both lines even when one was edited, so a change spilling over to the other would
        // show.
        for (size_t i = 0; i < c.after.size(); ++i)
            EXPECT_EQ (textOf ((int) i), c.after[i]) << i;
        // The window is closed and the message loop run once more, so the next case opens its
        // editor from a settled lane.
        lane->closeEditWindow();
        testing_support::pumpFor (10);
    }
}

TEST_F (LyricMarkerTrackTest, SelectingALineMovesTheCurrentLyricLineOnlyWhileStopped)
{
    makeLane ({ makeMarker (0.0f, 10.0f, "one"), makeMarker (10.0f, 20.0f, "two"), makeMarker (20.0f, 30.0f, "three") });
    struct Case { const char* what; TransportModel::PlayState state; int select; int expectedLine; };
    const Case cases[] = {
        { "stopped", TransportModel::Stopped, 2, 2 },
        { "playing", TransportModel::Playing, 1, 2 },
        { "stopped again", TransportModel::Stopped, 1, 1 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        setPlayState (c.state);
        lane->setCurrentMarker (lane->getMarker (c.select));
        // The lane's own current marker follows the selection in either play state; only the
        // model's line depends on it.
        EXPECT_EQ (lane->getCurrentMarker(), lane->getMarker (c.select));
        EXPECT_EQ (models.lyrics.getCurrentLine(), c.expectedLine);
    }
}

TEST_F (LyricMarkerTrackTest, APlaceholderLineIsAnOutlineAndPaintingWritesNothing)
{
    makeLane ({ makeMarker (0.0f, 30.0f, "..."), makeMarker (30.0f, 60.0f, "words here") });
    lane->getMarker (0)->setMarkerColour (juce::Colour (0xffcc2222), nullptr);
    lane->getMarker (1)->setMarkerColour (juce::Colour (0xffcc2222), nullptr);
    // A deep copy, so that a write made while painting would show up as a difference.
    const auto before = models.lyrics.getState().createCopy();
    lane->flushPendingLayout();
    const auto image = render (*lane);
    savePng (image, "lyric_lane.png");
    EXPECT_TRUE (models.lyrics.getState().isEquivalentTo (before));
    EXPECT_FALSE (undo.canUndo());

    const auto background = lane->findColour (AppLookAndFeel::chordLaneGroup);
    // Six pixels above the bottom lies inside the marker's body, clear of its outline.
    const int y = LyricMarkerTrack::kPreferredHeight - 6;
    // The first line covers 0 to 300 px, so x 150 is its middle and should show the lane's
    // background.
    EXPECT_LT (colourDistance (image.getPixelAt (150, y), background), 10) << "a placeholder line is not filled";
    EXPECT_GT (colourDistance (image.getPixelAt (150, 1), background), 30) << "but outlined";
    // The second line ends at 600 px, so x 590 is inside its fill and far from the words at its
    // left.
    EXPECT_LT (colourDistance (image.getPixelAt (590, y), juce::Colour (0xffcc2222)), 10) << "a line with words is";
    // The words are drawn, left-aligned.
    int textPixels = 0;
    // Starts 3 px inside the second line and leaves out 5 px at top and bottom, so that the
    // marker's edge is not counted as text.
    for (int x = 303; x < 360; ++x)
        for (int yy = 5; yy < LyricMarkerTrack::kPreferredHeight - 5; ++yy)
            textPixels += colourDistance (image.getPixelAt (x, yy), juce::Colour (0xffcc2222)) > 100 ? 1 : 0;
    EXPECT_GT (textPixels, 20);
}

TEST_F (LyricMarkerTrackTest, FollowsNewLyricsAndNamesItsLabelMenuForColours)
{
    makeLane ({ makeMarker (0.0f, 10.0f, "one") });
    juce::ValueTree imported (IDs::Lyric);
    imported.appendChild (makeMarker (0.0f, 5.0f, "a"), nullptr);
    imported.appendChild (makeMarker (5.0f, 9.0f, "b"), nullptr);
    // The lane is not told about the import; it has to pick up the new lines from the model by
    // itself.
    models.lyrics.setLyricState (imported, &undo);
    ASSERT_EQ (lane->getNumMarkers(), 2);
    EXPECT_EQ (textOf (1), "b");

    lane->selectOnlyMarker (lane->getMarker (0));
    auto menu = lane->createContextMenu();
    juce::StringArray titles;
    for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
        titles.add (it.getItem().text);
    // The label menu offers colours here and not texts, because applying a label leaves a line's
    // words alone.
    EXPECT_TRUE (titles.contains ("Replace color with"));
    EXPECT_FALSE (titles.contains ("Replace text with"));
    EXPECT_TRUE (titles.contains ("Add a Lyrics marker"));
    EXPECT_TRUE (titles.contains ("Insert copy of existing marker"));
    EXPECT_FALSE (titles.contains ("Replace text from existing marker"));

    // A copy of "b" goes in at the menu time (8 s), splitting the line it lands in.
    lane->mouseDown (lane_test::mouseEvent (*lane, { 80.0f, 5.0f }, lane_test::kRight));
    // Feeds the menu's result in directly, so no menu has to be opened. The entry's time comes
    // from the right-button press above, which therefore has to come first.
    lane->handleMenuResult (1001);
    ASSERT_EQ (lane->getNumMarkers(), 3);
    EXPECT_EQ (textOf (2), "b");
    EXPECT_FLOAT_EQ (lane->getMarker (2)->getStartTime(), 8.0f);
    EXPECT_FLOAT_EQ (lane->getMarker (1)->getEndTime(), 8.0f);
}

TEST_F (LyricMarkerTrackTest, ALyricsSearchDisablesTheLaneUntilItEnds)
{
    makeLane ({});
    auto search = std::make_shared<ProgressMonitorTask> ("Lyric search");
    lane->taskStarted (search);
    EXPECT_TRUE (lane->isGaugeShown());
    EXPECT_FALSE (lane->isEnabled());
    // Gets the same task object that was started.
    lane->taskFinished (search); // it failed or finished: either way the lane comes back
    EXPECT_FALSE (lane->isGaugeShown());
    EXPECT_TRUE (lane->isEnabled());
}

TEST_F (LyricMarkerTrackTest, ALineFarWiderThanTheViewPaintsLikeOneEndingJustPastIt)
{
    // 1000 px show one second. The software renderer's edge tables overflow past about 8.4
    // million px: a line of a three-hour recording reaches 10.8 million px at this zoom, a line
    // ending at a time far past the song's end (read from an LRC file) billions.
    models.viewArea.setVisibleRange ({ 0.0, 1.0 }, nullptr);
    // With one second in view the line starts at 500 px, and an end at 2 s already lies at 2000
    // px, beyond the right edge. Any later end must therefore give the same picture.
    struct Case { const char* name; const char* text; float end; };
    const Case cases[] = {
        { "words, three hours", "a long line", 10800.0f },
        { "words, far past the end", "a long line", 6.0e9f },
        { "placeholder, far past the end", "...", 6.0e9f },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        makeLane ({ makeMarker (0.5f, 2.0f, c.text), makeMarker (2.0f, 3.0f, "next") });
        const auto justPast = lane_test::render (*lane);
        // At 6e9 a float moves in steps of 512, so adding one second changes nothing and the
        // following line has no length there.
        makeLane ({ makeMarker (0.5f, c.end, c.text), makeMarker (c.end, c.end + 1.0f, "next") });
        const auto farPast = lane_test::render (*lane);
        EXPECT_TRUE (lane_test::samePixels (justPast, farPast));
    }
}

TEST_F (LyricMarkerTrackTest, AnLrcLineFarPastTheSongIsNotDrawn)
{
    // The whole song in view: before the import left the far line out, the line before it
    // reached 6e9 s, 30 billion px at this zoom.
    models.viewArea.setVisibleRange ({ 0.0, kSongSeconds }, nullptr);
    makeLane ({});
    // The far line stands between the other two in the text though its time is the latest, so it
    // must not cut or stretch the line before it.
    ASSERT_TRUE (models.lyrics.importLrc ("[00:01.00]one\n[99999999:99.99]far line\n[00:03.00]two", (float) kSongSeconds));
    lane->flushPendingLayout();
    ASSERT_EQ (lane->getNumMarkers(), 3);
    // The last marker ends with the song instead of running on to the far time.
    EXPECT_EQ (lane->getMarker (2)->getEndTime(), (float) kSongSeconds);
    lane_test::savePng (lane_test::render (*lane), "lyric_lane_far_line.png");
}
