/*
 * Turns audio, or a spectrogram supplied by the caller, into twelve-value chroma rows for one or
 * more overlapping pitch ranges. Frequency bins are pooled into semitones, evened out, weighted by
 * the window of each range and folded into one octave; optionally the rows are then pooled between
 * beats. Both entry points set the run's rate, tuning and bin direction before sharing the same
 * chroma and beat steps. The constructor fixes the windows and the band count, which later runs
 * reuse. A progress callback that returns true ends the run with false.
 */
#include "analysis/chords/ChromaFeatureExtractor.h"

#include "analysis/FeatureFileWriters.h"
#include "analysis/beats/GaborConstQSpectrogram.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <iostream>
#include <limits>
#include <stdexcept>

namespace
{
// An empty callback means nobody can stop the run.
bool stopRequested (const std::function<bool (int)>& progress, int percent)
{
    return progress && progress (percent);
}

/** Triangular weights over the bins of one semitone: 1/3, 2/3, 1, 2/3, 1/3 for five. */
std::vector<float> makeSemitoneKernel (int binsPerOctave)
{
    // The lower limit of 1 keeps the kernel usable below 12 bins per octave. An even length has
    // its peak above the middle: 48 bins per octave give four weights, 1/3, 2/3, 1, 2/3.
    const int length = std::max (1, binsPerOctave / 12);
    const int half = length / 2;
    std::vector<float> kernel ((size_t) length);
    for (int i = 0; i < length; ++i)
        kernel[(size_t) i] = 1.0f - std::abs ((float) (i - half) / (float) (half + 1));
    return kernel;
}

constexpr float kQuietValue = 1e-13f;
} // namespace

// The bands are held by unique_ptr, so each matrix is duplicated; a null band stays null at its
// position.
ChromagramBands copyChromagramBands (const ChromagramBands& bands)
{
    ChromagramBands copy;
    copy.reserve (bands.size());
    for (const auto& band : bands)
        copy.push_back (band != nullptr ? std::make_unique<FeatureMatrix> (*band) : nullptr);
    return copy;
}

ChromaFeatureExtractor::ChromaFeatureExtractor (const ChordFeatureSettings& settingsToUse, double referenceFrequencyHz,
                                                float tuningDeviationSemitones)
    : settings (settingsToUse), referenceFrequency (referenceFrequencyHz), tuningDeviation (tuningDeviationSemitones)
{
    auto& s = settings;
    // Zero marks a setting as not given. The default hop is a tenth of a second: 2205 samples at
    // 22050 Hz.
    if (s.cq_nhop == 0)
        s.cq_nhop = (int32_t) std::round (0.1 * s.cq_sampleRate);
    if (s.cq_minFreq == 0.0f)
        s.cq_minFreq = 100.0f;
    if (s.cq_maxFreq == 0.0f)
        s.cq_maxFreq = 0.5f * (float) s.cq_sampleRate;
    if (s.cq_bpo == 0)
        s.cq_bpo = 60;

    // Layouts of spectrograms whose bins rise with frequency (computed elsewhere).
    if (s.useBPConstQ || s.useDnnConstQ)
    {
        // These replace the caller's values and the defaults above, so the block has to follow
        // them. With both flags set, the hop of useBPConstQ wins.
        s.cq_sampleRate = 22050;
        s.cq_nhop = s.useBPConstQ ? 256 : 1024;
        s.cq_bpo = 12;
        s.cq_minFreq = 27.5f;
        s.cq_maxFreq = 4434.922f;
        s.subMeanStdDevFromBG = false;
        s.subtractBG = false;
        s.numOutsideBinsToIgnore = 1;
        s.subtractBgMinThreshold = 0.0001f;
    }

    // The weights (and the band count) are read by the classifier too; keep both usable.
    s.numSubBands = std::clamp (s.numSubBands, 1, (int32_t) s.bandScoreWeights.size());
    double weightSum = 0.0;
    for (int b = 0; b < s.numSubBands; ++b)
        weightSum += s.bandScoreWeights[(size_t) b];
    // Scales the weights in use to a sum of 1: 1, 1, 2 become 0.25, 0.25, 0.5. A sum of zero or a
    // non-finite one would spread infinities or NaN, so such weights stay as given.
    if (weightSum != 0.0 && std::isfinite (weightSum))
        for (int b = 0; b < s.numSubBands; ++b)
            s.bandScoreWeights[(size_t) b] /= weightSum;

    binsRise = s.useBPConstQ || s.useDnnConstQ;
    frameRate = s.cq_nhop > 0 ? (double) s.cq_sampleRate / s.cq_nhop : 0.0;
    // Six semitones of bins plus one: 60 bins per octave give 5 * 6 + 1 = 31 and 12 give 7. The
    // count is odd, so the window has a centre.
    hammingWindow = makeNormalizedHammingWindow ((s.cq_bpo / 12) * 6 + 1);
    semitoneKernel = makeSemitoneKernel (s.cq_bpo);
    updateNoteRange();

    const int n = s.numSubBands;
    frameBands.resize ((size_t) n);
    beatBands.resize ((size_t) n);
    bandWindows.resize ((size_t) n);
    // A single band weighs the whole note range equally.
    if (n == 1)
    {
        bandWindows[0].assign ((size_t) std::max (0, maxNote - minNote), 1.0f);
    }
    else
    {
        const auto width = (int) std::round (15.0 / ((n + 1) * 0.5));
        for (int j = 1; j <= n; ++j)
        {
            // Spreads the centres evenly around note 60. Three bands have centres 42, 60 and 78
            // and a width of 15 / 2 = 7.5, rounded to 8.
            const auto centre = (int) std::round (((double) j / (n + 1) - 0.5) * 72.0 + 60.0);
            bandWindows[(size_t) j - 1] = makeGaussianNoteWindow (centre, width, minNote, maxNote);
        }
    }
}

