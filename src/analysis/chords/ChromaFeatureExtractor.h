#pragma once

#include "analysis/beats/Block2d.h"
#include "analysis/beats/ConstQSpectrogramBase.h"
#include "analysis/chords/ChordRecognitionSettings.h"
#include "analysis/chords/FeatureMatrix.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

/*  Chroma features for chord recognition and section analysis: a constant-Q spectrogram of
    the song's mono samples, reduced frame by frame to one value per semitone note and folded
    into 12 pitch classes (column c = MIDI note mod 12, C = 0), once per sub-band, each
    sub-band weighting the notes with a Gaussian window over pitch. Optionally reduced to one
    row per beat interval.

    Everything runs on the caller's thread (a job-pool worker); an extractor belongs to one
    analysis and takes no locks.
*/

/** One chroma matrix per sub-band, in sub-band order; an entry is empty until its band has been
    computed. */
using ChromagramBands = std::vector<std::unique_ptr<FeatureMatrix>>;

/** A deep copy (rows, cols, data, framePeriod, frameTimes; empty entries stay empty), for
    callers that keep the bands beyond the extractor, such as the section analysis. */
ChromagramBands copyChromagramBands (const ChromagramBands& bands);

/** Chroma of a song's mono samples, for chord recognition (one run per recognizer) and the
    novelty section analysis.

    Build once per analysis with the settings and the tuning, then call extract() (or
    extractFromSpectrogram()); the results are left in the public fields, which callers read
    directly: frameBands always, beatBands and keptBeatTimes when settings.beatsync is on.
    A new run replaces every result of the previous one.
*/
class ChromaFeatureExtractor
{
public:
    /** Copies the settings and completes them (zeros replaced by their defaults, fixed values
        for the alternative spectrogram layouts, band weights scaled to sum to 1); prepares the
        sub-band windows over the note range of cq_minFreq ... cq_maxFreq. */
    ChromaFeatureExtractor (const ChordFeatureSettings& settings, double referenceFrequency, float tuningDeviation);

    /** One full run over mono samples at sampleRate (Hz). referenceFrequency (Hz, the tuning of
        A4) and tuningDeviation (semitones from A4 = 440 Hz) are used when adjustTuning is on.
        beatTimes (seconds, rising) are read only with beatsync on; null or empty counts as no
        beats (one row for the whole song). progress gets 5, 10, 20, 30, with beatsync one step
        per sub-band up to 40, then 40, and returns true to stop; it may be empty. Returns false
        when stopped (whatever was computed so far stays in the fields), and after an "ERROR: "
        console line when the settings or the input cannot make a spectrogram (sample rate
        outside 1 ... 192000 Hz, frequencies, bins per octave outside 12 ... 120, hop, tuning,
        or a spectrogram above 2^28 values). */
    bool extract (const std::vector<double>& samples, int sampleRate, const std::string& name,
                  std::shared_ptr<std::vector<double>> beatTimes, float referenceFrequency, float tuningDeviation,
                  std::function<bool (int)> progress);

    /** The same run over a spectrogram computed elsewhere (taken over; bin 0 the highest
        frequency unless useBPConstQ or useDnnConstQ says the bins rise). The sample rate comes
        from the spectrogram, the constant-Q step is skipped, and durationSeconds gives the
        song length for the beat step. */
    bool extractFromSpectrogram (std::unique_ptr<ConstQSpectrogramBase> spectrogramToUse, double durationSeconds,
                                 const std::string& name, std::shared_ptr<std::vector<double>> beatTimes,
                                 float referenceFrequency, float tuningDeviation, std::function<bool (int)> progress);

    //==============================================================================
    // Steps of a run, public for tests.

    /** Replaces spectrogram by the constant-Q magnitudes of samples, moved by -tuningDeviation
        semitones; clamps cq_maxFreq to half of sampleRate first. */
    void computeConstantQ (const std::vector<double>& samples);

    /** Fills frameBands (and pitchMatrix with writeFeatures on) from spectrogram. */
    void computeChroma();

