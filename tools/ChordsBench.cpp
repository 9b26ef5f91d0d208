// Times chord recognition and chroma extraction on a four-minute synthetic song at the analysis
// rate of 11025 Hz, pinned to one core, and prints the peak memory they add.
//
//   lyrovant-bench-chords
//
// Runs: the whole chord recognition with the built-in models (chroma, band scores, fusion and
// Viterbi decoding over all labels; the decoding also timed alone), then the chord recognizer's
// chroma (five sub-bands, C1 to C8, 60 bins per octave, hop 1024, frame-level) and the novelty
// section analysis' chroma (one band, beat-synchronous), each with its constant-Q and chroma
// steps and the whole run.

#include "BenchSupport.h"
#include "analysis/chords/ChordRecognizer.h"
#include "analysis/chords/ChromaFeatureExtractor.h"

#include <sched.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <random>
#include <string>

using bench::peakResidentKb;
using bench::secondsSince;

namespace
{
constexpr int kRate = 11025;
constexpr double kPi = 3.14159265358979323846;
constexpr double kBpm = 120.0;
constexpr double kSeconds = 240.0;

/** Four minutes of triads (with two harmonics), a bass note and a noise burst on every beat;
    a new chord every bar (fixed seed). */
std::vector<double> syntheticSong()
{
    const auto length = (size_t) (kSeconds * kRate);
    std::vector<double> s (length, 0.0);
    std::mt19937 random (7);
    std::uniform_real_distribution<double> noise (-1.0, 1.0);
    const int roots[] = { 60, 57, 65, 67, 62, 64, 59, 60 };
    const auto beatSamples = (size_t) (60.0 / kBpm * kRate);
    for (size_t b = 0; (b + 1) * beatSamples <= length; ++b)
    {
        const int root = roots[(b / 4) % 8];
        const bool minor = root == 57 || root == 62 || root == 64;
        const int chord[] = { root, root + (minor ? 3 : 4), root + 7, root - 24 };
        for (size_t i = 0; i < beatSamples; ++i)
        {
            const size_t at = b * beatSamples + i;
            const double t = (double) at / kRate;
            double v = 0.0;
            for (int note : chord)
            {
                const double f = 440.0 * std::pow (2.0, (note - 69) / 12.0);
                v += 0.12 * std::sin (2 * kPi * f * t) + 0.05 * std::sin (4 * kPi * f * t)
                     + 0.03 * std::sin (6 * kPi * f * t);
            }
            s[at] = v + 0.3 * noise (random) * std::exp (-(double) i / 300.0);
        }
    }
    return s;
}


void pinToOneCore()
{
    cpu_set_t allowed;
    CPU_ZERO (&allowed);
    if (sched_getaffinity (0, sizeof (allowed), &allowed) != 0)
        return;
    for (size_t cpu = 0; cpu < (size_t) CPU_SETSIZE; ++cpu)
        if (CPU_ISSET (cpu, &allowed))
        {
            cpu_set_t one;
            CPU_ZERO (&one);
            CPU_SET (cpu, &one);
            sched_setaffinity (0, sizeof (one), &one);
            return;
        }
}

struct Run
{
    double constantQSeconds = 0.0;
    double chromaSeconds = 0.0;
    double wholeSeconds = 0.0;
    int frames = 0;
    int rows = 0;
};

Run timeRun (const ChordFeatureSettings& settings, const std::vector<double>& song,
             const std::shared_ptr<std::vector<double>>& beats)
{
    Run run;
    {
        // Step by step, as extract runs them.
        ChromaFeatureExtractor steps (settings, 440.0, 0.0f);
        steps.sampleRate = kRate;
        auto clock = std::chrono::steady_clock::now();
        steps.computeConstantQ (song);
        run.constantQSeconds = secondsSince (clock);
        clock = std::chrono::steady_clock::now();
        steps.computeChroma();
        run.chromaSeconds = secondsSince (clock);
    }
    ChromaFeatureExtractor whole (settings, 440.0, 0.0f);
    const auto clock = std::chrono::steady_clock::now();
    whole.extract (song, kRate, "bench", beats, 440.0f, 0.0f, {});
    run.wholeSeconds = secondsSince (clock);
    run.frames = whole.frameBands[0]->rows;
    const auto& result = settings.beatsync ? whole.beatBands : whole.frameBands;
    run.rows = result[0] != nullptr ? result[0]->rows : 0;
    return run;
}
} // namespace

