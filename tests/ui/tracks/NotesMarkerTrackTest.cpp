/*
 * Checks the notes lane together with the notes model: how a new note gets its text, how height
 * and flags follow the text, and what the menu, the editor and a linked section lane change. Each
 * test builds its lane with makeLane, acts on the lane or the model, and reads the result back
 * from either one. Edits run through the song's undo manager, whose history makeLane empties as
 * its last step, so a test can show that an action is a single undo step. Pixel checks rest on a
 * view of 0 to 100 s, in which one second is 10 px wide.
 */
#include "../StandaloneApplication.h"
#include "MarkerTrackFixture.h"

#include "app/MainView.h"
#include "model/NotesDataModel.h"
#include "support/TestCoreServices.h"
#include "ui/CommandIDs.h"
#include "ui/tracks/LabelTextEditor.h"
#include "ui/tracks/MarkerEditControl.h"
#include "ui/tracks/NotesMarkerTrack.h"
#include "ui/tracks/SectionMarkerTrack.h"

#include <map>

namespace
{
using namespace marker_track_test;
using namespace lane_test;

// Owns the models, the song and the lane under test. The lane holds raw pointers to the models and
// the song's beats, so it is declared last and must be gone before they are.
class NotesMarkerTrackTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        song.loadGrid (beats_test::makeGrid (int (kSongSeconds * 2) + 4, int (kSongSeconds / 2)), kSongSeconds);
        // With snapping off, a note keeps a time that lies between beats, such as 10.3 s.
        song.beats.setSnapping (SnappingValue::none, nullptr);
        models.viewArea.totalRange = juce::Range<double> (0.0, kSongSeconds);
        // The x positions used in the tests follow from this range: 10 s lies at x = 100 and 50 s
        // at x = 500. Changing it moves every sampled pixel.
        models.viewArea.setVisibleRange ({ 0.0, 100.0 }, nullptr);
    }

    void TearDown() override { lane.reset(); }

    // Builds a lane over the given notes. Call lane.reset() first when a test needs a second lane,
    // so that the old one does not live on while the model's state is replaced.
    void makeLane (std::initializer_list<juce::ValueTree> notes)
    {
        juce::ValueTree tree (IDs::Markers);
        for (auto& n : notes)
            tree.appendChild (n, nullptr);
        // The model gets the tree before the lane exists, because the lane is constructed from
        // models.notes.getState() and not from the local tree.
        models.notes.setNotesState (tree, &song.undo);
        lane = std::make_unique<NotesMarkerTrack> (models.notes.getState(), &models.notes, "Notes", &models.viewArea,
                                                   &song.beats, AppLookAndFeel::notesLaneGroup, "Note");
        lane->finishSetup();
        lane->setBounds (0, 0, kWidth, lane->getPreferredHeight());
        lane->setState (models.notes.getState(), &song.undo);
        lane->flushPendingLayout();
        // Whatever the setup recorded is dropped here, so the first undo() in a test takes back
        // the test's own edit.
        song.undo.clearUndoHistory();
    }

    // Start and end are the same time: a note marks a moment and has no length.
    static juce::ValueTree note (float t, const juce::String& text) { return makeMarker (t, t, text); }

    testing_support::ScopedAppLookAndFeel lookAndFeel;
    testing_support::RegisteredModels models;
    beats_test::Song song { models.beats, models.timeSignatures };
    std::unique_ptr<NotesMarkerTrack> lane;
};
} // namespace