    /** One value per note of minNote ... maxNote - 1 from one spectrogram column of numBins
        values (bins falling with frequency, or rising after a run on a spectrogram handed in
        under useBPConstQ or useDnnConstQ), the lowest note first: triangular sums over each
        note's bins, then silence (sum of squares below 1e-5) as 1e-13 everywhere, else whitened
        or L1-normalised. Notes whose bins lie outside the column read 0 before the
        normalisation. */
    void computePitchVector (const float* column, int numBins, std::vector<float>& pitch,
                             std::vector<float>* unnormalised = nullptr) const;

    /** Keeps the part of each note above its local mean (the Hamming-weighted neighbourhood),
        in units of the local standard deviation; notes in quiet neighbourhoods become 1e-13. */
    void whitenPitchVector (std::vector<float>& pitch) const;

    /** Fills beatBands and keptBeatTimes from frameBands on a prepared beat list (seconds,
        rising, starting at 0 and ending at the song's end). Reports 30 + 10 (b + 1) / numSubBands
        after sub-band b; returns false when that report asks to stop (later bands stay empty). */
    bool synchronizeToBeats (const std::vector<double>& beats, const std::function<bool (int)>& progress);

    /** Turns steady lines down in a magnitude spectrogram (rows = bins of binsPerOctave to the
        octave, falling with frequency unless binsRise; columns = frames at framesPerSecond). A
        bin's floor is its quietest tenth over kSteadyLineSpanSeconds around each frame; where
        that floor stands more than lineFactor times above the median floor of the bins within
        half an octave, the bin is a line. Where at least kSteadyLinesAtOnce lines sound at once
        that are not harmonics of a lower line, each line is scaled so that its floor stands at
        that limit. Notes come and go, so their floors stay low, and a held note's partials are
        its harmonics; a ride cymbal's fixed partials keep their floors high at inharmonic
        ratios. The lowBinsKept lowest bins are not turned down, and a recording shorter than
        the span is left as it is. */
    static void suppressSteadyLines (Block2d<float>& spectrum, int binsPerOctave, double framesPerSecond,
                                     bool binsRise, int lowBinsKept, float lineFactor = kSteadyLineFactor);

    /** How far (times the neighbourhood's floor) a bin's floor may stand before it counts as a
        steady line. */
    static constexpr float kSteadyLineFactor = 4.0f;
    /** Lines below this are kept: there the constant-Q frames outlast a beat, so a repeated bass
        note or a held low tone keeps a floor like a line's, and turning those down cost keys on
        development songs. */
    static constexpr float kSteadyLineLowestHz = 250.0f;
    /** The span over which a line must hold its floor; shorter recordings are left as they
        are. Longer spans (24 and 48 s) lost the ride in songs that play it in some sections
        only. */
    static constexpr double kSteadyLineSpanSeconds = 12.0;
    /** How many lines, none a harmonic of a lower one, must sound at once to be turned down:
        more than a held triad's notes (2 and 3 named the same development keys or one more,
        and the same chords). */
    static constexpr int kSteadyLinesAtOnce = 4;

    /** Every value x becomes log10 (gamma x + 1). */
    static void logCompress (std::vector<float>& values, float gamma);

    /** Note range of the current settings: minNote <= n < maxNote. */
    int getMinNote() const noexcept { return minNote; }
    int getMaxNote() const noexcept { return maxNote; }