int main()
{
    pinToOneCore();
    const auto song = syntheticSong();
    auto beats = std::make_shared<std::vector<double>>();
    for (double t = 0.0; t < kSeconds - 0.25; t += 60.0 / kBpm)
        beats->push_back (t);
    const long baseKb = peakResidentKb();

    // The whole recognition first, so that its peak memory is its own.
    ChordRecognitionRequest request;
    request.referenceFrequency = 440.0;
    auto clock = std::chrono::steady_clock::now();
    const auto outcome = recognizeChords (song, kRate, beats, request);
    const double recognitionSeconds = secondsSince (clock);
    const long recognitionPeakKb = peakResidentKb();
    if (outcome.status != ChordRecognizer::recognized)
    {
        std::printf ("chord recognition failed: %s\n", outcome.errorText.c_str());
        return 1;
    }
    const auto& classifier = *outcome.recognizer->classifier;
    const auto& hmm = classifier.modelData->hmm;
    clock = std::chrono::steady_clock::now();
    const auto path = decodeViterbi (classifier.compositeScores, hmm.initialLogProbabilities, hmm.transitionLogMatrix, {});
    const double decodeSeconds = secondsSince (clock);

    ChordFeatureSettings chords; // the built-in chord models' settings
    chords.cq_maxFreq = 4186.009f;
    chords.numSubBands = 5;
    chords.beatsyncDoubleBpmIfLessThan = 0;
    chords.beatsync_neighborhood = 1.0f;
    chords.verbose = false;
    const auto chordRun = timeRun (chords, song, beats);
    const long chordPeakKb = peakResidentKb();

    ChordFeatureSettings sections = chords; // the novelty section job's settings
    sections.numSubBands = 1;
    sections.beatsync = true;
    sections.beatsync_neighborhood = 0.6f;
    sections.chromaNormalize = NormalizationType::Max;
    const auto sectionRun = timeRun (sections, song, beats);

    std::printf ("chord recognition of a %.0f-second song at %d Hz, one core\n", kSeconds, kRate);
    std::printf ("whole (chroma, scores, fusion, decoding): %.3f s, %zu chords, peak memory +%.1f MB\n",
                 recognitionSeconds, outcome.chords.size(), (recognitionPeakKb - baseKb) / 1024.0);
    std::printf ("Viterbi decoding alone: %d frames x %d labels in %.3f s (%s path)\n", classifier.compositeScores.rows,
                 classifier.compositeScores.cols, decodeSeconds, path == classifier.labelPath ? "same" : "DIFFERENT");
    std::printf ("chroma of a %.0f-second song at %d Hz, one core\n", kSeconds, kRate);
    std::printf ("chords   (5 bands, %d frames): constant-Q %.3f s, chroma %.3f s, whole %.3f s\n", chordRun.frames,
                 chordRun.constantQSeconds, chordRun.chromaSeconds, chordRun.wholeSeconds);
    std::printf ("sections (1 band, %d beat rows): constant-Q %.3f s, chroma %.3f s, whole %.3f s\n", sectionRun.rows,
                 sectionRun.constantQSeconds, sectionRun.chromaSeconds, sectionRun.wholeSeconds);
    std::printf ("peak memory: %.1f MB before, +%.1f MB by the recognition and the chord chroma (song itself %.1f MB)\n",
                 baseKb / 1024.0, (chordPeakKb - baseKb) / 1024.0, (double) song.size() * sizeof (double) / (1024.0 * 1024.0));
    return 0;
}
