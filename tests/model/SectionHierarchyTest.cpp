/*
 * Checks how section lists are packed into hierarchy levels and read back, from single time values
 * up to switching the shown level. A level stores times, labels and colours as joined texts;
 * showing a level decodes it into a timings list, and switching away writes the edited list back.
 * The fixture loads small hand-made hierarchies into the model, and the tests then compare timings
 * lists, stored texts, level indices or captured log lines. Tests that expect snapped starts or
 * bar counts must install bars before they decode.
 */
#include "SectionsTestSupport.h"

#include "model/SectionLevelCodec.h"

using namespace sections_test;

namespace
{
class SectionHierarchyTest : public SectionsFixture
{
protected:
    /** Loads a song whose hierarchy is `h`, showing no level yet. */
    void loadHierarchy (juce::ValueTree h)
    {
        juce::ValueTree tree (IDs::Sections);
        tree.appendChild (h, nullptr);
        load (tree);
    }

    /** A hierarchy of levels with the given Ids, each with one section. */
    static juce::ValueTree levelsWithIds (std::initializer_list<int> ids)
    {
        juce::ValueTree h (IDs::Hierarchy);
        for (int id : ids)
            h.appendChild (level (id, "0", "L" + juce::String (id)), nullptr);
        return h;
    }

    /** Three analysis levels: 2, 4 and 6 sections, starts a little off the 2-second bar lines. */
    static juce::ValueTree analysisHierarchy()
    {
        // On a 2-second grid 9.8, 20.3 and 30.1 snap to 10, 20 and 30, and 4.1 to 4. The levels
        // carry no Colors text, unlike levels written by storeHierarchyLevel, so decoding them may
        // snap and colour the sections.
        return hierarchyOf ({ level (1, "0,20.3", "A|B"),
                              level (2, "0,9.8,20.3,30.1", "Intro|Verse|Chorus 2|Outro"),
                              level (3, "0,4.1,9.8,14,20.3,30.1", "a|b|c|d|e|f") });
    }

    // Built before SetUp runs, so it may already hold lines from set-up and loading. Tests clear
    // it right before the call whose messages they check.
    LogCapture log;
};
}

TEST (SectionLevelCodecTest, TimesAreWrittenWithSixSignificantDigits)
{
    struct Case
    {
        float value;
        const char* text;
    };
    // Six digits are counted from the first non-zero one, not from the decimal point: 1234.5678
    // keeps two decimals and becomes 1234.57. Trailing zeros are dropped, and a very small value
    // is written with an exponent.
    static const Case kCases[] = {
        { 0.0f, "0" }, { 12.5f, "12.5" }, { 1234.5678f, "1234.57" }, { 1.2e-05f, "1.2e-05" }, { 100.0f, "100" },
    };
    for (const auto& c : kCases)
        EXPECT_EQ (SectionLevelCodec::formatTime (c.value), c.text);
}

TEST (SectionLevelCodecTest, TimesAreReadLikeTheStandardConversion)
{
    using SectionLevelCodec::TimeError;
    struct Case
    {
        const char* text;
        float value;
        TimeError error;
    };
    // Leading blanks and a plus sign are accepted and text after the number is ignored, so
    // "4.5abc" reads as 4.5. A failed read gives 0 together with the reason: "nan" counts as
    // invalid, but "inf" is out of range, just like 1e50, which no float can hold.
    static const Case kCases[] = {
        { "12.5", 12.5f, TimeError::none },      { "  3", 3.0f, TimeError::none },
        { "4.5abc", 4.5f, TimeError::none },     { "+2", 2.0f, TimeError::none },
        { "-1", -1.0f, TimeError::none },        { "1e-3", 0.001f, TimeError::none },
        { "x", 0.0f, TimeError::invalid },       { "", 0.0f, TimeError::invalid },
        { "nan", 0.0f, TimeError::invalid },     { "1e50", 0.0f, TimeError::outOfRange },
        { "-1e50", 0.0f, TimeError::outOfRange }, { "inf", 0.0f, TimeError::outOfRange },
    };
    for (const auto& c : kCases)
    {
        SCOPED_TRACE (c.text);
        // Left without a value on purpose of the check below: parseTime has to set it on success
        // too, not just on failure.
        TimeError error;
        EXPECT_FLOAT_EQ (SectionLevelCodec::parseTime (c.text, error), c.value);
        EXPECT_EQ (error, c.error);
    }
}

