#pragma once

#include "analysis/pitch/AAudioToPitch.h"
#include "analysis/pitch/NoteRuleSettings.h"

#include <memory>
#include <vector>

/** The program's note analyser for one melody line (a voice, a solo instrument, a vocal stem).

    It is monophonic: it follows the one most periodic pitch of the signal and never reports two
    notes at once; chords and accompaniment give no notes of their own (the strongest line wins,
    or the frames are unvoiced). It never invents notes: a note needs voiced frames of its own.

    The pitch of each frame (hop 256 samples at 22,050 Hz, window 1,024) comes from YIN (the
    cumulative mean normalised difference, its first dip under 0.15 or else its minimum, refined by
    parabolic interpolation), from C2 up; a frame is voiced when that dip is under the voicing
    threshold (0.25 unless the job's value says otherwise) and the frame is no more than 45 dB below
    the loudest frame. Up to three unvoiced frames whose period is still clear (a dip under 0.15),
    as loud as the note around them and with its pitch on both sides, are that note: a bowed note's
    higher partial may outweigh its first for a moment, and YIN then finds a period out of the
    range looked for. Voiced pitches are median smoothed over five frames; voiced runs of one or
    two frames are dropped. A note runs while the pitch stays within ±50 cents of the note's own
    pitch (the median of its first frames); it ends where the pitch has left that band for a new
    pitch held for three frames, where voicing stops (two unvoiced frames) or where a new attack
    starts (a rise of 10 dB within three frames from no higher than the level the note reached
    before it, or within six frames out of a dip 10 dB under that level, at least 60 ms into the
    note; the new note starts at that dip), or where the same note is played again without a
    break (the spectrum suddenly gains more than the note's vibrato or tremolo moved it, and the
    sound turns rough, its level had sunk under all its tremolo reached, or it sinks into a notch
    and rises out of it as a legato repeat's old and new notes meet, or a held pitch bends a quarter
    semitone off and back as a new syllable does, or it drops a little at once into a rough sound
    as a new attack scooping up into its pitch does, or the level, sunk 10 dB under all the note
    reached, rises again, or the first partials' phases jump off their steady advance far more than
    they usually do in the note, while the pitch holds on).
    Notes shorter than 60 ms (six frames) are dropped; a
    return to the same note across such a piece is one note, and a short piece an octave, a twelfth
    or two octaves under the note it touches is that note's edge, one more than an octave under two
    different notes it lies between the later one's, a rough one an octave above a held note and
    more of it is where that note was bowed again, and one followed within four unvoiced frames by
    more of its own note is that note's start. A change of note starts where the pitch set off
    gliding towards it (a glide passing the semitones between, or a sung note scooping up to a whole
    tone into its pitch, is the new note's start, as is a piece on the semitone of a whole-tone
    step that stays near it for three frames at most; under vibrato, where the pitch went further
    towards it than the old note's vibrato had; also where the new note is heard in an attack out of
    a notch, when the pitch glided half a semitone or more towards it before the notch, and two
    frames before the notch's bottom when it had set off a tenth of the way; never before the old
    note, still coming up to its own pitch, reached it within 5 cents), or where the old
    note turned rough; a glide moves at least 0.03 semitone a frame, as a release only drifts, or
    bends off the old pitch into a line towards the new note (the best fit of a held pitch and
    such a line over the 93 ms before the change and 35 ms after it). A
    note whose first frames are too noisy to be voiced (a bow's or a breath's attack) starts where
    that noise began, up to 93 ms earlier.
    Each note carries its deviation from its note number per frame, in thirds of a semitone. */
class YinMelodyAnalyser : public AAudioToPitch
{
public:
    static constexpr double kRate = 22050.0;
    /** The voicing threshold used when analyse() gets a value of 0 or less. */
    static constexpr float kDefaultVoicingThreshold = 0.25f;

    /** One analysis frame. */
    struct Frame
    {
        float pitch = 0.0f;        ///< MIDI number with fraction; 0 when unvoiced
        float aperiodicity = 1.0f; ///< the YIN dip (0 = perfectly periodic)
        float levelDb = -120.0f;   ///< frame power in dB relative to full scale
        float attackDb = -120.0f;  ///< power of the 512 samples around the window's centre, dB
        float spectralRise = 0.0f; ///< mean rise of the log spectrum (100 Hz to 6.5 kHz) since the frame before
        float phaseJump = 0.0f;    ///< how far the first partials' phases moved off their frequencies since the frame before, radians
        bool voiced = false;
    };

    YinMelodyAnalyser() = default;
    explicit YinMelodyAnalyser (Settings settingsToUse) : defaults (std::move (settingsToUse)) {}

    int getLeadInCount() const override { return defaults.windowSize / 2; }
    double getAnalysisRate() const override { return kRate; }
    int getGateBlockSize() const override { return 512; }

    bool analyse (const float* samples, int count, double rate, float value, const Settings* settings,
                  const std::wstring* text, OutputResults& results) override;

    /** The frames of a signal at kRate: frame t's window starts at sample t x hop. Pitch, voicing
        and levels before smoothing. */
    static std::vector<Frame> trackPitch (const float* samples, int count, const Settings& settings,
                                          float voicingThreshold, const NoteRules::FrameSettings& framing = {});

    /** Median smoothing of the voiced frames' pitches and removal of voiced runs shorter than three
        frames; before that, up to three unvoiced frames inside a note that keep a clear period and
        the note's level, with its pitch on both sides, are voiced at that pitch (other unvoiced
        frames stay as they are). */
    static void smooth (std::vector<Frame>& frames, const Settings& settings, const NoteRules::FrameSettings& framing = {});

    /** The notes of smoothed frames: frame t lies at firstFrameSeconds + t x frameSeconds. The
        rule passes of NoteSegmentRules.h run in order, each with its settings from rules. */
    static std::shared_ptr<NoteEventList> segment (const std::vector<Frame>& frames, double frameSeconds,
                                                   double firstFrameSeconds, const Settings& settings,
                                                   const NoteRules::RuleSettings& rules = {});

private:
    Settings defaults;
};
