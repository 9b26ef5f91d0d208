#include "analysis/pitch/YinMelodyAnalyser.h"

#include "signal/RealFft.h"
#include "signal/WindowFunctions.h"

#include <juce_core/juce_core.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <complex>
#include <limits>

namespace
{
// Each rule of the segmenter reads its constants from one settings record.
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
constexpr FrameSettings kFrame;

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
constexpr AttackSettings kAttack;

/** A note whose start is noise before its pitch settles. */
struct NoisyAttackSettings
{
    int lookBackFrames = 8; // frames a note's noisy start may reach back (93 ms)
};
constexpr NoisyAttackSettings kNoisyAttack;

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
constexpr GlideSettings kGlide;

/** Which pieces of pitch track join into one note (scoops, resumes, passing tones). */
struct JoinSettings
{
    int scoopSemitones = 2;    // how far under or over its pitch a sung note may start
    int resumeFrames = 4;      // unvoiced frames (46 ms) across which a note's first frames resume
    int passingRestFrames = 3; // frames a glide through a semitone stays near it at most
    float passingBand = 0.25f; // semitones around that semitone counted as near
};
constexpr JoinSettings kJoin;

/** The note's own recent frames, against which the restrike cues are measured. */
struct HistorySettings
{
    int frames = 24;                    // frames (280 ms) that hold the note's own vibrato or tremolo
    int leastFrames = 4;                // fewer frames of the note tell too little
    float leastUsualRise = 0.05f;       // a steady tone's rise is noise: its floor
    float leastUsualRoughness = 0.005f; // and so is a clean tone's aperiodicity
};
constexpr HistorySettings kHistory;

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
constexpr RestrikeSettings kRestrike;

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
constexpr NotchSettings kNotch;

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
constexpr SunkenReleaseSettings kSunken;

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
constexpr BendBackSettings kBendBack;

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
constexpr ScoopSettings kScoop;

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

double midiToHz (double note) { return 440.0 * std::pow (2.0, (note - 69.0) / 12.0); }

float toDb (double power) { return (float) (10.0 * std::log10 (power + 1.0e-14)); }

int nextPowerOfTwo (int n)
{
    int p = 1;
    while (p < n)
        p <<= 1;
    return p;
}

float medianOf (std::vector<float> values)
{
    if (values.empty())
        return 0.0f;
    const auto mid = values.begin() + (std::ptrdiff_t) (values.size() / 2);
    std::nth_element (values.begin(), mid, values.end());
    float m = *mid;
    if (values.size() % 2 == 0)
        m = 0.5f * (m + *std::max_element (values.begin(), mid));
    return m;
}

// Where a glide from a held pitch set off: the frame, from..latest, from which a line towards the
// new note (towards > 0: up) fits the pitches of frames from..to best, the pitch held before it;
// -1 where no line towards the new note fits. A glide that sets off gently or pauses on its way
// still shows as one bend.
int bendStart (const std::vector<YinMelodyAnalyser::Frame>& frames, int from, int to, int latest, float towards)
{
    int best = -1;
    double leastError = std::numeric_limits<double>::max();
    for (int bend = from + kGlide.bendHeldFrames; bend <= latest; ++bend)
    {
        // Least squares of pitch = held + slope x frames since the bend.
        double n = 0.0, su = 0.0, suu = 0.0, sy = 0.0, suy = 0.0;
        for (int t = from; t <= to; ++t)
        {
            const double u = std::max (0, t - bend + 1), y = frames[(size_t) t].pitch;
            n += 1.0;
            su += u;
            suu += u * u;
            sy += y;
            suy += u * y;
        }
        const double det = n * suu - su * su;
        if (det <= 0.0)
            continue;
        const double slope = (n * suy - su * sy) / det, held = (sy - slope * su) / n;
        if (slope * towards <= 0.0)
            continue;
        double error = 0.0;
        for (int t = from; t <= to; ++t)
        {
            const double e = frames[(size_t) t].pitch - (held + slope * std::max (0, t - bend + 1));
            error += e * e;
        }
        if (error < leastError)
        {
            leastError = error;
            best = bend;
        }
    }
    return best;
}

// What a note's frames from..to-1 usually show of a measure (its median), at least floor (a steady
// tone's noise).
float usualOf (const std::vector<YinMelodyAnalyser::Frame>& frames, int from, int to,
               float YinMelodyAnalyser::Frame::*measure, float floor)
{
    std::vector<float> values;
    for (int i = from; i < to; ++i)
        values.push_back (frames[(size_t) i].*measure);
    return std::max (floor, medianOf (values));
}

struct NoteFrames
{
    int start = 0; // first frame
    int end = 0;   // one past the last frame
    bool byPitchChange = false; // began where the pitch left the note before (no gap, no attack)
    bool byAttack = false;      // began at a new attack inside a sounding note
    int note = 0;
};

// Widens lowest..highest to take in the voiced pitches of frames from..to-1; gives the span.
float widenToPitches (const std::vector<YinMelodyAnalyser::Frame>& frames, int from, int to, float& lowest, float& highest)
{
    for (int i = from; i < to; ++i)
    {
        if (! frames[(size_t) i].voiced)
            continue;
        lowest = std::min (lowest, frames[(size_t) i].pitch);
        highest = std::max (highest, frames[(size_t) i].pitch);
    }
    return highest - lowest;
}

/** The phases of a frame's first partials at its window's centre. A held note's partials advance
    by their frequencies from frame to frame; a new attack of the same note starts them afresh, so
    while the new sound takes over from the old one their phases move off that advance. */
struct PartialPhases
{
    static constexpr int kCount = 4;
    double fundamental = 0.0;
    std::array<double, kCount> phase {}, magnitude {};

    void measure (const double* windowed, int length, double hz)
    {
        fundamental = hz;
        for (int k = 0; k < kCount; ++k)
        {
            magnitude[(size_t) k] = 0.0;
            const double omega = juce::MathConstants<double>::twoPi * (k + 1) * hz / YinMelodyAnalyser::kRate;
            if ((k + 1) * hz >= 0.45 * YinMelodyAnalyser::kRate)
                continue;
            // A rotating phasor from the window's centre outwards keeps this to one multiply a sample.
            const std::complex<double> step (std::cos (omega), -std::sin (omega));
            std::complex<double> rotor = std::polar (1.0, omega * length / 2), sum;
            for (int i = 0; i < length; ++i)
            {
                sum += windowed[i] * rotor;
                rotor *= step;
            }
            phase[(size_t) k] = std::arg (sum);
            magnitude[(size_t) k] = std::abs (sum);
        }
    }

    /** The partials' mean distance (weighted by their weaker magnitude) from where the frame
        before's phases, advanced by the two frames' mean frequency over the hop, put them. */
    float jumpSince (const PartialPhases& before, int hop) const
    {
        if (before.fundamental <= 0.0 || std::abs (std::log2 (fundamental / before.fundamental)) > 1.0 / 12.0)
            return 0.0f;
        double sum = 0.0, weights = 0.0;
        for (int k = 0; k < kCount; ++k)
        {
            const double weight = std::min (magnitude[(size_t) k], before.magnitude[(size_t) k]);
            if (weight <= 0.0)
                continue;
            const double advance = juce::MathConstants<double>::twoPi * (k + 1) * 0.5 * (fundamental + before.fundamental)
                                   * hop / YinMelodyAnalyser::kRate;
            sum += weight * std::abs (std::remainder (phase[(size_t) k] - before.phase[(size_t) k] - advance,
                                                      juce::MathConstants<double>::twoPi));
            weights += weight;
        }
        return weights > 0.0 ? (float) (sum / weights) : 0.0f;
    }
};

// The next piece starts where piece did, and as it did: piece was only its edge or its way in.
void takeStartOf (NoteFrames& next, const NoteFrames& piece)
{
    next.start = piece.start;
    next.byPitchChange = piece.byPitchChange;
    next.byAttack = piece.byAttack;
}
} // namespace