TEST (SectionLevelCodecTest, SplittingKeepsEmptyPieces)
{
    // Empty text gives one empty piece, not none. In the next line the doubled bar and the closing
    // bar each add an empty piece, so "a||b|" gives four. Dropping them would shift later labels
    // against their times.
    EXPECT_EQ (SectionLevelCodec::splitKeepingEmpty ("", '|'), juce::StringArray (""));
    EXPECT_EQ (SectionLevelCodec::splitKeepingEmpty ("a||b|", '|'), juce::StringArray ({ "a", "", "b", "" }));
    // The text already contains "%7C", the code for a bar. The percent sign itself must therefore
    // be encoded, giving "100%25%7C%257C"; otherwise decoding would turn the literal "%7C" into a
    // second bar.
    EXPECT_EQ (SectionLevelCodec::percentDecode (SectionLevelCodec::percentEncode ("100%|%7C")), "100%|%7C");
}

TEST_F (SectionHierarchyTest, MalformedLevelsAreRefusedBeforeTheTargetIsTouched)
{
    struct Case
    {
        const char* name;
        int index;
        juce::ValueTree level;
        const char* reason;
    };
    // Each row pairs a level index with the level stored at index 0. The rows with index 3 and -1
    // hold a well-formed level, so their refusal comes from the index alone. Empty times with one
    // label are reported as missing times, not as an invalid value.
    const Case kCases[] = {
        { "one label fewer than times", 0, level (2, "0,10,20", "A|B"), "missing times or mismatched time/label counts" },
        { "no times", 0, level (2, "", "A"), "missing times or mismatched time/label counts" },
        { "second time not a number", 0, level (2, "0,abc", "A|B"), "invalid time value" },
        { "NaN time", 0, level (2, "0,nan", "A|B"), "invalid time value" },
        { "time beyond float", 0, level (2, "0,1e50", "A|B"), "time value out of range" },
        { "level index out of range", 3, level (2, "0", "A"), "level index out of range" },
        { "negative level index", -1, level (2, "0", "A"), "level index out of range" },
    };

    for (const auto& c : kCases)
    {
        SCOPED_TRACE (c.name);
        // The copy leaves the table's own tree without a parent, since a ValueTree node can sit
        // under one parent at a time.
        loadHierarchy (hierarchyOf ({ c.level.createCopy() }));
        // Filled in advance, so a decode that cleared the target or added sections before finding
        // the bad value would be noticed.
        auto target = list (IDs::SectionTimings, { 0, 5 }, { "keep", "me" });
        // Cleared after loading, so the single line counted below comes from the decode.
        log.lines.clear();

        EXPECT_FALSE (sections.decodeHierarchyLevel (c.index, target, true));
        EXPECT_EQ (textsOf (target), juce::StringArray ({ "keep", "me" }));
        ASSERT_EQ (log.lines.size(), 1);
        EXPECT_TRUE (log.lines[0].endsWith (juce::String (": ") + c.reason)) << log.lines[0];
    }

    // Checks the whole message once: three times against two labels, and colors=0 because level()
    // sets no Colors text.
    loadHierarchy (hierarchyOf ({ level (2, "0,10,20", "A|B") }));
    log.lines.clear();
    juce::ValueTree target (IDs::SectionTimings);
    sections.decodeHierarchyLevel (0, target, false);
    EXPECT_EQ (log.lines[0], "Invalid section hierarchy times and/or labels for index=0, levelId=2, times=3, labels=2, "
                             "colors=0: missing times or mismatched time/label counts");
}

