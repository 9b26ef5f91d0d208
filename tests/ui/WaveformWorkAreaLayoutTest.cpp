/*
 * Checks the arithmetic that places the pieces of the work area, using plain rectangles and no
 * components. A table holds the bounds and lanes to pass in and the rectangles expected back, and
 * one parameterised test runs compute() on each row. The cases cover hidden, scaled and extra
 * lanes as well as areas too small for their contents; a separate test covers the layout without a
 * scrollbar.
 */
#include "ui/WaveformWorkAreaLayout.h"

#include <gtest/gtest.h>

#include <string_view>

namespace
{
using R = juce::Rectangle<int>;
using WorkAreaLayout::Lane;

/** The lanes in stacking order at a scale: bars 35, time signature 25, sections 30, sub-sections 25,
    chords 40, notes (reports its own scaled height), lyrics 40; which ones are shown. */
std::vector<Lane> builtInLanes (float scale, bool timeSig, bool sections, bool subSections, bool chords, int notesHeight,
                                bool lyrics)
{
    using WorkAreaLayout::scaled;
    // The order here is the order of the results, so entry 4 of lanesOut is the chord lane even
    // when others are hidden. The notes height is passed on unscaled and doubles as the visible
    // flag, 0 meaning hidden.
    return { { true, scaled (35, scale) },       { timeSig, scaled (25, scale) }, { sections, scaled (30, scale) },
             { subSections, scaled (25, scale) }, { chords, scaled (40, scale) },  { notesHeight > 0, notesHeight },
             { lyrics, scaled (40, scale) } };
}

struct Case
{
    // Becomes part of the test's name, so it may hold just letters, digits and underscores and
    // must be unique in the table.
    std::string_view name;
    R bounds;
    std::vector<Lane> lanes;
    R headerColumn, overlay, scrollbar, viewer, audioHeader;
    std::vector<R> lanesOut;
};

// In the first case a 1-pixel border leaves 798 x 398, of which the left 100 are the header
// column. The scrollbar takes the lowest 14 of the right column and is inset by 2 to 694 x 10, so
// the overlay ends at 385. The viewer fills 36 to 385, 349 high; the audio header runs on to 399,
// 363 high.
const Case kCases[] = {
    { "AllMarkerLanesHiddenPutsTheViewerRightBelowTheBarLane", { 0, 0, 800, 400 },
      builtInLanes (1.0f, false, false, false, false, 0, false),
      { 1, 1, 100, 398 }, { 101, 1, 698, 384 }, { 103, 387, 694, 10 }, { 101, 36, 698, 349 }, { 1, 36, 100, 363 },
      { { 101, 1, 698, 35 }, {}, {}, {}, {}, {}, {} } },
    { "DefaultLanesStackSectionsAndChordsUnderTheBars", { 0, 0, 800, 400 },
      builtInLanes (1.0f, false, true, false, true, 0, false),
      { 1, 1, 100, 398 }, { 101, 1, 698, 384 }, { 103, 387, 694, 10 }, { 101, 106, 698, 279 }, { 1, 106, 100, 293 },
      { { 101, 1, 698, 35 }, {}, { 101, 36, 698, 30 }, {}, { 101, 66, 698, 40 }, {}, {} } },
    { "ScaleTwoMakesTheBarLane70AndTheChordLane80", { 0, 0, 800, 400 },
      builtInLanes (2.0f, false, false, false, true, 0, false),
      { 1, 1, 100, 398 }, { 101, 1, 698, 384 }, { 103, 387, 694, 10 }, { 101, 151, 698, 234 }, { 1, 151, 100, 248 },
      { { 101, 1, 698, 70 }, {}, {}, {}, { 101, 71, 698, 80 }, {}, {} } },
    { "EveryLaneShownWithTheNotesLanesOwnHeight", { 0, 0, 800, 400 },
      builtInLanes (1.0f, true, true, true, true, 33, true),
      { 1, 1, 100, 398 }, { 101, 1, 698, 384 }, { 103, 387, 694, 10 }, { 101, 229, 698, 156 }, { 1, 229, 100, 170 },
      { { 101, 1, 698, 35 }, { 101, 36, 698, 25 }, { 101, 61, 698, 30 }, { 101, 91, 698, 25 }, { 101, 116, 698, 40 },
        { 101, 156, 698, 33 }, { 101, 189, 698, 40 } } },
    { "LanesTallerThanTheAreaAreClippedAndTheViewerGetsNothing", { 0, 0, 300, 60 },
      builtInLanes (2.0f, false, false, false, true, 0, false),
      { 1, 1, 100, 58 }, { 101, 1, 198, 44 }, { 103, 61, 194, 0 }, { 101, 59, 198, 0 }, { 1, 59, 100, 0 },
      { { 101, 1, 198, 58 }, {}, {}, {}, { 101, 59, 198, 0 }, {}, {} } },
    { "NarrowerThanTheHeaderColumnLeavesTheRightColumnEmpty", { 0, 0, 60, 200 },
      builtInLanes (1.0f, false, false, false, false, 0, false),
      { 1, 1, 58, 198 }, { 59, 1, 0, 184 }, { 61, 187, 0, 10 }, { 59, 36, 0, 149 }, { 1, 36, 58, 163 },
      { { 59, 1, 0, 35 }, {}, {}, {}, {}, {}, {} } },
    { "TwoPixelsOrLessLaysEveryChildOutWithZeroSize", { 0, 0, 2, 2 },
      builtInLanes (1.0f, false, true, false, true, 0, false),
      { 1, 1, 0, 0 }, { 1, 1, 0, 0 }, { 3, 3, 0, 0 }, { 1, 1, 0, 0 }, { 1, 1, 0, 0 },
      { { 1, 1, 0, 0 }, {}, { 1, 1, 0, 0 }, {}, { 1, 1, 0, 0 }, {}, {} } },
    { "ExtraLanesFollowTheMarkerLanes", { 0, 0, 800, 400 },
      [] { auto l = builtInLanes (1.0f, false, false, false, false, 0, false); l.push_back ({ true, 30 }); l.push_back ({ true, 30 }); return l; }(),
      { 1, 1, 100, 398 }, { 101, 1, 698, 384 }, { 103, 387, 694, 10 }, { 101, 96, 698, 289 }, { 1, 96, 100, 303 },
      { { 101, 1, 698, 35 }, {}, {}, {}, {}, {}, {}, { 101, 36, 698, 30 }, { 101, 66, 698, 30 } } },
};

class WorkAreaLayoutTest : public ::testing::TestWithParam<Case>
{
};

TEST_P (WorkAreaLayoutTest, PlacesEveryPiece)
{
    const auto& c = GetParam();
    WorkAreaLayout::Input in;
    in.bounds = c.bounds;
    in.lanes = c.lanes;
    const auto out = WorkAreaLayout::compute (in);

    EXPECT_EQ (out.headerColumn, c.headerColumn);
    EXPECT_EQ (out.overlay, c.overlay);
    EXPECT_EQ (out.scrollbar, c.scrollbar);
    EXPECT_EQ (out.viewer, c.viewer);
    EXPECT_EQ (out.audioHeader, c.audioHeader);
    ASSERT_EQ (out.lanes.size(), c.lanesOut.size());
    for (size_t i = 0; i < c.lanesOut.size(); ++i)
    {
        SCOPED_TRACE ("lane " + std::to_string (i));
        // A plain {} has zero size at the origin and marks a hidden lane, which just has to be
        // empty. A shown lane squeezed to nothing sits elsewhere, such as { 1, 1, 0, 0 }, and is
        // compared exactly.
        if (c.lanesOut[i].isEmpty() && c.lanesOut[i].getPosition().isOrigin())
        {
            EXPECT_TRUE (out.lanes[i].isEmpty());
            continue;
        }
        EXPECT_EQ (out.lanes[i], c.lanesOut[i]);
        // A header sits beside its lane, as tall as it.
        EXPECT_EQ (out.headers[i].getY(), out.lanes[i].getY());
        EXPECT_EQ (out.headers[i].getHeight(), out.lanes[i].getHeight());
        EXPECT_EQ (out.headers[i].getRight(), out.lanes[i].getX());
    }
    // In the 60-pixel-high case the bar lane is cut from 70 to 58 and the chord lane gets 0; sizes
    // must stop at zero and not turn negative.
    for (const auto& r : out.lanes)
        EXPECT_TRUE (r.getWidth() >= 0 && r.getHeight() >= 0);
}

INSTANTIATE_TEST_SUITE_P (WaveformWorkAreaLayoutTest, WorkAreaLayoutTest, ::testing::ValuesIn (kCases),
                          [] (const auto& info) { return std::string (info.param.name); });

TEST (WaveformWorkAreaLayoutTest, WithoutAScrollbarTheViewerReachesTheBottom)
{
    WorkAreaLayout::Input in;
    in.bounds = { 0, 0, 800, 400 };
    in.lanes = { { true, 35 } };
    // With nothing reserved the overlay takes all 398 pixels, not 384, and the viewer ends at 36 +
    // 363 = 399.
    in.scrollbarHeight = 0;
    const auto out = WorkAreaLayout::compute (in);
    EXPECT_EQ (out.overlay, R (101, 1, 698, 398));
    EXPECT_EQ (out.viewer, R (101, 36, 698, 363));
    EXPECT_TRUE (out.scrollbar.isEmpty());
}
} // namespace