std::vector<YinMelodyAnalyser::Frame> YinMelodyAnalyser::trackPitch (const float* x, int n, const Settings& settings,
                                                                     float voicingThreshold)
{
    std::vector<Frame> frames;
    const int hop = std::max (1, settings.hopSize);
    const int window = std::max (64, settings.windowSize);
    if (x == nullptr || n <= 0)
        return frames;

    const int tauMax = std::max (4, (int) std::ceil (kRate / midiToHz (settings.lowestNote)) + 1);
    const int tauMin = std::max (2, (int) std::floor (kRate / midiToHz (settings.highestNote)));
    const int frameLength = window + tauMax + 1;
    const int fftSize = nextPowerOfTwo (frameLength);
    const int bins = fftSize / 2 + 1;

    // Running power of the signal, so every window's energy is two look-ups.
    std::vector<double> cumulative ((size_t) n + 1, 0.0);
    for (int i = 0; i < n; ++i)
        cumulative[(size_t) i + 1] = cumulative[(size_t) i] + (double) x[i] * (double) x[i];
    const auto energy = [&] (int from, int length)
    {
        const int a = std::clamp (from, 0, n), b = std::clamp (from + length, 0, n);
        return cumulative[(size_t) b] - cumulative[(size_t) a];
    };

    RealFft fft (fftSize);
    std::vector<double> head ((size_t) fftSize), whole ((size_t) fftSize), corr ((size_t) fftSize);
    std::vector<double> headRe ((size_t) bins), headIm ((size_t) bins), wholeRe ((size_t) bins), wholeIm ((size_t) bins);
    std::vector<double> crossRe ((size_t) bins), crossIm ((size_t) bins);
    std::vector<float> cmnd ((size_t) tauMax + 2);

    // The window's spectrum from 100 Hz to 6.5 kHz, for the spectral rise of each frame.
    RealFft spectrumFft (window);
    const auto hann = makeWindow ("hann", window);
    const int lowBin = std::max (1, (int) std::lround (100.0 * window / kRate));
    const int highBin = std::max (lowBin + 1, std::min (window / 2, (int) std::lround (6500.0 * window / kRate)));
    std::vector<double> windowed ((size_t) window), spectrumRe ((size_t) window / 2 + 1), spectrumIm ((size_t) window / 2 + 1);
    std::vector<float> logMagnitude ((size_t) (highBin - lowBin), 0.0f), previousLogMagnitude;
    PartialPhases partials, previousPartials;

    const int numFrames = 1 + (n - 1) / hop;
    frames.resize ((size_t) numFrames);
    float loudest = -std::numeric_limits<float>::infinity();

    for (int t = 0; t < numFrames; ++t)
    {
        const int start = t * hop;
        auto& frame = frames[(size_t) t];
        const double e1 = energy (start, window);
        frame.levelDb = toDb (e1 / window);
        frame.attackDb = toDb (energy (start + window / 2 - 256, 512) / 512.0);
        loudest = std::max (loudest, frame.levelDb);

        // A new sound adds partials or noise the frame before lacked; vibrato and tremolo only move
        // what is there. The floor keeps silent bins from counting.
        for (int i = 0; i < window; ++i)
            windowed[(size_t) i] = start + i < n ? hann[(size_t) i] * x[start + i] : 0.0;
        spectrumFft.forward (windowed.data(), spectrumRe.data(), spectrumIm.data());
        double rise = 0.0;
        for (int k = lowBin; k < highBin; ++k)
        {
            const auto magnitude = std::hypot (spectrumRe[(size_t) k], spectrumIm[(size_t) k]);
            logMagnitude[(size_t) (k - lowBin)] = (float) std::log (magnitude + kFrame.spectrumFloor);
            if (! previousLogMagnitude.empty())
                rise += std::max (0.0f, logMagnitude[(size_t) (k - lowBin)] - previousLogMagnitude[(size_t) (k - lowBin)]);
        }
        frame.spectralRise = (float) (rise / (highBin - lowBin));
        previousLogMagnitude = logMagnitude;

        if (frame.levelDb < kFrame.silenceDb)
        {
            previousPartials = {};
            continue;
        }

        // Difference function through one cross-correlation: d(tau) = e1 + e2(tau) - 2 r(tau).
        std::fill (head.begin(), head.end(), 0.0);
        std::fill (whole.begin(), whole.end(), 0.0);
        for (int i = 0; i < frameLength && start + i < n; ++i)
        {
            whole[(size_t) i] = x[start + i];
            if (i < window)
                head[(size_t) i] = x[start + i];
        }
        fft.forward (head.data(), headRe.data(), headIm.data());
        fft.forward (whole.data(), wholeRe.data(), wholeIm.data());
        for (int k = 0; k < bins; ++k)
        {
            // conj(head) x whole: the correlation of the head against every later lag.
            crossRe[(size_t) k] = headRe[(size_t) k] * wholeRe[(size_t) k] + headIm[(size_t) k] * wholeIm[(size_t) k];
            crossIm[(size_t) k] = headRe[(size_t) k] * wholeIm[(size_t) k] - headIm[(size_t) k] * wholeRe[(size_t) k];
        }
        fft.inverse (crossRe.data(), crossIm.data(), corr.data());
        const double scale = 1.0 / fftSize;

        cmnd[0] = 1.0f;
        double running = 0.0;
        for (int tau = 1; tau <= tauMax; ++tau)
        {
            const double d = std::max (0.0, e1 + energy (start + tau, window) - 2.0 * corr[(size_t) tau] * scale);
            running += d;
            cmnd[(size_t) tau] = running > 0.0 ? (float) (d * tau / running) : 1.0f;
        }

        int best = -1;
        for (int tau = tauMin; tau < tauMax; ++tau)
        {
            if (cmnd[(size_t) tau] < kFrame.pickThreshold)
            {
                while (tau + 1 < tauMax && cmnd[(size_t) tau + 1] < cmnd[(size_t) tau])
                    ++tau;
                best = tau;
                break;
            }
        }
        if (best < 0)
        {
            best = tauMin;
            for (int tau = tauMin + 1; tau < tauMax; ++tau)
                if (cmnd[(size_t) tau] < cmnd[(size_t) best])
                    best = tau;
        }

        double period = best;
        if (best > tauMin && best + 1 <= tauMax)
        {
            const double a = cmnd[(size_t) best - 1], b = cmnd[(size_t) best], c = cmnd[(size_t) best + 1];
            const double curvature = a - 2.0 * b + c;
            if (curvature > 0.0)
                period += std::clamp (0.5 * (a - c) / curvature, -1.0, 1.0);
        }
        frame.aperiodicity = cmnd[(size_t) best];
        frame.pitch = (float) (69.0 + 12.0 * std::log2 (kRate / period / 440.0));
        partials.measure (windowed.data(), window, kRate / period);
        frame.phaseJump = partials.jumpSince (previousPartials, hop);
        previousPartials = partials;
        frame.voiced = frame.aperiodicity < voicingThreshold && frame.pitch >= settings.lowestNote - 0.5f
                       && frame.pitch <= settings.highestNote + 0.5f;
    }

    for (auto& frame : frames)
    {
        if (frame.levelDb < loudest + kFrame.lowestLevelDb)
            frame.voiced = false;
        if (! frame.voiced)
            frame.pitch = 0.0f;
    }
    return frames;
}