TEST_F (SectionHierarchyTest, ABadLevelLeavesTheShownSectionsAsTheyWere)
{
    loadHierarchy (hierarchyOf ({ level (1, "0,10", "A|B"), level (2, "0,x", "A|B") }));
    sections.setMainLevel (0, nullptr);
    ASSERT_EQ (textsOf (sections.getSectionTimings()), juce::StringArray ({ "A", "B" }));

    // Index 1 exists but its second time "x" cannot be read; -1 and 7 lie outside the two levels.
    // In these cases the main index must stay 0 and the shown list must stay as decoded from level
    // 0.
    for (int bad : { 1, -1, 7 })
    {
        SCOPED_TRACE (bad);
        sections.setMainLevel (bad, nullptr);
        sections.setSubLevel (bad, nullptr);
        EXPECT_EQ (sections.getMainIndex(), 0);
        EXPECT_EQ (textsOf (sections.getSectionTimings()), juce::StringArray ({ "A", "B" }));
    }
}

TEST_F (SectionHierarchyTest, LabelsWithBarsOrPercentSignsArePercentEncoded)
{
    loadHierarchy (hierarchyOf ({ level (1, "0", "A") }));
    auto timings = list (IDs::SectionTimings, { 0, 10 }, { "A|B", "50%" });
    ASSERT_TRUE (sections.storeHierarchyLevel (0, timings));

    // A ValueTree is a handle to a shared node. The same handle is checked again after the second
    // store below, so storing has to edit the existing level in place instead of replacing it.
    const auto stored = sections.getHierarchy().getChild (0);
    // The bar inside the first label becomes %7C, while the bar between the two labels stays bare.
    // That lets a reader split the text first and decode the pieces afterwards.
    EXPECT_EQ (stored[IDs::Labels].toString(), "A%7CB|50%25");
    EXPECT_EQ (stored[IDs::LabelsEncoding].toString(), "percent-v1");

    juce::ValueTree decoded (IDs::SectionTimings);
    ASSERT_TRUE (sections.decodeHierarchyLevel (0, decoded, false));
    EXPECT_EQ (textsOf (decoded), juce::StringArray ({ "A|B", "50%" }));

    // Plain labels drop the encoding again.
    ASSERT_TRUE (sections.storeHierarchyLevel (0, list (IDs::SectionTimings, { 0 }, { "Plain" })));
    EXPECT_FALSE (stored.hasProperty (IDs::LabelsEncoding));
    EXPECT_EQ (stored[IDs::Labels].toString(), "Plain");
}

TEST_F (SectionHierarchyTest, StoredLevelsKeepSixDigitsColoursAndIds)
{
    loadHierarchy (juce::ValueTree (IDs::Hierarchy));
    auto timings = list (IDs::SectionTimings, { 0, 1234.5678f }, { "A", "B" });
    timings.getChild (1).setProperty (IDs::markerColor, "FF102030", nullptr);

    // The first level of an empty hierarchy gets Id 3, later appended ones the Id before them.
    ASSERT_TRUE (sections.storeHierarchyLevel (0, timings));
    // Replaces the default Id 3, so that the 7 expected on the next level can only have been taken
    // from the level before it.
    sections.getHierarchy().getChild (0).setProperty (IDs::Id, 7, nullptr);
    ASSERT_TRUE (sections.storeHierarchyLevel (1, timings));
    // With two levels present, index 3 would leave a gap at index 2. Storing replaces an existing
    // level or appends directly behind the last one, and other indices are refused.
    EXPECT_FALSE (sections.storeHierarchyLevel (3, timings));
    EXPECT_FALSE (sections.storeHierarchyLevel (-1, timings));
    EXPECT_EQ ((int) sections.getHierarchy().getChild (1)[IDs::Id], 7);

    const auto stored = sections.getHierarchy().getChild (0);
    // Storing rounds 1234.5678 to six digits, so decoding below returns 1234.57 and not the
    // original start.
    EXPECT_EQ (stored[IDs::Times].toString(), "0,1234.57");
    // A marker without a colour is written as 0, which keeps colours and times at equal counts.
    // The given "FF102030" comes back in lower case.
    EXPECT_EQ (stored[IDs::Colors].toString(), "0,ff102030");

    juce::ValueTree decoded (IDs::SectionTimings);
    ASSERT_TRUE (sections.decodeHierarchyLevel (0, decoded, true));
    EXPECT_EQ (startsOf (decoded), (std::vector<float> { 0.0f, 1234.57f }));
    EXPECT_EQ (decoded.getChild (1)[IDs::markerColor].toString(), "ff102030");

    // An empty list never overwrites a level.
    log.lines.clear();
    // The refusal is reported by return value and by log line; levelId is 7 because the Id was
    // changed above.
    EXPECT_FALSE (sections.storeHierarchyLevel (0, juce::ValueTree (IDs::SectionTimings)));
    EXPECT_EQ (log.lines[0], "Not overwriting section hierarchy for index=0, levelId=7: display markers=0");
    EXPECT_EQ (stored[IDs::Times].toString(), "0,1234.57");
}

