/*
 * Exercises the headers beside the work area's lanes: the menus they build, what a chosen item
 * does, their layout, and when they are enabled. Menus are never shown here; createMenu is turned
 * into plain rows for comparison, and a choice is made by passing its item id to onMenuResult.
 * From there the action reaches the header's lane or the shared sections and chords models, where
 * the tests look for the result. Each test builds its own work area over a loaded song.
 */
#include "WorkAreaTestSupport.h"
#include "model/ChordsDataModel.h"
#include "model/MarkerLabelSet.h"
#include "model/SectionsDataModel.h"
#include "music/KeyNames.h"
#include "ui/TrackHeader.h"
#include "ui/WaveformWorkArea.h"
#include "ui/tracks/ChordMarkerTrack.h"
#include "ui/tracks/GenericMarker.h"
#include "ui/tracks/LaneTestSupport.h"
#include "ui/tracks/SectionMarkerTrack.h"

#include <gtest/gtest.h>

namespace
{
using namespace workarea_test;

// One menu row reduced to what a user can see plus its id, so whole menus compare as vectors and a
// failure shows every row.
struct Item
{
    int id;
    std::string text;
    bool enabled, ticked;
    // Compares all four fields, so a wrong grey or tick state fails just as a wrong text does.
    bool operator== (const Item&) const = default;
};

// Lets GoogleTest print readable rows; only the unusual states, greyed and ticked, are spelled
// out.
std::ostream& operator<< (std::ostream& os, const Item& i)
{
    return os << "{" << i.id << ", " << i.text << (i.enabled ? "" : ", greyed") << (i.ticked ? ", ticked" : "") << "}";
}

/** The items of a menu in order; a separator shows as id 0 "-". */
std::vector<Item> itemsOf (const juce::PopupMenu& menu)
{
    std::vector<Item> out;
    // The iterator stays on the top level by default, so items inside a submenu would not appear
    // in the result.
    for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
    {
        const auto& item = it.getItem();
        // Separators get one fixed row, which lets the expected lists write them as { 0, "-",
        // true, false }.
        if (item.isSeparator)
            out.push_back ({ 0, "-", true, false });
        else
            out.push_back ({ item.itemID, item.text.toStdString(), item.isEnabled, item.isTicked });
    }
    return out;
}

/** A work area over a loaded song, with the set's sections and chords models. */
class TrackHeaderTest : public ::testing::Test, protected Models
{
protected:
    // Runs once for the suite, before the first fixture is built and its song loaded.
    static void SetUpTestSuite() { initKeySpellingMap(); }

    TrackHeaderTest()
    {
        sections.setBeatsModel (&beats);
        loadSong();
        // The area receives pointers to the models and the other objects of the base class, so
        // these must outlive it.
        area = std::make_unique<WaveformWorkArea> (layout, &viewArea, &dsp, &transport, &thumbnails, &beats, &audio, &stems);
        area->setBounds (0, 0, 800, 400);
    }

    // The area goes first, while everything it points to is still alive.
    ~TrackHeaderTest() override { area.reset(); }

    // Short names for the set's own models, not copies: a change made through them is seen by the
    // lanes.
    SectionsDataModel& sections = models.sections;
    ChordsDataModel& chords = models.chords;
    juce::ValueTree layout { IDs::Layout };
    std::unique_ptr<WaveformWorkArea> area;
};

// The rows that end the lane menus checked here. The scheme editor row is greyed because lanes in
// this fixture start without a label set.
const std::vector<Item> kCommonItems { { 21, "Edit Label-Color Scheme...", false, false },
                                       { 20, "Refresh Colors for track", true, false },
                                       { 22, "Refresh Colors for ALL tracks", true, false },
                                       { 0, "-", true, false },
                                       { 3, "Delete all markers", true, false },
                                       { 4, "Hide track", true, false } };

// Section lanes put their tidy item and a separator ahead of the common rows; only the wording of
// the tidy item differs.
std::vector<Item> withTidy (const std::string& tidy)
{
    std::vector<Item> items { { 6, tidy, true, false }, { 0, "-", true, false } };
    items.insert (items.end(), kCommonItems.begin(), kCommonItems.end());
    return items;
}
} // namespace

