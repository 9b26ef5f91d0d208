#include "analysis/pitch/YinMelodyAnalyser.h"

#include "analysis/pitch/NoteSegmentRules.h"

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
using NoteRules::medianOf;
using NoteRules::NoteFrames;
using NoteRules::SegmentFrames;

double midiToHz (double note) { return 440.0 * std::pow (2.0, (note - 69.0) / 12.0); }

float toDb (double power) { return (float) (10.0 * std::log10 (power + 1.0e-14)); }

int nextPowerOfTwo (int n)
{
    int p = 1;
    while (p < n)
        p <<= 1;
    return p;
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
} // namespace

std::vector<YinMelodyAnalyser::Frame> YinMelodyAnalyser::trackPitch (const float* x, int n, const Settings& settings,
                                                                     float voicingThreshold,
                                                                     const NoteRules::FrameSettings& framing)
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
            logMagnitude[(size_t) (k - lowBin)] = (float) std::log (magnitude + framing.spectrumFloor);
            if (! previousLogMagnitude.empty())
                rise += std::max (0.0f, logMagnitude[(size_t) (k - lowBin)] - previousLogMagnitude[(size_t) (k - lowBin)]);
        }
        frame.spectralRise = (float) (rise / (highBin - lowBin));
        previousLogMagnitude = logMagnitude;

        if (frame.levelDb < framing.silenceDb)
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
            if (cmnd[(size_t) tau] < framing.pickThreshold)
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
        if (frame.levelDb < loudest + framing.lowestLevelDb)
            frame.voiced = false;
        if (! frame.voiced)
            frame.pitch = 0.0f;
    }
    return frames;
}

void YinMelodyAnalyser::smooth (std::vector<Frame>& frames, const Settings& settings, const NoteRules::FrameSettings& framing)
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
        if (end - t <= framing.dropoutFrames && end < count && std::abs (frames[(size_t) end].pitch - before.pitch) <= framing.centsBand)
        {
            const auto& after = frames[(size_t) end];
            const float floorDb = std::min (before.attackDb, after.attackDb) - framing.dropoutDipDb;
            const auto heldOn = [&] (const Frame& f)
            { return f.aperiodicity < framing.pickThreshold && f.attackDb >= floorDb && f.levelDb >= loudest + framing.lowestLevelDb; };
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

namespace
{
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
                                                           double firstFrameSeconds, const Settings& settings,
                                                           const NoteRules::RuleSettings& rules)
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
    auto pieces = NoteRules::followNotes (view, rules);
    NoteRules::trimEdgesAndName (view, pieces, rules.attack);
    NoteRules::rejoinBowedAgain (view, pieces, rules.restrike);
    NoteRules::dropSubharmonicEdges (view, pieces);
    auto notes = NoteRules::joinPieces (view, pieces, rules.join);
    NoteRules::startChangesWhereTheyGlide (view, notes, rules.glide, rules.restrike);
    NoteRules::startNoisyAttacksEarlier (view, notes, rules.noisyAttack, rules.frame);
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
