#pragma once

#include "app/ProgressMonitoredThreadPool.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>
#include <vector>

/** A job that advances its record by 0.2 every second for five seconds: the demonstration job of
    TaskProgressGauge's "Add Task". Stops early when asked. */
class JobTaskWithProgressExample : public JobWithTaskMonitoring
{
public:
    /** onDone runs on the message thread when the job ends, however it ends. */
    JobTaskWithProgressExample (const juce::String& name, std::function<void()> onDone);
    JobStatus runJob() override;

private:
    std::function<void()> done;
};

/** A list of the job pool's running records with an overall bar and a count of completed
    demonstration tasks; "Add Task" starts two demonstration jobs. Clicking a row asks that job to
    stop. A developer's view of the pool: the application does not show it. Message thread. */
class TaskProgressGauge : public juce::Component,
                          private juce::ChangeListener,
                          private juce::Timer,
                          private juce::ListBoxModel
{
public:
    explicit TaskProgressGauge (ProgressMonitoredThreadPool& pool);
    ~TaskProgressGauge() override;

    /** The overall bar's value: the mean progress (each capped at 1), -1 (busy) when any record is
        negative, 1 for no records. */
    static double overallProgress (const std::vector<std::shared_ptr<ProgressMonitorTask>>& tasks);

    /** Starts the two demonstration jobs ("Add Task"). */
    void addTasks();

    int getNumCompleted() const noexcept { return numCompleted; }
    const std::vector<std::shared_ptr<ProgressMonitorTask>>& getShownTasks() const noexcept { return shown; }
    double getOverallValue() const noexcept { return overall; }

    void paint (juce::Graphics&) override;
    void resized() override;

private:
    void changeListenerCallback (juce::ChangeBroadcaster*) override;
    void timerCallback() override;
    int getNumRows() override;
    void paintListBoxItem (int row, juce::Graphics&, int width, int height, bool selected) override;
    void listBoxItemClicked (int row, const juce::MouseEvent&) override;
    void refresh();
    void taskCompleted();

    ProgressMonitoredThreadPool& pool;
    std::vector<std::shared_ptr<ProgressMonitorTask>> shown;
    double overall = 1.0;
    int numCompleted = 0, nextTaskNumber = 1;
    juce::ProgressBar overallBar { overall };
    juce::ListBox list { "Tasks", this };
    juce::Label completedLabel;
    juce::TextButton addButton { "Add Task" };

    JUCE_DECLARE_WEAK_REFERENCEABLE (TaskProgressGauge)
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TaskProgressGauge)
};