TEST_F (TrackHeaderTest, SectionHeadersListTheirItemsInOrder)
{
    EXPECT_EQ (itemsOf (area->getTimeSigHeader()->createMenu()), kCommonItems) << "no tidy item for time signatures";
    EXPECT_EQ (itemsOf (area->getSectionHeader()->createMenu()), withTidy ("Tidy up Sections to bars"));
    EXPECT_EQ (itemsOf (area->getSubSectionHeader()->createMenu()), withTidy ("Tidy up Sub-sections to bars"));
}

TEST_F (TrackHeaderTest, TheSchemeEditorEntryIsLiveForALaneWithALabelSet)
{
    // Without the application the lanes here have no scheme; the program always gives them one.
    auto* header = area->getSectionHeader();
    // The header hands out its lane as a general track, while setLabelSet belongs to the marker
    // lane, hence the cast.
    auto* lane = dynamic_cast<MarkerTrack*> (header->getTrack());
    ASSERT_NE (lane, nullptr);
    EXPECT_FALSE (header->canEditLabelSet());
    lane->setLabelSet (std::make_shared<MarkerLabelSet> (juce::ValueTree ("SectionLabelSet")));
    const auto items = itemsOf (header->createMenu());
    // Counts back from the end, since the number of rows before the common ones differs by lane.
    // The first row of this tail is the scheme editor, which the label set has just enabled.
    const std::vector<Item> tail (items.end() - (std::ptrdiff_t) kCommonItems.size(), items.end());
    EXPECT_EQ (tail.front(), (Item { 21, "Edit Label-Color Scheme...", true, false }));
}

TEST_F (TrackHeaderTest, TheChordMenuTicksExactlyTheModelsNotation)
{
    // Format numbers and menu order differ: format 0 is item 10, 1 is item 11 and 2 is item 12,
    // but the Roman item (12) is listed before Nashville (11). For format 2, only the second row
    // is ticked.
    for (int format : { 0, 1, 2 })
    {
        SCOPED_TRACE (format);
        chords.setChordNotationFormat (format);
        const auto items = itemsOf (area->getChordHeader()->createMenu());
        ASSERT_GE (items.size(), 3u);
        EXPECT_EQ (items[0], (Item { 10, "Normal Notation", true, format == 0 }));
        EXPECT_EQ (items[1], (Item { 12, "Roman Notation", true, format == 2 }));
        EXPECT_EQ (items[2], (Item { 11, "Nashville Notation", true, format == 1 }));
        EXPECT_EQ (items[3].text, "-");
        EXPECT_EQ (items[4], (Item { 6, "Tidy up chords to Snap setting", true, false }));
        // The options dialog is not built: its item is greyed, not silently ignored.
        EXPECT_EQ (items[5], (Item { 8, "Simplify Chords...", false, false }));
        // The common items end the menu (the command items before them need the application).
        const std::vector<Item> tail (items.end() - (std::ptrdiff_t) kCommonItems.size(), items.end());
        EXPECT_EQ (tail, kCommonItems);
    }

    // Choosing a notation sets the model's, which the lane follows.
    area->getChordHeader()->onMenuResult (12);
    EXPECT_EQ (chords.getChordNotationFormat(), 2);
    area->getChordHeader()->onMenuResult (11);
    EXPECT_EQ (chords.getChordNotationFormat(), 1);
    area->getChordHeader()->onMenuResult (0); // dismissed: nothing
    // An id the menu does not know must also leave the notation alone, so it is still 1 from the
    // choice before.
    area->getChordHeader()->onMenuResult (99);
    EXPECT_EQ (chords.getChordNotationFormat(), 1);
}