// Sets the half-open range of notes from minNote up to, but without, maxNote. It runs again for
// each chroma computation because the constant-Q step may have lowered cq_maxFreq since
// construction.
void ChromaFeatureExtractor::updateNoteRange()
{
    // Frequencies that name no note (negative, NaN, infinite) give an empty range, not a
    // window of billions of notes.
    const auto usable = [] (float f) { return f > 0.0f && std::isfinite (f); };
    const bool valid = usable (settings.cq_minFreq) && usable (settings.cq_maxFreq);
    minNote = valid ? chromaNoteOfFrequency (settings.cq_minFreq) : 0;
    maxNote = valid ? std::max (minNote, chromaNoteOfFrequency (settings.cq_maxFreq)) : 0;
}

// Returns an empty string when the transform may run, otherwise the rest of an error sentence that
// extract prints. The tests on rate, hop and lowest frequency come before the logarithms that
// depend on them.
std::string ChromaFeatureExtractor::checkConstantQInput (size_t sampleCount) const
{
    // Bounds that keep the transform's sizes (padding, band count, grid) far from overflow
    // and from exhausting memory; every setting in use lies well inside them.
    constexpr int kMaxSampleRate = 192000;
    constexpr double kMaxGridCells = 268435456.0; // 1 GB of floats
    if (sampleRate <= 0 || sampleRate > kMaxSampleRate)
        return "needs a sample rate from 1 to 192000 Hz";
    // The transform takes the sample count as an int, so a larger one would not survive the
    // conversion.
    if (sampleCount > (size_t) std::numeric_limits<int>::max())
        return "takes at most 2^31 - 1 samples";
    // The conditions are written as negations because comparisons with NaN are false: a NaN
    // setting is refused here rather than let through.
    if (! (referenceFrequency > 0.0) || ! std::isfinite (referenceFrequency))
        return "needs a positive tuning reference";
    if (! (std::abs (tuningDeviation) <= 12.0f))
        return "needs a tuning deviation within an octave";
    if (settings.cq_bpo < 12 || settings.cq_bpo > 120)
        return "needs 12 to 120 bins per octave";
    if (settings.cq_nhop < 1)
        return "needs a hop of at least one sample";
    if (! (settings.cq_minFreq >= 1.0f) || ! std::isfinite (settings.cq_maxFreq) || ! (settings.cq_maxFreq > settings.cq_minFreq))
        return "needs a lowest frequency of at least 1 Hz below the highest";

    // Estimates the grid from the bins between the lowest frequency and half the sample rate. At
    // 44100 Hz, 100 Hz and 60 bins per octave that is 60 * log2 (220.5) + 1, about 468 bands. A
    // hop of 4410 has exponent 12, so five minutes (13230000 samples) count as 3229 columns, about
    // 1.5 million values.
    const double bands = settings.cq_bpo * std::log2 (0.5 * sampleRate / settings.cq_minFreq) + 1.0;
    const auto hopExponent = (int) std::trunc (std::log2 ((double) settings.cq_nhop));
    if (bands * (double) (sampleCount >> hopExponent) > kMaxGridCells)
        return "would need a spectrogram of more than 2^28 values";
    return {};
}