void YinMelodyAnalyser::smooth (std::vector<Frame>& frames, const Settings& settings)
{
    const int count = (int) frames.size();

    // A bowed note may for a moment sound a higher partial louder than its first, and YIN then
    // finds a clear period out of the range looked for: such frames, as loud as the note around
    // them and with its pitch on both sides, are the note itself and not a break in it (a break
    // sinks the level, and noise has no clear period). Split there, the note's start would be lost
    // and a false one found 90 ms later.
    float loudest = -120.0f;
    for (const auto& frame : frames)
        loudest = std::max (loudest, frame.levelDb);
    for (int t = 1; t + 1 < count; ++t)
    {
        if (frames[(size_t) t].voiced || ! frames[(size_t) t - 1].voiced)
            continue;
        int end = t;
        while (end < count && ! frames[(size_t) end].voiced)
            ++end;
        const auto& before = frames[(size_t) t - 1];
        if (end - t <= kFrame.dropoutFrames && end < count && std::abs (frames[(size_t) end].pitch - before.pitch) <= kFrame.centsBand)
        {
            const auto& after = frames[(size_t) end];
            const float floorDb = std::min (before.attackDb, after.attackDb) - kFrame.dropoutDipDb;
            const auto heldOn = [&] (const Frame& f)
            { return f.aperiodicity < kFrame.pickThreshold && f.attackDb >= floorDb && f.levelDb >= loudest + kFrame.lowestLevelDb; };
            if (std::all_of (frames.begin() + t, frames.begin() + end, heldOn))
                for (int i = t; i < end; ++i)
                {
                    frames[(size_t) i].voiced = true;
                    frames[(size_t) i].pitch = before.pitch + (after.pitch - before.pitch) * (float) (i - t + 1) / (float) (end - t + 1);
                }
        }
        t = end;
    }

    // Voiced runs of one or two frames are clicks or noise, not notes.
    for (int t = 0; t < count;)
    {
        if (! frames[(size_t) t].voiced)
        {
            ++t;
            continue;
        }
        int end = t;
        while (end < count && frames[(size_t) end].voiced)
            ++end;
        if (end - t < 3)
            for (int i = t; i < end; ++i)
            {
                frames[(size_t) i].voiced = false;
                frames[(size_t) i].pitch = 0.0f;
            }
        t = end;
    }

    if (! settings.medianSmoothing || settings.medianFrames < 2)
        return;
    const int half = settings.medianFrames / 2;
    std::vector<float> smoothed ((size_t) count, 0.0f);
    std::vector<float> around;
    for (int t = 0; t < count; ++t)
    {
        if (! frames[(size_t) t].voiced)
            continue;
        around.clear();
        for (int i = std::max (0, t - half); i <= std::min (count - 1, t + half); ++i)
            if (frames[(size_t) i].voiced)
                around.push_back (frames[(size_t) i].pitch);
        smoothed[(size_t) t] = medianOf (around);
    }
    for (int t = 0; t < count; ++t)
        if (frames[(size_t) t].voiced)
            frames[(size_t) t].pitch = smoothed[(size_t) t];
}

YinMelodyAnalyser::Restrike YinMelodyAnalyser::restrikeStart (const std::vector<Frame>& frames, int t, int noteStart)
{
    if (const int start = burstOrDipStart (frames, t, noteStart); start >= 0)
        return { start, false };
    if (const int start = notchStart (frames, t, noteStart); start >= 0)
    {
        for (int u = t + 1; u <= t + kNotch.lookAheadFrames; ++u)
            if (burstOrDipStart (frames, u, noteStart) >= 0)
                return {};
        return { start, false };
    }
    if (const int start = bendBackStart (frames, t, noteStart); start >= 0)
        return { start, true };
    if (const int start = scoopStart (frames, t, noteStart); start >= 0)
        return { start, false };
    if (const int start = sunkenStart (frames, t, noteStart); start >= 0)
    {
        for (int u = t + 1; u <= t + kSunken.lookAheadFrames && u < (int) frames.size(); ++u)
            if (burstOrDipStart (frames, u, noteStart) >= 0 || notchStart (frames, u, noteStart) >= 0
                || bendBackStart (frames, u, noteStart) >= 0)
                return {};
        return { start, false };
    }
    if (const int start = phaseStart (frames, t, noteStart); start >= 0)
        return { start, false };
    return {};
}

int YinMelodyAnalyser::phaseStart (const std::vector<Frame>& frames, int t, int noteStart)
{
    if (t - noteStart < kPhase.leastAge || ! frames[(size_t) t].voiced || ! frames[(size_t) t - 1].voiced)
        return -1;
    const int from = std::max (noteStart + kPhase.ownAttack, t - kHistory.frames);
    const float jump = frames[(size_t) t].phaseJump;
    if (jump < kPhase.jump || jump < kPhase.jumpRatio * usualOf (frames, from, t - 1, &Frame::phaseJump, 0.0f))
        return -1;
    return t - kPhase.beforeJump;
}

int YinMelodyAnalyser::scoopStart (const std::vector<Frame>& frames, int t, int noteStart)
{
    const int count = (int) frames.size();
    if (t - noteStart < kScoop.leastAge || t < kScoop.calmFrames || t + 1 >= count)
        return -1;
    for (int i = t - kScoop.calmFrames; i <= t; ++i)
        if (! frames[(size_t) i].voiced)
            return -1;
    const int from = t - kScoop.frames;
    const float held = frames[(size_t) from].pitch;
    if (held - frames[(size_t) t].pitch < kScoop.drop
        || std::abs (held - frames[(size_t) (from - kScoop.heldFrames)].pitch) > kScoop.held)
        return -1;
    // Not the crest of a slow vibrato, which looks held before it falls.
    float lowest = held, highest = held;
    if (widenToPitches (frames, std::max (noteStart + kBendBack.ownAttack, from - kBendBack.swayFrames), from, lowest, highest)
        > kBendBack.sway)
        return -1;
    float roughest = 0.0f;
    for (int i = from + 1; i <= t + 1; ++i)
        roughest = std::max (roughest, frames[(size_t) i].aperiodicity);
    const float usual = usualOf (frames, t - kScoop.calmFrames, from + 1, &Frame::aperiodicity, kScoop.leastRoughness);
    if (roughest >= kScoop.roughness * usual)
        return from;

    if (held - frames[(size_t) t].pitch < kScoop.deepDrop || from - kBendBack.swayFrames < noteStart + kBendBack.ownAttack
        || t + kScoop.backFrames >= count)
        return -1;
    float bottom = frames[(size_t) t].pitch, cameBack = -1.0f;
    for (int i = t; i <= t + 3; ++i)
        if (frames[(size_t) i].voiced)
            bottom = std::min (bottom, frames[(size_t) i].pitch);
    for (int i = t + 2; i <= t + kScoop.backFrames; ++i)
        if (frames[(size_t) i].voiced)
            cameBack = std::max (cameBack, frames[(size_t) i].pitch);
    return cameBack - bottom >= kScoop.back ? from : -1;
}

