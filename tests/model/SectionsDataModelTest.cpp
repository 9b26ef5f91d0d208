/*
 * Checks the model that holds the main and sub section lists of a song: lookups by time, listener
 * calls, bar counts, reset, snapping, and loading of incomplete or older trees. Most tests load a
 * Sections tree through the fixture, then act on the model or edit its marker nodes directly, as
 * the lanes of the editor would. The model works on the loaded tree itself, so many checks ask
 * whether a list is the same node or has the song tree as its parent. Bars are absent until a test
 * installs them.
 */
#include "SectionsTestSupport.h"

using namespace sections_test;

namespace
{
class SectionsDataModelTest : public SectionsFixture
{
protected:
    /** Main sections A B C D at 0, 8, 16, 30 and sub-sections at 0, 4, 8. */
    void loadFourSections()
    {
        juce::ValueTree tree (IDs::Sections);
        // Both indices point to levels that exist, but those levels hold one section each. Four
        // main and three sub-sections can therefore only come from the lists stored in the tree,
        // not from decoding.
        tree.setProperty (IDs::MainIndex, 0, nullptr).setProperty (IDs::SubIndex, 1, nullptr);
        tree.appendChild (hierarchyOf ({ level (1, "0", "A"), level (2, "0", "A") }), nullptr);
        tree.appendChild (list (IDs::SectionTimings, { 0, 8, 16, 30 }, { "A", "B", "C", "D" }), nullptr);
        tree.appendChild (list (IDs::SubSectionTimings, { 0, 4, 8 }, { "a", "b", "c" }), nullptr);
        load (tree);
    }
};
}

TEST_F (SectionsDataModelTest, SectionLookupsAnswerForEveryTime)
{
    loadFourSections();

    struct Case
    {
        double time;
        int index;
        float prevStart, nextStart;
    };
    // A time close to a start is treated as that start. 7.99999 is about 1e-5 s before 8 and
    // already belongs to section 1; without the tolerance it would give index 0 and a next start
    // of 8. At a start the previous one is returned, so stepping back from 8 reaches 0 instead of
    // staying put.
    static const Case kCases[] = {
        { -1.0, 0, 0.0f, 8.0f },          // before the first section
        { 0.0, 0, 0.0f, 8.0f },           // at the first start: previous is the first start itself
        { 5.0, 0, 0.0f, 8.0f },
        { 8.0, 1, 0.0f, 16.0f },          // at a start: previous is the start before
        { 8.000005, 1, 0.0f, 16.0f },     // within 1e-5 s counts as at the start
        { 7.99999, 1, 0.0f, 16.0f },
        { 12.0, 1, 8.0f, 16.0f },
        { 35.0, 3, 30.0f, 40.0f },        // in the last section: next is the audio length
    };
    for (const auto& c : kCases)
    {
        SCOPED_TRACE (c.time);
        EXPECT_EQ (sections.getSectionIndexAt (c.time), c.index);
        EXPECT_FLOAT_EQ (sections.getPrevSectionStart (c.time), c.prevStart);
        EXPECT_FLOAT_EQ (sections.getNextSectionStart (c.time), c.nextStart);
    }

    EXPECT_EQ (sections.getSectionName (2), "C");
    // Index 4 is one past the last section; it and -1 give an empty name.
    EXPECT_EQ (sections.getSectionName (4), "");
    EXPECT_EQ (sections.getSectionName (-1), "");

    // Sub-sections: the last one's next start is its own start.
    EXPECT_EQ (sections.getSubSectionIndexAt (20.0), 2);
    EXPECT_FLOAT_EQ (sections.getNextSubSectionStart (20.0), 8.0f);
    EXPECT_FLOAT_EQ (sections.getNextSubSectionStart (1.0), 4.0f);
    EXPECT_FLOAT_EQ (sections.getPrevSubSectionStart (4.0), 0.0f);
    EXPECT_EQ (sections.getSubSectionRange (1), juce::Range<float> (4.0f, 8.0f));
    // There are three sub-sections, so index 3 is invalid and gives an empty range.
    EXPECT_EQ (sections.getSubSectionRange (3), juce::Range<float>());
}

