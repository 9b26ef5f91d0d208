#include "analysis/pitch/YinMelodyAnalyser.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <string>
#include <vector>

namespace
{
constexpr double kPi = 3.14159265358979323846;
constexpr double kRate = YinMelodyAnalyser::kRate;

enum class Wave
{
    sine,
    saw
};

struct ToneSpec
{
    double start, end;  // seconds
    double note;        // MIDI number, may carry a fraction
    double gain = 0.5;
    double vibratoCents = 0.0; // depth of a 5.5 Hz vibrato
    double glideTo = -1.0;     // a note the pitch glides to over the tone (linear in semitones)
    double decay = 0.0;        // seconds for the level to fall by 1/e, as a plucked note's does; 0: held
    double swell = 0.0;        // seconds over which the level rises by 40 dB, as a slowly speaking note's does
    double noise = 0.0;        // seconds of noise the tone grows out of, as a bow's or a breath's attack
    double tremoloDb = 0.0;    // depth (peak to peak) of a 5.5 Hz tremolo
    double scoop = 0.0;        // seconds over which the pitch glides into the note, sung on from the tone before
    double scoopFrom = 0.0;    // semitones from the note where that glide sets off
    double release = 0.0;      // seconds the tone rings on after its end, fading by 1/e every quarter of it
};

std::vector<float> render (const std::vector<ToneSpec>& tones, double seconds, Wave wave)
{
    std::vector<float> out ((size_t) (seconds * kRate), 0.0f);
    std::mt19937 rng (11);
    std::uniform_real_distribution<double> uniform (-1.0, 1.0);
    double phase = 0.0;
    for (size_t k = 0; k < tones.size(); ++k)
    {
        const auto& tone = tones[k];
        // A scoop is sung legato: the voice goes on from the tone before without a break.
        const bool tiedToBefore = tone.scoop > 0.0 && k > 0 && tones[k - 1].end == tone.start;
        const bool tiedToNext = k + 1 < tones.size() && tones[k + 1].scoop > 0.0 && tones[k + 1].start == tone.end;
        if (! tiedToBefore)
            phase = 0.0;
        const int from = (int) (tone.start * kRate), end = std::min ((int) out.size(), (int) (tone.end * kRate));
        const int to = std::min ((int) out.size(), end + (int) (tone.release * kRate));
        for (int i = from; i < to; ++i)
        {
            const double t = (i - from) / kRate;
            const double progress = (double) (i - from) / std::max (1, to - from);
            double note = tone.glideTo >= 0.0 ? tone.note + (tone.glideTo - tone.note) * progress : tone.note;
            if (tone.scoop > 0.0)
                note += tone.scoopFrom * std::max (0.0, 1.0 - t / tone.scoop);
            note += tone.vibratoCents / 100.0 * std::sin (2.0 * kPi * 5.5 * t);
            phase += 440.0 * std::pow (2.0, (note - 69.0) / 12.0) / kRate;
            phase -= std::floor (phase);
            // 5 ms ramps at both ends, as a played note has.
            double ramp = std::min ({ 1.0, tiedToBefore ? 1.0 : (i - from) / (0.005 * kRate), tiedToNext ? 1.0 : (to - i) / (0.005 * kRate) });
            if (i >= end)
                ramp *= std::exp (-4.0 * (i - end) / (tone.release * kRate));
            if (tone.decay > 0.0)
                ramp *= std::exp (-t / tone.decay);
            ramp *= std::pow (10.0, tone.tremoloDb / 40.0 * std::sin (2.0 * kPi * 5.5 * t));
            if (tone.swell > 0.0)
                ramp *= std::pow (10.0, 2.0 * (std::min (t, tone.swell) / tone.swell - 1.0));
            double value = wave == Wave::sine ? std::sin (2.0 * kPi * phase) : 2.0 * phase - 1.0;
            if (t < tone.noise)
                value = value * t / tone.noise + uniform (rng) * (1.0 - t / tone.noise);
            out[(size_t) i] += (float) (tone.gain * ramp * value);
        }
    }
    return out;
}

struct Found
{
    double start, end;
    int pitch;
    std::vector<int8_t> bends;
};

std::vector<Found> analyse (const std::vector<float>& signal)
{
    YinMelodyAnalyser analyser;
    // As the job does: the analyser's lead-in of zeros before the signal.
    std::vector<float> prepared ((size_t) analyser.getLeadInCount(), 0.0f);
    prepared.insert (prepared.end(), signal.begin(), signal.end());
    AAudioToPitch::OutputResults results;
    const AAudioToPitch::Settings settings;
    EXPECT_TRUE (analyser.analyse (prepared.data(), (int) prepared.size(), kRate, 0.0f, &settings, nullptr, results));
    EXPECT_TRUE (results.monophonic);
    std::vector<Found> found;
    if (results.notes != nullptr)
        for (const auto& e : results.notes->events)
            found.push_back ({ e->startTime, e->endTime, e->pitch, e->pitchBends });
    return found;
}

std::string describe (const std::vector<Found>& notes)
{
    std::string text;
    for (const auto& n : notes)
        text += std::to_string (n.pitch) + " [" + std::to_string (n.start) + ", " + std::to_string (n.end) + "] ";
    return text;
}

struct MelodyCase
{
    const char* name;
    std::vector<ToneSpec> tones;
    Wave wave;
    std::vector<int> expectedPitches; // one note per expected pitch, in order
};

// The onset of each expected note lies within 50 ms of its tone's start, and nothing else is found.
TEST (YinMelodyAnalyser, FindsEachNoteOfAMelodyLineAtItsPitchAndOnset)
{
    const std::vector<MelodyCase> cases {
        { "sine scale", { { 0.2, 0.6, 60 }, { 0.6, 1.0, 62 }, { 1.0, 1.4, 64 }, { 1.4, 1.8, 65 } }, Wave::sine, { 60, 62, 64, 65 } },
        { "saw leaps across two octaves", { { 0.1, 0.5, 48 }, { 0.5, 0.9, 72 }, { 0.9, 1.3, 55 }, { 1.3, 1.7, 79 } }, Wave::saw, { 48, 72, 55, 79 } },
        { "detached repeats of one pitch", { { 0.1, 0.4, 69 }, { 0.5, 0.8, 69 }, { 0.9, 1.2, 69 } }, Wave::sine, { 69, 69, 69 } },
        { "plucked repeats of one pitch", { { 0.1, 0.5, 67, 0.5, 0, -1, 0.15 }, { 0.5, 0.9, 67, 0.5, 0, -1, 0.15 }, { 0.9, 1.3, 67, 0.5, 0, -1, 0.15 }, { 1.3, 1.7, 67, 0.5, 0, -1, 0.15 } }, Wave::saw, { 67, 67, 67, 67 } },
        { "a loud note right after a soft one of the same pitch", { { 0.1, 0.5, 62, 0.08 }, { 0.5, 0.9, 62, 0.6 } }, Wave::saw, { 62, 62 } },
        { "quiet note among loud ones", { { 0.1, 0.5, 57, 0.6 }, { 0.6, 1.0, 59, 0.05 }, { 1.1, 1.5, 60, 0.6 } }, Wave::saw, { 57, 59, 60 } },
        { "high voice with vibrato", { { 0.1, 0.7, 76, 0.5, 35.0 }, { 0.7, 1.3, 74, 0.5, 35.0 } }, Wave::sine, { 76, 74 } },
        { "a legato fourth up (its change blends into an octave under the new note)", { { 0.1, 0.6, 67 }, { 0.6, 1.2, 72 } }, Wave::sine, { 67, 72 } },
        { "fast notes of 100 ms", { { 0.1, 0.2, 64 }, { 0.2, 0.3, 67 }, { 0.3, 0.4, 71 }, { 0.4, 0.5, 76 }, { 0.5, 0.6, 72 } }, Wave::saw, { 64, 67, 71, 76, 72 } },
        // Notes that speak slowly or with noise start where their sound starts, not where their
        // pitch is first clear.
        { "a note swelling 40 dB over 100 ms", { { 0.2, 0.8, 72, 0.5, 0, -1, 0, 0.1 } }, Wave::sine, { 72 } },
        { "a bowed note growing out of 120 ms of noise", { { 0.2, 0.8, 62, 0.5, 0, -1, 0, 0, 0.12 } }, Wave::saw, { 62 } },
        { "a legato step whose new note grows out of noise", { { 0.1, 0.6, 62 }, { 0.6, 1.2, 64, 0.5, 0, -1, 0, 0, 0.12 } }, Wave::saw, { 62, 64 } },
        { "a repeated note played again with a slow swell", { { 0.1, 0.6, 67 }, { 0.6, 1.2, 67, 0.5, 0, -1, 0, 0.1 } }, Wave::sine, { 67, 67 } },
        { "a repeated note swelling again over 250 ms", { { 0.1, 0.6, 60 }, { 0.6, 1.3, 60, 0.5, 0, -1, 0, 0.25 } }, Wave::saw, { 60, 60 } },
        { "a whole tone whose old note rings on under the new one for 80 ms", { { 0.1, 0.68, 72 }, { 0.6, 1.2, 74 } }, Wave::saw, { 72, 74 } },
        { "a held note with 10 dB of tremolo", { { 0.1, 1.5, 64, 0.5, 0, -1, 0, 0, 0, 10.0 } }, Wave::sine, { 64 } },
        // The same note bowed or sung again without a break: only its new start, a burst of noise
        // in the vibrato or tremolo, tells it apart; vibrato and tremolo alone split nothing.
        { "a repeated note under vibrato bowed again without a break",
          { { 0.1, 0.8, 69, 0.5, 25.0, -1, 0, 0, 0.02 }, { 0.8, 1.5, 69, 0.5, 25.0, -1, 0, 0, 0.02 } }, Wave::saw, { 69, 69 } },
        { "a repeated note under tremolo sung again without a break",
          { { 0.1, 0.8, 67, 0.5, 0, -1, 0, 0, 0.03, 6.0 }, { 0.8, 1.5, 67, 0.5, 0, -1, 0, 0, 0.03, 6.0 } }, Wave::sine, { 67, 67 } },
        { "a repeated note under vibrato played again after a 40 ms break its release fills",
          { { 0.1, 0.6, 74, 0.5, 20.0, -1, 0, 0, 0.02, 0, 0, 0, 0.16 }, { 0.64, 1.2, 74, 0.5, 20.0 } }, Wave::saw, { 74, 74 } },
        { "a long note sung again after a 40 ms break that its slow release fills",
          { { 0.1, 0.8, 74, 0.5, 20.0, -1, 0, 0, 0.02, 0, 0, 0, 0.25 }, { 0.84, 1.4, 74, 0.5, 20.0 } }, Wave::sine, { 74, 74 } },
        { "a low string bowed again, its new stroke heard roughly an octave above for 100 ms",
          { { 0.1, 0.6, 55, 0.5, 20.0 }, { 0.6, 0.7, 67, 0.3, 0, -1, 0, 0, 0.05 }, { 0.7, 1.2, 55, 0.5, 20.0 } }, Wave::sine, { 55, 55 } },
        { "a long note with 60 cents of vibrato", { { 0.1, 2.1, 65, 0.5, 60.0, -1, 0, 0, 0.03 } }, Wave::saw, { 65 } },
        { "a long note with vibrato and 10 dB of tremolo", { { 0.1, 2.1, 70, 0.5, 40.0, -1, 0, 0, 0.03, 10.0 } }, Wave::saw, { 70 } },
        // A sung change of note glides: the new note starts where its pitch sets off, also where
        // the glide passes a semitone between, hides in the vibrato's sway, or scoops up from
        // under the new note.
        { "a sung step down gliding 100 ms under vibrato",
          { { 0.1, 0.6, 67, 0.5, 20.0 }, { 0.6, 1.2, 65, 0.5, 20.0, -1, 0, 0, 0, 0, 0.1, 2.0 } }, Wave::sine, { 67, 65 } },
        { "a sung semitone down gliding 80 ms under 25 cents of vibrato",
          { { 0.1, 0.64, 70, 0.5, 25.0 }, { 0.64, 1.2, 69, 0.5, 25.0, -1, 0, 0, 0, 0, 0.08, 1.0 } }, Wave::sine, { 70, 69 } },
        { "a sung fifth up scooping 80 ms from two semitones under",
          { { 0.1, 0.6, 60 }, { 0.6, 1.2, 67, 0.5, 0, -1, 0, 0, 0, 0, 0.08, -2.0 } }, Wave::sine, { 60, 67 } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto found = analyse (render (c.tones, c.tones.back().end + 0.3, c.wave));
        ASSERT_EQ (found.size(), c.expectedPitches.size()) << describe (found);
        for (size_t i = 0; i < found.size(); ++i)
        {
            EXPECT_EQ (found[i].pitch, c.expectedPitches[i]) << describe (found);
            EXPECT_NEAR (found[i].start, c.tones[i].start, 0.05) << describe (found);
            if (i > 0)
            {
                EXPECT_GE (found[i].start, found[i - 1].end) << "notes overlap: " << describe (found);
            }
        }
    }
}

// It never invents notes: what has no pitch of its own, or too short a one, gives none.
TEST (YinMelodyAnalyser, GivesNoNotesWhereNoMelodyIs)
{
    std::mt19937 rng (5);
    std::normal_distribution<float> gauss (0.0f, 0.3f);
    std::vector<float> noise ((size_t) (2.0 * kRate));
    for (auto& s : noise)
        s = gauss (rng);

    std::vector<float> clicks ((size_t) (2.0 * kRate), 0.0f);
    for (int k = 1; k < 8; ++k)
        clicks[(size_t) (k * 0.25 * kRate)] = 0.9f;

    const struct
    {
        const char* name;
        std::vector<float> signal;
    } cases[] = {
        { "silence", std::vector<float> ((size_t) kRate, 0.0f) },
        { "no samples at all", {} },
        { "white noise", noise },
        { "clicks", clicks },
        { "a 40 ms blip", render ({ { 0.5, 0.54, 69 } }, 1.0, Wave::sine) },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto found = analyse (c.signal);
        EXPECT_TRUE (found.empty()) << describe (found);
    }
}

// A note ends where the pitch leaves ±50 cents for good; a slide gives the notes it rests on,
// and a tone held off its semitone keeps its offset in its bends (thirds of a semitone).
TEST (YinMelodyAnalyser, SplitsAtLastingPitchChangesAndKeepsSmallOnesAsBends)
{
    const auto slide = analyse (render ({ { 0.1, 0.6, 60 }, { 0.6, 0.75, 60, 0.5, 0.0, 67 }, { 0.75, 1.3, 67 } }, 1.6, Wave::saw));
    ASSERT_GE (slide.size(), 2u) << describe (slide);
    EXPECT_EQ (slide.front().pitch, 60) << describe (slide);
    EXPECT_EQ (slide.back().pitch, 67) << describe (slide);
    for (size_t i = 1; i < slide.size(); ++i)
        EXPECT_GE (slide[i].start, slide[i - 1].end) << describe (slide);

    // 33 cents sharp: the note is 69, its bends one third of a semitone up.
    const auto sharp = analyse (render ({ { 0.1, 0.8, 69.33 } }, 1.0, Wave::sine));
    ASSERT_EQ (sharp.size(), 1u) << describe (sharp);
    EXPECT_EQ (sharp[0].pitch, 69);
    ASSERT_FALSE (sharp[0].bends.empty());
    int ones = 0;
    for (auto b : sharp[0].bends)
        ones += b == 1 ? 1 : 0;
    EXPECT_GT (ones, (int) sharp[0].bends.size() * 8 / 10);

    // A short excursion of 40 ms (under the 60 ms minimum) does not split the note.
    const auto excursion = analyse (render ({ { 0.1, 0.5, 64 }, { 0.5, 0.54, 66 }, { 0.54, 0.9, 64 } }, 1.1, Wave::sine));
    ASSERT_EQ (excursion.size(), 1u) << describe (excursion);
    EXPECT_EQ (excursion[0].pitch, 64);
}

// Two tones at once still give one line: notes never overlap.
TEST (YinMelodyAnalyser, StaysMonophonicUnderTwoTonesAtOnce)
{
    const auto found = analyse (render ({ { 0.1, 1.1, 69, 0.5 }, { 0.1, 1.1, 76, 0.2 }, { 1.2, 1.6, 72, 0.5 } }, 1.8, Wave::saw));
    for (size_t i = 1; i < found.size(); ++i)
        EXPECT_GE (found[i].start, found[i - 1].end) << describe (found);
    ASSERT_FALSE (found.empty());
    EXPECT_EQ (found.back().pitch, 72) << describe (found);
}

// Frames as the tracker gives them: a steady, clean note at one pitch and level.
std::vector<YinMelodyAnalyser::Frame> heldFrames (int count, float pitch, float levelDb)
{
    YinMelodyAnalyser::Frame frame;
    frame.pitch = pitch;
    frame.aperiodicity = 0.01f;
    frame.levelDb = frame.attackDb = levelDb;
    frame.spectralRise = 0.1f;
    frame.voiced = true;
    return std::vector<YinMelodyAnalyser::Frame> ((size_t) count, frame);
}

std::vector<Found> segmentFrames (std::vector<YinMelodyAnalyser::Frame> frames)
{
    const AAudioToPitch::Settings settings;
    YinMelodyAnalyser::smooth (frames, settings);
    // The tracker's frame step, as the rules count their frames in milliseconds; times in frames.
    const double frameSeconds = settings.hopSize / kRate;
    const auto list = YinMelodyAnalyser::segment (frames, frameSeconds, 0.0, settings);
    std::vector<Found> found;
    for (const auto& e : list->events)
        found.push_back ({ std::round (e->startTime / frameSeconds), std::round (e->endTime / frameSeconds), e->pitch, {} });
    return found;
}

// A high bowed note may sound a higher partial louder than its first for a few frames, and the
// tracker then finds no pitch it looks for: while the level holds and the period stays clear, that
// is the note going on; a sinking level or noise there is a break, and the note starts again.
TEST (YinMelodyAnalyser, KeepsANoteWhoseFramesBrieflyLeaveTheRangeAtItsOwnLevel)
{
    const struct
    {
        const char* name;
        float aperiodicity, levelDb;
        size_t notes;
    } cases[] = {
        { "a clear period out of range at the note's level", 0.12f, -11.0f, 1 },
        { "the level sinks 12 dB there", 0.12f, -24.0f, 2 },
        { "noise there", 0.6f, -11.0f, 2 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto frames = heldFrames (90, 86.0f, -12.0f);
        for (size_t t = 40; t < 43; ++t)
        {
            frames[t].voiced = false;
            frames[t].pitch = 0.0f;
            frames[t].aperiodicity = c.aperiodicity;
            frames[t].levelDb = frames[t].attackDb = c.levelDb;
        }
        const auto found = segmentFrames (frames);
        ASSERT_EQ (found.size(), c.notes) << describe (found);
        EXPECT_EQ (found[0].pitch, 86);
        EXPECT_NEAR (found[0].start, 0.0, 1.0);
    }
}

// A new attack inside a note rises from no higher than the note reached; a slowly speaking note may
// swell in steps, and within its first 116 ms a rise far over all it reached is the note speaking.
TEST (YinMelodyAnalyser, SplitsAtANewAttackButNotWhereANoteIsStillSpeaking)
{
    const struct
    {
        const char* name;
        size_t dipAt;    // frame of a dip out of which the level rises (the note held at -20 dB)
        float dipDb, riseToDb;
        size_t notes;
    } cases[] = {
        { "a swell 10 dB over the note in its first frames", 8, -22.0f, -10.0f, 1 },
        { "the same swell later in the note", 20, -22.0f, -10.0f, 2 },
        { "a rise to 3 dB over the note out of a deep dip in its first frames", 8, -31.0f, -17.0f, 2 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto frames = heldFrames (60, 69.0f, -20.0f);
        frames[c.dipAt].levelDb = frames[c.dipAt].attackDb = c.dipDb;
        for (size_t t = c.dipAt + 1; t < frames.size(); ++t)
            frames[t].levelDb = frames[t].attackDb = c.riseToDb;
        const auto found = segmentFrames (frames);
        ASSERT_EQ (found.size(), c.notes) << describe (found);
        EXPECT_EQ (found.back().pitch, 69);
        if (c.notes == 2)
        {
            EXPECT_NEAR (found[1].start, (double) c.dipAt, 1.5) << describe (found);
        }
    }
}

// A high bowed note may lose its first frames' pitch for a few frames (a higher partial
// outweighing its first) right after it starts: its first frames, too few for a note of their
// own, are still its start. After a longer break they are a blip, and the note starts at the break.
TEST (YinMelodyAnalyser, StartsANoteWhereItsFirstFramesBeganAlsoWhenAFewUnvoicedOnesFollow)
{
    const struct
    {
        const char* name;
        size_t unvoiced;
        double expectedStart;
    } cases[] = {
        { "four unvoiced frames after the note's first five", 4, 40.0 },
        { "a break of six frames", 6, 45.0 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto frames = heldFrames (90, 84.0f, -18.0f);
        for (size_t t = 40; t < frames.size(); ++t)
            frames[t].pitch = 85.0f;
        for (size_t t = 45; t < 45 + c.unvoiced; ++t)
        {
            frames[t].voiced = false;
            frames[t].pitch = 0.0f;
            frames[t].aperiodicity = 0.3f;
        }
        const auto found = segmentFrames (frames);
        ASSERT_EQ (found.size(), 2u) << describe (found);
        EXPECT_EQ (found[1].pitch, 85) << describe (found);
        EXPECT_NEAR (found[1].start, c.expectedStart, 1.0) << describe (found);
    }
}

// Frames of one note changing into another: the old note held, the frames of the change as the
// tracker gave them on rendered voices ((level, pitch) pairs), and the new note held.
std::vector<YinMelodyAnalyser::Frame> changeFrames (float oldPitch, float oldDb, const std::vector<std::pair<float, float>>& change,
                                                    float newPitch, float newDb)
{
    auto frames = heldFrames (40, oldPitch, oldDb);
    for (const auto& [levelDb, pitch] : change)
    {
        auto frame = frames.back();
        frame.levelDb = frame.attackDb = levelDb;
        frame.pitch = pitch;
        frames.push_back (frame);
    }
    const auto held = heldFrames (40, newPitch, newDb);
    frames.insert (frames.end(), held.begin(), held.end());
    return frames;
}

// Where the old note's release and the new note meet out of phase, the level sinks into a notch
// and the new note is heard in an attack out of it. A glide of half a semitone or more before the
// notch was the new note setting off; a release only drifts, and the new note starts at its
// attack. A release drifting a little every frame is no glide either, nor a release that sinks the
// level 8 dB while the pitch stays within half a semitone of the old note. A quick glide starts
// where its pitch bent off the old one, also where the old note's vibrato swayed as far.
TEST (YinMelodyAnalyser, StartsAChangeOfNoteWhereItsGlideSetOffAlsoBeforeANotch)
{
    const struct
    {
        const char* name;
        float oldPitch, oldDb;
        std::vector<std::pair<float, float>> change;
        float newPitch, newDb;
        double expectedStart; // frames
        float vibrato = 0.0f; // semitones the old note sways, up to its last 8 frames
    } cases[] = {
        { "a sung semitone up gliding into a notch, the new note speaking out of it", 61.99f, -19.0f,
          { { -20, 62.10f }, { -19, 62.28f }, { -17, 62.57f }, { -17, 62.78f }, { -20, 63.08f }, { -21, 63.33f }, { -17, 63.33f }, { -13, 63.33f } },
          63.30f, -10.0f, 40.0 },
        { "a release drifting towards the next note, which starts with an attack", 71.02f, -17.0f,
          { { -18, 71.06f }, { -18, 71.10f }, { -18, 71.14f }, { -20, 71.18f }, { -24, 71.22f }, { -27, 71.26f }, { -18, 76.78f }, { -11, 76.78f } },
          76.78f, -9.0f, 45.0 },
        { "a blown semitone up under vibrato, bending off two frames before it leaves the old note", 67.05f, -13.0f,
          { { -14, 67.06f }, { -16, 67.06f }, { -17, 67.13f }, { -17, 67.41f }, { -19, 67.75f }, { -17, 67.91f }, { -15, 67.96f }, { -15, 67.96f }, { -16, 67.98f } },
          68.0f, -15.0f, 42.0, 0.3f },
        { "a release drifting 0.025 semitone a frame before the pitch moves on", 74.86f, -15.0f,
          { { -16, 74.885f }, { -17, 74.91f }, { -19, 74.935f }, { -21, 74.96f }, { -23, 74.985f }, { -25, 75.01f }, { -26, 75.34f }, { -24, 75.72f }, { -22, 75.88f } },
          75.96f, -20.0f, 46.0 },
        { "a bowed note's release drifting up after a break, the next note a semitone up", 63.87f, -11.0f,
          { { -10.8f, 63.88f }, { -11.0f, 63.92f }, { -12.2f, 63.98f }, { -14.2f, 64.04f }, { -16.3f, 64.11f }, { -18.9f, 64.18f },
            { -20.9f, 64.23f }, { -20.5f, 64.33f }, { -18.6f, 64.60f }, { -17.7f, 64.87f } },
          65.0f, -18.5f, 44.0 },
        { "a slow glide the level sinks 9 dB under, half a semitone on at the bottom", 62.0f, -12.0f,
          { { -12, 62.05f }, { -12, 62.1f }, { -13, 62.15f }, { -14, 62.2f }, { -16, 62.3f }, { -18, 62.4f }, { -21, 62.55f },
            { -18, 62.8f }, { -16, 63.05f }, { -15, 63.3f } },
          63.3f, -14.0f, 40.0 },
        { "a sung semitone down drifting off by less than half a semitone before the attack out of a notch", 61.03f, -13.6f,
          { { -13.0f, 60.98f }, { -12.7f, 60.93f }, { -14.1f, 60.88f }, { -18.2f, 60.87f }, { -20.3f, 60.78f }, { -19.0f, 60.76f },
            { -20.7f, 60.70f }, { -15.7f, 60.57f }, { -10.4f, 60.48f }, { -8.0f, 60.44f }, { -7.5f, 60.40f }, { -8.6f, 60.37f },
            { -11.5f, 60.36f }, { -17.1f, 60.28f }, { -19.4f, 60.22f }, { -15.0f, 60.16f }, { -12.7f, 60.10f } },
          60.08f, -11.7f, 44.0 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto frames = changeFrames (c.oldPitch, c.oldDb, c.change, c.newPitch, c.newDb);
        for (size_t t = 0; t < 32; ++t)
            frames[t].pitch += c.vibrato * (float) std::sin (2.0 * kPi * (double) t / 16.0);
        const auto found = segmentFrames (frames);
        ASSERT_EQ (found.size(), 2u) << describe (found);
        EXPECT_EQ (found[1].pitch, (int) std::lround (c.newPitch)) << describe (found);
        EXPECT_NEAR (found[1].start, c.expectedStart, 1.5) << describe (found);
    }
}

// A sung whole tone glides through the semitone between: frames that pass it without resting
// there are the glide, and the new note starts where it set off. A note on that semitone holds it.
TEST (YinMelodyAnalyser, TakesAGlideThroughTheSemitoneBetweenAsTheNextNotesStart)
{
    const std::vector<std::pair<float, float>> glide { { -15.8f, 68.98f }, { -16.6f, 68.86f }, { -15.9f, 68.86f }, { -16.1f, 68.83f },
                                                       { -19.3f, 68.38f }, { -14.3f, 67.97f }, { -13.0f, 67.72f }, { -13.8f, 67.67f },
                                                       { -15.5f, 67.67f }, { -22.8f, 67.50f }, { -17.9f, 67.41f }, { -15.9f, 67.32f },
                                                       { -15.1f, 67.23f }, { -15.2f, 67.12f } };
    auto resting = glide;
    resting.insert (resting.begin() + 6, 6, { -14.0f, 68.02f });
    const struct
    {
        const char* name;
        std::vector<std::pair<float, float>> change;
        std::vector<int> pitches;
    } cases[] = {
        { "a glide from A down to G", glide, { 69, 67 } },
        { "the same glide resting 70 ms on G sharp", resting, { 69, 68, 67 } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto found = segmentFrames (changeFrames (69.01f, -15.4f, c.change, 67.1f, -16.0f));
        ASSERT_EQ (found.size(), c.pitches.size()) << describe (found);
        for (size_t i = 0; i < found.size(); ++i)
            EXPECT_EQ (found[i].pitch, c.pitches[i]) << describe (found);
        if (c.pitches.size() == 2)
        {
            EXPECT_NEAR (found[1].start, 40.0, 1.5) << describe (found);
        }
    }
}

// A short note may still be coming up to its own pitch when the next one comes: its frames short
// of that pitch are its own approach, not a glide, and the glide to the next note sets off where
// the short note reached its pitch.
TEST (YinMelodyAnalyser, StartsAGlideFromAShortNoteWhereThatNoteReachedItsOwnPitch)
{
    std::vector<std::pair<float, float>> scoopAndGlide;
    for (const auto pitch : { 51.60f, 51.64f, 51.68f, 51.72f, 51.76f, 51.80f, 51.84f, 51.88f, 51.92f, 51.96f, 52.00f,
                              52.20f, 52.60f, 53.10f, 53.50f, 53.80f })
        scoopAndGlide.push_back ({ -20.0f, pitch });
    const auto found = segmentFrames (changeFrames (49.0f, -20.0f, scoopAndGlide, 54.0f, -20.0f));
    ASSERT_EQ (found.size(), 3u) << describe (found);
    EXPECT_EQ (found[1].pitch, 52) << describe (found);
    EXPECT_EQ (found[2].pitch, 54) << describe (found);
    EXPECT_NEAR (found[2].start, 49.0, 1.5) << describe (found);
}

// The same note played again legato: where the old note's release and the new note meet, the
// level sinks into a notch and rises out of it while the spectrum gains more than the note's own
// tremolo or vibrato ever moved it. A notch the level hardly rises out of, or a gain the note
// already showed, is the note going on.
TEST (YinMelodyAnalyser, SplitsANoteSungAgainLegatoWhereItsLevelSinksIntoANotchWithABurst)
{
    const struct
    {
        const char* name;
        float recoveredDb;   // level after the notch (the note held at -12 dB, the notch at -14.6)
        float earlierRise;   // the spectral rise of a frame well before (the note's usual one is 0.1)
        size_t notes;
    } cases[] = {
        { "a notch and a burst", -9.0f, 0.1f, 2 },
        { "the level rises only 3 dB out of the notch", -11.6f, 0.1f, 1 },
        { "a burst no larger than one the note already had", -9.0f, 0.4f, 1 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto frames = heldFrames (90, 67.0f, -12.0f);
        frames[30].spectralRise = c.earlierRise;
        frames[45].spectralRise = 0.3f;
        const float notch[] = { -13.5f, -14.6f, -12.0f, c.recoveredDb };
        for (size_t i = 0; i < 4; ++i)
            frames[45 + i].levelDb = frames[45 + i].attackDb = notch[i];
        for (size_t t = 49; t < frames.size(); ++t)
            frames[t].levelDb = frames[t].attackDb = c.recoveredDb - 0.5f;
        const auto found = segmentFrames (frames);
        ASSERT_EQ (found.size(), c.notes) << describe (found);
        EXPECT_EQ (found.back().pitch, 67);
        if (c.notes == 2)
        {
            EXPECT_NEAR (found[1].start, 44.0, 1.5) << describe (found);
        }
    }
}

// The same note sung again after a short break: the old note's release sinks the level far under
// all the note reached, and the slowly speaking new note lifts it again (levels as the tracker gave
// them on a rendered voice), with no burst, notch or bend to show it. In the note's first 200 ms,
// where a sung vowel's own start dips as deep, after a shallower dip, or with too small a rise out
// of it, the note goes on.
TEST (YinMelodyAnalyser, SplitsANoteWhoseReleaseSankFarUnderItWhereTheLevelRisesAgain)
{
    const std::vector<float> sunken = { -14.6f, -14.8f, -15.9f, -17.5f, -18.6f, -19.4f, -20.1f, -20.9f, -21.9f, -23.2f, -25.2f,
                                        -27.6f, -28.9f, -29.5f, -30.4f, -29.2f, -25.8f, -23.7f, -22.9f, -22.1f, -21.1f, -20.7f };
    const struct
    {
        const char* name;
        size_t from;        // frame where the fall sets off (the note starts at frame 0, held at -14.6 dB)
        float depthScale;   // of the fall and the rise
        float riseScale;    // of the rise alone
        size_t notes;
    } cases[] = {
        { "a release sunk 16 dB and a rise of 10 dB", 40, 1.0f, 1.0f, 2 },
        { "the same with its bottom 186 ms into the note", 2, 1.0f, 1.0f, 1 },
        { "a dip of 9 dB", 40, 0.55f, 1.0f, 1 },
        { "a rise of 3.5 dB out of it", 40, 1.0f, 0.36f, 1 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto frames = heldFrames (100, 59.0f, sunken.front());
        const size_t bottom = 14;
        const float bottomDb = sunken.front() + (sunken[bottom] - sunken.front()) * c.depthScale;
        for (size_t i = 0; i < sunken.size(); ++i)
        {
            const float db = i <= bottom ? sunken.front() + (sunken[i] - sunken.front()) * c.depthScale
                                         : bottomDb + (sunken[i] - sunken[bottom]) * c.depthScale * c.riseScale;
            frames[c.from + i].levelDb = frames[c.from + i].attackDb = db;
        }
        for (size_t t = c.from + sunken.size(); t < frames.size(); ++t)
            frames[t].levelDb = frames[t].attackDb = frames[c.from + sunken.size() - 1].attackDb;
        const auto found = segmentFrames (frames);
        ASSERT_EQ (found.size(), c.notes) << describe (found);
        EXPECT_EQ (found.back().pitch, 59);
        if (c.notes == 2)
        {
            EXPECT_NEAR (found[1].start, (double) (c.from + bottom - 4), 1.5) << describe (found);
        }
    }
}

// The same note sung again as a new syllable, with no break and a level that hardly dips: a held
// pitch bends a quarter semitone off and back (as the tracker gave it on a rendered voice) while
// the spectrum gains more than it usually does. Without that gain, after a bend too small, one
// that stays off, or on the crest of a slow vibrato, the note goes on.
TEST (YinMelodyAnalyser, SplitsANoteSungAgainWhereItsHeldPitchBendsOffAndBack)
{
    const std::vector<float> sungBend = { 0.02f, 0.06f, 0.10f, 0.18f, 0.28f, 0.28f, 0.28f, 0.23f, 0.12f, 0.04f };
    // A bowed note's slow vibrato (a cycle of 17 frames) as the tracker gave it, from frame 30 on:
    // its crest at frames 44-47 looks held.
    const std::vector<float> slowVibrato = { 0.08f, 0.04f, 0.0f, -0.05f, -0.09f, -0.13f, -0.13f, -0.13f, -0.13f, -0.08f,
                                             -0.02f, 0.03f, 0.07f, 0.09f, 0.13f, 0.13f, 0.13f, 0.13f, 0.09f, 0.03f,
                                             -0.03f, -0.09f, -0.13f, -0.14f, -0.14f, -0.14f, -0.12f, -0.09f, -0.02f, 0.05f,
                                             0.11f, 0.13f, 0.14f, 0.14f, 0.14f, 0.12f, 0.08f, 0.04f, -0.01f };
    const struct
    {
        const char* name;
        float bendScale;   // of the sung bend
        float stayOff;     // semitones the pitch stays off after the bend
        float burstRise;   // the spectral rise at the bend (the note's usual one is 0.1)
        bool vibrato;      // the slow vibrato from frame 30 on
        bool sinkAndRise;  // the level sinks 5 dB slowly into the bend and rises 12 dB in four frames
        size_t notes;
    } cases[] = {
        { "a bend and back with a burst", 1.0f, 0.0f, 0.3f, false, false, 2 },
        { "the same where the level sinks slowly and rises steeply, no attack of its own", 1.0f, 0.0f, 0.3f, false, true, 2 },
        { "a bend and back with no burst", 1.0f, 0.0f, 0.1f, false, false, 1 },
        { "a bend of a sixth of a semitone", 0.6f, 0.0f, 0.3f, false, false, 1 },
        { "a bend that stays off", 1.0f, 0.25f, 0.3f, false, false, 1 },
        { "a slow vibrato's crest with a burst", 0.0f, 0.0f, 0.3f, true, false, 1 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto frames = heldFrames (90, 76.0f, -12.0f);
        for (size_t t = 30; t < frames.size() && c.vibrato; ++t)
            frames[t].pitch += slowVibrato[std::min (t - 30, slowVibrato.size() - 1)];
        for (size_t i = 0; i < sungBend.size(); ++i)
            frames[45 + i].pitch += c.bendScale * sungBend[i];
        for (size_t t = 45 + sungBend.size(); t < frames.size(); ++t)
            frames[t].pitch += c.stayOff;
        frames[46].spectralRise = c.burstRise;
        if (c.sinkAndRise)
            for (size_t t = 37; t < frames.size(); ++t)
                frames[t].levelDb = frames[t].attackDb = t <= 47 ? -12.0f - 0.5f * (float) (t - 37)
                                                                 : std::min (-5.0f, -17.0f + 3.0f * (float) (t - 47));
        const auto found = segmentFrames (frames);
        ASSERT_EQ (found.size(), c.notes) << describe (found);
        EXPECT_EQ (found.back().pitch, 76);
        if (c.notes == 2)
        {
            EXPECT_NEAR (found[1].start, 46.0, 1.5) << describe (found);
        }
    }
}

// The same note sung or blown again, scooping up into its pitch: the held pitch drops a quarter
// semitone at once and comes back (as the tracker gave it on a rendered voice), while the sound
// turns rough, or deep enough and with no vibrato before it. With a drop too small, on a slow
// vibrato's crest, in the note's own attack, or clean and shallower, staying down or too early in
// the note to rule out vibrato, the note goes on.
TEST (YinMelodyAnalyser, SplitsANoteWhoseHeldPitchDropsIntoARoughSoundOrScoopsBackUp)
{
    const std::vector<float> scoop = { -0.02f, -0.15f, -0.24f, -0.27f, -0.27f, -0.22f, -0.16f, -0.12f, -0.08f, -0.04f, -0.01f };
    const std::vector<float> roughness = { 0.01f, 0.04f, 0.035f, 0.03f, 0.02f, 0.015f };
    const struct
    {
        const char* name;
        size_t from;         // frame where the drop sets off (the note starts at frame 0)
        float dropScale;     // of the drop
        float roughScale;    // of the roughness over the clean tone's 0.01
        float vibratoRise;   // semitones a slow vibrato rose to its crest, before the drop
        bool staysDown;      // the pitch stays at the drop's lowest
        size_t notes;
    } cases[] = {
        { "a drop into a rough sound", 40, 1.0f, 1.0f, 0.0f, false, 2 },
        { "a drop of a twelfth of a semitone", 40, 0.3f, 1.0f, 0.0f, false, 1 },
        { "a slow vibrato's crest falling into a rough sound", 40, 1.0f, 1.0f, 0.3f, false, 1 },
        { "a drop in the note's own attack", 5, 1.0f, 1.0f, 0.0f, false, 1 },
        { "a drop with a clean sound that scoops back up", 40, 1.0f, 0.0f, 0.0f, false, 2 },
        { "a drop of a sixth of a semitone with a clean sound", 40, 0.6f, 0.0f, 0.0f, false, 1 },
        { "a drop with a clean sound that stays down", 40, 1.0f, 0.0f, 0.0f, true, 1 },
        { "a drop with a clean sound 230 ms into the note", 20, 1.0f, 0.0f, 0.0f, false, 1 },
        { "a drop into a rough sound 230 ms into the note", 20, 1.0f, 1.0f, 0.0f, false, 2 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto frames = heldFrames (90, 52.0f, -12.0f);
        // A slow vibrato's last cycle: down and back up over 24 frames, its crest held since.
        for (size_t k = 0; k < 24 && c.vibratoRise > 0.0f; ++k)
            frames[c.from - 28 + k].pitch -= c.vibratoRise * 0.5f * (1.0f - (float) std::cos (2.0 * kPi * (double) k / 24.0));
        for (size_t t = c.from + 1; t < frames.size(); ++t)
        {
            const size_t i = t - c.from - 1;
            const float off = c.staysDown ? scoop[std::min<size_t> (i, 3)] : (i < scoop.size() ? scoop[i] : 0.0f);
            frames[t].pitch += c.dropScale * off;
        }
        for (size_t i = 0; i < roughness.size(); ++i)
            frames[c.from + 1 + i].aperiodicity = 0.01f + c.roughScale * (roughness[i] - 0.01f);
        const auto found = segmentFrames (frames);
        ASSERT_EQ (found.size(), c.notes) << describe (found);
        EXPECT_EQ (found.back().pitch, 52);
        if (c.notes == 2)
        {
            EXPECT_NEAR (found[1].start, (double) c.from, 1.5) << describe (found);
        }
    }
}

// A note of four partials played again legato at one level: the old note fades out over 30 ms
// while the new one, its partials starting afresh at the restrike, fades in. A recording's noise
// floor keeps the partials' brief smear from counting as a new sound's spectrum.
std::vector<float> legatoRepeat (double hz, double restrike, double vibratoCents)
{
    std::vector<float> out ((size_t) (1.5 * kRate), 0.0f);
    std::mt19937 rng (5);
    std::normal_distribution<double> noise (0.0, 0.003);
    const double fade = 0.03, start = 0.1, end = 1.3;
    double oldPhase = 0.0, newPhase = 0.0;
    for (size_t i = 0; i < out.size(); ++i)
    {
        const double t = i / kRate;
        const double step = hz * std::pow (2.0, vibratoCents / 1200.0 * std::sin (2.0 * kPi * 5.5 * t)) / kRate;
        oldPhase += step;
        if (t >= restrike)
            newPhase += step;
        const double across = std::clamp ((t - restrike) / fade, 0.0, 1.0);
        const double ramp = std::min ({ 1.0, std::max (0.0, (t - start) / 0.005), std::max (0.0, (end - t) / 0.005) });
        double value = 0.0;
        for (int k = 1; k <= 4; ++k)
            value += (std::cos (0.5 * kPi * across) * std::sin (2.0 * kPi * k * oldPhase)
                      + std::sin (0.5 * kPi * across) * std::sin (2.0 * kPi * k * newPhase)) / k;
        out[i] = (float) (ramp * (0.3 * value + noise (rng)));
    }
    return out;
}

// The new note's partials start with phases of their own; the old note's go on. Their sum leaves
// a held note's steady advance while one takes over from the other, and that is the new note's
// only trace.
TEST (YinMelodyAnalyser, SplitsALegatoRepeatWhoseNewPartialsStartOffTheOldOnesPhases)
{
    const struct
    {
        const char* name;
        double restrike;     // seconds; 220 Hz runs whole cycles to 0.6 s, so a new note there goes on in phase
        double vibratoCents;
        size_t notes;
    } cases[] = {
        { "partials a third of a cycle off", 0.6015, 0.0, 2 },
        { "partials a third of a cycle off, under vibrato", 0.6015, 40.0, 2 },
        { "partials in phase", 0.60, 0.0, 1 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto signal = legatoRepeat (220.0, c.restrike, c.vibratoCents);
        const auto frames = YinMelodyAnalyser::trackPitch (signal.data(), (int) signal.size(), AAudioToPitch::Settings {},
                                                            YinMelodyAnalyser::kDefaultVoicingThreshold);
        const double frameSeconds = AAudioToPitch::Settings {}.hopSize / kRate;
        float steadiest = 0.0f, atRestrike = 0.0f;
        for (size_t t = 0; t < frames.size(); ++t)
        {
            const double centre = t * frameSeconds + 512 / kRate;
            if (std::abs (centre - c.restrike - 0.03) < 0.06)
                atRestrike = std::max (atRestrike, frames[t].phaseJump);
            else if (centre > 0.2 && centre < 1.25)
                steadiest = std::max (steadiest, frames[t].phaseJump);
        }
        // A held note's partials keep their advance, also while vibrato moves it.
        EXPECT_LT (steadiest, 0.1f);

        const auto found = analyse (signal);
        ASSERT_EQ (found.size(), c.notes) << describe (found) << " phase jump at the restrike " << atRestrike;
        EXPECT_EQ (found.back().pitch, 57);
        if (c.notes == 2)
        {
            EXPECT_GT (atRestrike, 0.35f);
            EXPECT_NEAR (found[1].start, c.restrike, 0.05) << describe (found);
        }
    }
}

TEST (YinMelodyAnalyser, SplitsAtAPhaseJumpOnlyPastTheNotesAttackAndFarAboveItsUsualJumps)
{
    const struct
    {
        const char* name;
        size_t at;       // frame of the jump (the note starts at frame 0)
        float jump;      // radians
        float usual;     // the note's jumps elsewhere
        size_t notes;
    } cases[] = {
        { "a jump well past the attack", 40, 0.8f, 0.03f, 2 },
        { "a jump of a third of a radian", 40, 0.3f, 0.01f, 1 },
        { "a jump in a note whose phases wander", 40, 0.8f, 0.1f, 1 },
        { "a jump 160 ms into the note", 14, 0.8f, 0.03f, 1 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto frames = heldFrames (90, 57.0f, -12.0f);
        for (auto& frame : frames)
            frame.phaseJump = c.usual;
        frames[c.at].phaseJump = c.jump;
        const auto found = segmentFrames (frames);
        ASSERT_EQ (found.size(), c.notes) << describe (found);
        if (c.notes == 2)
        {
            EXPECT_NEAR (found[1].start, (double) c.at - 3.0, 1.5) << describe (found);
        }
    }
}
} // namespace
