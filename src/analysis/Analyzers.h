#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <string>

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

    //==============================================================================================
    // Analysis commands (message thread). The application object hands them every command it does
    // not handle itself.

    /** The identifiers of the analysis commands. */
    enum CommandIds : juce::CommandID
    {
        reAnalyzeChordsCommand = 0x301002,
        reAnalyzeKeyCommand = 0x301003
    };

    /** Appends the identifiers of the analysis commands. */
    static void getAllCommands (juce::Array<juce::CommandID>& commands);

    /** Fills name, category and the active state of an analysis command: active while a song is
        loaded, the commands are enabled and the command's own analysis is not running, never
        during a count-in. False for any other identifier. */
    static bool getCommandInfo (juce::CommandID id, juce::ApplicationCommandInfo& info);

    /** Runs an analysis command; false for any other identifier. */
    static bool perform (const juce::ApplicationCommandTarget::InvocationInfo& info);

    /** Re-runs chord recognition on the current song with its beats and stored tuning (the
        "Re-Analyze Chords" command). Sets the chords running mark until the result is in. On
        success, when the song that was current at the start still is, the key and the chords are
        replaced together: with withUndo as one undo step "Analyze Chords" of the song, else
        without undo. An aborted or failed recognition changes nothing. chordMethod and chordModel
        (the "ChordModel" setting) are passed to the job; newLane asks for the result in a lane
        of its own, which this program does not offer yet: the song's chords are replaced. */
    static void computeChords (int chordMethod, bool newLane, std::string chordModel, bool withUndo);

    /** Names the key of chord markers and stores it as the song's recorded key, with the pitch
        transposition reset, as the undo step "Analyze Key" of the current song. Chords that name
        no key leave the key as it was. */
    static void computeKey (const juce::ValueTree& chordMarkers);

    /** The "Re-Analyze Key" command: computeKey on the song's chords when there are at least two;
        nothing while a key analysis runs. */
    static void reAnalyzeKey();

    Analyzers() = delete;

private:
    static void refreshCommandStates();
    static bool* runningFlag (int kind);
};
