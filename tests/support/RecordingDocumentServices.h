#pragma once

#include "app/SongDocumentServices.h"
#include "model/AnalysisRunFactory.h"
#include "model/SongDocument.h"
#include "model/SongPlayback.h"
#include "model/SongWindow.h"
#include "model/WorkAreaLanes.h"

#include <memory>
#include <vector>

namespace testing_support
{
/** Analysis runs that only note what the document asks: each start adds "analysis" to the events,
    enabling the commands adds "commands on". A started run answers running (until aborted) only
    when startedRunsKeepRunning is set; otherwise it counts as finished at once. */
class RecordingAnalysisRuns : public AnalysisRunFactory
{
public:
    explicit RecordingAnalysisRuns (juce::StringArray& eventsToFill) : events (eventsToFill) {}

    std::unique_ptr<AnalysisRun> createRun (SongDocument&, juce::UndoManager* undoManager) override
    {
        return std::make_unique<Run> (*this, undoManager);
    }
    void enableAnalysisCommands() override { events.add ("commands on"); }

    juce::StringArray& events;
    bool startedRunsKeepRunning = false;
    /** The undo manager of every run started, in order. */
    std::vector<juce::UndoManager*> startedWith;

private:
    class Run : public AnalysisRun
    {
    public:
        Run (RecordingAnalysisRuns& owner, juce::UndoManager* undo) : runs (owner), undoManager (undo) {}

        void start() override
        {
            runs.events.add ("analysis");
            runs.startedWith.push_back (undoManager);
            running = runs.startedRunsKeepRunning;
        }
        bool isRunning() const override { return running; }
        void abort() override { running = false; }

    private:
        RecordingAnalysisRuns& runs;
        juce::UndoManager* undoManager;
        bool running = false;
    };
};

/** The work area, player and main window a song document reaches, noting what it asks in the
    events: "lanes" or "lanes+lyrics" (the lane states), "play", "switch stems" or "switch song",
    "show waveform". The lyrics lane shows while lyricLaneShown; the current document is current. */
class RecordingDocumentHost : public WorkAreaLanes, public SongPlayback, public SongWindow
{
public:
    explicit RecordingDocumentHost (juce::StringArray& eventsToFill) : events (eventsToFill) {}

    bool hasWorkArea() const override { return true; }
    void setTracksEnabledState (const LaneStates& states) override
    {
        events.add (states.lyricsEnabled ? "lanes+lyrics" : "lanes");
    }
    bool isTrackVisible (int laneKind) const override { return laneKind == SongDocument::kLyricsLane && lyricLaneShown; }
    void setTrackVisible (int laneKind, bool visible) override
    {
        if (laneKind == SongDocument::kLyricsLane)
            lyricLaneShown = visible;
    }

    void play() override { events.add ("play"); }
    bool playerIsAtEnd() const override { return false; }
    void switchPlayerSource (bool stems) override { events.add (stems ? "switch stems" : "switch song"); }

    void showWaveform() override { events.add ("show waveform"); }
    void focusContent() override {}
    bool isCurrentDocument (const SongDocument& document) const override { return &document == current; }
    bool reextractVideoAudio (SongDocument&) override { return false; }

    juce::StringArray& events;
    bool lyricLaneShown = false;
    const SongDocument* current = nullptr;
};
} // namespace testing_support
