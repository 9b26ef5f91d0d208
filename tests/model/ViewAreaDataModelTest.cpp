/*
 * Checks the visible part of the waveform: its text form, its limits, its notifications and the
 * two ways of following the playhead. Most tests start from makeView, which loads a 100 s song
 * through setViewState as a saved state would be loaded. Positions and lengths are in seconds,
 * while zoom and the jump zone are fractions, of the song and of the visible range.
 */
#include <gtest/gtest.h>

#include "model/ViewAreaDataModel.h"

namespace
{
constexpr double kTol = 1e-6;

// Both callbacks write into one list, so a test can check their order as well as their number.
struct RecordingListener : ViewAreaDataModel::Listener
{
    juce::StringArray calls;
    void visibleRangeChanged (juce::Range<double>) override { calls.add ("range"); }
    void visibleLengthChanged (double) override { calls.add ("length"); }
};

// A 100 s song showing [start, start + length].
std::unique_ptr<ViewAreaDataModel> makeView (double start, double length, int autoScroll = 1)
{
    juce::ValueTree saved (IDs::WaveView);
    saved.setProperty (IDs::totalRange, rangeToVar ({ 0.0, 100.0 }), nullptr);
    saved.setProperty (IDs::visibleRange, rangeToVar ({ start, start + length }), nullptr);
    // The model starts on an empty tree and receives its ranges only through setViewState,
    // together with the scroll preferences.
    auto view = std::make_unique<ViewAreaDataModel> (juce::ValueTree (IDs::WaveView));
    ViewAreaDataModel::ScrollPreferences prefs;
    prefs.autoScroll = autoScroll;
    view->setViewState (saved, prefs);
    return view;
}
}

TEST (ViewAreaDataModelTest, RangeTextReadsAndWrites)
{
    struct Case { const char* text; double start, end; };
    // An end before the start is raised to the start, so "12.5|7" gives an empty range at 12.5. A
    // single number serves as both ends, and empty text gives 0 to 0.
    static const Case kCases[] = { { "12.500000|42.500000", 12.5, 42.5 }, { "12.5|7", 12.5, 12.5 }, { "3", 3, 3 }, { "", 0, 0 } };
    for (const auto& c : kCases)
    {
        SCOPED_TRACE (c.text);
        const auto r = doubleRangeFromVar (juce::String (c.text));
        EXPECT_DOUBLE_EQ (r.getStart(), c.start);
        EXPECT_DOUBLE_EQ (r.getEnd(), c.end);
    }
    EXPECT_EQ (rangeToVar ({ 12.5, 42.5 }).toString(), "12.500000|42.500000");
}

TEST (ViewAreaDataModelTest, VisibleStartIsClampedToTheSong)
{
    auto view = makeView (0, 20);
    // Starting at 95 the 20 s view would end at 115. It is moved back to 80 instead of being cut
    // short, so its length stays 20.
    view->setVisibleStart (95);
    EXPECT_NEAR (view->visibleRange.get().getStart(), 80, kTol);
    EXPECT_NEAR (view->visibleRange.get().getEnd(), 100, kTol);
    view->setVisibleStart (-5);
    EXPECT_NEAR (view->visibleRange.get().getStart(), 0, kTol);
    EXPECT_NEAR (view->visibleRange.get().getEnd(), 20, kTol);
}

TEST (ViewAreaDataModelTest, SettingTheSameRangeNotifiesNobodyAndANewLengthComesFirst)
{
    auto view = makeView (0, 20);
    RecordingListener listener;
    view->addListener (&listener);
    view->setVisibleRange ({ 0, 20 }, nullptr);
    EXPECT_TRUE (listener.calls.isEmpty());
    // The length grows from 20 to 30, so both callbacks fire, with the length first. The zoom is
    // the visible share of the song: 30 / 100 = 0.3.
    view->setVisibleRange ({ 10, 40 }, nullptr);
    EXPECT_EQ (listener.calls.joinIntoString (","), "length,range");
    EXPECT_NEAR (view->getZoom(), 0.3, kTol);
    view->removeListener (&listener);
}

TEST (ViewAreaDataModelTest, JumpScrollMovesOnlyWhenThePlayheadLeavesTheZone)
{
    auto view = makeView (0, 20);
    // 17 of 20 s is 0.85 of the view, still inside the zone, so nothing moves.
    view->autoScroll (17, true);
    EXPECT_NEAR (view->visibleRange.get().getStart(), 0, kTol);
    // 18.5 of 20 s is 0.925, past the zone's end at 0.9. The view jumps so that the playhead lands
    // at the zone's start: 18.5 - 0.1 * 20 = 16.5.
    view->autoScroll (18.5, true);
    EXPECT_NEAR (view->visibleRange.get().getStart(), 16.5, 1e-5);
}

TEST (ViewAreaDataModelTest, ContinuousScrollKeepsThePlayheadAtItsConstant)
{
    auto view = makeView (0, 20, ViewAreaDataModel::continuousScroll);
    // The playhead stays in the middle of the 20 s view: 50 - 0.5 * 20 = 40.
    view->autoScroll (50, true);
    EXPECT_NEAR (view->visibleRange.get().getStart(), 40, 1e-5);
}

TEST (ViewAreaDataModelTest, EmptyJumpZoneBecomesTheDefaultOnLoad)
{
    juce::ValueTree saved (IDs::WaveView);
    ViewAreaDataModel view { juce::ValueTree (IDs::WaveView) };
    ViewAreaDataModel::ScrollPreferences prefs;
    // With an empty zone there would be no place for the playhead to rest in, so loading replaces
    // it with 0.1 to 0.9. The saved tree has no ranges either, and the zoom is then 1.0.
    prefs.jumpScrollZone = {};
    view.setViewState (saved, prefs);
    EXPECT_NEAR (view.jumpScrollZone.get().getStart(), 0.1, 1e-6);
    EXPECT_NEAR (view.jumpScrollZone.get().getEnd(), 0.9, 1e-6);
    EXPECT_DOUBLE_EQ (view.getZoom(), 1.0);
}