TEST_F (SectionsDataModelTest, EmptyListsGiveNeutralAnswers)
{
    load (juce::ValueTree (IDs::Sections));
    EXPECT_EQ (sections.getSectionIndexAt (3.0), -1);
    EXPECT_FLOAT_EQ (sections.getPrevSectionStart (3.0), 0.0f);
    // With no main sections the next start is the audio length of 40 s, whereas the sub list
    // answers 0 below.
    EXPECT_FLOAT_EQ (sections.getNextSectionStart (3.0), 40.0f);
    EXPECT_EQ (sections.getSubSectionIndexAt (3.0), -1);
    EXPECT_FLOAT_EQ (sections.getNextSubSectionStart (3.0), 0.0f);
}

TEST_F (SectionsDataModelTest, GetSectionFillsTheRecordOnlyForValidIndices)
{
    loadFourSections();
    SectionInfo info;
    // Marks the record, so that a failing getSection that writes into it would be noticed.
    info.markerText = "untouched";

    EXPECT_FALSE (sections.getSection (4, info));
    EXPECT_FALSE (sections.getSection (-1, info));
    EXPECT_EQ (info.markerText, "untouched");
    // The record starts with index -1, and the two failed calls must not have changed it.
    EXPECT_EQ (info.index, -1);

    ASSERT_TRUE (sections.getSection (3, info));
    EXPECT_EQ (info.index, 3);
    EXPECT_EQ (info.markerText, "D");
    EXPECT_FLOAT_EQ (info.startTime, 30.0f);
    EXPECT_FLOAT_EQ (info.endTime, 40.0f);  // the last section ends at the song length
}

TEST_F (SectionsDataModelTest, MarkerEditsNotifyListenersAlsoWithoutBeats)
{
    loadFourSections();
    ASSERT_TRUE (beats.getBeatTimings()->empty());

    // This is a handle to the marker inside the model's list, so setting a property on it edits
    // the song directly.
    auto third = sections.getSectionTimings().getChild (2);
    // Dropped to zero after loading, so the counts below come from the edits alone.
    listener.markers = 0;
    third.setProperty (IDs::markerText, "Bridge", nullptr);
    EXPECT_EQ (listener.markers, 1);
    EXPECT_EQ (listener.lastMarker, third);

    third.setProperty (IDs::startTime, 17.0f, nullptr);
    third.setProperty (IDs::markerColor, "ff112233", nullptr);
    third.setProperty (IDs::endTime, 29.0f, nullptr);  // end changes alone are not marker changes
    // One call for the text, one for the start and one for the colour; the change of the end adds
    // none.
    EXPECT_EQ (listener.markers, 3);
    // Passes when numBars is missing or 0, as there are no bars to count.
    EXPECT_FALSE (third.hasProperty (IDs::numBars) && (int) third[IDs::numBars] != 0);
}

TEST_F (SectionsDataModelTest, BarCountsFollowTheBarGrid)
{
    installBars (2.0f);
    loadFourSections();

    std::vector<int> bars;
    for (const auto& m : sections.getSectionTimings())
        bars.push_back ((int) m[IDs::numBars]);
    // With 2-second bars the sections 0 to 8, 8 to 16, 16 to 30 and 30 to 40 s hold 4, 4, 7 and 5
    // bars.
    EXPECT_EQ (bars, (std::vector<int> { 4, 4, 7, 5 }));

    // Moving a start recounts that section; a new bar grid recounts all.
    sections.getSectionTimings().getChild (1).setProperty (IDs::startTime, 10.0f, nullptr);
    // From 10 to 16 s there are three 2-second bars, where the old start at 8 gave four.
    EXPECT_EQ ((int) sections.getSectionTimings().getChild (1)[IDs::numBars], 3);

    installBars (4.0f);
    // Doubling the bar length halves the first section's count from 4 to 2, without an edit to the
    // marker.
    EXPECT_EQ ((int) sections.getSectionTimings().getChild (0)[IDs::numBars], 2);

    // Adding a marker to the main list recounts the list.
    sections.getSectionTimings().addChild (marker (20.0f, 30.0f, "X"), 3, nullptr);
    EXPECT_EQ ((int) sections.getSectionTimings().getChild (3)[IDs::numBars], 3);
}