TEST_F (TrackHeaderTest, DeleteAllFromTheHeaderIsOneStepAndLeavesOneSection)
{
    juce::UndoManager undo;
    // Four sections of five seconds each, 0 to 20, added without an undo manager so that the
    // deletion is the only step on record.
    auto list = sections.getSectionTimings();
    for (int i = 0; i < 4; ++i)
    {
        juce::ValueTree m (IDs::Marker);
        m.setProperty (IDs::startTime, i * 5.0f, nullptr);
        m.setProperty (IDs::endTime, (i + 1) * 5.0f, nullptr);
        m.setProperty (IDs::markerText, "S" + juce::String (i), nullptr);
        list.appendChild (m, nullptr);
    }
    auto* lane = area->getSectionTrack();
    lane->setState (list, &undo);
    // Marker components are laid out later by default; flushing builds them now, so that the count
    // is current.
    lane->flushPendingLayout();
    ASSERT_EQ (lane->getNumMarkers(), 4);
    const auto before = list.toXmlString();

    // Item 3 is "Delete all markers". On the section lane one section remains, so the count ends
    // at 1 and not 0.
    area->getSectionHeader()->onMenuResult (3);
    EXPECT_EQ (lane->getNumMarkers(), 1);
    EXPECT_EQ (undo.getUndoDescription(), "Delete all markers");
    ASSERT_TRUE (undo.undo());
    // Nothing is left to undo, which proves that the whole deletion was a single step.
    EXPECT_FALSE (undo.canUndo());
    EXPECT_EQ (list.toXmlString(), before);
}

TEST_F (TrackHeaderTest, RefreshAllColoursFromAnyMarkerHeaderRecoloursEveryMarkerLane)
{
    // Each marker lane holds one marker in a colour its scheme does not give; the scheme colours
    // every text red.
    juce::ValueTree scheme ("TestLabels");
    juce::ValueTree label (IDs::Label);
    label.setProperty (IDs::name, "*", nullptr);
    label.setProperty (IDs::color, "FFAA0000", nullptr);
    scheme.appendChild (label, nullptr);
    auto labels = std::make_shared<MarkerLabelSet> (scheme);
    juce::UndoManager undo;
    std::vector<MarkerTrack*> lanes;
    for (int kind : { 0, 1, 5, 2, 3, 6 })
        lanes.push_back (area->getMarkerTrack (kind));
    // Runs again before each header. The refresh before it left every lane red, so without new
    // blue markers a header that did nothing would still pass.
    auto colourEveryMarkerBlue = [&]
    {
        for (auto* lane : lanes)
        {
            ASSERT_NE (lane, nullptr);
            // Keeps the type of the list the lane already has, and uses "Markers" only for a lane
            // without a valid state.
            juce::ValueTree list (lane->getState().isValid() ? lane->getState().getType() : juce::Identifier ("Markers"));
            juce::ValueTree m (IDs::Marker);
            m.setProperty (IDs::startTime, 0.0f, nullptr);
            m.setProperty (IDs::endTime, 5.0f, nullptr);
            // The same text goes into every lane, and it also reads as a time signature for the
            // lane that shows those.
            m.setProperty (IDs::markerText, "4/4", nullptr);
            m.setProperty (IDs::markerColor, "ff0000aa", nullptr);
            list.appendChild (m, nullptr);
            lane->setLabelSet (labels);
            lane->setState (list, &undo);
        }
    };

    for (auto* header : { area->getTimeSigHeader(), area->getSectionHeader(), area->getSubSectionHeader(),
                          area->getChordHeader(), area->getNotesHeader(), area->getLyricHeader() })
    {
        SCOPED_TRACE (header->getName());
        colourEveryMarkerBlue();
        // Item 22 is the refresh for all tracks; each header must reach all six lanes and not just
        // its own.
        header->onMenuResult (22);
        // The colours are compared after parsing, so the case of the stored hex text does not
        // matter.
        for (auto* lane : lanes)
            EXPECT_EQ (GenericMarker::colourFromText (lane->getState().getChild (0)[IDs::markerColor].toString()),
                       juce::Colour (0xffaa0000)) << lane->getName();
    }
}