// Runs the chain from samples. The rate and tuning members must be set before the check, which
// reads them; with adjustTuning off the given tuning is replaced by 440 Hz and no deviation.
bool ChromaFeatureExtractor::extract (const std::vector<double>& samples, int rate, const std::string& name,
                                      std::shared_ptr<std::vector<double>> beatTimes, float reference,
                                      float deviation, std::function<bool (int)> progress)
{
    featureName = name;
    sampleRate = rate;
    referenceFrequency = settings.adjustTuning ? reference : 440.0;
    tuningDeviation = settings.adjustTuning ? deviation : 0.0f;

    if (stopRequested (progress, 5) || stopRequested (progress, 10))
        return false;

    // Our own constant-Q rows run from high to low frequency, whatever layout the settings name.
    binsRise = false;
    if (const auto problem = checkConstantQInput (samples.size()); ! problem.empty())
    {
        std::cout << "ERROR: chroma extraction " << problem << std::endl;
        return false;
    }
    // Only std::invalid_argument becomes a false result here; other exceptions, such as a failed
    // allocation, reach the caller.
    try
    {
        computeConstantQ (samples);
    }
    catch (const std::invalid_argument& e)
    {
        std::cout << "ERROR: " << e.what() << std::endl;
        return false;
    }

    if (stopRequested (progress, 20))
        return false;
    computeChroma();
    if (stopRequested (progress, 30))
        return false;
    // The division is defined because the input check has refused rates below 1.
    return finishRun ((double) samples.size() / rate, beatTimes, progress);
}

// Takes ownership of a ready spectrogram and skips the transform and its input check. A null one
// gives sample rate 0 and bands without frames.
bool ChromaFeatureExtractor::extractFromSpectrogram (std::unique_ptr<ConstQSpectrogramBase> spectrogramToUse,
                                                     double durationSeconds, const std::string& name,
                                                     std::shared_ptr<std::vector<double>> beatTimes, float reference,
                                                     float deviation, std::function<bool (int)> progress)
{
    featureName = name;
    spectrogram = std::move (spectrogramToUse);
    sampleRate = spectrogram != nullptr ? (int32_t) spectrogram->getSampleRate() : 0;
    referenceFrequency = settings.adjustTuning ? reference : 440.0;
    tuningDeviation = settings.adjustTuning ? deviation : 0.0f;
    // Unlike extract, the bin direction follows the settings here, since the caller's spectrogram
    // is expected in the layout they name.
    binsRise = settings.useBPConstQ || settings.useDnnConstQ;

    if (stopRequested (progress, 5) || stopRequested (progress, 10) || stopRequested (progress, 20))
        return false;
    computeChroma();
    if (stopRequested (progress, 30))
        return false;
    return finishRun (durationSeconds, beatTimes, progress);
}

// Completes the beat list so that it spans the song, then runs the beat step if it is enabled.
// Beats 0.6 and 1.1 in a 2 s song become 0, 0.6, 1.1, 2. The work is done on a copy, so the
// caller's list stays as it was.
bool ChromaFeatureExtractor::finishRun (double songLengthSeconds, const std::shared_ptr<std::vector<double>>& beatTimes,
                                        const std::function<bool (int)>& progress)
{
    bool completed = true;
    if (settings.beatsync)
    {
        std::vector<double> beats;
        if (beatTimes != nullptr)
            beats = *beatTimes;
        if (! beats.empty() && beats.front() != 0.0)
            beats.insert (beats.begin(), 0.0);
        // Without beats the whole song is one interval.
        if (beats.empty())
            beats.push_back (0.0);
        // Strictly greater, so a last beat at or past the end adds no empty or backward interval.
        if (songLengthSeconds > beats.back())
            beats.push_back (songLengthSeconds);

        // The tempo is measured with the added start and end included. Below the limit the
        // intervals are halved: beats 1 s apart count as 60 BPM and are pooled every 0.5 s
        // instead.
        if (tempoFromBeatTimes (beats) >= settings.beatsyncDoubleBpmIfLessThan)
        {
            completed = synchronizeToBeats (beats, progress);
        }
        else
        {
            std::vector<double> halves;
            subdivideBeatsInHalves (beats, halves);
            completed = synchronizeToBeats (halves, progress);
        }
    }
    // A stop during the beat step keeps the run stopped even when this report does not ask
    // again: the later beat bands are missing.
    const bool stopNow = stopRequested (progress, 40);
    return completed && ! stopNow;
}

