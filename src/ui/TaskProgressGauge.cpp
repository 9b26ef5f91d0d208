/*
 * Shows the tasks of a job pool in a list with an overall progress bar, and can add example jobs
 * to it. A change message from the pool makes refresh() fetch the task list anew; between messages
 * a timer polls the progress of the tasks already held. The timer runs only while there are tasks.
 * The two example jobs do nothing but sleep and report progress, and they test shouldAbort()
 * between sleeps so that they can end early.
 */
#include "ui/TaskProgressGauge.h"

#include "ui/settings/ThemeColours.h"

namespace
{
/** Rises to 1 over ten seconds in 100 ms steps. */
class TimedExampleJob : public JobWithTaskMonitoring
{
public:
    TimedExampleJob (const juce::String& name, std::function<void()> onDone)
        : JobWithTaskMonitoring (name), done (std::move (onDone))
    {
        setOnDropped (done);
    }

    JobStatus runJob() override
    {
        for (int step = 1; step <= 100 && ! shouldAbort(); ++step)
        {
            juce::Thread::sleep (100);
            reportProgress (step / 100.0);
        }
        // Also reached after an abort. The callback carries its own copy of done, so it does not
        // depend on the job object, and calls it unchecked, so onDone must not be empty.
        return completeJob ([cb = done] (bool) { cb(); });
    }

private:
    std::function<void()> done;
};
} // namespace

JobTaskWithProgressExample::JobTaskWithProgressExample (const juce::String& name, std::function<void()> onDone)
    : JobWithTaskMonitoring (name), done (std::move (onDone))
{
    setOnDropped (done);
}

juce::ThreadPoolJob::JobStatus JobTaskWithProgressExample::runJob()
{
    // Five rounds of ten 100 ms sleeps take about five seconds, with progress rising by 0.2 a
    // round.
    for (int second = 1; second <= 5 && ! shouldAbort(); ++second)
    {
        // Sleep in short steps so that a stop request is seen at once.
        for (int i = 0; i < 10 && ! shouldAbort(); ++i)
            juce::Thread::sleep (100);
        // A round cut short by an abort must not count as finished progress.
        if (! shouldAbort())
            reportProgress (0.2 * second);
    }
    return completeJob ([cb = done] (bool) { cb(); });
}

//==================================================================================================
TaskProgressGauge::TaskProgressGauge (ProgressMonitoredThreadPool& jobPool) : pool (jobPool)
{
    addAndMakeVisible (overallBar);
    list.setRowHeight (20);
    addAndMakeVisible (list);
    completedLabel.setText ("Tasks completed: 0", juce::dontSendNotification);
    addAndMakeVisible (completedLabel);
    addButton.onClick = [this] { addTasks(); };
    addAndMakeVisible (addButton);
    pool.addChangeListener (this);
    setSize (600, 400);
    // Picks up tasks the pool already had before this gauge began to listen.
    refresh();
}

TaskProgressGauge::~TaskProgressGauge()
{
    stopTimer();
    // The pool is only referenced and may outlive the gauge, so it must not keep a pointer to it.
    pool.removeChangeListener (this);
}

double TaskProgressGauge::overallProgress (const std::vector<std::shared_ptr<ProgressMonitorTask>>& tasks)
{
    // An idle pool counts as complete, which also avoids dividing by zero below.
    if (tasks.empty())
        return 1.0;
    double sum = 0.0;
    for (const auto& t : tasks)
    {
        const double p = t->getProgress();
        // One task with negative progress makes the whole result -1, a value for which a JUCE
        // progress bar shows activity without a percentage. Otherwise each task counts for at most
        // 1: progress of 0.5 and 1.2 gives (0.5 + 1.0) / 2 = 0.75.
        if (p < 0.0)
            return -1.0;
        sum += juce::jmin (1.0, p);
    }
    return sum / (double) tasks.size();
}

void TaskProgressGauge::addTasks()
{
    const int n = nextTaskNumber++;
    // The jobs run in the pool and may finish after the gauge is gone; the weak reference then
    // gives null and the count is skipped.
    auto onDone = [safe = juce::WeakReference<TaskProgressGauge> (this)]
    {
        if (auto* gauge = safe.get())
            gauge->taskCompleted();
    };
    pool.addJob (new JobTaskWithProgressExample ("Test Job Class " + juce::String (n), onDone), true);
    pool.addJob (new TimedExampleJob ("Task " + juce::String (n), onDone), true);
}

void TaskProgressGauge::taskCompleted()
{
    ++numCompleted;
    completedLabel.setText ("Tasks completed: " + juce::String (numCompleted), juce::dontSendNotification);
}

void TaskProgressGauge::changeListenerCallback (juce::ChangeBroadcaster*)
{
    refresh();
}

void TaskProgressGauge::timerCallback()
{
    // The set of rows is unchanged between refreshes, so new numbers need just a repaint and no
    // updateContent().
    overall = overallProgress (shown);
    list.repaint();
}

void TaskProgressGauge::refresh()
{
    // The shared pointers keep the listed tasks alive for painting and clicks, even if the pool
    // lets go of them before the next refresh.
    shown = pool.getTasks();
    if (shown.empty())
        stopTimer();
    else
        startTimerHz (25);
    overall = overallProgress (shown);
    // The list box must learn the new row count before it repaints.
    list.updateContent();
    list.repaint();
}

int TaskProgressGauge::getNumRows()
{
    return (int) shown.size();
}

void TaskProgressGauge::paintListBoxItem (int row, juce::Graphics& g, int width, int height, bool)
{
    // JUCE may ask for rows beyond the end of the list, which stay blank.
    if (! juce::isPositiveAndBelow (row, (int) shown.size()))
        return;
    const auto& t = *shown[(size_t) row];
    const juce::String name = juce::String (t.name) + ": ";
    g.setFont (14.0f);
    // The name is measured so that the percentage starts right after it, and only the name changes
    // colour once an abort was requested.
    const int nameWidth = g.getCurrentFont().getStringWidth (name);
    g.setColour (t.wasAbortRequested() ? juce::Colours::orangered : findColour (ThemeColours::onSurface));
    g.drawText (name, 4, 0, nameWidth, height, juce::Justification::centredLeft);
    g.setColour (findColour (ThemeColours::onSurface));
    g.drawText (juce::String (juce::roundToInt (t.getProgress() * 100.0)) + "%", 4 + nameWidth, 0,
                juce::jmax (0, width - nameWidth - 4), height, juce::Justification::centredLeft);
}

void TaskProgressGauge::listBoxItemClicked (int row, const juce::MouseEvent&)
{
    // A click only requests the abort; the row stays, with its name in orange-red, until a refresh
    // no longer finds the task.
    if (juce::isPositiveAndBelow (row, (int) shown.size()))
        shown[(size_t) row]->requestAbort();
}

void TaskProgressGauge::paint (juce::Graphics& g)
{
    g.fillAll (findColour (ThemeColours::surface1));
}

void TaskProgressGauge::resized()
{
    auto area = getLocalBounds();
    // At 600 x 400 the left 450 pixels hold the bar (30 high) above the list; the right 150 hold
    // the label (50 high) and, centred in the rest, the 120 x 30 button.
    auto left = area.removeFromLeft (area.getWidth() * 3 / 4);
    overallBar.setBounds (left.removeFromTop (juce::jmin (30, left.getHeight())));
    list.setBounds (left);
    completedLabel.setBounds (area.removeFromTop (juce::jmin (50, area.getHeight())));
    addButton.setBounds (area.withSizeKeepingCentre (juce::jmin (120, area.getWidth()), 30));
}
