#pragma once

#include <memory>

// The doors themselves are declared beside the document, which calls through them.
class AnalysisRunFactory;
class SongPlayback;
class SongWindow;
class WorkAreaLanes;

/** What the document reaches outside the models: the maker of its analysis runs, the work area's
    lanes, the player and the main window. Every member may stay null (then nothing happens;
    queries answer false). The application installs them in its CoreServices; each new document
    takes a copy. */
struct SongDocumentServices
{
    /** Makes the document's analysis runs; shared with every document made from these services. */
    std::shared_ptr<AnalysisRunFactory> analysisRuns;

    /** The program's work area, player and main window. Not owned: the program keeps them while
        any of its documents exists. */
    WorkAreaLanes* lanes = nullptr;
    SongPlayback* playback = nullptr;
    SongWindow* window = nullptr;
};