void ChromaFeatureExtractor::computeConstantQ (const std::vector<double>& samples)
{
    // Half the sample rate is the highest frequency the signal can hold. The lowered value must be
    // in the settings before computeChroma derives the note range from it.
    if (settings.cq_maxFreq > 0.5f * (float) sampleRate)
        settings.cq_maxFreq = 0.5f * (float) sampleRate;

    // The scale works in fractions of the sample rate: 440 Hz at 44100 Hz is about 0.00998.
    auto scale = std::make_shared<const LogFrequencyScale> ((double) settings.cq_bpo, settings.cq_minFreq / sampleRate,
                                                            referenceFrequency / sampleRate);
    const ConstantQSettings analysis (scale, 0.7, 1e-5);
    // Rounds down to a whole power of two in the same way as checkConstantQInput, whose memory
    // estimate relies on it; change both together.
    const auto hopExponent = (int) std::trunc (std::log2 ((double) std::max (1, settings.cq_nhop)));

    spectrogram.reset(); // before the next one is built: both may be large
    auto cq = std::make_unique<GaborConstQSpectrogram> (analysis, hopExponent, (double) sampleRate, (int) samples.size());

    if (settings.verbose)
    {
        std::cout << "Tuning Estimate  : " << referenceFrequency << std::endl;
        std::cout << "minFrequency     : " << settings.cq_minFreq << std::endl;
        std::cout << "maxFrequency     : " << settings.cq_maxFreq << std::endl;
        std::cout << "Number of pitches: " << cq->getNumBands() << std::endl;
        std::cout << "Hop              : " << settings.cq_nhop << std::endl;
        std::cout << "bins per octave  : " << settings.cq_bpo << std::endl;
        std::cout << "Gamma            : " << settings.cq_gamma << std::endl;
    }

    // With no spectrum cells there is nothing to fill, and the empty result goes on to give bands
    // without frames.
    if (! cq->spectrum.isEmpty())
        cq->compute (samples, -tuningDeviation);
    spectrogram = std::move (cq);
}