TEST_F (SectionsDataModelTest, ResetToSingleSectionUsesOneSecondWhileTheRangeIsEmpty)
{
    loadFourSections();
    // The model asks for the length through a callback that reads this field, so the change takes
    // effect at the reset.
    totalEnd = 0.0;

    juce::UndoManager undo;
    // Puts the reset into its own transaction, so one undo brings back the four sections.
    undo.beginNewTransaction ("delete all section markers");
    // The flag selects the list: true resets the main sections, false the sub-sections, as at the
    // end of this test.
    sections.resetToSingleSection (true, &undo);

    ASSERT_EQ (sections.getSectionTimings().getNumChildren(), 1);
    const auto only = sections.getSectionTimings().getChild (0);
    EXPECT_EQ (only[IDs::markerText].toString(), "A");
    EXPECT_FLOAT_EQ ((float) only[IDs::startTime], 0.0f);
    EXPECT_FLOAT_EQ ((float) only[IDs::endTime], 1.0f);
    EXPECT_EQ (listener.lastSections, sections.getSectionTimings());

    // Undo puts the four sections back and the model adopts them again.
    ASSERT_TRUE (undo.undo());
    EXPECT_EQ (textsOf (sections.getSectionTimings()), juce::StringArray ({ "A", "B", "C", "D" }));
    // Same node, not just equal content: after the undo the model must use the list that is back
    // in the song tree, or later edits would be lost on saving.
    EXPECT_EQ (sections.getState().getChildWithName (IDs::SectionTimings), sections.getSectionTimings());

    ASSERT_TRUE (undo.redo());
    EXPECT_EQ (sections.getSectionTimings().getNumChildren(), 1);

    // Without an undo manager the reset is applied directly and cannot be undone.
    sections.resetToSingleSection (false, nullptr);
    EXPECT_EQ (textsOf (sections.getSubSectionTimings()), juce::StringArray ({ "A" }));
    EXPECT_EQ (sections.getSubSectionTimings().getParent(), sections.getState());
}

TEST_F (SectionsDataModelTest, SongsWithoutHierarchyGetThreeLevelsFromTheirSections)
{
    juce::ValueTree tree (IDs::Sections);
    // The tree holds just a main list, with no hierarchy, no indices and no sub list.
    tree.appendChild (list (IDs::SectionTimings, { 0, 10, 20 }, { "Intro", "Verse", "Chorus" }), nullptr);
    load (tree);

    const auto& h = sections.getHierarchy();
    ASSERT_EQ (h.getNumChildren(), 3);
    // These levels have the same Id 3 that storeHierarchyLevel gives the first level of an empty
    // hierarchy.
    EXPECT_EQ ((int) h.getChild (0)[IDs::Id], 3);
    EXPECT_EQ ((int) h.getChild (2)[IDs::Id], 3);
    EXPECT_EQ (sections.getMainIndex(), 0);
    EXPECT_EQ (sections.getSubIndex(), 1);

    EXPECT_EQ (textsOf (sections.getSubSectionTimings()), juce::StringArray ({ "Intro", "Verse", "Chorus" }));
    EXPECT_EQ (startsOf (sections.getSubSectionTimings()), (std::vector<float> { 0, 10, 20 }));
    // The sub list has the same texts and starts but is a tree of its own, because main shows
    // level 0 and sub shows level 1. An edit in one lane does not change the other.
    EXPECT_NE (sections.getSubSectionTimings(), sections.getSectionTimings());
    EXPECT_EQ (sections.getSubSectionTimings().getParent(), tree);
    EXPECT_EQ (listener.hierarchies, 1);
    EXPECT_EQ (listener.sections, 1);
    // Checked as a minimum, while the hierarchy and main list must be announced exactly once.
    EXPECT_GE (listener.subSections, 1);
}

