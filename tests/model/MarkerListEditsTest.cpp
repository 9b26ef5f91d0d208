/*
 * Checks edits on a tree of markers, each with a start time, an end time and a text: inserting,
 * removing, moving, closing gaps and pasting, both in contiguous lists, where markers adjoin, and
 * in free ones. A table pairs each starting list with an edit and its expected result, and one
 * parameterised test runs every row and then undoes and redoes it. The remaining tests cover
 * finding markers by time or index, setting time ranges, and the placement functions that turn a
 * copied time into a pasted one.
 */
#include <gtest/gtest.h>

#include "app/Identifiers.h"
#include "model/BeatsTestSupport.h"
#include "model/MarkerListEdits.h"

#include <functional>

namespace
{
using Spans = std::vector<std::pair<float, float>>;
using namespace MarkerListEdits;

juce::ValueTree makeMarker (float start, float end, const juce::String& text = "A")
{
    juce::ValueTree m (IDs::Marker);
    m.setProperty (IDs::startTime, start, nullptr);
    m.setProperty (IDs::endTime, end, nullptr);
    m.setProperty (IDs::markerText, text, nullptr);
    return m;
}

// Texts run a, b, c by position, so the expected text string shows which marker survived or moved,
// even where the spans alone look the same.
juce::ValueTree makeList (const Spans& spans)
{
    juce::ValueTree list ("Markers");
    char text = 'a';
    for (auto [s, e] : spans)
        list.appendChild (makeMarker (s, e, juce::String::charToString (text++)), nullptr);
    return list;
}

Spans spansOf (const juce::ValueTree& list)
{
    Spans out;
    for (auto& m : markers (list))
        out.emplace_back ((float) m[IDs::startTime], (float) m[IDs::endTime]);
    return out;
}

juce::String textsOf (const juce::ValueTree& list)
{
    juce::String out;
    for (auto& m : markers (list))
        out << m[IDs::markerText].toString();
    return out;
}

// Texts start at P, so pasted markers can be told from those already in the list.
juce::ValueTree clipboardOf (const Spans& spans)
{
    juce::ValueTree clip ("MARKER_SELECTION");
    char text = 'P';
    for (auto [s, e] : spans)
        clip.appendChild (makeMarker (s, e, juce::String::charToString (text++)), nullptr);
    return clip;
}

// Without beats, placement is a plain shift: with origin 50 and target 5, the copied time 52 lands
// at 7.
PlaceStart shiftBy (float origin, float t) { return makePlacement (nullptr, origin, t); }

constexpr double kTolerance = 0.5; // minimum length of a squeezed marker, seconds
constexpr float kSongEnd = 100.0f;

struct Case
{
    const char* name;
    bool contiguous;
    Spans before;
    // Expectations inside an edit run within the parameterised test, so their failures are
    // reported under that row.
    std::function<void (juce::ValueTree&, juce::UndoManager*)> edit;
    Spans after;
    const char* texts; // marker texts after the edit, in order (empty: not checked)
};

// Some rows worked through. A marker asked for at 15 to 16 inside 10 to 20 ends at 20, because a
// contiguous list leaves no gap. One asked for at 10 to 30 ends at 19.5, so the old marker keeps
// the minimum 0.5, and a boundary dragged to 25 stops there for the same reason. Packing moves 12
// to 20 onto 8 to 16, keeping its length of 8. A paste ending at 19.95 is so near 20 that the
// marker ending there is replaced whole instead of leaving a sliver.
const Case kCases[] = {
    { "insert cuts the covering marker", true, { { 0, 10 }, { 10, 20 } },
      [] (auto& l, auto* um) { insert (l, makeMarker (15, 16, "n"), true, kTolerance, um); },
      { { 0, 10 }, { 10, 15 }, { 15, 20 } }, "abn" },
    { "insert at a start keeps the new head", true, { { 0, 10 }, { 10, 20 } },
      [] (auto& l, auto* um) { insert (l, makeMarker (10, 30, "n"), true, kTolerance, um); },
      { { 0, 10 }, { 10, 19.5f }, { 19.5f, 20 } }, "anb" },
    { "free insert goes in start order", false, { { 0, 5 }, { 20, 25 } },
      [] (auto& l, auto* um) { insert (l, makeMarker (10, 12, "n"), false, kTolerance, um); },
      { { 0, 5 }, { 10, 12 }, { 20, 25 } }, "anb" },
    { "removing the first lets the second take over", true, { { 0, 10 }, { 10, 20 }, { 20, 30 } },
      [] (auto& l, auto* um) { remove (l, 0, true, um); }, { { 0, 20 }, { 20, 30 } }, "bc" },
    { "removing a middle one extends the previous", true, { { 0, 10 }, { 10, 20 }, { 20, 30 } },
      [] (auto& l, auto* um) { remove (l, 1, true, um); }, { { 0, 20 }, { 20, 30 } }, "ac" },
    { "free remove leaves the others", false, { { 0, 5 }, { 10, 15 }, { 30, 35 } },
      [] (auto& l, auto* um) { remove (l, 1, false, um); }, { { 0, 5 }, { 30, 35 } }, "ac" },
    { "close gaps moves ends to the next start", true, { { 0, 8 }, { 12, 20 }, { 25, 30 } },
      [] (auto& l, auto* um) { closeGaps (l, um); }, { { 0, 12 }, { 12, 25 }, { 25, 30 } }, "" },
    { "pack keeps lengths", true, { { 0, 8 }, { 12, 20 }, { 25, 30 } },
      [] (auto& l, auto* um) { packMarkers (l, um); }, { { 0, 8 }, { 8, 16 }, { 16, 21 } }, "" },
    { "boundary moves inside its markers", true, { { 0, 10 }, { 10, 20 } },
      [] (auto& l, auto* um) { EXPECT_DOUBLE_EQ (moveBoundary (l, 0, 1, 14.0, kTolerance, kSongEnd, um), 14.0); },
      { { 0, 14 }, { 14, 20 } }, "" },
    { "boundary keeps the minimum length", true, { { 0, 10 }, { 10, 20 } },
      [] (auto& l, auto* um) { EXPECT_DOUBLE_EQ (moveBoundary (l, 0, 1, 25.0, kTolerance, kSongEnd, um), 19.5); },
      { { 0, 19.5f }, { 19.5f, 20 } }, "" },
    { "last marker's end reaches the song end", true, { { 0, 10 }, { 10, 20 } },
      [] (auto& l, auto* um) { moveBoundary (l, 1, -1, 50.0, kTolerance, kSongEnd, um); },
      { { 0, 10 }, { 10, 100 } }, "" },
    { "move to an index", false, { { 0, 5 }, { 10, 15 }, { 20, 25 } },
      [] (auto& l, auto* um) { moveToIndex (l, 0, 2, um); }, { { 10, 15 }, { 20, 25 }, { 0, 5 } }, "bca" },
    { "contiguous paste inside a marker cuts it and keeps its tail", true, { { 0, 20 }, { 20, 40 } },
      [] (auto& l, auto* um)
      {
          // Shifting by -45 puts the two markers at 5 to 7 and 7 to 10. The covering marker is
          // split around them, so the text "a" appears twice, at 0 to 5 and at 10 to 20.
          const auto r = pasteContiguous (l, clipboardOf ({ { 50, 52 }, { 52, 55 } }), 5.0f, -1.0f, false, kSongEnd,
                                          shiftBy (50, 5), um);
          // The returned range is half open: the pasted markers sit at indices 1 and 2.
          EXPECT_EQ (r, juce::Range<int> (1, 3));
      },
      { { 0, 5 }, { 5, 7 }, { 7, 10 }, { 10, 20 }, { 20, 40 } }, "aPQab" },
    { "contiguous paste over a boundary trims the next marker", true, { { 0, 10 }, { 10, 20 }, { 20, 30 } },
      [] (auto& l, auto* um)
      { pasteContiguous (l, clipboardOf ({ { 0, 6 } }), 8.0f, -1.0f, false, kSongEnd, shiftBy (0, 8), um); },
      { { 0, 8 }, { 8, 14 }, { 14, 20 }, { 20, 30 } }, "aPbc" },
    { "a paste end near a marker end replaces that marker whole", true, { { 0, 10 }, { 10, 20 }, { 20, 30 } },
      [] (auto& l, auto* um)
      { pasteContiguous (l, clipboardOf ({ { 0, 9.95f } }), 10.0f, -1.0f, false, kSongEnd, shiftBy (0, 10), um); },
      { { 0, 10 }, { 10, 20 }, { 20, 30 } }, "aPc" },
    { "contiguous paste stops at the song end", true, { { 0, 50 }, { 50, 100 } },
      [] (auto& l, auto* um)
      { pasteContiguous (l, clipboardOf ({ { 0, 10 } }), 95.0f, -1.0f, false, kSongEnd, shiftBy (0, 95), um); },
      { { 0, 50 }, { 50, 95 }, { 95, 100 } }, "abP" },
    { "paste into an empty contiguous list", true, {},
      [] (auto& l, auto* um)
      { pasteContiguous (l, clipboardOf ({ { 0, 4 }, { 4, 6 } }), 10.0f, -1.0f, false, kSongEnd, shiftBy (0, 10), um); },
      { { 10, 14 }, { 14, 16 } }, "PQ" },
    { "free paste stops before the limit", false, { { 0, 5 } },
      [] (auto& l, auto* um)
      {
          // The copied starts 0 and 3 land at 97 and 100. The second is already at the limit, so
          // it is left out.
          const auto pasted = pasteFree (l, clipboardOf ({ { 0, 1 }, { 3, 4 } }), 97.0f, kSongEnd, shiftBy (0, 97), um);
          EXPECT_EQ (pasted.size(), 1u);
      },
      { { 0, 5 }, { 97, 98 } }, "aP" },
};

class MarkerListEditsTest : public ::testing::TestWithParam<Case>
{
};

TEST_P (MarkerListEditsTest, EditsAndUndoRestoresTheExactTree)
{
    const auto& c = GetParam();
    auto list = makeList (c.before);
    const auto xmlBefore = list.toXmlString();
    juce::UndoManager undo;
    // Everything the edit records falls into this one transaction, so a single undo has to take
    // all of it back. The list was built without an undo manager and is not part of it.
    undo.beginNewTransaction ("edit");
    c.edit (list, &undo);
    EXPECT_EQ (spansOf (list), c.after);
    if (juce::String (c.texts).isNotEmpty())
    {
        EXPECT_EQ (textsOf (list), juce::String (c.texts));
    }
    const auto xmlAfter = list.toXmlString();

    // Also fails if the edit changed the tree without passing on the undo manager, as there would
    // be nothing to undo. The comparison uses the full XML, so properties and child order count as
    // well as times.
    ASSERT_TRUE (undo.undo());
    EXPECT_EQ (list.toXmlString(), xmlBefore);
    ASSERT_TRUE (undo.redo());
    EXPECT_EQ (list.toXmlString(), xmlAfter);
}

INSTANTIATE_TEST_SUITE_P (Rows, MarkerListEditsTest, ::testing::ValuesIn (kCases),
                          [] (const auto& row)
                          {
                              // GoogleTest accepts only letters, digits and underscores in these
                              // names, so other characters are dropped and spaces replaced. Row
                              // names must still differ after that.
                              auto name = juce::String (row.param.name).retainCharacters (
                                  "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ ");
                              return name.replaceCharacter (' ', '_').toStdString();
                          });

TEST (MarkerListEditsLookUp, FindsTheMarkerAtATimeAndIgnoresOtherChildren)
{
    auto list = makeList ({ { 0, 10 }, { 10, 20 }, { 20, 30 } });
    list.addChild (juce::ValueTree ("Other"), 1, nullptr); // not a marker: never counted
    struct Row
    {
        double time;
        int hint, index;
    };
    // A time a hair below a start, 10 minus 0.000001, already belongs to the marker starting
    // there, while 9.99 does not. Before the first marker the result is -1, and past the last one
    // it is the last index. Time 15 with hint 2 must still give 1, so a wrong hint may not change
    // the answer.
    for (auto r : { Row { -1.0, 0, -1 }, Row { 0.0, 0, 0 }, Row { 9.99, 0, 0 }, Row { 10.0 - 1.0e-6, 0, 1 },
                    Row { 25.0, 2, 2 }, Row { 15.0, 2, 1 }, Row { 99.0, 0, 2 } })
        EXPECT_EQ (findIndexAtTime (list, r.time, true, r.hint), r.index) << r.time;
    // The foreign child sits at tree position 1, so marker 1 is tree child 2. Marker indices and
    // child indices must not be mixed.
    EXPECT_EQ (indexOfMarker (list, list.getChild (2)), 1);
    EXPECT_EQ (markerAt (list, 1), list.getChild (2));
    EXPECT_FALSE (markerAt (list, 3).isValid());
    EXPECT_EQ (findIndexAtTime (juce::ValueTree ("Markers"), 1.0, true), -1);
}

TEST (MarkerListEditsLookUp, AReversedMarkerEndsAtItsStart)
{
    auto m = makeMarker (5, 2);
    EXPECT_FLOAT_EQ (endOf (m), 5.0f);
    juce::UndoManager undo;
    setTimeRange (m, 8, 6, &undo); // swapped
    EXPECT_EQ (spansOf ([&] { juce::ValueTree l ("Markers"); l.appendChild (m, nullptr); return l; }()), (Spans { { 6, 8 } }));
    // Starts a new transaction so the count below leaves out the action recorded by the first
    // call.
    undo.beginNewTransaction();
    setTimeRange (m, 6, 8, &undo); // the same again writes nothing
    EXPECT_EQ (undo.getNumActionsInCurrentTransaction(), 0);
}

TEST (MarkerListEditsPlacement, BarAlignedPastesKeepThePositionWithinTheBar)
{
    beats_test::Song song;
    // Bars of 2, 2, 4, 4 and 2 s: a block copied from the short bars lands stretched in the long ones.
    song.load ({ 0, 2, 4, 8, 12, 14 }, 20.0);
    // Time 1 is halfway through bar 0 (0 to 2) and lands halfway through bar 2 (4 to 8), at 6.
    // Time 3, halfway through bar 1, lands in the middle of bar 3 (8 to 12), at 10.
    const auto place = makePlacement (&song.beats, 0.0f, 4.0f); // bar 0 -> bar 2
    EXPECT_NEAR (place (0.0f, 4.0f), 4.0f, 1.0e-4);
    EXPECT_NEAR (place (1.0f, 4.0f), 6.0f, 1.0e-4); // half of bar 0 -> half of bar 2
    EXPECT_NEAR (place (3.0f, 6.0f), 10.0f, 1.0e-4); // half of bar 1 -> half of bar 3

    // Without a bar line at its start the block is only shifted: 1.0 - 0.5 + 4.0 gives 4.5.
    const auto offGrid = makePlacement (&song.beats, 0.5f, 4.0f); // the block does not start on a bar line
    EXPECT_NEAR (offGrid (1.0f, 4.0f), 4.5f, 1.0e-4);

    // A section paste of a 1-bar block into a longer target ends one bar after its start; into a
    // shorter one, at its end.
    EXPECT_NEAR (song.beats.fitRangeByBars ({ 0.0f, 2.0f }, { 4.0f, 12.0f }), 8.0f, 1.0e-4);
    // The copied block covers two bars but the target from 12 to 14 has only one, so the result is
    // capped at 14.
    EXPECT_NEAR (song.beats.fitRangeByBars ({ 0.0f, 4.0f }, { 12.0f, 14.0f }), 14.0f, 1.0e-4);
}

TEST (MarkerListEditsPlacement, ExactGridPositionsFollowTheBeats)
{
    beats_test::Song song;
    song.loadGrid (beats_test::makeGrid (404, 100), 200.0); // bars every 2 s
    const auto p = song.beats.timeToBarPosition (5.0);
    ASSERT_TRUE (p.first);
    EXPECT_NEAR (p.second, 2.5, 1.0e-6);
    const auto grid = song.beats.getBeatTimings()->exactGrid;
    ASSERT_NE (grid, nullptr);
    // Bar 2 runs from 4 to 6, so 5 is half of it. Times outside the bar are clamped to 0 or 1, not
    // extrapolated.
    EXPECT_NEAR (grid->getBarFraction (2, 5.0), 0.5, 1.0e-6);
    EXPECT_NEAR (grid->getBarFraction (2, 3.0), 0.0, 1.0e-6); // before the bar
    EXPECT_NEAR (grid->getBarFraction (2, 9.0), 1.0, 1.0e-6); // after it
    // Bar 3 starts at 6, and a quarter of its 2 seconds adds 0.5.
    EXPECT_NEAR (grid->getBarFractionTime (3, 0.25), 6.5, 1.0e-6);
    const auto place = makePlacement (&song.beats, 2.0f, 10.0f);
    // 3.5 is three quarters into the bar from 2 to 4, and the same share of the bar starting at 10
    // gives 11.5.
    EXPECT_NEAR (place (3.5f, 10.0f), 11.5f, 1.0e-4);
}
} // namespace