// Builds the chroma rows and loudness of all bands from the current spectrogram, frame by frame.
// The spectrogram holds one row per bin, the output one row per frame.
void ChromaFeatureExtractor::computeChroma()
{
    static const Block2d<float> noSpectrum;
    const auto& spectrum = spectrogram != nullptr ? spectrogram->spectrum : noSpectrum;
    const int numBins = spectrum.rows;
    const int numFrames = spectrum.cols;
    const int numBands = (int) frameBands.size();

    // Fresh matrices per run: the folding below adds into the rows, so values from an earlier run
    // must not remain.
    for (auto& band : frameBands)
    {
        band = std::make_unique<FeatureMatrix> (numFrames, 12);
        band->framePeriod = frameRate > 0.0 ? (float) (1.0 / frameRate) : 0.0f;
        band->frameEnergy.assign ((size_t) numFrames, 0.0f);
    }

    // A supplied spectrogram may have another resolution than the settings, and the kernel length
    // must match its bins per semitone.
    if (spectrogram != nullptr)
        semitoneKernel = makeSemitoneKernel (spectrogram->getBinsPerOctave());
    if (spectrogram != nullptr && settings.suppressSteadyLines)
    {
        const int bpo = spectrogram->getBinsPerOctave();
        // Counts the bins between the lowest frequency and the limit: a limit one octave up gives
        // bpo bins, one below the lowest frequency gives 0 instead of a negative count.
        const int lowBinsKept = settings.cq_minFreq > 0.0f
                                    ? std::max (0, (int) std::lround (bpo * std::log2 (kSteadyLineLowestHz / settings.cq_minFreq)))
                                    : 0;
        // Must come before the frame loop, which reads the same block through spectrum.
        suppressSteadyLines (spectrogram->spectrum, bpo, frameRate, binsRise, lowBinsKept);
    }
    updateNoteRange();
    const int numNotes = std::max (0, maxNote - minNote);

    // The pitch vectors are kept for the feature files only. The matrix has one column more than
    // there are notes, and the loop's copy does not reach it.
    if (settings.writeFeatures)
        pitchMatrix = std::make_unique<Block2d<float>> (numFrames, numNotes + 1);
    else
        pitchMatrix.reset();

    std::vector<float> column ((size_t) numBins);
    std::vector<float> pitch, loudness;
    for (int t = 0; t < numFrames; ++t)
    {
        // Neighbouring bins of a frame lie numFrames values apart, so they are gathered first:
        // with 100 frames, bin 2 of frame 5 is at 205.
        for (int b = 0; b < numBins; ++b)
            column[(size_t) b] = spectrum.data[(size_t) b * (size_t) numFrames + (size_t) t];

        // Compression follows normalisation and changes pitch alone; loudness keeps the pooled
        // values from before both.
        computePitchVector (column.data(), numBins, pitch, &loudness);
        if (settings.cq_gamma > 0)
            logCompress (pitch, (float) settings.cq_gamma);

        for (int band = 0; band < numBands; ++band)
        {
            const auto& window = bandWindows[(size_t) band];
            float* row = frameBands[(size_t) band]->rowPointer (t);
            // The windows span the constructor's range; a wider range of this run reads 0 there.
            const int notes = std::min (numNotes, (int) window.size());
            // Adds the octaves of a note into one of twelve places: note 43 goes to 43 % 12 = 7.
            // The second modulo serves negative notes, whose remainder is negative in C++: -3
            // gives -3 + 12 = 9.
            for (int k = 0; k < notes; ++k)
                row[((minNote + k) % 12 + 12) % 12] += pitch[(size_t) k] * window[(size_t) k];
            // The band's loudness: its notes before the pitch vector was normalised.
            double energy = 0.0;
            // The loudness is the Euclidean length of the windowed notes: two notes of 3 and 4 at
            // weight 1 give 5. It has to be kept apart because the chroma row itself is normalised
            // next.
            for (int k = 0; k < notes && k < (int) loudness.size(); ++k)
            {
                const double v = (double) loudness[(size_t) k] * window[(size_t) k];
                energy += v * v;
            }
            frameBands[(size_t) band]->frameEnergy[(size_t) t] = (float) std::sqrt (energy);
            normalizeVector (row, 12, settings.chromaNormalize, 0.001f, false, 0.0f);
        }

        if (pitchMatrix != nullptr)
            std::copy (pitch.begin(), pitch.end(), pitchMatrix->rowPointer (t));
    }

    if (settings.verbose)
    {
        std::cout << "cqt    : " << numBins << " x " << numFrames << std::endl;
        std::cout << "chroma : " << numFrames << " x " << 12 << std::endl;
    }
    if (settings.writeFeatures)
        writeFeatureFiles();
}