int YinMelodyAnalyser::sunkenStart (const std::vector<Frame>& frames, int t, int noteStart)
{
    const int count = (int) frames.size();
    if (t - noteStart < kSunken.leastAge || t < 3 || t + kSunken.recoveryFrames >= count)
        return -1;
    // t is the bottom: no lower frame within three on either side, and the frames out of it voiced.
    for (int i = t - 3; i <= t + 3; ++i)
        if (frames[(size_t) i].attackDb < frames[(size_t) t].attackDb)
            return -1;
    for (int i = t; i <= t + kSunken.recoveryFrames; ++i)
        if (! frames[(size_t) i].voiced)
            return -1;
    // The rise out of it first: it rules out most bottoms before the note's frames are looked through.
    const float bottom = frames[(size_t) t].attackDb;
    float recovered = -120.0f, loudest = -120.0f;
    for (int i = t + 1; i <= t + kSunken.recoveryFrames; ++i)
        recovered = std::max (recovered, frames[(size_t) i].attackDb);
    if (recovered - bottom < kSunken.recoveryDb)
        return -1;
    for (int i = noteStart; i < t; ++i)
        loudest = std::max (loudest, frames[(size_t) i].attackDb);
    if (loudest - bottom < kSunken.dipDb)
        return -1;
    return std::max (noteStart, t - kSunken.beforeBottom);
}

int YinMelodyAnalyser::bendBackStart (const std::vector<Frame>& frames, int t, int noteStart)
{
    const int count = (int) frames.size();
    if (t - kBendBack.heldFrames < noteStart || t + 12 > count)
        return -1;
    for (int i = t - kBendBack.heldFrames; i < t + 12; ++i)
        if (! frames[(size_t) i].voiced)
            return -1;
    // Held: the frames just before span a tenth of a semitone, and with the earlier ones after the
    // note's own attack no more than a slow vibrato's crest would.
    float lowest = frames[(size_t) t - 1].pitch, highest = lowest;
    if (widenToPitches (frames, t - kBendBack.heldFrames, t, lowest, highest) > kBendBack.held
        || widenToPitches (frames, std::max (noteStart + kBendBack.ownAttack, t - kBendBack.swayFrames), t - kBendBack.heldFrames,
                           lowest, highest)
               > kBendBack.sway)
        return -1;

    const auto medianPitch = [&] (int from, int to)
    {
        std::vector<float> pitches;
        for (int i = from; i < to; ++i)
            pitches.push_back (frames[(size_t) i].pitch);
        return medianOf (pitches);
    };
    const float held = medianPitch (t - 6, t);
    const float off = frames[(size_t) t].pitch - held;
    if (std::abs (off) < kBendBack.leave || std::abs (frames[(size_t) t - 1].pitch - held) >= kBendBack.leave)
        return -1;
    const float direction = off > 0.0f ? 1.0f : -1.0f;
    float furthest = 0.0f;
    for (int i = t; i < t + 6; ++i)
        furthest = std::max (furthest, direction * (frames[(size_t) i].pitch - held));
    if (furthest < kBendBack.peak || std::abs (medianPitch (t + 8, t + 12) - held) > kBendBack.back)
        return -1;

    // The spectrum around the bend gains more than over the note's frames before (as in
    // burstOrDipStart): a slur or a wobble of the same sound does not.
    const int historyEnd = t - 6, historyStart = std::max (noteStart, historyEnd - kHistory.frames);
    if (historyEnd - historyStart < kHistory.leastFrames)
        return -1;
    float largest = 0.0f;
    for (int i = t - 3; i <= t + 3; ++i)
        largest = std::max (largest, frames[(size_t) i].spectralRise);
    return largest >= kBendBack.rise * usualOf (frames, historyStart, historyEnd, &Frame::spectralRise, kHistory.leastUsualRise) ? t : -1;
}

int YinMelodyAnalyser::notchStart (const std::vector<Frame>& frames, int t, int noteStart)
{
    if (t < 7 || t + 6 >= (int) frames.size())
        return -1;
    const auto notchAt = [&] (int u)
    {
        // The note's own frames as in burstOrDipStart; the largest rise leaves out its attack, and
        // needs some frames after it (a swell of tremolo looks new the first time).
        const int historyEnd = u - 6, historyStart = std::max (noteStart, historyEnd - kHistory.frames);
        if (historyEnd - std::max (historyStart, noteStart + kAttack.frames) < kHistory.leastFrames)
            return false;
        // The level's shape first: it rules out nearly every frame before the rises' median is taken.
        float before = -120.0f, bottom = frames[(size_t) u - 1].attackDb, after = -120.0f;
        for (int i = u - 6; i <= u - 2; ++i)
            before = std::max (before, frames[(size_t) i].attackDb);
        for (int i = u; i <= u + 2; ++i)
            bottom = std::min (bottom, frames[(size_t) i].attackDb);
        for (int i = u + 1; i <= u + 6; ++i)
            after = std::max (after, frames[(size_t) i].attackDb);
        if (bottom > before - kNotch.fallDb || after < bottom + kNotch.recoveryDb)
            return false;
        float largestRise = kHistory.leastUsualRise;
        for (int i = std::max (historyStart, noteStart + kAttack.frames); i < historyEnd; ++i)
            largestRise = std::max (largestRise, frames[(size_t) i].spectralRise);
        const float rise = frames[(size_t) u].spectralRise;
        return rise >= largestRise
               && rise >= kNotch.rise * usualOf (frames, historyStart, historyEnd, &Frame::spectralRise, kHistory.leastUsualRise);
    };
    if (! notchAt (t) || notchAt (t - 1))
        return -1;
    int bottom = t - 1;
    for (int i = t; i <= t + 2; ++i)
        if (frames[(size_t) i].attackDb < frames[(size_t) bottom].attackDb)
            bottom = i;
    return std::max (noteStart, bottom - kRestrike.beforeDip);
}

int YinMelodyAnalyser::burstOrDipStart (const std::vector<Frame>& frames, int t, int noteStart)
{
    // The history ends a few frames back, so a restrike's own start does not raise it, and starts
    // no earlier than the note: another pitch has a roughness of its own.
    const int historyEnd = t - 6, historyStart = std::max (noteStart, historyEnd - kHistory.frames);
    if (historyEnd - historyStart < kHistory.leastFrames || t + 3 >= (int) frames.size() || t < 1)
        return -1;
    const float usualRise = usualOf (frames, historyStart, historyEnd, &Frame::spectralRise, kHistory.leastUsualRise);
    if (frames[(size_t) t].spectralRise < kRestrike.rise * usualRise || frames[(size_t) t - 1].spectralRise >= kRestrike.rise * usualRise)
        return -1;
    float roughest = 0.0f;
    for (int i = t - 2; i <= t + 3; ++i)
        roughest = std::max (roughest, frames[(size_t) i].aperiodicity);
    if (roughest >= kRestrike.roughness * usualOf (frames, historyStart, historyEnd, &Frame::aperiodicity, kHistory.leastUsualRoughness))
        return t - 1; // the window sees the new sound a frame before its onset

    // A note stopped and played again after a short break: its release fills the break, so the
    // pitch holds and no clear attack shows, but where the burst comes the level has sunk under
    // all the note's tremolo reached and rises again. The note's own frames leave out its first
    // ones, whose window still holds the note before.
    const int firstHeard = std::max (historyStart, noteStart + kAttack.frames);
    const int heardFrames = historyEnd - firstHeard;
    if (heardFrames <= 0)
        return -1;
    float lowest = frames[(size_t) firstHeard].attackDb, after = -120.0f;
    for (int i = firstHeard + 1; i < historyEnd; ++i)
        lowest = std::min (lowest, frames[(size_t) i].attackDb);
    // The burst comes at the bottom of the dip: a burst on the way down is the old note's release.
    int bottom = t - 1;
    for (int i = t; i <= t + 1; ++i)
        if (frames[(size_t) i].attackDb < frames[(size_t) bottom].attackDb)
            bottom = i;
    const float dip = frames[(size_t) bottom].attackDb;
    float further = dip;
    for (int i = t + 2; i <= t + 3; ++i)
        further = std::min (further, frames[(size_t) i].attackDb);
    for (int i = t + 1; i < std::min ((int) frames.size(), t + 1 + kAttack.frames); ++i)
        after = std::max (after, frames[(size_t) i].attackDb);
    // Frames spanning a whole cycle of tremolo show all it reaches, and a shallower dip tells.
    const float dipDb = heardFrames >= kRestrike.tremoloCycleFrames ? kRestrike.dipAfterCycleDb : kRestrike.dipDb;
    if (dip > lowest - dipDb || further < dip - 1.0f || after < dip + kRestrike.recoveryDb)
        return -1;
    // A detached note's release sinks to the bottom by its new start, a legato one's start sinks
    // the old note there some frames later: the new note starts a little before the bottom.
    return std::max (noteStart, bottom - kRestrike.beforeDip);
}

