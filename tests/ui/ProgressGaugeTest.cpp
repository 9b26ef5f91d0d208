/*
 * Checks how the progress of background jobs is shown: as a single gauge, as a site that puts a
 * gauge into a host component while a matching job runs, and as a list with an overall value. Most
 * gauge tests use hand-made task records without a pool, so progress and estimates can be set
 * exactly. Clicks, finished jobs and list updates arrive through the message loop, so those checks
 * wait with pumpUntil. A shown value of -1 means busy, without a known share.
 */
#include <gtest/gtest.h>

#include "app/ProgressMonitoredThreadPool.h"
#include "support/PumpUntil.h"
#include "ui/ProgressGaugeGuiAttachment.h"
#include "ui/TaskProgressGauge.h"
#include "ui/tracks/ProgressMonitorSite.h"

#include <memory>

using testing_support::pumpUntil;

namespace
{
std::shared_ptr<ProgressMonitorTask> record (const char* name, double progress)
{
    auto t = std::make_shared<ProgressMonitorTask> (name);
    t->progress = progress;
    return t;
}

/** Puts the record in estimate mode with a finish estimate about `millis` away. */
void giveEstimate (ProgressMonitorTask& t, double progress, std::int64_t elapsedMillis)
{
    // The first update is backdated so that the linear estimate has a past to work from: going
    // from 0 to 0.5 in 10000 ms leaves about another 10000 ms. The same clock reading serves both
    // ends, which keeps the elapsed time exact.
    t.estimateMode = ProgressMonitorTask::kLinearEstimate;
    const auto now = steadyClockMillis();
    t.firstUpdateMillis = now - elapsedMillis;
    t.progressAtFirstUpdate = 0.0;
    t.setProgress (progress, now);
}

// Searches the direct children only and returns null when the gauge was made without an abort
// button.
juce::TextButton* findAbortButton (juce::Component& gauge)
{
    for (auto* child : gauge.getChildren())
        if (auto* b = dynamic_cast<juce::TextButton*> (child); b != nullptr && b->getButtonText() == "X")
            return b;
    return nullptr;
}
} // namespace

TEST (ProgressGauge, RemainingTimeTexts)
{
    // Partial seconds round up, so 65400 ms become 66 s, or 1:06, and 59001 ms carry over into
    // 1:00. The hours appear from 3600 s on, and a negative time gives an empty text.
    const struct { std::int64_t millis; const char* text; } cases[] = {
        { 65400, "1:06" }, { 3600000, "1:00:00" }, { 0, "0:00" }, { -1, "" },
        { 59001, "1:00" }, { 3725500, "1:02:06" }, { 999, "0:01" }, { 36000000, "10:00:00" },
    };
    for (const auto& c : cases)
        EXPECT_EQ (formatRemainingTime (c.millis), juce::String (c.text)) << c.millis;
}

TEST (ProgressGauge, SeparationShowsBusyUntilItsFirstEstimate)
{
    auto separation = record ("Separate Tracks 1", 0.0);
    ProgressGaugeGuiAttachment gauge ("Separating", separation, true);
    EXPECT_EQ (gauge.getShownProgress(), -1.0);

    // Progress, but in estimate mode with no estimate yet: still busy.
    separation->estimateMode = ProgressMonitorTask::kLinearEstimate;
    separation->setProgress (0.3);
    gauge.setIndeterminate (false);
    EXPECT_EQ (gauge.getShownProgress(), -1.0);

    giveEstimate (*separation, 0.5, 10000);
    gauge.setIndeterminate (false);
    EXPECT_DOUBLE_EQ (gauge.getShownProgress(), 0.5);
    // About ten seconds remain, but only the minutes are compared, because the seconds depend on
    // the clock at the moment of reading.
    EXPECT_TRUE (gauge.getBarText().startsWith ("0:"));
    EXPECT_FALSE (gauge.isPercentageShown());
}

TEST (ProgressGauge, OtherJobsShowTheirPercentageAndBusyOverridesEverything)
{
    auto load = record ("Load Audio", 0.0);
    ProgressGaugeGuiAttachment gauge ("Loading Audio:", load, false);
    EXPECT_EQ (gauge.getShownProgress(), 0.0);
    EXPECT_TRUE (gauge.isPercentageShown());
    EXPECT_TRUE (gauge.getBarText().isEmpty());
    EXPECT_FALSE (gauge.hasAbortButton());

    gauge.setIndeterminate (true);
    EXPECT_EQ (gauge.getShownProgress(), -1.0);
    EXPECT_FALSE (gauge.isPercentageShown());

    // A gauge without a task is allowed: it stands at 0 until it is switched to busy.
    ProgressGaugeGuiAttachment empty ("Nothing", nullptr, false);
    EXPECT_EQ (empty.getShownProgress(), 0.0);
    empty.setIndeterminate (true);
    EXPECT_EQ (empty.getShownProgress(), -1.0);
}

