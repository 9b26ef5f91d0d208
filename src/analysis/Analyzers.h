#pragma once

#include "analysis/jobs/SectionDetectJob.h"
#include "analysis/jobs/SectionLsdJob.h"

#include <juce_data_structures/juce_data_structures.h>

#include <functional>
#include <string>

class SongDocument;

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
    // Single analyses on demand

    /** The method of "Re-Analyze Sections": 0 the section hierarchy of cleaned segments, 1 of the
        raw segments, 2 or more the novelty segmentation (one flat list of named sections). */
    static inline int sectionMethod = 0;

    /** Re-runs the section analysis of the current song with sectionMethod, on the job pool.
        Nothing while one runs or when no song is open; sets sectionsRunning until the result
        has been handled. A completed result replaces the song's sections (with withUndo as the
        one undo step "Analyze Sections"); a failed or stopped one, or one that arrives after its
        song was closed, changes nothing. Needs "Audio", "Bars", "TimeSignatures", "Chords" and
        "Sections" in the DataModelStore. Message thread. */
    static void computeSections (bool withUndo);

    /** Result of the hierarchical method, for the song that was open when it started (hadSong
        false: none was, and the result is for the models in use as long as none is). */
    static void onSectionHierarchyAnalyzed (juce::WeakReference<SongDocument> song, bool hadSong, bool withUndo,
                                            juce::ValueTree& hierarchy, SectionLsdDetectTask::CallbackStatus status);
    /** Result of the novelty method: markers snapped to bar lines and coloured by the section
        label scheme before they replace the main sections. */
    static void onSectionsAnalyzed (juce::WeakReference<SongDocument> song, bool hadSong, bool withUndo,
                                    juce::ValueTree& timings, SectionDetectTask::CallbackStatus status);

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