namespace
{
/** The smoothed frames a segmentation reads, with what every rule pass derives from them. */
struct SegmentFrames
{
    const std::vector<YinMelodyAnalyser::Frame>& frames;
    int count = 0;
    int minFrames = 1;         // the shortest note in whole frames
    float attackRise = 10.0f;  // dB a new attack rises
    float loudest = -120.0f;   // the loudest voiced frame's level

    float loudestBetween (int from, int to) const
    {
        float level = -120.0f;
        for (int i = from; i < to; ++i)
            level = std::max (level, frames[(size_t) i].attackDb);
        return level;
    }
};

/** Where a new attack shows: the level jumps within six frames (a slowly speaking note takes
    70 ms to rise 10 dB). The attack itself starts where that rise set off, at the dip before it. */
struct Attacks
{
    std::vector<bool> at;
    std::vector<int> riseStart;

    explicit Attacks (const SegmentFrames& view) : at ((size_t) view.count, false), riseStart ((size_t) view.count, 0)
    {
        const auto& frames = view.frames;
        for (int t = 1; t < view.count; ++t)
        {
            int lowest = t - 1;
            for (int k = 2; k <= kAttack.frames && t - k >= 0; ++k)
                if (frames[(size_t) (t - k)].attackDb < frames[(size_t) lowest].attackDb)
                    lowest = t - k;
            at[(size_t) t] = frames[(size_t) t].attackDb - frames[(size_t) lowest].attackDb >= view.attackRise;
            riseStart[(size_t) t] = lowest;
        }
    }
};

/** The first pass: follows the frames one by one and cuts them into pieces where voicing stops, a
    new attack comes, the same note is played again, or the pitch leaves for a new one. */
class NoteFollower
{
public:
    NoteFollower (const SegmentFrames& v, const Attacks& a)
        : view (v), frames (v.frames), attacks (a),
          // Frames of a new pitch that confirm a change of note: a slide, or the window's blend of
          // two notes, does not hold one pitch that long.
          confirmFrames (std::max (3, v.minFrames - 2))
    {
    }

    std::vector<NoteFrames> follow()
    {
        for (int t = 0; t < view.count; ++t)
            step (t);
        if (inNote)
            finish (view.count - unvoicedRun);
        return std::move (pieces);
    }

private:
    void step (int t)
    {
        const auto& frame = frames[(size_t) t];
        if (const auto restrike = inNote ? YinMelodyAnalyser::restrikeStart (frames, t, current.start)
                                         : YinMelodyAnalyser::Restrike {};
            restrike.start >= 0)
        {
            pendingRestrike = restrike.start;
            pendingByBend = restrike.byBend;
        }
        else if (pendingRestrike >= 0 && t - pendingRestrike > 4)
            pendingRestrike = -1;
        if (! frame.voiced)
        {
            if (inNote && ++unvoicedRun >= 2)
                finish (t - unvoicedRun + 1);
            return;
        }
        if (! inNote)
        {
            startNote (t, t, t, false);
            lastAttack = attacks.at[(size_t) t] ? t : lastAttack;
            return;
        }
        unvoicedRun = 0;

        if (newAttack (t) || playedAgain (t) || staysOnPitch (frame))
            return;
        followDeparture (t, frame);
    }

    // A new attack rises from no higher than what the note reached before (a swell of one note
    // rises from its own start and is none); a slow rise, which vibrato and tremolo also make,
    // needs a dip 10 dB under that. It starts at the dip: the old note's release hides the first
    // frames of a slowly speaking new one. Such a note may swell in steps: within its first
    // frames, a rise far over all it reached is the note still speaking.
    bool newAttack (int t)
    {
        const int rise = attacks.riseStart[(size_t) t];
        const float dipDb = t - rise > 3 ? view.attackRise : 0.0f;
        const auto stillSpeaking = [&]
        {
            return rise - current.start <= kAttack.speakingFrames
                   && frames[(size_t) t].attackDb - view.loudestBetween (current.start, rise) >= kAttack.speakingSwellDb;
        };
        if (! (attacks.at[(size_t) t] && rise - current.start >= view.minFrames && rise - lastAttack >= view.minFrames
               && frames[(size_t) rise].attackDb <= view.loudestBetween (current.start, rise) - dipDb && ! stillSpeaking()))
            return false;
        lastAttack = rise;
        if (departStart >= rise)
            clearDeparture(); // the departure is the new note's own pitch
        finish (rise);
        startNote (rise, t, t, false);
        current.byAttack = true;
        return true;
    }

    // The same note played again under vibrato or tremolo: no break, no clear rise, only a burst
    // of new spectrum and roughness (or another cue of restrikeStart).
    bool playedAgain (int t)
    {
        if (! (pendingRestrike >= 0 && departStart < 0 && pendingRestrike - current.start >= view.minFrames
               && pendingRestrike - lastAttack >= view.minFrames && holdsPitch (pendingRestrike, pendingByBend)))
            return false;
        const int from = pendingRestrike;
        lastAttack = from;
        pendingRestrike = -1;
        finish (from);
        startNote (from, from, t, false);
        current.byAttack = true;
        return true;
    }

    // A frame on the note's pitch ends any departure, and its first frames settle that pitch.
    bool staysOnPitch (const YinMelodyAnalyser::Frame& frame)
    {
        if (std::abs (frame.pitch - anchor) > kFrame.centsBand)
            return false;
        clearDeparture();
        if (anchorFrames.size() < 24)
        {
            anchorFrames.push_back (frame.pitch);
            anchor = medianOf (anchorFrames);
        }
        return true;
    }

    // Off the note's pitch: frames agreeing on one new pitch for long enough are a new note.
    void followDeparture (int t, const YinMelodyAnalyser::Frame& frame)
    {
        if (departStart < 0)
            departStart = t;
        if (! candidate.empty() && std::abs (frame.pitch - medianOf (candidate)) > kFrame.centsBand)
            candidate.clear();
        candidate.push_back (frame.pitch);
        if ((int) candidate.size() < confirmFrames)
            return;
        // The old note ends where the pitch first left it; the frames between are the new note's attack.
        const int from = departStart;
        const auto newPitch = candidate;
        clearDeparture();
        finish (from);
        startNote (from, from, from - 1, true);
        anchorFrames = newPitch;
        anchor = medianOf (anchorFrames);
    }