TEST_F (SectionHierarchyTest, AnalysisLevelsAreSnappedAndColouredStoredOnesAreNot)
{
    installBars (2.0f);
    loadHierarchy (analysisHierarchy());

    juce::ValueTree decoded (IDs::SectionTimings);
    // Index 1 is the level with Id 2. Its starts 9.8, 20.3 and 30.1 move onto the bar lines at 10,
    // 20 and 30.
    ASSERT_TRUE (sections.decodeHierarchyLevel (1, decoded, true));
    EXPECT_EQ (startsOf (decoded), (std::vector<float> { 0, 10, 20, 30 }));
    EXPECT_EQ (decoded.getChild (2)[IDs::markerColor].toString(), "ff5a9fe8");  // "Chorus 2" takes "Chorus*"
    EXPECT_EQ (decoded.getChild (0)[IDs::markerColor].toString(), "ffffd66b");  // "Intro*"
    // No start follows the last section, so it ends at the song length of 40 s.
    EXPECT_FLOAT_EQ ((float) decoded.getChild (3)[IDs::endTime], 40.0f);

    // Written back with edited colours, the level keeps them and its starts.
    decoded.getChild (2).setProperty (IDs::markerColor, "ff010101", nullptr);
    // 9.5 lies off the 2-second grid and would snap to 10. Reading it back as 9.5, although
    // snapping is asked for again, shows that a stored level keeps its own starts.
    decoded.getChild (1).setProperty (IDs::startTime, 9.5f, nullptr);
    ASSERT_TRUE (sections.storeHierarchyLevel (1, decoded));
    juce::ValueTree again (IDs::SectionTimings);
    ASSERT_TRUE (sections.decodeHierarchyLevel (1, again, true));
    EXPECT_EQ (startsOf (again), (std::vector<float> { 0, 9.5f, 20, 30 }));
    EXPECT_EQ (again.getChild (2)[IDs::markerColor].toString(), "ff010101");

    // Without snapping the analysis starts stay.
    juce::ValueTree raw (IDs::SectionTimings);
    // Index 2 has not been stored, so it still holds analysis times; with snapping its second
    // start 4.1 would become 4.
    ASSERT_TRUE (sections.decodeHierarchyLevel (2, raw, false));
    EXPECT_FLOAT_EQ (startsOf (raw)[1], 4.1f);
}

TEST_F (SectionHierarchyTest, DefaultLevelsFollowTheLevelIds)
{
    struct Case
    {
        const char* name;
        juce::ValueTree h;
        int main, sub;
    };
    // The columns main and sub are level indices, not Ids. With Ids 1 to 6 main is index 3 (Id 4)
    // and sub is two further on, index 5 (Id 6). With Ids 4, 5, 6 main is index 1, and since index
    // 3 does not exist, sub is the last level, 2. With Ids 1, 2, 3 both fall on the last level,
    // and an empty hierarchy gives -1 for both.
    const Case kCases[] = {
        { "Ids 1 to 6", levelsWithIds ({ 1, 2, 3, 4, 5, 6 }), 3, 5 },
        { "Id 4 first", levelsWithIds ({ 4, 5, 6 }), 1, 2 },
        { "Id 5 first", levelsWithIds ({ 5, 6, 7, 8 }), 0, 2 },
        { "Id above 5 at index 2", levelsWithIds ({ 1, 2, 7, 9 }), 1, 2 },
        { "Id above 5 first", levelsWithIds ({ 6, 7, 8 }), 0, 2 },
        { "no Id of 4 or more", levelsWithIds ({ 1, 2, 3 }), 2, 2 },
        { "sub target skipped", levelsWithIds ({ 1, 2, 3, 4, 7, 9 }), 3, 4 },
        { "empty", juce::ValueTree (IDs::Hierarchy), -1, -1 },
    };
    for (const auto& c : kCases)
    {
        SCOPED_TRACE (c.name);
        loadHierarchy (c.h);
        EXPECT_EQ (sections.getDefaultMainLevelIndex(), c.main);
        EXPECT_EQ (sections.getDefaultSubLevelIndex(), c.sub);
    }
}