TEST_F (SectionsDataModelTest, OlderFilesWithMistaggedListsAreTakenByPosition)
{
    juce::ValueTree tree (IDs::Sections);
    tree.setProperty (IDs::MainIndex, 0, nullptr).setProperty (IDs::SubIndex, 1, nullptr);
    tree.appendChild (hierarchyOf ({ level (1, "0", "x"), level (2, "0", "y") }), nullptr);
    // Both lists carry the main tag, so the tag cannot tell them apart. The first in the tree must
    // become the main list and the second the sub list. Inserting at 0 and 1 puts them ahead of
    // the hierarchy.
    tree.addChild (list (IDs::SectionTimings, { 0, 5 }, { "Main1", "Main2" }), 0, nullptr);
    tree.addChild (list (IDs::SectionTimings, { 0, 2 }, { "sub1", "sub2" }), 1, nullptr);
    load (tree);

    EXPECT_EQ (textsOf (sections.getSectionTimings()), juce::StringArray ({ "Main1", "Main2" }));
    EXPECT_EQ (textsOf (sections.getSubSectionTimings()), juce::StringArray ({ "sub1", "sub2" }));
}

TEST_F (SectionsDataModelTest, ListsMadeForASongWithoutThemLiveInTheSongTree)
{
    // The returned handle is the very tree that was passed in, so lists the model adds during
    // loading are visible through it.
    auto tree = load (juce::ValueTree (IDs::Sections));
    EXPECT_EQ (sections.getSectionTimings().getParent(), tree);
    EXPECT_EQ (sections.getSubSectionTimings().getParent(), tree);

    // An edit in the lane therefore reaches the song file.
    sections.getSectionTimings().appendChild (marker (0, 10, "Intro"), nullptr);
    EXPECT_EQ (tree.getChildWithName (IDs::SectionTimings).getNumChildren(), 1);
}

TEST_F (SectionsDataModelTest, RepairSectionsXmlGivesTimingsTheirTags)
{
    struct Case
    {
        const char* name;
        const char* in;
        const char* tags;  // tags of the children after repair, joined by ","
    };
    // A lone list belongs to main when MainIndex equals SubIndex, also when both are missing; with
    // indices 1 and 2 it stays a sub list. Of two lists with the same tag, the first becomes main
    // and the second sub, even with a Hierarchy between them. The last row shows that correctly
    // tagged lists keep their order.
    static const Case kCases[] = {
        { "single sub list with equal levels", R"(<Sections MainIndex="2" SubIndex="2"><Hierarchy/><SubSectionTimings/></Sections>)",
          "Hierarchy,SectionTimings" },
        { "single sub list with different levels", R"(<Sections MainIndex="1" SubIndex="2"><SubSectionTimings/></Sections>)",
          "SubSectionTimings" },
        { "no indices count as equal", R"(<Sections><SubSectionTimings/></Sections>)", "SectionTimings" },
        { "two main lists", R"(<Sections MainIndex="0" SubIndex="1"><SectionTimings/><SectionTimings/></Sections>)",
          "SectionTimings,SubSectionTimings" },
        { "two sub lists", R"(<Sections><SubSectionTimings/><Hierarchy/><SubSectionTimings/></Sections>)",
          "SectionTimings,Hierarchy,SubSectionTimings" },
        { "already right", R"(<Sections><SubSectionTimings/><SectionTimings/></Sections>)", "SubSectionTimings,SectionTimings" },
    };
    for (const auto& c : kCases)
    {
        SCOPED_TRACE (c.name);
        auto xml = juce::parseXML (c.in);
        ASSERT_NE (xml, nullptr);
        SectionsDataModel::repairSectionsXml (*xml);
        juce::StringArray tags;
        for (auto* child : xml->getChildIterator())
            tags.add (child->getTagName());
        EXPECT_EQ (tags.joinIntoString (","), c.tags);
    }
}