    // The frames from on hold the note's own pitch and keep sounding without a clear rise: a
    // restrike, not a change of note, an attack, nor the note's own end (whose fading window also
    // looks new and rough).
    bool holdsPitch (int from, bool byBend) const
    {
        const int last = from + view.minFrames + kAttack.windowTailFrames - 1;
        if (last >= view.count || frames[(size_t) last].attackDb < frames[(size_t) from].attackDb - kAttack.endFallDb)
            return false;
        // A clear rise that follows is an attack, and the attack's own rule places its start; a
        // bend and return already places it, where a shallow dip keeps the attack's rule away.
        for (int i = from + 1; i <= from + kAttack.frames && ! byBend; ++i)
            if (frames[(size_t) i].attackDb - frames[(size_t) from].attackDb >= view.attackRise)
                return false;
        for (int i = from; i <= last; ++i)
            if (! frames[(size_t) i].voiced || std::abs (frames[(size_t) i].pitch - anchor) > kFrame.centsBand)
                return false;
        return true;
    }

    void clearDeparture()
    {
        departStart = -1;
        candidate.clear();
    }

    void finish (int end)
    {
        // A departure still pending when the note ends is a note of its own once it is confirmed.
        if (departStart >= 0 && (int) candidate.size() >= confirmFrames)
        {
            current.end = departStart;
            if (current.end > current.start)
                pieces.push_back (current);
            current.start = departStart;
            current.byPitchChange = true;
        }
        clearDeparture();
        current.end = end;
        if (current.end > current.start)
            pieces.push_back (current);
        inNote = false;
    }

    // A note from start, its pitch taken from the voiced frames anchorFrom..upTo.
    void startNote (int start, int anchorFrom, int upTo, bool byPitchChange)
    {
        current = { start, start, byPitchChange };
        inNote = true;
        anchorFrames.clear();
        for (int i = anchorFrom; i <= upTo; ++i)
            if (frames[(size_t) i].voiced)
                anchorFrames.push_back (frames[(size_t) i].pitch);
        anchor = medianOf (anchorFrames);
        unvoicedRun = 0;
        clearDeparture();
    }

    const SegmentFrames& view;
    const std::vector<YinMelodyAnalyser::Frame>& frames;
    const Attacks& attacks;
    const int confirmFrames;