TEST_F (SectionHierarchyTest, SetHierarchyPrunesSurplusFineLevels)
{
    loadHierarchy (juce::ValueTree (IDs::Hierarchy));

    // Three levels: nothing to prune.
    sections.setHierarchy (levelsWithIds ({ 1, 2, 3 }), nullptr);
    EXPECT_EQ (sections.getHierarchy().getNumChildren(), 3);
    // The load counts as one change and setHierarchy as the other.
    EXPECT_EQ (listener.hierarchies, 2);

    // Ten levels with default sub level 3: levels 0 to 5 and 8 remain.
    sections.setHierarchy (levelsWithIds ({ 4, 5, 6, 7, 8, 9, 10, 11, 12, 13 }), nullptr);
    juce::StringArray kept;
    for (const auto& l : sections.getHierarchy())
        kept.add (l[IDs::Id].toString());
    EXPECT_EQ (kept, juce::StringArray ({ "4", "5", "6", "7", "8", "9", "12" }));
    // After setHierarchy no level is shown. A caller has to choose the main and sub levels
    // afterwards, as the next test does.
    EXPECT_EQ (sections.getMainIndex(), -1);
    EXPECT_EQ (sections.getSubIndex(), -1);
    // Comparing ValueTrees asks whether they are the same node, not whether their contents match.
    // The hierarchy must be the first child of the state tree.
    EXPECT_EQ (sections.getState().getChild (0), sections.getHierarchy());
}

TEST_F (SectionHierarchyTest, AnalysisResultIsShownAtItsDefaultLevels)
{
    installBars (2.0f);
    loadHierarchy (juce::ValueTree (IDs::Hierarchy));

    juce::UndoManager undo;
    // The order matters: the default indices are worked out from the hierarchy just set, and
    // setting it clears the shown levels.
    sections.setHierarchy (analysisHierarchy(), &undo);
    sections.setMainLevel (sections.getDefaultMainLevelIndex(), &undo);
    sections.setSubLevel (sections.getDefaultSubLevelIndex(), &undo);

    // With Ids 1, 2 and 3 both defaults are index 2, the finest level, so the two lanes share one
    // list of six sections.
    EXPECT_EQ (sections.getMainIndex(), 2);
    EXPECT_EQ (sections.getSubIndex(), 2);
    EXPECT_EQ (sections.getSectionTimings(), sections.getSubSectionTimings());
    EXPECT_EQ (sections.getSectionTimings().getNumChildren(), 6);
}

TEST_F (SectionHierarchyTest, OneLevelAsMainAndSubIsOneTreeThatSurvivesSwitchingAway)
{
    installBars (2.0f);
    loadHierarchy (analysisHierarchy());
    sections.setMainLevel (1, nullptr);
    sections.setSubLevel (2, nullptr);
    ASSERT_EQ (sections.getSubSectionTimings().getNumChildren(), 6);

    // Sub moves to the level main already shows and must take over main's tree rather than decode
    // a second copy.
    sections.setSubLevel (1, nullptr);
    EXPECT_EQ (sections.getSectionTimings(), sections.getSubSectionTimings());

    // Both lanes edit one tree.
    sections.getSubSectionTimings().getChild (1).setProperty (IDs::markerText, "Verse 1", nullptr);
    EXPECT_EQ (sections.getSectionName (1), "Verse 1");

    // Main now leaves the shared level. Sub must keep the tree with the edited name, and both
    // lists must still hang under the state tree, since a list outside it would not be saved with
    // the song.
    sections.setMainLevel (0, nullptr);
    EXPECT_EQ (textsOf (sections.getSectionTimings()), juce::StringArray ({ "A", "B" }));
    EXPECT_EQ (textsOf (sections.getSubSectionTimings())[1], "Verse 1");
    EXPECT_EQ (sections.getSubSectionTimings().getParent(), sections.getState());
    EXPECT_EQ (sections.getSectionTimings().getParent(), sections.getState());
}