TEST_F (TrackHeaderTest, RefreshingTheSectionHeaderRecoloursEveryLevelAndKeepsTheMainOne)
{
    juce::ValueTree scheme ("TestLabels");
    juce::ValueTree label (IDs::Label);
    label.setProperty (IDs::name, "*", nullptr);
    label.setProperty (IDs::color, "FFAA0000", nullptr);
    scheme.appendChild (label, nullptr);
    juce::UndoManager undo;
    auto* lane = area->getSectionTrack();
    lane->setLabelSet (std::make_shared<MarkerLabelSet> (scheme));

    // Two levels of blue sections; the second is shown.
    juce::ValueTree blue (IDs::SectionTimings);
    // "Verse" from 0 to 10 and "Chorus" from 10 to 20, both blue, a colour the scheme never gives.
    for (int i = 0; i < 2; ++i)
    {
        juce::ValueTree m (IDs::Marker);
        m.setProperty (IDs::startTime, i * 10.0f, nullptr);
        m.setProperty (IDs::endTime, (i + 1) * 10.0f, nullptr);
        m.setProperty (IDs::markerText, i == 0 ? "Verse" : "Chorus", nullptr);
        m.setProperty (IDs::markerColor, "ff0000aa", nullptr);
        blue.appendChild (m, nullptr);
    }
    // Starts from an empty hierarchy, so the two levels stored next are the ones under test.
    sections.setHierarchy (juce::ValueTree (IDs::Hierarchy), nullptr);
    ASSERT_TRUE (sections.storeHierarchyLevel (0, blue));
    ASSERT_TRUE (sections.storeHierarchyLevel (1, blue));
    // Chosen only after both levels are stored, and before the lane takes its state, so the lane
    // shows level 1.
    sections.setMainLevel (1, nullptr);
    lane->setState (sections.getSectionTimings(), &undo);
    lane->flushPendingLayout();
    ASSERT_EQ (sections.getMainIndex(), 1);

    // Item 20 refreshes this track alone, but for sections that covers the levels not on screen as
    // well.
    area->getSectionHeader()->onMenuResult (20);
    EXPECT_EQ (sections.getMainIndex(), 1) << "the shown level stays";
    auto allRed = [] (const juce::ValueTree& list)
    {
        // An empty list counts as not red, so a level that lost its sections cannot pass.
        bool red = list.getNumChildren() > 0;
        for (const auto& m : list)
            red = red && GenericMarker::colourFromText (m[IDs::markerColor].toString()) == juce::Colour (0xffaa0000);
        return red;
    };
    EXPECT_TRUE (allRed (sections.getSectionTimings())) << sections.getSectionTimings().toXmlString();
    juce::ValueTree other (IDs::SectionTimings);
    // Level 0 is not the shown one, so it is decoded into a separate tree instead of being made
    // the main level.
    ASSERT_TRUE (sections.decodeHierarchyLevel (0, other, false));
    EXPECT_TRUE (allRed (other)) << "the level not shown is recoloured too: " << other.toXmlString();
}

TEST_F (TrackHeaderTest, ADisabledLaneOpensNoMenu)
{
    auto* header = area->getChordHeader();
    int opened = 0;
    // The original callback is kept and called from the wrapper, so the count is added without
    // changing the menu.
    auto populate = header->onPopulateMenu;
    header->onPopulateMenu = [&] (juce::PopupMenu& menu)
    {
        ++opened;
        populate (menu);
    };
    // Only the lane is disabled here, and that alone must stop both ways of opening the menu: the
    // right press and the button.
    area->getChordTrack()->setEnabled (false);
    header->mouseDown (lane_test::mouseEvent (*header, { 20.0f, 10.0f }, lane_test::kRight));
    header->getMenuButton().triggerClick();
    // The button's click is posted, not run at once. Without this wait the count would be 0 simply
    // because nothing had happened yet.
    juce::MessageManager::getInstance()->runDispatchLoopUntil (50);
    EXPECT_EQ (opened, 0);

    // A left press never opens it either.
    area->getChordTrack()->setEnabled (true);
    header->mouseDown (lane_test::mouseEvent (*header, { 20.0f, 10.0f }, lane_test::kLeft));
    EXPECT_EQ (opened, 0);
}