    std::vector<NoteFrames> pieces;
    NoteFrames current;
    bool inNote = false;
    float anchor = 0.0f; // the note's pitch: median of its first frames
    std::vector<float> anchorFrames;
    int unvoicedRun = 0, lastAttack = -1;
    int pendingRestrike = -1;   // where a restrike seen in the last frames began
    bool pendingByBend = false; // and whether the pitch's bend and return showed it
    // A departure from the note's pitch: where it began, and the run of frames agreeing on one new
    // pitch.
    int departStart = -1;
    std::vector<float> candidate;
};

// The window is longer than a frame step: trim the frames that only see a note's edge (at its
// start more than kAttack.edgeDb under its loudest part, as a slowly speaking note rises that far within
// its first 50 ms; at its end more than 15 dB), and name each piece by the median of its pitches.
void trimEdgesAndName (const SegmentFrames& view, std::vector<NoteFrames>& pieces)
{
    const auto& frames = view.frames;
    const auto pitchOf = [&] (const NoteFrames& piece)
    {
        std::vector<float> pitches;
        for (int t = piece.start; t < piece.end; ++t)
            if (frames[(size_t) t].voiced)
                pitches.push_back (frames[(size_t) t].pitch);
        return pitches.empty() ? -1 : (int) std::lround (medianOf (pitches));
    };
    for (auto& piece : pieces)
    {
        float peak = -120.0f;
        for (int t = piece.start; t < piece.end; ++t)
            peak = std::max (peak, frames[(size_t) t].attackDb);
        while (piece.start < piece.end && frames[(size_t) piece.start].attackDb < peak - kAttack.edgeDb)
            ++piece.start;
        while (piece.end > piece.start && frames[(size_t) piece.end - 1].attackDb < peak - kAttack.endFallDb)
            --piece.end;
        piece.note = pitchOf (piece);
    }
}

// A string bowed again at its own pitch: the old note's release and the new stroke meet out of
// phase, and YIN may hear the octave above, roughly, for a few frames. Such a piece after a held
// note and before more of it, an octave under the piece, is where that note starts again (a
// little earlier, as the release hides the new stroke's first frames).
void rejoinBowedAgain (const SegmentFrames& view, std::vector<NoteFrames>& pieces)
{
    const auto& frames = view.frames;
    const int minFrames = view.minFrames;
    const auto medianRoughness = [&] (const NoteFrames& piece)
    {
        std::vector<float> values;
        for (int t = piece.start; t < piece.end; ++t)
            values.push_back (frames[(size_t) t].aperiodicity);
        return medianOf (values);
    };
    for (size_t i = 1; i + 1 < pieces.size(); ++i)
    {
        auto& before = pieces[i - 1];
        auto& piece = pieces[i];
        auto& next = pieces[i + 1];
        if (piece.note < 0 || piece.end - piece.start >= 2 * minFrames || before.end - before.start < 2 * minFrames
            || ! piece.byPitchChange || ! next.byPitchChange || before.end != piece.start || next.start != piece.end
            || before.note != next.note || piece.note != next.note + 12
            || medianRoughness (piece) < 2.0f * medianRoughness (before))
            continue;
        next.start = before.end = piece.start - kRestrike.beforeDip; // the held note is far longer
        next.byPitchChange = false;
        next.byAttack = true;
        piece.note = -1;
        piece.end = piece.start; // empty: dropped below
    }
}

// Where one note moves into the next, the window holds both, and YIN may find a period that fits
// the newer note two, three or four times over: a short piece an octave, a twelfth or two octaves
// under a neighbour it touches is that neighbour's edge, not a note. Empty pieces go.
void dropSubharmonicEdges (const SegmentFrames& view, std::vector<NoteFrames>& pieces)
{
    const auto isSubharmonicOf = [] (int low, int high)
    {
        const int gapSemitones = high - low;
        return gapSemitones == 12 || gapSemitones == 19 || gapSemitones == 24;
    };
    for (size_t i = 0; i < pieces.size(); ++i)
    {
        auto& piece = pieces[i];
        if (piece.note < 0 || piece.end - piece.start >= 2 * view.minFrames)
            continue;
        // Between two different notes YIN may also find their common period, far under both.
        const bool betweenTwo = i > 0 && i + 1 < pieces.size() && pieces[i - 1].end == piece.start && piece.byPitchChange
                                && pieces[i - 1].note != pieces[i + 1].note
                                && piece.note < std::min (pieces[i - 1].note, pieces[i + 1].note) - 12;
        if (i + 1 < pieces.size() && pieces[i + 1].start == piece.end && pieces[i + 1].byPitchChange
            && (isSubharmonicOf (piece.note, pieces[i + 1].note) || betweenTwo))
        {
            takeStartOf (pieces[i + 1], piece);
            piece.end = piece.start; // empty: dropped below
        }
        else if (i > 0 && pieces[i - 1].end == piece.start && piece.byPitchChange && isSubharmonicOf (piece.note, pieces[i - 1].note))
        {
            pieces[i - 1].end = piece.end;
            piece.end = piece.start;
        }
    }
    pieces.erase (std::remove_if (pieces.begin(), pieces.end(), [] (const NoteFrames& p) { return p.end <= p.start; }),
                  pieces.end());
}

// A pitch change back to the same note joins the two pieces again, also across a piece too short
// to be a note (an excursion shorter than the shortest note is a bend); a short piece on the way
// into the next note is that note's start.
std::vector<NoteFrames> joinPieces (const SegmentFrames& view, std::vector<NoteFrames>& pieces)
{
    const auto& frames = view.frames;
    std::vector<NoteFrames> joined;
    for (size_t i = 0; i < pieces.size(); ++i)
    {
        const auto& piece = pieces[i];
        const bool follows = ! joined.empty() && joined.back().end == piece.start && piece.byPitchChange;
        const bool leadsIn = i + 1 < pieces.size() && pieces[i + 1].start == piece.end && pieces[i + 1].byPitchChange
                             && piece.note >= 0;
        // A sung whole tone glides through the semitone between, and the window's blend names a
        // piece after it: one that hardly stays near that semitone is the glide, however long it
        // took, and so the next note's start.
        const auto passesThrough = [&]
        {
            if (! (follows && leadsIn) || std::abs (pieces[i + 1].note - joined.back().note) != 2
                || (piece.note - joined.back().note) * (pieces[i + 1].note - piece.note) <= 0)
                return false;
            int near = 0;
            for (int t = piece.start; t < piece.end; ++t)
                if (frames[(size_t) t].voiced && std::abs (frames[(size_t) t].pitch - (float) piece.note) <= kJoin.passingBand)
                    ++near;
            return near <= kJoin.passingRestFrames;
        };
        if (passesThrough())
        {
            takeStartOf (pieces[i + 1], piece);
            continue;
        }
        if (piece.end - piece.start < view.minFrames)
        {
            const bool bridge = follows && i + 1 < pieces.size() && pieces[i + 1].start == piece.end
                                && pieces[i + 1].byPitchChange && pieces[i + 1].note == joined.back().note;
            // A glide into the next note may rest a few frames on its way (the old note's band
            // left, the new one's not yet reached), and a sung note may scoop up to a whole tone
            // into its pitch: such a piece is the next note's start.
            const bool onTheWay = leadsIn && follows
                                  && (piece.note - joined.back().note) * (pieces[i + 1].note - joined.back().note) > 0
                                  && std::abs (piece.note - joined.back().note) <= std::abs (pieces[i + 1].note - joined.back().note);
            const bool scoop = leadsIn && ! follows && std::abs (pieces[i + 1].note - piece.note) <= kJoin.scoopSemitones;
            // A high bowed note's first frames may be cut short by a few unvoiced ones (a higher
            // partial outweighing its first) before the note goes on: they are that note's start.
            const auto resumes = [&]
            {
                if (i + 1 >= pieces.size() || piece.note < 0 || pieces[i + 1].note != piece.note
                    || pieces[i + 1].byPitchChange || pieces[i + 1].byAttack
                    || pieces[i + 1].start <= piece.end || pieces[i + 1].start - piece.end > kJoin.resumeFrames)
                    return false;
                for (int t = piece.end; t < pieces[i + 1].start; ++t)
                    if (frames[(size_t) t].voiced)
                        return false;
                return true;
            };
            if (bridge)
            {
                joined.back().end = pieces[i + 1].end;
                ++i;
            }
            else if (onTheWay || scoop || resumes())
            {
                takeStartOf (pieces[i + 1], piece);
            }
            continue;
        }
        if (follows && piece.note == joined.back().note)
            joined.back().end = piece.end;
        else
            joined.push_back (piece);
    }
    return joined;
}

// The aperiodicity over which a note's frames from..to-1 have turned rough: twice what they held.
float roughnessOf (const std::vector<YinMelodyAnalyser::Frame>& frames, int from, int to)
{
    std::vector<float> held;
    for (int t = from; t < to; ++t)
        if (frames[(size_t) t].voiced)
            held.push_back (frames[(size_t) t].aperiodicity);
    return std::max (0.02f, 2.0f * medianOf (held));
}

// A sung or played change of note glides: the new note starts where the pitch set off towards it,
// some frames before it left the old note's band. Where the old note's release and the new note's
// start meet out of phase, the level sinks into a notch and the new note is found at an attack
// out of it: if the pitch glided half a semitone or more towards the new note before the notch,
// that glide was the new note's start too (a release followed by a new attack only drifts a
// little). A bowed or blown change starts where the old note turned rough.
void startChangesWhereTheyGlide (const SegmentFrames& view, std::vector<NoteFrames>& joined)
{
    const auto& frames = view.frames;
    const int minFrames = view.minFrames, count = view.count;
    for (size_t i = 1; i < joined.size(); ++i)
    {
        auto& piece = joined[i];
        auto& before = joined[i - 1];
        if (! (piece.byPitchChange || piece.byAttack) || before.end != piece.start || piece.note == before.note)
            continue;
        const float towards = piece.note > before.note ? 1.0f : -1.0f;
        int k = piece.start;
        while (k - 1 > before.start + minFrames / 2 && piece.start - (k - 1) <= 8 && frames[(size_t) k - 1].voiced
               && frames[(size_t) k].voiced && (frames[(size_t) k].pitch - frames[(size_t) k - 1].pitch) * towards > kGlide.step)
            --k;
        // Two or three frames of drift are the window's blend of the two notes, not a glide.
        if (piece.start - k < 4)
            k = piece.start;
        // A glide that sets off gently or pauses on its way stops that walk: the bend where the
        // held pitch turned into a line towards the new note is the start, if earlier.
        int bendFrom = std::max (before.start + minFrames / 2, piece.start - kGlide.bendFrames);
        const int bendTo = std::min (count - 1, piece.start + kGlide.bendAfterFrames);
        for (int t = bendFrom; t <= bendTo; ++t)
            if (! frames[(size_t) t].voiced)
                bendFrom = t + 1;
        if (const int bend = bendStart (frames, bendFrom, bendTo, piece.start, towards); bend >= 0)
            k = std::min (k, bend);

        // A glide under vibrato is no steady run: it starts where the pitch goes further towards
        // the new note than the old note's own sway (its vibrato) took it.
        const int steadyEnd = piece.start - kGlide.swayFrames, steadyStart = before.start + minFrames / 2;
        std::vector<float> held;
        for (int t = steadyStart; t < steadyEnd; ++t)
            if (frames[(size_t) t].voiced)
                held.push_back (frames[(size_t) t].pitch);
        const bool heldLongEnough = (int) held.size() >= minFrames;
        const float centre = heldLongEnough ? medianOf (held) : 0.0f;
        if (heldLongEnough)
        {
            float sway = 0.0f;
            for (const auto pitch : held)
                sway = std::max (sway, (pitch - centre) * towards);
            int g = piece.start;
            while (g - 1 >= steadyEnd && frames[(size_t) g - 1].voiced
                   && (frames[(size_t) g - 1].pitch - centre) * towards > sway + kGlide.beyondSway)
                --g;
            k = std::min (k, g);
        }

        // Where the old note's release (after a break, or before a slowly speaking new note) sinks
        // the level 8 dB while its pitch drifts and sways with its vibrato, a walk back through that
        // fall is no glide unless the pitch had left the old note's centre by half a semitone at its
        // bottom. The new note starts a little before the bottom, its first frames hidden in the
        // release.
        if (! piece.byAttack && k < piece.start)
        {
            int bottom = k;
            float top = frames[(size_t) k].attackDb;
            for (int t = k; t <= piece.start; ++t)
                if (frames[(size_t) t].attackDb < frames[(size_t) bottom].attackDb)
                    bottom = t;
            for (int t = k; t <= bottom; ++t)
                top = std::max (top, frames[(size_t) t].attackDb);
            if (top - frames[(size_t) bottom].attackDb >= kGlide.releaseFallDb
                && std::abs (frames[(size_t) bottom].pitch - (heldLongEnough ? centre : frames[(size_t) k].pitch)) < kGlide.intoNotch)
                k = std::max (k, bottom - kGlide.releaseBeforeBottom);
        }
        // A note played again, or a short one, may still be coming back to its own pitch when the
        // next note comes: frames short of that pitch are its own approach, not a glide towards the
        // next one, which sets off from the old note's pitch.
        const float ownPitch = (float) before.note - kGlide.ownPitchSlack * towards;
        while (k < piece.start && frames[(size_t) k].voiced && (frames[(size_t) k].pitch - ownPitch) * towards < 0.0f)
            ++k;
        if (piece.byAttack)
        {
            // Set off by less, but by more than a release drifts (a tenth of the way): the new note
            // started before its attack's dip, whose bottom is where it outgrew the old note's
            // release, and starts a little before that bottom, as a note played again does.
            const float setOff = k < piece.start ? std::abs (frames[(size_t) piece.start - 1].pitch - frames[(size_t) k].pitch) : 0.0f;
            if (setOff >= kGlide.intoNotch)
                before.end = piece.start = k;
            else if (setOff >= kGlide.setOffShare * (float) std::abs (piece.note - before.note))
                before.end = piece.start = std::max (k, piece.start - kRestrike.beforeDip);
            continue;
        }

        // A bowed or blown change: the old note turns rough (its aperiodicity rises well above
        // what it held) from the moment the new one is played, before the new pitch wins.
        const float rough = roughnessOf (frames, before.start, piece.start);
        int r = piece.start;
        while (r - 1 > before.start + minFrames / 2 && piece.start - (r - 1) <= 6 && frames[(size_t) r - 1].aperiodicity > rough)
            --r;
        before.end = piece.start = std::min (k, r);
    }
}

// A bowed or breathy note speaks with noise: its first frames are too rough to be voiced, and the
// note before may turn rough where the new one is played. The note starts where the sound turned
// rough, not where its pitch first held.
void startNoisyAttacksEarlier (const SegmentFrames& view, std::vector<NoteFrames>& joined)
{
    const auto& frames = view.frames;
    for (size_t i = 0; i < joined.size(); ++i)
    {
        auto& piece = joined[i];
        if (piece.byPitchChange || piece.byAttack || piece.start == 0 || frames[(size_t) piece.start - 1].voiced)
            continue;
        auto* before = i > 0 ? &joined[i - 1] : nullptr;
        const int earliest = std::max (piece.start - kNoisyAttack.lookBackFrames, before != nullptr ? before->start + view.minFrames : 0);
        int k = piece.start;
        while (k - 1 >= earliest && ! frames[(size_t) k - 1].voiced && frames[(size_t) k - 1].attackDb >= view.loudest + kFrame.lowestLevelDb)
            --k;
        if (k == piece.start)
            continue;
        if (before != nullptr && k <= before->end)
        {
            const float rough = roughnessOf (frames, before->start, before->end);
            while (k - 1 >= earliest && frames[(size_t) k - 1].voiced && frames[(size_t) k - 1].aperiodicity > rough)
                --k;
            before->end = std::min (before->end, k);
        }
        piece.start = k;
    }
}

// The notes of the final pieces: those shorter than the shortest note, or without a voiced frame,
// are dropped; the velocity follows the loudest frame, the bends the pitch frame by frame.
void addNoteEvents (const SegmentFrames& view, const std::vector<NoteFrames>& joined, double frameSeconds,
                    double firstFrameSeconds, bool pitchBends, NoteEventList& list)
{
    const auto& frames = view.frames;
    for (const auto& piece : joined)
    {
        std::vector<float> pitches;
        float level = -120.0f;
        for (int t = piece.start; t < piece.end; ++t)
            if (frames[(size_t) t].voiced)
            {
                pitches.push_back (frames[(size_t) t].pitch);
                level = std::max (level, frames[(size_t) t].levelDb);
            }
        if (piece.end - piece.start < view.minFrames || pitches.empty())
            continue;
        const int note = piece.note;
        auto event = std::make_unique<NoteEvent>();
        event->pitch = note;
        event->startTime = (float) (firstFrameSeconds + piece.start * frameSeconds);
        event->endTime = (float) (firstFrameSeconds + piece.end * frameSeconds);
        event->startFrame = piece.start;
        event->endFrame = piece.end;
        event->velocity = std::clamp (0.2f + 0.8f * (level - (view.loudest - 40.0f)) / 40.0f, 0.05f, 1.0f);
        if (pitchBends)
        {
            float last = (float) note;
            for (int t = piece.start; t < piece.end; ++t)
            {
                if (frames[(size_t) t].voiced)
                    last = frames[(size_t) t].pitch;
                event->pitchBends.push_back ((int8_t) std::clamp ((int) std::lround ((last - note) * 3.0f), -127, 127));
            }
        }
        list.events.push_back (std::move (event));
    }
}
} // namespace