// Pools the bins around each semitone with the triangular kernel, then evens out the notes. With
// five bins per semitone, note 0 uses bins 0 to 2, note 1 bins 3 to 7 and note 2 bins 8 to 12,
// with centres at 0, 5 and 10.
void ChromaFeatureExtractor::computePitchVector (const float* column, int numBins, std::vector<float>& pitch,
                                                std::vector<float>* unnormalised) const
{
    const int numNotes = std::max (0, maxNote - minNote);
    pitch.assign ((size_t) numNotes, 0.0f);

    const int length = (int) semitoneKernel.size();
    const int half = length / 2;
    // Position p counts bins from the lowest frequency, whichever way the column runs.
    auto binAt = [&] (int p) { return p >= 0 && p < numBins ? column[binsRise ? p : numBins - 1 - p] : 0.0f; };

    for (int k = 0; k < numNotes; ++k)
    {
        double value = 0.0;
        if (k == 0)
        {
            // The lowest note has no bins below it: only the upper half of the kernel.
            for (int i = half; i < length; ++i)
                value += semitoneKernel[(size_t) i] * binAt (i - half);
        }
        else
        {
            // The first note took half a kernel, so the full ones start right after it: 5 - 2 = 3
            // for k = 1, then 5 further per note.
            const int start = length - half + (k - 1) * length;
            // Notes above the spectrogram keep the zeros from the assign; a kernel partly beyond
            // the top reads zeros through binAt.
            if (start >= numBins)
                break;
            for (int i = 0; i < length; ++i)
                value += semitoneKernel[(size_t) i] * binAt (start + i);
        }
        pitch[(size_t) k] = (float) value;
    }
    // Copied before the threshold and the normalisation, which would remove the differences in
    // level between frames.
    if (unnormalised != nullptr)
        *unnormalised = pitch;

    // The negated comparison also replaces NaN with the quiet value.
    if (settings.subtractBG)
        for (auto& v : pitch)
            if (! (v > settings.subtractBgMinThreshold))
                v = kQuietValue;

    double sumSquares = 0.0;
    for (float v : pitch)
        sumSquares += (double) v * v;
    // A vector shorter than about 0.003 counts as silence and becomes flat; normalising it would
    // blow faint noise up to full strength. An empty vector returns here too.
    if (sumSquares < 1e-5)
    {
        std::fill (pitch.begin(), pitch.end(), kQuietValue);
        return;
    }

    if (settings.subMeanStdDevFromBG)
        whitenPitchVector (pitch);
    else
        normalizeVector (pitch.data(), (int) pitch.size(), NormalizationType::L1, 0.01f, false, kQuietValue);
}

// Rates each note by how far it stands above its surroundings, in local standard deviations. A
// value of 0.03 with mean 0.01 and variance 0.0001 becomes 0.02 / 0.01 = 2; notes at or below the
// mean become 0.
void ChromaFeatureExtractor::whitenPitchVector (std::vector<float>& pitch) const
{
    const auto mean = convolveSameHoldEdges (pitch, hammingWindow);
    std::vector<float> deviation (pitch.size());
    // Each squared distance is taken from that note's own local mean; smoothing them with the same
    // window gives the local variance.
    for (size_t i = 0; i < pitch.size(); ++i)
        deviation[i] = (pitch[i] - mean[i]) * (pitch[i] - mean[i]);
    const auto variance = convolveSameHoldEdges (deviation, hammingWindow);

    for (size_t i = 0; i < pitch.size(); ++i)
    {
        // The limits keep the divisor at 0.0001 or more. Overwriting in place is possible because
        // mean and variance are already complete.
        if (mean[i] >= 5e-5f && variance[i] >= 1e-8f)
            pitch[i] = pitch[i] > mean[i] ? (pitch[i] - mean[i]) / std::sqrt (variance[i]) : 0.0f;
        else
            pitch[i] = kQuietValue;
    }
}

// The leading :: selects the free function; without it the name would find this member and call
// itself without end.
void ChromaFeatureExtractor::logCompress (std::vector<float>& values, float gamma)
{
    ::logCompress (values, gamma);
}

// Called at the end of computeChroma, when all bands are filled. The guard on the sample rate
// covers a run without a spectrogram, where it is 0.
void ChromaFeatureExtractor::writeFeatureFiles() const
{
    const auto base = (std::filesystem::path (settings.featureOutputDirectory) / featureName).string();
    const auto period = sampleRate > 0 ? (float) settings.cq_nhop / (float) sampleRate : 0.0f;
    // A folder that cannot be made is reported and does not stop the analysis.
    try
    {
        if (spectrogram != nullptr)
            WritePitchSpectrum (base + ".spec", spectrogram->spectrum, period, settings.cq_minFreq, settings.cq_maxFreq,
                                (int) semitoneKernel.size());
        if (pitchMatrix != nullptr)
            WritePitchSpectrum (base + ".pspec", *pitchMatrix, period, settings.cq_minFreq, settings.cq_maxFreq,
                                settings.cq_bpo);
        // One file per band, numbered from 0 after the feature name.
        for (size_t b = 0; b < frameBands.size(); ++b)
            if (frameBands[b] != nullptr)
                WriteChroma (base + "_" + std::to_string (b) + ".chroma", *frameBands[b], frameBands[b]->framePeriod);
    }
    catch (const std::filesystem::filesystem_error& e)
    {
        std::cout << "ERROR: " << e.what() << std::endl;
    }
}