    //==============================================================================
    /** Pitch vectors of all frames (frames x notes + 1), kept only with writeFeatures on. */
    std::unique_ptr<Block2d<float>> pitchMatrix;
    /** The completed settings (the classifier is built from these). */
    ChordFeatureSettings settings;
    /** Frame-level chroma, numSubBands matrices of frames x 12. */
    ChromagramBands frameBands;
    /** Beat-synchronous chroma, numSubBands matrices of beat intervals x 12. */
    ChromagramBands beatBands;
    /** The constant-Q spectrogram of the last run. */
    std::unique_ptr<ConstQSpectrogramBase> spectrogram;
    /** Normalised Hamming window for the whitening, (cq_bpo / 12) x 6 + 1 points. */
    std::vector<float> hammingWindow;
    /** One Gaussian note window per sub-band, one weight per note of the constructor's range. */
    std::vector<std::vector<float>> bandWindows;
    std::string featureName;
    int32_t sampleRate = 0;
    double referenceFrequency = 440.0;
    float tuningDeviation = 0.0f;
    /** cq_sampleRate / cq_nhop. */
    double frameRate = 0.0;
    /** Start time of every beat-synchronous row of the last run. */
    std::vector<double> keptBeatTimes;

private:
    bool finishRun (double songLengthSeconds, const std::shared_ptr<std::vector<double>>& beatTimes,
                    const std::function<bool (int)>& progress);
    void updateNoteRange();
    /** Why the settings and input cannot make our constant-Q spectrogram; empty when they can. */
    std::string checkConstantQInput (size_t sampleCount) const;
    void writeFeatureFiles() const;

    /** Layout of the spectrogram columns: rising with frequency for spectrograms handed in
        under the alternative layouts, falling for our own constant-Q. */
    bool binsRise = false;
    /** Triangular weights over the bins of one semitone, from the spectrogram's bins per octave. */
    std::vector<float> semitoneKernel;
    int minNote = 0;
    int maxNote = 0;
};

//==============================================================================
/** Scales count values in place. None leaves them; L1 and L2 divide by their norm; MinMax
    subtracts the minimum and divides by the range; Max subtracts the minimum and divides by
    the larger of |minimum| and maximum. When the norm is not above threshold every value
    becomes fillValue (L1: 1 / count and L2: 1 / sqrt (count) with uniformFill; MinMax and Max:
    0). Any other type sets every value to 0. */
void normalizeVector (float* values, int count, NormalizationType type, float threshold, bool uniformFill,
                      float fillValue);

/** Hamming window of n points scaled to sum to 1. */
std::vector<float> makeNormalizedHammingWindow (int n);

/** exp (-(m - centre)^2 / (2 width^2)) for every note firstNote <= m < endNote. */
std::vector<float> makeGaussianNoteWindow (int centreNote, int width, int firstNote, int endNote);

/** 1.0 for the notes subFirst <= m < subEnd, 0 elsewhere, over firstNote <= m < endNote. */
std::vector<float> makeBandMask (int subFirst, int subEnd, int firstNote, int endNote);

/** Centred convolution of values with kernel, the ends holding the nearest full-overlap value.
    A kernel longer than the values gives zeros. */
std::vector<float> convolveSameHoldEdges (const std::vector<float>& values, const std::vector<float>& kernel);

/** Every value x becomes log10 (gamma x + 1). */
void logCompress (std::vector<float>& values, float gamma);

/** The MIDI note of a frequency in Hz (A4 = 69 = 440 Hz), rounded half away from zero. */
int chromaNoteOfFrequency (double frequencyHz);

//==============================================================================
// Beat-synchronous chroma.

/** 60 over the median of the successive differences (BPM); 0 for fewer than two times. */
double tempoFromBeatTimes (const std::vector<double>& beatTimes);

/** out becomes t0, (t0 + t1) / 2, t1, ..., t(n-1): 2n - 1 times (empty for no times). */
void subdivideBeatsInHalves (const std::vector<double>& beatTimes, std::vector<double>& out);

/** Appends t0, then for every later time the three quarter points from the time before and
    the time itself. */
void subdivideBeatsInQuarters (const std::vector<double>& beatTimes, std::vector<double>& out);

/** The section analysis' beat synchronisation (one implementation, analysis/sections) with
    every combined row's first 12 values (fewer when cols < 12) then normalised by normalize
    (threshold 0.001, fill 0). Rows with nothing to combine stay zero. */
void beatSynchronize (const Block2d<float>& in, Block2d<float>& out, const std::vector<int>& index, bool useAverage,
                      float neighbourhood, NormalizationType normalize, int trimA, int trimB);