std::shared_ptr<NoteEventList> YinMelodyAnalyser::segment (const std::vector<Frame>& frames, double frameSeconds,
                                                           double firstFrameSeconds, const Settings& settings)
{
    auto list = makeNoteEventList();
    const int count = (int) frames.size();
    if (count == 0 || ! (frameSeconds > 0.0))
        return list;

    SegmentFrames view { frames, count };
    // The shortest note in whole frames (60 ms: six frames of 11.6 ms, as the window's blur makes
    // a tone of 40 ms look five frames long).
    view.minFrames = std::max (1, (int) std::ceil (settings.minNoteMs * 0.001 / frameSeconds - 1.0e-9));
    view.attackRise = (float) std::max (1, settings.attackDb);
    for (const auto& frame : frames)
        if (frame.voiced)
            view.loudest = std::max (view.loudest, frame.levelDb);

    // The rules run in this order: each pass reads the pieces the passes before it left.
    const Attacks attacks (view);
    auto pieces = NoteFollower (view, attacks).follow();
    trimEdgesAndName (view, pieces);
    rejoinBowedAgain (view, pieces);
    dropSubharmonicEdges (view, pieces);
    auto notes = joinPieces (view, pieces);
    startChangesWhereTheyGlide (view, notes);
    startNoisyAttacksEarlier (view, notes);
    addNoteEvents (view, notes, frameSeconds, firstFrameSeconds, settings.pitchBends, *list);
    list->sortAndIndex();
    return list;
}

bool YinMelodyAnalyser::analyse (const float* samples, int count, double rate, float value, const Settings* settings,
                                 const std::wstring* text, OutputResults& results)
{
    juce::ignoreUnused (text);
    if (std::abs (rate - kRate) > 0.5 || count < 0 || (samples == nullptr && count > 0))
        return false;
    const Settings& use = settings != nullptr ? *settings : defaults;
    const float threshold = value > 0.0f ? value : kDefaultVoicingThreshold;

    auto frames = trackPitch (samples, count, use, threshold);
    smooth (frames, use);

    const double frameSeconds = use.hopSize / kRate;
    const double firstFrameSeconds = (use.windowSize / 2 - getLeadInCount()) / kRate;
    results.notes = segment (frames, frameSeconds, firstFrameSeconds, use);
    results.pitchTrack = std::make_shared<std::vector<float>> (frames.size());
    int voiced = 0;
    for (size_t t = 0; t < frames.size(); ++t)
    {
        (*results.pitchTrack)[t] = frames[t].voiced ? frames[t].pitch : 0.0f;
        voiced += frames[t].voiced ? 1 : 0;
    }
    results.frameSeconds = (float) frameSeconds;
    results.firstFrameSeconds = firstFrameSeconds;
    results.numFrames = (int) frames.size();
    results.numVoicedFrames = voiced;
    results.monophonic = true;
    results.maxPolyphony = 1;
    results.hasPitchBends = use.pitchBends;
    results.info["analyser"] = "YIN melody line";
    results.info["polyphony"] = "monophonic: one melody line; chords and accompaniment give no notes";
    return true;
}
