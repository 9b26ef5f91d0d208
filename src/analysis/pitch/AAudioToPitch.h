#pragma once

#include "music/NoteEventList.h"

#include <map>
#include <memory>
#include <string>
#include <vector>

/** A pitch analyser: what the note-extraction job (OVF_Job) needs of one. The job prepares the
    signal (mono, at getAnalysisRate() behind getLeadInCount() zeros, noise-gated in blocks of
    getGateBlockSize(), peak-normalised) and hands it to analyse() on a worker thread. */
class AAudioToPitch
{
public:
    /** What an analyser hands back. The job makes it empty; the analyser fills it. */
    struct OutputResults
    {
        /** Free text about the run ("analyser", "polyphony", ...), for logs and the tools. */
        std::map<std::string, std::string> info;
        /** The notes found, times in seconds of the song (the lead-in taken off). */
        std::shared_ptr<NoteEventList> notes;
        /** The pitch of every analysis frame as a MIDI number with fraction; 0 in unvoiced frames. */
        std::shared_ptr<std::vector<float>> pitchTrack;
        /** Seconds between two pitch-track frames, and between two pitch-bend values of a note. */
        float frameSeconds = 0.1f;
        /** The analyser follows one line only: two notes never overlap. */
        bool monophonic = false;
        /** Notes carry pitch-bend curves (thirds of a semitone per frame). */
        bool hasPitchBends = false;
        /** The signal was cut short (stopped). */
        bool truncated = false;
        /** Notes found at most at once. */
        int maxPolyphony = 1;
        /** Time of pitch-track frame 0, seconds of the song. */
        double firstFrameSeconds = 0.0;
        /** Analysis frames and voiced frames. */
        int numFrames = 0;
        int numVoicedFrames = 0;
    };

    /** Settings handed through to the analyser; their meaning is the analyser's. */
    struct Settings
    {
        std::string profile = "melody";
        int lowestNote = 36;  ///< MIDI number of the lowest pitch looked for (C2: a melody line, not a bass)
        int highestNote = 96; ///< MIDI number of the highest pitch looked for (C7)
        bool pitchBends = true;
        bool medianSmoothing = true;
        int hopSize = 256;
        int windowSize = 1024;
        int medianFrames = 5;
        int minNoteMs = 60;
        int attackDb = 10;
    };

    virtual ~AAudioToPitch() = default;

    /** Zero samples the job puts before the signal. */
    virtual int getLeadInCount() const = 0;
    /** The rate the analyser works at (Hz). */
    virtual double getAnalysisRate() const = 0;
    /** Block length in samples of the job's noise gate. */
    virtual int getGateBlockSize() const = 0;

    /** Analyses count samples at rate (already prepared by the job). value, settings and text are
        handed through from the caller. Fills results; false when the analysis failed. Worker
        thread; may be called once per job. */
    virtual bool analyse (const float* samples, int count, double rate, float value, const Settings* settings,
                          const std::wstring* text, OutputResults& results) = 0;
};