// The search goes back from the given time to a note whose trailing number can be counted on. When
// it finds none, the text is the number of notes in the lane plus one.
TEST_F (NotesMarkerTrackTest, ANewNoteIsNumberedAfterTheNearestEarlierOne)
{
    struct Case { const char* what; std::vector<std::pair<float, const char*>> notes; double at; const char* expected; };
    // In the first case Bridge has no number and is passed over, so Verse 12 gives Verse 13. In
    // the second, 2nd idea ends the search before Verse 12 is reached, and two notes plus one give
    // 3. The number 123456789012 exceeds the int maximum of 2147483647, so that case also falls
    // back to the count: one note plus one is 2.
    const std::vector<Case> cases = {
        { "counted on past a plain name", { { 10.0f, "Verse 12" }, { 20.0f, "Bridge" } }, 30.0, "Verse 13" },
        { "a leading digit stops the walk", { { 10.0f, "Verse 12" }, { 20.0f, "2nd idea" } }, 30.0, "3" },
        { "no numbered note: the count + 1", { { 10.0f, "intro" } }, 30.0, "2" },
        { "before every note", { { 10.0f, "Verse 12" } }, 5.0, "2" },
        { "no walk for -1", { { 10.0f, "Verse 12" } }, -1.0, "2" },
        { "a number too long for an int", { { 10.0f, "take 123456789012" } }, 30.0, "2" },
        { "a single digit is not counted on", { { 10.0f, "7" } }, 30.0, "2" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        juce::ValueTree tree (IDs::Markers);
        for (const auto& [t, text] : c.notes)
            tree.appendChild (note (t, text), nullptr);
        lane.reset();
        makeLane ({});
        // The lane was built empty and the notes arrive through the model afterwards. The expected
        // count of 2 for one note holds only if the lane works from the new state.
        models.notes.setNotesState (tree, &song.undo);
        EXPECT_EQ (lane->makeNextNoteText (c.at), juce::String (c.expected));
    }

    // Adding through the lane writes that text as one step.
    lane.reset();
    makeLane ({ note (10.0f, "Verse 12"), note (20.0f, "Bridge") });
    // A null result stops the test here, since the next line reads the new marker at index 2,
    // behind the two existing notes.
    ASSERT_NE (lane->addMarker (30.0f, -1, 0, nullptr), nullptr);
    EXPECT_EQ (lane->getMarker (2)->getState()[IDs::markerText].toString(), "Verse 13");
    EXPECT_EQ (song.undo.getUndoDescription(), "add Notes marker");
    // One undo must remove the marker and its generated text together, which leaves the two notes
    // from the setup.
    ASSERT_TRUE (song.undo.undo());
    EXPECT_EQ (lane->getNumMarkers(), 2);
}

TEST_F (NotesMarkerTrackTest, TheLaneGrowsWithTheLongestNoteAndShrinksAgain)
{
    makeLane ({ note (10.0f, "one") });
    // Each line of text takes 16 px and the lane adds 8 px in total, so one line needs 24 px and
    // three lines need 56 px.
    const int line = 16;
    EXPECT_EQ (lane->getNumTextLines(), 1);
    EXPECT_EQ (lane->getPreferredHeight(), line + 8);

    // The text change gets a transaction of its own. The undo further down may then take back the
    // deletion alone; if both shared a transaction, the note would return as "one" with a single
    // line.
    song.undo.beginNewTransaction ("three lines");
    lane->getMarker (0)->setMarkerText ("a\nb\nc", &song.undo);
    EXPECT_EQ (lane->getNumTextLines(), 3);
    // The line count is also kept as a property of the notes state, so it must change along with
    // the text.
    EXPECT_EQ ((int) models.notes.getState()[IDs::NotesNumTextLines], 3);
    EXPECT_EQ (lane->getPreferredHeight(), 3 * line + 8);

    lane->deleteMarkers ({ lane->getMarker (0) });
    EXPECT_EQ (lane->getNumTextLines(), 1);
    ASSERT_TRUE (song.undo.undo()); // the note comes back, and with it the three lines
    EXPECT_EQ (lane->getNumTextLines(), 3);
}

TEST_F (NotesMarkerTrackTest, NotesAreFlagsSizedByTheirTextAndMovedNotResized)
{
    makeLane ({ note (10.0f, "short"), note (40.0f, "a much longer note text") });
    lane->flushPendingLayout();
    render (*lane); // lays the markers out
    auto* shortNote = lane->getMarker (0);
    auto* longNote = lane->getMarker (1);
    EXPECT_NEAR (shortNote->getBounds().getX(), 100.0f, 0.5f);
    EXPECT_GT (longNote->getBounds().getWidth(), shortNote->getBounds().getWidth());
    const juce::Font font ((float) 16);
    // A flag is as wide as its text at font height 16, rounded up to a whole pixel, plus 6 px.
    EXPECT_EQ ((int) shortNote->getBounds().getWidth(), (int) std::ceil (font.getStringWidthFloat ("short")) + 6);

    // Near either edge the hit is the body: a press there moves the note.
    const auto b = shortNote->getBounds();
    for (float px : { b.getX() + 1.0f, b.getRight() - 1.0f, b.getCentreX() })
        EXPECT_EQ (shortNote->getHitZone ({ px, b.getCentreY() }).zone, MarkerHitZone::body);
    EXPECT_EQ (shortNote->getHitZone ({ b.getRight() + 2.0f, b.getCentreY() }).zone, MarkerHitZone::none);
}

TEST_F (NotesMarkerTrackTest, AOneLineNoteInAThreeLineLaneSitsLower)
{
    makeLane ({ note (10.0f, "one"), note (50.0f, "x\ny\nz") });
    // makeLane reads the preferred height before it calls setState, so the height is applied again
    // here with the three-line note in place.
    lane->setSize (kWidth, lane->getPreferredHeight());
    // Both flags get the same colour, so one reference colour serves to find text in either.
    // Passing no undo manager keeps the change out of the history, which must still be empty after
    // painting.
    lane->getMarker (0)->setMarkerColour (juce::Colour (0xff204080), nullptr);
    lane->getMarker (1)->setMarkerColour (juce::Colour (0xff204080), nullptr);
    const auto before = models.notes.getState().createCopy();
    lane->flushPendingLayout();
    const auto image = render (*lane);
    savePng (image, "notes_lane.png");
    EXPECT_TRUE (models.notes.getState().isEquivalentTo (before)); // painting writes nothing
    EXPECT_FALSE (song.undo.canUndo());

    // Topmost text row of each flag: the one-line note's starts a third of the body lower.
    auto firstTextRow = [&] (int x0, int x1)
    {
        for (int y = 3; y < image.getHeight(); ++y)
            for (int x = x0; x < x1; ++x)
                if (colourDistance (image.getPixelAt (x, y), juce::Colour (0xff204080)) > 200)
                    return y;
        return -1;
    };
    // For a lane 56 px high the body is 50 px, and a third of it is 16 px: the single line sits
    // one text line below the first of three, give or take 3 px.
    const int body = lane->getHeight() - 6;
    // The flags start at x = 100 and x = 500; beginning 3 px further in keeps their left edges out
    // of the scan.
    const int oneLine = firstTextRow (103, 125), threeLines = firstTextRow (503, 515);
    ASSERT_GT (oneLine, 0);
    ASSERT_GT (threeLines, 0);
    EXPECT_NEAR (oneLine - threeLines, body / 3, 3);
}

TEST_F (NotesMarkerTrackTest, ConvertSelectedNotesToBarsReplacesTheBeatsBetweenThem)
{
    makeLane ({ note (10.3f, "a"), note (13.1f, "b"), note (16.2f, "c") });
    // Gives no value if the item is missing, otherwise whether it is enabled. The menu is built
    // anew on every call, so the answer follows the current selection.
    auto menuItem = [this]
    {
        auto menu = lane->createContextMenu();
        for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
            if (it.getItem().itemID == NotesMarkerTrack::convertToBarsItem)
                return std::optional<bool> (it.getItem().isEnabled);
        return std::optional<bool>();
    };
    ASSERT_TRUE (menuItem().has_value());
    EXPECT_FALSE (*menuItem()); // nothing selected

    struct Case { const char* name; std::vector<int> selected; };
    const Case cases[] = {
        { "three notes: the beats between the first and the last", { 0, 1, 2 } },
        { "one note: a range of no length at its time", { 1 } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto before = song.bars();
        // The selection left by the previous case would otherwise widen the range of this one.
        lane->deselectAllMarkers();
        for (int i : c.selected)
            lane->selectMarker (lane->getMarker (i));
        EXPECT_TRUE (*menuItem());
        lane->handleMenuResult (NotesMarkerTrack::convertToBarsItem);
        const auto after = song.bars();
        EXPECT_NE (after, before);
        for (int i : c.selected)
        {
            const double t = lane->getMarker (i)->getStartTime();
            // Marker times pass through float, so a bar counts as matching within a millisecond.
            EXPECT_TRUE (std::any_of (after.begin(), after.end(), [t] (double b) { return std::abs (b - t) < 1.0e-3; })) << t;
        }
        EXPECT_EQ (song.undo.getUndoDescription(), "Convert selected markers to bars");
        ASSERT_TRUE (song.undo.undo());
        EXPECT_EQ (song.bars(), before);
        // Nothing is left to undo after one step, so the whole conversion was recorded as a single
        // transaction.
        EXPECT_FALSE (song.undo.canUndo());
        song.undo.clearUndoHistory();
    }
}

TEST_F (NotesMarkerTrackTest, NotesAreCopiedSectionBySectionAsOneStep)
{
    makeLane ({ note (5.0f, "a"), note (12.0f, "b"), note (25.0f, "c") });
    juce::ValueTree sections (IDs::SectionTimings);
    // Four sections of 20 s each: notes a and b lie in the first verse, at offsets 5 and 12, and c
    // lies 5 s into the first chorus.
    for (auto [start, name] : { std::pair { 0.0f, "Verse" }, { 20.0f, "Chorus" }, { 40.0f, "Verse" }, { 60.0f, "Chorus" } })
        sections.appendChild (makeMarker (start, start + 20.0f, name), nullptr);
    SectionMarkerTrack sectionLane (sections, "Structure", &models.viewArea, &song.beats, AppLookAndFeel::sectionLaneGroup,
                                    "Section", true);
    sectionLane.finishSetup();
    sectionLane.setBounds (0, 0, kWidth, 30);
    sectionLane.setState (sections, &song.undo);
    // The lanes are linked in both directions: the section lane gets the lane whose notes it
    // copies, and the notes lane gets the lane with the sections.
    sectionLane.setNotesTrack (lane.get());
    lane->setSectionTrack (&sectionLane);
    song.undo.clearUndoHistory();

    // Lists the notes as sorted pairs of time and text, so the comparisons do not depend on the
    // order of the children in the model.
    auto starts = [this]
    {
        std::vector<std::pair<float, juce::String>> out;
        for (auto child : models.notes.getState())
            out.emplace_back ((float) child[IDs::startTime], child[IDs::markerText].toString());
        std::sort (out.begin(), out.end());
        return out;
    };
    const auto before = starts();

    // From the first verse to the other: the notes keep their offsets from the section start.
    EXPECT_TRUE (sectionLane.performNoteSectionItem (SectionMarkerTrack::copyNotesToAllNamedItem, 10.0));
    auto expected = before;
    // The second verse starts at 40 s, so the offsets 5 and 12 give 45 and 52 s.
    expected.insert (expected.end(), { { 45.0f, "a" }, { 52.0f, "b" } });
    std::sort (expected.begin(), expected.end());
    EXPECT_EQ (starts(), expected);
    EXPECT_EQ (song.undo.getUndoDescription(), "Copy Notes to all named sections");
    ASSERT_TRUE (song.undo.undo());
    EXPECT_EQ (starts(), before);
    EXPECT_FALSE (song.undo.canUndo());

    // Copy in the chorus, paste into the last chorus.
    EXPECT_TRUE (sectionLane.performNoteSectionItem (SectionMarkerTrack::copyNotesInSectionItem, 30.0));
    EXPECT_TRUE (sectionLane.performNoteSectionItem (SectionMarkerTrack::pasteNotesToSectionItem, 70.0));
    expected = before;
    // Note c lies 5 s into its chorus, and the last chorus starts at 60 s, which gives 65 s.
    expected.emplace_back (65.0f, "c");
    std::sort (expected.begin(), expected.end());
    EXPECT_EQ (starts(), expected);
    ASSERT_TRUE (song.undo.undo());
    EXPECT_EQ (starts(), before);
    // The copy itself changes no notes and adds no undo step; undoing the paste empties the
    // history.
    EXPECT_FALSE (song.undo.canUndo());
}

TEST_F (NotesMarkerTrackTest, TheMenuInsertsACopyOfAnExistingNoteAndZoomsToTheNotes)
{
    // Stands in for the main view and records each zoom request. It is declared before core, which
    // points to it, and therefore outlives it.
    struct ZoomRecorder : MainView
    {
        SongDocument* currentDocument() override { return nullptr; }
        bool isShuttingDown() const override { return false; }
        void refreshCommandStatus() override {}
        void zoomToFit (int id, double t) override { zooms.push_back ({ id, t }); }
        std::vector<std::pair<int, double>> zooms;
    } view;
    testing_support::TestCoreServices core;
    core.mainView = &view;

    makeLane ({});
    // Maps item IDs to text and enabled state, submenus included. Items that share an ID overwrite
    // each other, so only distinct IDs can be looked up.
    auto entries = [this]
    {
        std::map<int, std::pair<juce::String, bool>> out;
        const auto menu = lane->createContextMenu();
        for (juce::PopupMenu::MenuItemIterator it (menu, true); it.next();)
            if (! it.getItem().isSeparator)
                out[it.getItem().itemID] = { it.getItem().text, it.getItem().isEnabled };
        return out;
    };
    // The presence of the item is asserted first, because operator[] would create a missing entry
    // as disabled and the next check would pass.
    ASSERT_EQ (entries().count (CommandIDs::zoomToFitNotes), 1u);
    EXPECT_FALSE (entries()[CommandIDs::zoomToFitNotes].second) << "no note to zoom to";

    lane.reset();
    makeLane ({ note (10.0f, "Verse 1"), note (20.0f, "Solo\nsecond line") });
    auto items = entries();
    // The IDs of the insert items start at 1000 and follow the order of the notes, so 1001 stands
    // for the second note.
    EXPECT_EQ (items[1000].first, "Verse 1");
    EXPECT_EQ (items[1001].first, "Solo\nsecond line");
    EXPECT_EQ (items.count (2000), 0u) << "notes are inserted, not replaced";
    EXPECT_EQ (items[CommandIDs::zoomToFitNotes].first, "Zoom to fit Notes");
    EXPECT_TRUE (items[CommandIDs::zoomToFitNotes].second);

    // The menu time is where the right button went down: 30 s.
    lane->mouseDown (mouseEvent (*lane, { 300.0f, 5.0f }, kRight));
    lane->handleMenuResult (1001);
    ASSERT_EQ (lane->getNumMarkers(), 3);
    EXPECT_FLOAT_EQ (lane->getMarker (2)->getStartTime(), 30.0f);
    EXPECT_EQ (lane->getMarker (2)->getMarkerText(), "Solo\nsecond line");
    EXPECT_EQ (lane->getMarker (1)->getMarkerText(), "Solo\nsecond line") << "the source stays as it was";
    ASSERT_TRUE (song.undo.undo());
    EXPECT_EQ (lane->getNumMarkers(), 2);

    // The time of the right click is still in force after the insertion and its undo, so the zoom
    // request carries 30 s.
    lane->handleMenuResult (CommandIDs::zoomToFitNotes);
    ASSERT_EQ (view.zooms.size(), 1u);
    EXPECT_EQ (view.zooms[0].first, CommandIDs::zoomToFitNotes);
    EXPECT_NEAR (view.zooms[0].second, 30.0, 1.0e-3);
}

TEST_F (NotesMarkerTrackTest, TheNoteEditorOffersFourLinesAndDeletes)
{
    makeLane ({ note (10.0f, "one"), note (30.0f, "Solo\nsecond\nthird") });
    lane->selectOnlyMarker (lane->getMarker (1)); // as the double-click that opens the editor does
    auto* control = lane->editMarkerInDialog ({ lane->getMarker (1) }, 0);
    ASSERT_NE (control, nullptr);
    auto* text = control->getLabelTextEditor();
    ASSERT_NE (text, nullptr);
    EXPECT_EQ (text->getEditorHeight(), 4 * 20) << "four lines";
    auto& field = text->getTextField();
    EXPECT_TRUE (field.isMultiLine());
    EXPECT_EQ (field.getText(), "Solo\nsecond\nthird");
    EXPECT_TRUE (control->deleteButton.isVisible());
    EXPECT_TRUE (control->changeAllToggle.isVisible());

    // A fifth line cannot be typed: its line break becomes a blank.
    field.setText ({}, false);
    // insertTextAtCaret is the way typed text enters the field, so the line limit applies. The
    // first three breaks make four lines, and the fourth break turns into the blank in "d e".
    field.insertTextAtCaret ("a\nb\nc\nd\ne");
    EXPECT_EQ (field.getText(), "a\nb\nc\nd e");

    control->deleteButton.triggerClick();
    // triggerClick posts the click as a message, so nothing is deleted until the message loop has
    // run.
    juce::MessageManager::getInstance()->runDispatchLoopUntil (30);
    ASSERT_EQ (lane->getNumMarkers(), 1);
    EXPECT_EQ (lane->getMarker (0)->getMarkerText(), "one");
    EXPECT_EQ (lane->getNumTextLines(), 1) << "the lane shrinks back to one line";
    lane->closeEditWindow();
    // Lets messages posted while the window closes arrive before the fixture destroys the lane.
    juce::MessageManager::getInstance()->runDispatchLoopUntil (30);
}
