#pragma once

/* The settings of the note segmenter's rules (YinMelodyAnalyser): one record per rule, each
   field a constant the rule reads, with the values the segmenter runs with. Each rule pass is
   handed its record, so a test or a tuning run can change one rule and leave the others. */
namespace NoteRules
{
/** Which frames are voiced and what pitch they hold (the pitch track and its smoothing). */
struct FrameSettings
{
    float pickThreshold = 0.15f;   // YIN's absolute threshold: the first dip below it is the period
    float lowestLevelDb = -45.0f;  // voiced frames are at most this far below the loudest frame
    float silenceDb = -70.0f;      // frames this quiet (full scale) are never voiced
    double centsBand = 0.5;        // semitones a note's frames may stray from its pitch
    double spectrumFloor = 1.0e-4; // magnitude under which a spectrum bin counts as silent
    int dropoutFrames = 3;         // frames (35 ms) a held note's pitch may leave the range looked for
    float dropoutDipDb = 3.0f;     // and how far its level may sink meanwhile
};

/** Where a note's attack and end lie (the note follower and the edge trim). */
struct AttackSettings
{
    float edgeDb = 35.0f;         // a note's first frames this far under its loudest only see its edge
    int frames = 6;               // frames over which an attack's rise is measured
    int windowTailFrames = 4;     // voiced frames an ended note still gives (its window's length)
    float endFallDb = 15.0f;      // a note fading this far under its level is ending
    int speakingFrames = 10;      // frames (116 ms) in which a note may still be speaking
    float speakingSwellDb = 6.0f; // and swell this far over all it reached before
};

/** A note whose start is noise before its pitch settles. */
struct NoisyAttackSettings
{
    int lookBackFrames = 8; // frames a note's noisy start may reach back (93 ms)
};

/** Where a change of note starts when the pitch glides, bends or the old note releases into it. */
struct GlideSettings
{
    int swayFrames = 6;          // frames (70 ms) a glide under vibrato may reach back
    float beyondSway = 0.1f;     // semitones past the old note's sway that show a glide
    float step = 0.03f;          // semitones a frame of a glide moves at least (a release only drifts)
    float intoNotch = 0.5f;      // semitones a glide into a notch travels before it
    float releaseFallDb = 8.0f;  // a fall this deep before a change of note is the old note's release
    int releaseBeforeBottom = 3; // frames before the release's bottom where the new note starts
    int bendFrames = 8;          // frames (93 ms) before a change of note its glide's bend may lie
    int bendAfterFrames = 3;     // frames after the change that show where the glide went
    int bendHeldFrames = 3;      // frames of the old pitch before the bend
    float setOffShare = 0.1f;    // share of a change of note a release drifts at most, a glide further
    float ownPitchSlack = 0.05f; // semitones short of its own pitch where a note is still approaching it
};

/** Which pieces of pitch track join into one note (scoops, resumes, passing tones). */
struct JoinSettings
{
    int scoopSemitones = 2;    // how far under or over its pitch a sung note may start
    int resumeFrames = 4;      // unvoiced frames (46 ms) across which a note's first frames resume
    int passingRestFrames = 3; // frames a glide through a semitone stays near it at most
    float passingBand = 0.25f; // semitones around that semitone counted as near
};

/** The note's own recent frames, against which the restrike cues are measured. */
struct HistorySettings
{
    int frames = 24;                    // frames (280 ms) that hold the note's own vibrato or tremolo
    int leastFrames = 4;                // fewer frames of the note tell too little
    float leastUsualRise = 0.05f;       // a steady tone's rise is noise: its floor
    float leastUsualRoughness = 0.005f; // and so is a clean tone's aperiodicity
};

/** A note played again at the same pitch without a break: the spectrum rises this many times more
    than it did over the note's last few hundred ms, while the sound turns this many times rougher.
    Or the level sank this far under the note's lowest just before the burst and rose this much after it. */
struct RestrikeSettings
{
    float rise = 1.6f;
    float roughness = 4.0f;
    float dipDb = 5.0f;
    float dipAfterCycleDb = 3.0f; // when the note's frames span a tremolo cycle
    int tremoloCycleFrames = 16;  // 186 ms: a cycle of 5.5 Hz tremolo
    float recoveryDb = 3.0f;
    int beforeDip = 2;            // frames before the dip's bottom where such a note starts
};

/** Or, played again legato: the old note's release and the new note's start meet in a notch this far
    under the frames just before, the level rises this much out of it within 70 ms, and the spectrum
    gains this many times its usual rise, and more than at any time since the note's attack. */
struct NotchSettings
{
    float fallDb = 2.5f;
    float recoveryDb = 5.0f;
    float rise = 1.4f;
    int lookAheadFrames = 3; // frames in which a burst or a dip, which place the note better, may still come
};

/** Or, after a short break or legato, where the old note's release sinks the level this far under all
    the note reached and the new note, speaking slowly, lifts it this much within 93 ms, this many
    frames into the note (a sung vowel's own start dips as deep in its first 200 ms). The new note
    started some frames before the bottom, hidden in the release. */
struct SunkenReleaseSettings
{
    float dipDb = 10.0f;
    float recoveryDb = 4.0f;
    int recoveryFrames = 8;
    int leastAge = 20;
    int beforeBottom = 4;
    int lookAheadFrames = 4; // frames in which a burst, notch or bend, which place the note better, may still come
};

/** A note sung again as a new syllable, no break and no clear rise: the held pitch bends off and
    comes back while the spectrum gains more than it usually does. */
struct BendBackSettings
{
    int heldFrames = 8;  // frames (93 ms) the pitch held just before
    float held = 0.1f;   // semitones those frames span at most
    int swayFrames = 16; // frames (186 ms) that show a slow vibrato, whose crest looks held
    float sway = 0.2f;   // semitones those frames span at most
    int ownAttack = 10;  // the note's first frames, whose own attack bends as far
    float leave = 0.06f; // semitones off the held pitch where the bend starts
    float peak = 0.25f;  // semitones the bend reaches within six frames
    float back = 0.12f;  // semitones from the held pitch it is back at 8-11 frames on
    float rise = 1.4f;
};

/** A note sung or blown again that scoops up into its pitch: the held pitch drops at once under the
    note while the sound turns rough (the new attack's noise and its two voices beating). A clean
    sound will do where the drop is deeper and the pitch scoops back up after it, while the frames
    before show no vibrato over a whole slow cycle. */
struct ScoopSettings
{
    int heldFrames = 3;           // frames the pitch held just before the drop
    float held = 0.06f;           // semitones it moved over them at most
    int frames = 2;               // frames the drop takes at most
    float drop = 0.1f;            // semitones it falls at least
    int leastAge = 10;            // frames into the note: its own attack scoops too
    int calmFrames = 8;           // frames (93 ms) whose roughness is the note's usual one
    float roughness = 3.0f;       // times that usual roughness the drop reaches
    float leastRoughness = 0.01f; // a clean tone's roughness counts as this much
    float deepDrop = 0.15f;       // semitones a clean drop falls at least
    float back = 0.1f;            // semitones the pitch comes back up from its lowest
    int backFrames = 10;          // frames after the drop in which it does
};

/** A note played again legato with none of the cues above: the new attack starts its partials with
    phases of their own, so while it takes over from the old note's release their phases leave the
    steady advance of a held note. A sung note's own attack moves them for about 200 ms, and a
    violin's vibrato throws them about all the time; a jump this many times the note's usual one
    stands out of either. */
struct PhaseSettings
{
    int leastAge = 17;       // frames (197 ms) into the note
    int ownAttack = 10;      // the note's first frames, left out of its usual jump
    float jump = 0.35f;      // radians the partials jump at least
    float jumpRatio = 10.0f; // times the note's usual jump
    int beforeJump = 3;      // frames (35 ms) the new attack began before the jump tells
};
constexpr PhaseSettings kPhase;

/** Every rule's settings, as the segmenter hands them to its passes. */
struct RuleSettings
{
    FrameSettings frame;
    AttackSettings attack;
    NoisyAttackSettings noisyAttack;
    GlideSettings glide;
    JoinSettings join;
    HistorySettings history;
    RestrikeSettings restrike;
    NotchSettings notch;
    SunkenReleaseSettings sunken;
    BendBackSettings bendBack;
    ScoopSettings scoop;
    PhaseSettings phase;
};
} // namespace NoteRules
