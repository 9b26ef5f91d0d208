#pragma once

#include "analysis/beats/Block2d.h"
#include "analysis/sections/SectionCleaning.h"

#include <array>
#include <string>
#include <vector>

/* The boundaries a section hierarchy offers, each described by cues that tell a section's start
   from a phrase inside one: how many levels share it, how much the sound and the harmony change
   there at a few time scales, whether a repeat begins or ends there, and where it sits on a
   4-bar phrase. A learned model (SectionBoundaryModel) weighs the cues. Stateless; any thread. */

enum class BoundaryCue
{
    levelShare,     // share of the levels that start a segment there
    coarsestLevel,  // the coarsest of them, 0 (coarsest level) .. 1 (finest)
    onShownLevel,   // 1 when the level shown by default starts a segment there
    timbre8,        // MFCC change (without energy) between the 8 beats before and after
    timbre16,
    timbre32,
    harmony8,       // pitch-class change between the beats before and after
    harmony16,
    harmony32,
    chordChange,    // pitch-class change between the 2 beats before and after
    loudness8,      // energy change between the beats before and after
    loudness16,
    repeatStarts,   // how much more the 8 beats after resemble a passage elsewhere than the 8 before
    repeatEnds,     // ... the 8 before more than the 8 after
    timbreContrast16, // checkerboard novelty of the MFCC self-similarity, 16 beats a side
    timbreContrast32,
    harmonyContrast16, // the same of the pitch classes
    harmonyContrast32,
    structure8,     // change of the time-lag recurrence (which passages each beat repeats), 8 beats a side
    structure16,
    phraseOffset,   // beats to the nearest strong neighbour off a 16-beat multiple, 0 .. 1
    position,       // the time over the song's length
    count
};

constexpr int kBoundaryCueCount = (int) BoundaryCue::count;
using BoundaryCues = std::array<float, kBoundaryCueCount>;

/** The cues' names, as the cue file's header and the training script write them. */
const char* boundaryCueName (BoundaryCue cue);

struct BoundaryCandidate
{
    float time = 0.0f; // seconds: the start the coarsest level that has it gives
    int beat = 0;      // the beat interval that starts there
    std::vector<bool> onLevel;
    BoundaryCues cues {};
};

/** What the cues are measured on: one row per beat interval (beatTimes has one entry more). */
struct BoundaryCueInput
{
    const SectionLevels* levels = nullptr;
    int shownLevel = 3;                          // index into levels
    const std::vector<double>* beatTimes = nullptr;
    const Block2d<float>* beatConstantQ = nullptr; // dB, 3 bins a semitone from C
    const Block2d<float>* beatMfcc = nullptr;      // column 0 the energy
    const Block2d<float>* affinity = nullptr;      // beats x beats, the recurrence graph
    double songSeconds = 0.0;
};

/** Every start after 0 of every level, starts within kSameBoundaryBeats beats of one another
    taken as one candidate, in time order. */
std::vector<BoundaryCandidate> collectBoundaryCandidates (const SectionLevels& levels,
                                                          const std::vector<double>& beatTimes);

/** Fills the cues of every candidate. Missing features leave their cues at 0. */
void measureBoundaryCues (std::vector<BoundaryCandidate>& candidates, const BoundaryCueInput& input);

constexpr int kSameBoundaryBeats = 2;

/** Writes the candidates as tab-separated text (a header of "time" and the cue names, one row
    each) to path, through a temporary file so that no half-written file is left. False, with
    nothing written, when it cannot be written. */
bool writeBoundaryCues (const std::string& path, const std::vector<BoundaryCandidate>& candidates);
