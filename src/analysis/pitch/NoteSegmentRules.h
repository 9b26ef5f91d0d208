#pragma once

#include "analysis/pitch/NoteRuleSettings.h"
#include "analysis/pitch/YinMelodyAnalyser.h"

#include <algorithm>
#include <vector>

/* The rule passes of the note segmenter (YinMelodyAnalyser::segment), over one view of the
   smoothed frames. Each pass is handed the settings records it reads; segment() runs them in
   order, each reading the pieces the passes before it left. Stateless; any thread. */
namespace NoteRules
{
using Frame = YinMelodyAnalyser::Frame;

/** The median (the mean of the middle two for an even count); 0 for no values. */
float medianOf (std::vector<float> values);

/** A piece of the frames that may be a note. */
struct NoteFrames
{
    int start = 0;              ///< first frame
    int end = 0;                ///< one past the last frame
    bool byPitchChange = false; ///< began where the pitch left the note before (no gap, no attack)
    bool byAttack = false;      ///< began at a new attack inside a sounding note
    int note = 0;               ///< MIDI number (set by trimEdgesAndName); -1 without a voiced frame
};

/** The smoothed frames a segmentation reads, with what every rule pass derives from them. */
struct SegmentFrames
{
    const std::vector<Frame>& frames;
    int count = 0;            ///< frames.size()
    int minFrames = 1;        ///< the shortest note in whole frames
    float attackRise = 10.0f; ///< dB a new attack rises
    float loudest = -120.0f;  ///< the loudest voiced frame's level

    float loudestBetween (int from, int to) const
    {
        float level = -120.0f;
        for (int i = from; i < to; ++i)
            level = std::max (level, frames[(size_t) i].attackDb);
        return level;
    }
};

// -- the restrike cues: where the same note may have been played again, seen at frame t of a
//    note that began at noteStart (-1: not here) ---------------------------------------------------

/** The spectrum rises far more than over the note's last 280 ms (more than its vibrato or tremolo
    moved it) while the sound turns rough (it starts a frame before t); or the level has sunk 5 dB
    under the lowest of those 280 ms (3 dB once they span a cycle of tremolo) and rises again (a
    release filling a short break; it starts two frames before the bottom of that dip). */
int burstOrDipStart (const std::vector<Frame>& frames, int t, int noteStart, const RestrikeSettings& restrike,
                     const HistorySettings& history, const AttackSettings& attack);

/** Played again legato: the level sinks 2.5 dB into a notch and rises 5 dB out of it within
    70 ms while the spectrum gains 1.4 times its usual rise and more than in any of the note's
    frames since its attack (at least four of them); it starts two frames before the notch's bottom. */
int notchStart (const std::vector<Frame>& frames, int t, int noteStart, const NotchSettings& notch,
                const HistorySettings& history, const AttackSettings& attack, const RestrikeSettings& restrike);

/** Sung again as a new syllable: a pitch held within a tenth of a semitone for 93 ms (and a slow
    vibrato's span for 186 ms) bends a quarter of a semitone off within six frames and is back
    within 0.12 of it 8-11 frames on, while the spectrum gains 1.4 times its usual rise; it starts
    where the bend does. */
int bendBackStart (const std::vector<Frame>& frames, int t, int noteStart, const BendBackSettings& bendBack,
                   const HistorySettings& history);

/** Scooping up into its pitch as a sung or blown note's new attack does: a pitch held within 0.06
    semitone over three frames (and not on a slow vibrato's crest, as bendBack measures it) drops a
    tenth of a semitone within two frames while the sound turns three times as rough as over the
    93 ms before (or, with a clean sound, drops 0.15 semitone and comes back up 0.1 from its lowest
    within ten frames, where the 186 ms before show no vibrato), at least ten frames into the note;
    it starts where the drop does. */
int scoopStart (const std::vector<Frame>& frames, int t, int noteStart, const ScoopSettings& scoop,
                const BendBackSettings& bendBack);

/** At least 20 frames into the note, where the level has sunk 10 dB under all the note reached
    and rises 4 dB out of it within eight frames (a release the slowly speaking new note outgrows);
    it starts four frames before the bottom. */
int sunkenStart (const std::vector<Frame>& frames, int t, int noteStart, const SunkenReleaseSettings& sunken);

/** At least 17 frames into the note, where the first partials' phases jump 0.35 radian and ten
    times their usual jump since the note's attack off the advance their frequencies give (a new
    attack starts them afresh while it takes over from the old note); it starts three frames
    before the jump. */
int phaseStart (const std::vector<Frame>& frames, int t, int noteStart, const PhaseSettings& phase,
                const HistorySettings& history);

/** Where a restrike starts (-1: none), and whether the pitch's bend and return showed it. */
struct Restrike
{
    int start = -1;
    bool byBend = false;
};

/** The first of the cues above that shows at t, in the order burst or dip, notch, bend back,
    scoop, sunken release, phase jump. A notch gives way to a burst or dip within the notch's
    look-ahead, a sunken release to a burst, notch or bend within its own. */
Restrike restrikeStart (const std::vector<Frame>& frames, int t, int noteStart, const RuleSettings& rules);

// -- the passes, in the order segment() runs them ----------------------------------------------------

/** The first pass: follows the frames one by one and cuts them into pieces where voicing stops,
    a new attack comes (rules.attack), the same note is played again (restrikeStart), or the pitch
    leaves for a new one (rules.frame's band). */
std::vector<NoteFrames> followNotes (const SegmentFrames& view, const RuleSettings& rules);

/** Trims the frames that only see a piece's edge and names each piece by its median pitch. */
void trimEdgesAndName (const SegmentFrames& view, std::vector<NoteFrames>& pieces, const AttackSettings& attack);

/** A rough piece an octave above a held note and before more of it is where that note was bowed
    again: the note starts again there. */
void rejoinBowedAgain (const SegmentFrames& view, std::vector<NoteFrames>& pieces, const RestrikeSettings& restrike);

/** Short pieces an octave, a twelfth or two octaves under a neighbour are that neighbour's edge;
    empty pieces go. */
void dropSubharmonicEdges (const SegmentFrames& view, std::vector<NoteFrames>& pieces);

/** Joins the pieces into notes: returns to the same note, short excursions, glides through a
    semitone, scoops and resumed starts. */
std::vector<NoteFrames> joinPieces (const SegmentFrames& view, std::vector<NoteFrames>& pieces, const JoinSettings& join);

/** Moves each change of note back to where its glide set off (or where the old note turned rough). */
void startChangesWhereTheyGlide (const SegmentFrames& view, std::vector<NoteFrames>& joined, const GlideSettings& glide,
                                 const RestrikeSettings& restrike);

/** Moves a note whose first frames were too noisy to be voiced back to where that noise began. */
void startNoisyAttacksEarlier (const SegmentFrames& view, std::vector<NoteFrames>& joined,
                               const NoisyAttackSettings& noisyAttack, const FrameSettings& framing);
} // namespace NoteRules