TEST_F (SectionsDataModelTest, AReferenceCopySharesTheTreeWithoutDisturbingTheOriginal)
{
    loadFourSections();
    const auto childrenBefore = sections.getState().getNumChildren();
    {
        // The inner scope ends the copy's life before the checks that follow, so they also cover
        // its destructor, which must not remove lists from the shared tree.
        SectionsDataModel copy (sections);
        EXPECT_EQ (copy.getState(), sections.getState());
        EXPECT_EQ (copy.getSectionName (1), "B");
    }
    EXPECT_EQ (sections.getState().getNumChildren(), childrenBefore);
    EXPECT_EQ (textsOf (sections.getSectionTimings()), juce::StringArray ({ "A", "B", "C", "D" }));
}

TEST_F (SectionsDataModelTest, SongSheetStateIsStoredInTheTree)
{
    load (juce::ValueTree (IDs::Sections));
    // On a tree without these properties the defaults are -1 and auto-expand on.
    EXPECT_EQ (sections.getRestoreCollapsed(), -1);
    EXPECT_TRUE (sections.getAutoExpand());

    sections.setRestoreCollapsed (5);
    EXPECT_EQ ((int) sections.getState()[IDs::RestoreCollapsed], 5);
    sections.setAutoExpand (false);
    EXPECT_FALSE ((bool) sections.getState()[IDs::AutoExpand]);
    // Turning auto-expand off also drops the 5 stored above, and the getter answers -1 again.
    EXPECT_EQ (sections.getRestoreCollapsed(), -1);
}

TEST_F (SectionsDataModelTest, SnappingToBarsMovesMainAndSubStartsOntoTheGridAndJoinsTheEnds)
{
    // Main starts 0, 8, 16, 30 and sub-starts 0, 4, 8; bars of 3 s: 0, 3, 6, 9 ... 30.
    loadFourSections();
    // Without bars there is no grid, so this call must leave the starts alone.
    sections.snapSectionsToBars (nullptr);
    EXPECT_FLOAT_EQ ((float) sections.getSectionTimings().getChild (1)[IDs::startTime], 8.0f) << "no bars: nothing moves";

    installBars (3.0f);
    juce::UndoManager undo;
    // Groups the snapping of both lists, so the single undo below takes everything back.
    undo.beginNewTransaction();
    sections.snapSectionsToBars (&undo);
    auto startsOf = [] (const juce::ValueTree& list)
    {
        std::vector<float> out;
        for (const auto& m : list)
            out.push_back ((float) m[IDs::startTime]);
        return out;
    };
    // 8 lies between the bars at 6 and 9 and goes to 9, and 16 lies between 15 and 18 and goes to
    // 15. In the sub list 4 goes to 3 and 8 to 9.
    EXPECT_EQ (startsOf (sections.getSectionTimings()), (std::vector<float> { 0.0f, 9.0f, 15.0f, 30.0f }));
    EXPECT_EQ (startsOf (sections.getSubSectionTimings()), (std::vector<float> { 0.0f, 3.0f, 9.0f }));
    const auto& main = sections.getSectionTimings();
    // Moving starts alone would open gaps or overlaps, so each end has to follow the next start.
    // The loop stops before the last section, which has no successor.
    for (int i = 0; i + 1 < main.getNumChildren(); ++i)
        EXPECT_FLOAT_EQ ((float) main.getChild (i)[IDs::endTime], (float) main.getChild (i + 1)[IDs::startTime]);
    // The second section now runs from 9 to 15 s, which is two bars of 3 s.
    EXPECT_EQ ((int) main.getChild (1)[IDs::numBars], 2);

    undo.undo();
    EXPECT_EQ (startsOf (sections.getSectionTimings()), (std::vector<float> { 0.0f, 8.0f, 16.0f, 30.0f })) << "one undo step";
}