TEST_F (TrackHeaderTest, LayoutKeepsTheButtonAtTheRightEvenWhenNarrow)
{
    struct Case
    {
        int width;
        int labelWidth;
        int buttonX;
    };
    auto* header = area->getSectionHeader();
    // The label starts at 5 and is width - 15 wide, but never below 0; the button sits at width -
    // 18. At width 100 that gives 85 and 82, so the label runs under the button. At width 10 the
    // label is 0 wide and the button starts at -8, which keeps its right edge 2 pixels inside the
    // header.
    for (const auto& c : { Case { 100, 85, 82 }, Case { 15, 0, -3 }, Case { 10, 0, -8 } })
    {
        SCOPED_TRACE (c.width);
        header->setSize (c.width, 30);
        EXPECT_EQ (header->getNameLabel().getBounds(), juce::Rectangle<int> (5, 0, c.labelWidth, 30));
        EXPECT_EQ (header->getMenuButton().getBounds(), juce::Rectangle<int> (c.buttonX, 1, 16, 12));
    }
}

TEST_F (TrackHeaderTest, NamesAndQuickImportFolders)
{
    EXPECT_EQ (area->getBarsHeader()->getName(), "Bars");
    EXPECT_EQ (area->getTimeSigHeader()->getName(), "Time Sig.");
    EXPECT_EQ (area->getSectionHeader()->getName(), "Structure");
    EXPECT_EQ (area->getSubSectionHeader()->getName(), "Sub-structure");
    EXPECT_EQ (area->getChordHeader()->getName(), "Chords");
    EXPECT_EQ (area->getNotesHeader()->getName(), "Notes");
    EXPECT_EQ (area->getLyricHeader()->getName(), "Lyric");
    EXPECT_EQ (area->getAudioHeader()->getName(), "Audio");
    // Chords is the one header here with a quick import folder; the others must return empty text.
    EXPECT_EQ (area->getChordHeader()->getQuickImportFolder(), "Chords");
    for (auto* h : { area->getBarsHeader(), area->getTimeSigHeader(), area->getSectionHeader(), area->getSubSectionHeader(),
                     area->getNotesHeader(), area->getLyricHeader(), area->getAudioHeader() })
        EXPECT_TRUE (h->getQuickImportFolder().isEmpty()) << h->getName();
    EXPECT_EQ (area->getSectionHeader()->getTrack(), area->getSectionTrack());
}

TEST_F (TrackHeaderTest, SetWorkspaceStateDisablesLanesAndHeadersUntilTheSongEnablesThem)
{
    // Even an empty workspace tree disables the lanes and their headers together.
    area->setWorkspaceState (juce::ValueTree (IDs::Workspace));
    for (juce::Component* c : { (juce::Component*) area->getSectionTrack(), (juce::Component*) area->getChordTrack(),
                                (juce::Component*) area->getChordHeader(), (juce::Component*) area->getSectionHeader() })
        EXPECT_FALSE (c->isEnabled());
    // The flags not named keep their defaults, and the chord lane stays disabled because of them.
    // Headers follow their lanes in both directions.
    area->setTracksEnabledState ({ .barsBusy = false, .sectionsBusy = false });
    EXPECT_TRUE (area->getSectionTrack()->isEnabled());
    EXPECT_TRUE (area->getSubSectionHeader()->isEnabled());
    EXPECT_FALSE (area->getChordTrack()->isEnabled()) << "chords still to analyse";
    EXPECT_FALSE (area->getChordHeader()->isEnabled());
}