TEST (ProgressGauge, TheXAsksTheJobToStopAndSaysSo)
{
    auto job = record ("Separate Tracks 1", 0.2);
    int aborts = 0;
    job->onAbort = [&] { ++aborts; };
    ProgressGaugeGuiAttachment gauge ("Separating", job, true);
    auto* x = findAbortButton (gauge);
    ASSERT_NE (x, nullptr);
    EXPECT_EQ (x->getTooltip(), "Abort");
    // The click is posted rather than run at once, so its effects can be checked only after
    // pumping messages.
    x->triggerClick();
    ASSERT_TRUE (pumpUntil ([&] { return aborts == 1; }, 2000));
    EXPECT_TRUE (job->wasAbortRequested());
    EXPECT_EQ (gauge.getText(), "Canceling...");

    // Without onAbort only the flag is set.
    auto plain = record ("Load Audio", 0.1);
    ProgressGaugeGuiAttachment other ("Loading", plain, true);
    findAbortButton (other)->triggerClick();
    ASSERT_TRUE (pumpUntil ([&] { return plain->wasAbortRequested(); }, 2000));
}

TEST (ProgressGauge, LayoutKeepsItsPartsInsideEvenWhenTiny)
{
    ProgressGaugeGuiAttachment gauge ("A caption that is long", record ("Load Audio", 0.5), true);
    EXPECT_EQ (gauge.getWidth(), 250);
    EXPECT_EQ (gauge.getHeight(), 25);
    for (auto* child : gauge.getChildren())
        EXPECT_TRUE (gauge.getLocalBounds().reduced (3).contains (child->getBounds())) << child->getName();
    EXPECT_LE (gauge.getChildComponent (0)->getWidth(), 100);
    EXPECT_LE (findAbortButton (gauge)->getWidth(), 25);

    // Widths 0 and 4 are smaller than the two 3 px margins together, so no room is left for the
    // parts.
    for (int w : { 0, 4, 30 })
    {
        gauge.setSize (w, 4);
        for (auto* child : gauge.getChildren())
            EXPECT_GE (child->getWidth(), 0);
    }
}

TEST (ProgressGauge, SiteFollowsMatchingJobsAndOnlyItsOwnJobTakesTheGaugeAway)
{
    ProgressMonitoredThreadPool pool (1);
    juce::Component host;
    host.setSize (400, 40);
    ProgressMonitorSite chordSite ("Chord 1", "Analyzing Chords:", host, &pool);
    juce::Component anyHost;
    ProgressMonitorSite everySite ({}, "Working:", anyHost, &pool);

    // Records without jobs: the pool tells their end, the test tells their start as addJob would.
    auto start = [&] (const char* name)
    {
        auto t = pool.createTask (name);
        chordSite.taskStarted (t);
        everySite.taskStarted (t);
        return t;
    };
    auto beats = start ("Bars 1");
    EXPECT_FALSE (chordSite.isGaugeShown());
    ASSERT_TRUE (everySite.isGaugeShown()); // an empty filter follows every job

    auto first = start ("Chord 1");
    ASSERT_TRUE (chordSite.isGaugeShown());
    EXPECT_EQ (chordSite.getGauge()->getText(), "Analyzing Chords:");
    EXPECT_FALSE (chordSite.getGauge()->hasAbortButton());
    EXPECT_EQ (chordSite.getGauge()->getPosition(), juce::Point<int> (1, 2));
    EXPECT_EQ (chordSite.getGauge()->getParentComponent(), &host);

    // A second job of the same name takes over the gauge. When the first one then ends, it must
    // not remove the gauge that now belongs to the second.
    auto second = start ("Chord 1");
    auto* secondGauge = chordSite.getGauge();
    first->setProgress (1.0);
    // The two records left are the second chord job and the one for the bars.
    ASSERT_TRUE (pumpUntil ([&] { return pool.getTasks().size() == 2; }, 3000));
    EXPECT_EQ (chordSite.getGauge(), secondGauge);

    second->setProgress (1.0);
    beats->setProgress (1.0);
    ASSERT_TRUE (pumpUntil ([&] { return pool.getTasks().empty(); }, 3000));
    EXPECT_FALSE (chordSite.isGaugeShown());
    EXPECT_EQ (host.getNumChildComponents(), 0);
}

// The value is the mean, (0.2 + 0.6) / 2 = 0.4, but one job of unknown progress makes the whole
// list busy. An empty list counts as finished.
TEST (ProgressGauge, TaskListOverallValue)
{
    using Tasks = std::vector<std::shared_ptr<ProgressMonitorTask>>;
    EXPECT_EQ (TaskProgressGauge::overallProgress ({}), 1.0);
    EXPECT_DOUBLE_EQ (TaskProgressGauge::overallProgress (Tasks { record ("a", 0.2), record ("b", 0.6) }), 0.4);
    EXPECT_EQ (TaskProgressGauge::overallProgress (Tasks { record ("a", 0.2), record ("b", -1.0) }), -1.0);
}

TEST (ProgressGauge, TaskListRunsAndStopsItsDemonstrationJobs)
{
    ProgressMonitoredThreadPool pool (2);
    TaskProgressGauge list (pool);
    EXPECT_EQ (list.getWidth(), 600);
    list.addTasks();
    ASSERT_TRUE (pumpUntil ([&] { return list.getShownTasks().size() == 2; }, 3000));
    EXPECT_EQ (list.getShownTasks()[0]->name, "Test Job Class 1");
    EXPECT_EQ (list.getShownTasks()[1]->name, "Task 1");
    for (auto& t : list.getShownTasks())
        t->requestAbort();
    // The jobs are counted as completed before they leave the list, hence two separate waits.
    ASSERT_TRUE (pumpUntil ([&] { return list.getNumCompleted() == 2; }, 5000));
    ASSERT_TRUE (pumpUntil ([&] { return list.getShownTasks().empty(); }, 3000));
    EXPECT_EQ (list.getOverallValue(), 1.0);
}