TEST_F (SectionHierarchyTest, SwitchingWritesTheEditedListBackIntoItsLevel)
{
    installBars (2.0f);
    loadHierarchy (analysisHierarchy());
    sections.setMainLevel (1, nullptr);
    sections.setSubLevel (2, nullptr);

    // The edit touches just the shown list. Leaving level 1 writes it into the hierarchy, and
    // returning decodes it again, which is how "Coda" comes back.
    sections.getSectionTimings().getChild (3).setProperty (IDs::markerText, "Coda", nullptr);
    sections.setMainLevel (0, nullptr);
    sections.setMainLevel (1, nullptr);
    EXPECT_EQ (textsOf (sections.getSectionTimings()), juce::StringArray ({ "Intro", "Verse", "Chorus 2", "Coda" }));

    sections.getSubSectionTimings().getChild (0).setProperty (IDs::markerText, "first", nullptr);
    // The sub lane writes back in the same way; here the stored label text is checked directly,
    // without decoding the level again.
    sections.setSubLevel (0, nullptr);
    EXPECT_EQ (sections.getHierarchy().getChild (2)[IDs::Labels].toString(), "first|b|c|d|e|f");
}

TEST_F (SectionHierarchyTest, SwitchingTheMainLevelIsUndoable)
{
    installBars (2.0f);
    loadHierarchy (analysisHierarchy());
    juce::UndoManager undo;
    sections.setMainLevel (0, &undo);
    // Without a new transaction both switches would form one undo step, and undo would also take
    // back the switch to level 0.
    undo.beginNewTransaction();
    sections.setMainLevel (2, &undo);
    ASSERT_EQ (sections.getSectionTimings().getNumChildren(), 6);

    ASSERT_TRUE (undo.undo());
    EXPECT_EQ (textsOf (sections.getSectionTimings()), juce::StringArray ({ "A", "B" }));
    // The undo must also reach listeners, with the restored list that the model now uses.
    EXPECT_EQ (listener.lastSections, sections.getSectionTimings());
}

TEST_F (SectionHierarchyTest, ReopenedSongsDecodeTheirShownLevels)
{
    installBars (2.0f);
    juce::ValueTree tree (IDs::Sections);
    // The tree names the shown levels but holds no timings lists, so the model has to decode them
    // from the hierarchy while loading.
    tree.setProperty (IDs::MainIndex, 1, nullptr).setProperty (IDs::SubIndex, 2, nullptr);
    tree.appendChild (analysisHierarchy(), nullptr);
    load (tree);

    // Decoded without snapping: the stored level's own starts.
    EXPECT_EQ (textsOf (sections.getSectionTimings()), juce::StringArray ({ "Intro", "Verse", "Chorus 2", "Outro" }));
    EXPECT_FLOAT_EQ (startsOf (sections.getSectionTimings())[1], 9.8f);
    EXPECT_EQ (sections.getSubSectionTimings().getNumChildren(), 6);
    EXPECT_EQ (sections.getSectionTimings().getParent(), tree);
    EXPECT_EQ (sections.getSubSectionTimings().getParent(), tree);
    // The first section runs from 0 to 9.8 s, and five 2-second bars begin in it, at 0, 2, 4, 6
    // and 8.
    EXPECT_EQ ((int) sections.getSectionTimings().getChild (0)[IDs::numBars], 5);

    // Equal levels share one list, stored once.
    juce::ValueTree same (IDs::Sections);
    same.setProperty (IDs::MainIndex, 1, nullptr).setProperty (IDs::SubIndex, 1, nullptr);
    same.appendChild (analysisHierarchy(), nullptr);
    load (same);
    EXPECT_EQ (sections.getSectionTimings(), sections.getSubSectionTimings());
    auto xml = same.createXml();
    // The tree holds one shared list, and the repair makes sure it carries the main tag when both
    // indices are equal.
    SectionsDataModel::repairSectionsXml (*xml);
    EXPECT_NE (xml->getChildByName ("SectionTimings"), nullptr);
    EXPECT_EQ (xml->getChildByName ("SubSectionTimings"), nullptr);
}
