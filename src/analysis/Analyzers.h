#pragma once

#include <functional>

/** The analysis commands' process-wide state: whether analysis commands are enabled at all (off
    while a song's automatic analysis runs) and one running mark per kind of single analysis.
    Controls that start analyses grey themselves out from it.

    Every change asks for an asynchronous refresh of the application's command states
    (CoreServices::refreshCommandStatus), so menus and buttons follow at once. Message thread only: the flags are plain bools.
*/
class Analyzers
{
public:
    /** Kinds of single analysis, as isAnalysisRunning takes them. */
    enum AnalysisKind
    {
        beatsKind = 0,
        sectionsKind = 1,
        chordsKind = 2,
        keyKind = 3
    };

    /** False while the song's automatic analysis sequence runs; analysis and beat-edit commands
        are inactive then. */
    static inline bool commandsEnabled = true;
    /** A beats re-analysis is in progress. */
    static inline bool beatsRunning = false;
    /** A sections re-analysis is in progress. */
    static inline bool sectionsRunning = false;
    /** A chords re-analysis is in progress. */
    static inline bool chordsRunning = false;
    /** A key re-analysis is in progress. */
    static inline bool keyRunning = false;

    /** Stores commandsEnabled and asks for a refresh of command states, also when the value is
        unchanged. */
    static void setCommandsEnabled (bool enabled);

    /** The running mark of a kind (see AnalysisKind); false for any other kind. */
    static bool isAnalysisRunning (int kind);

    /** Sets or clears the running mark of a kind, then asks for a refresh of command states.
        Other kinds are ignored. */
    static void setAnalysisRunning (int kind, bool running);

    Analyzers() = delete;

private:
    static void refreshCommandStates();
    static bool* runningFlag (int kind);
};
