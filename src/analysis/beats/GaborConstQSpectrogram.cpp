/*
 * Renders a signal into a grid of frequency rows by hop columns and folds such a grid into twelve
 * pitch classes. The constructor fixes the grid's size from the analyzer's band count and the
 * signal length; compute then refills it, while the band listings read only the settings and the
 * row count. The static functions use no object: computeChroma takes its grid through the base
 * class, and normaliseColumns is a separate step that changes a matrix in place.
 */
#include "analysis/beats/GaborConstQSpectrogram.h"

#include "music/NoteNames.h"

#include <algorithm>
#include <cmath>
#include <iomanip>
#include <iostream>

GaborConstQSpectrogram::GaborConstQSpectrogram (const ConstantQSettings& settings, int hopExponentToUse,
                                                double sampleRateToUse, int numSamples)
    : params (settings),
      analyzer (settings),
      sampleRate (sampleRateToUse),
      hopExponent (std::clamp (hopExponentToUse, 0, 30)),
      hop (1 << std::clamp (hopExponentToUse, 0, 30))
{
    // The shift rounds down, so a last partial hop gets no column: 1000 samples with exponent 8
    // give 3. The exponent is clamped to 30 because 1 << 31 does not fit the int hop.
    spectrum.resize (analyzer.getNumBands(), std::max (0, numSamples) >> hopExponent);
}

void GaborConstQSpectrogram::compute (const std::vector<double>& samples, float shiftSemitones)
{
    const double bandsPerSemitone = (double) getBinsPerOctave() / 12.0;
    // Rounding the absolute shift keeps up and down symmetric. With 36 bands per octave, a shift
    // of +2 semitones gives k = 6 and row 0 shows band 6; at -2, rows 0 to 5 stay zero and row 6
    // shows band 0.
    const int k = (int) std::round (std::abs ((double) shiftSemitones) * bandsPerSemitone);
    // Row r shows band r + k for an upward shift, r - k for a downward one; rows whose
    // source band does not exist are rendered as zero.
    const int firstBand = shiftSemitones > 0.0f ? k : (shiftSemitones < 0.0f ? -k : 0);
    // Band by band, without keeping the per-band sequences: they would outgrow the grid by
    // far and live as long as this object (the chord model keeps its recognizer's). The
    // samples are read as floats where the transform takes them: no float copy of the song.
    spectrum.fill (0.0f);
    const int first = firstBand << bandStepExponent;
    analyzer.analyzeAndRenderEach (samples.data(), (int) samples.size(), spectrum.cols, hopExponent, first, spectrum.rows,
                                   [this, first] (int band, const float* row)
                                   { std::copy (row, row + spectrum.cols, spectrum.rowPointer (band - first)); });
}

int GaborConstQSpectrogram::getBinsPerOctave() const
{
    return (int) params.scale->bandsPerOctave;
}

double GaborConstQSpectrogram::getMinFrequencyRatio() const
{
    return params.scale->minFrequency;
}

std::vector<float> GaborConstQSpectrogram::getBandFrequencies() const
{
    std::vector<float> frequencies ((size_t) spectrum.rows);
    // These are the unshifted frequencies: a shift given to compute moves the content of the rows,
    // not the values listed here.
    for (int r = 0; r < spectrum.rows; ++r)
        frequencies[(size_t) r] = (float) (analyzer.getBandFrequency (r) * sampleRate);
    return frequencies;
}

void GaborConstQSpectrogram::printBands() const
{
    const double referenceHz = params.scale->referenceFrequency * sampleRate;
    const auto frequencies = getBandFrequencies();

    std::cout << "Frequency bands:" << std::endl;
    std::cout << std::setw (5) << "bin" << std::setw (10) << "freq" << std::setw (5) << "midi" << std::endl;
    for (size_t j = 0; j < frequencies.size(); ++j)
    {
        const double f = frequencies[j];
        // The reference is note 69, and each halving of frequency takes off 12: half the reference
        // prints as 57.
        const auto midi = (long) std::round (12.0 * (std::log2 (f) - std::log2 (referenceHz)) + 69.0);
        std::cout << std::setw (5) << j << std::setw (10) << std::fixed << std::setprecision (2) << f
                  << std::setw (5) << midi << std::setw (6) << noteNameOfFrequency ((float) f, 440.0f) << std::endl;
    }
}

bool GaborConstQSpectrogram::computeChroma (ConstQChroma& out, const ConstQSpectrogramBase& cq, double lowestHz,
                                            double highestHz, bool gaussian, int centreNote, int widthSemitones,
                                            int suppressedCount)
{
    // The settings are stored and the chroma emptied before any check, so a false return cannot
    // leave an earlier result behind.
    out.lowestFrequency = lowestHz;
    out.highestFrequency = highestHz;
    out.suppressedCount = suppressedCount;
    out.chroma.resize (0, 0);

    const int bandsPerOctave = cq.getBinsPerOctave();
    const int bandsPerSemitone = bandsPerOctave / 12;
    const int numBands = cq.getNumBands();
    const auto& spectrum = cq.spectrum;
    if (numBands <= 0 || spectrum.isEmpty() || bandsPerSemitone < 1 || lowestHz <= 0.0 || highestHz <= 0.0)
        return false;

    // Rounds to the nearest MIDI note: 55 Hz gives 12 * (5.78136 - 8.78136) + 69 = 33. lowNote
    // sets the pitch class of the lowest band; highNote matters only for the Gaussian weights.
    const auto lowNote = (int) std::round (12.0f * ((float) std::log2 (lowestHz) - 8.78136f) + 69.0f);
    const auto highNote = (int) std::round (12.0f * ((float) std::log2 (highestHz) - 8.78136f) + 69.0f);

    std::vector<float> weights ((size_t) numBands, 1.0f);
    if (gaussian)
    {
        weights = makeGaussianWeights (centreNote, widthSemitones, bandsPerOctave, lowNote, highNote);
        // The note range must cover the grid exactly: notes 33 to 93 at 3 bands per semitone make
        // 180 weights, so any other band count is refused.
        if ((int) weights.size() != numBands)
            return false;
    }

    // With 3 bands per semitone and a count of 1, bands 1, 4, 7 and so on are silenced; bands 0,
    // 3, 6, the semitone centres, keep their weight.
    if (suppressedCount != 0 && bandsPerSemitone > 2)
        for (size_t first = 1; first < weights.size(); first += (size_t) bandsPerSemitone)
            for (int s = 0; s < suppressedCount && first + (size_t) s < weights.size(); ++s)
                weights[first + (size_t) s] = 0.0f;

    // Band i (counted from the lowest) belongs to the semitone whose centre band it
    // follows: the first bpo/24 + 1 bands to the lowest note, then groups of bps.
    const int leading = bandsPerOctave / 24 + 1;
    auto pitchClassOf = [&] (int i)
    {
        // At 36 bands per octave leading is 2: bands 0 and 1 take the lowest note, bands 2 to 4
        // the next one, centred on band 3.
        const int step = i < leading ? 0 : 1 + (i - leading) / bandsPerSemitone;
        // The second modulo keeps the row index in 0 to 11 even for a negative note, where % alone
        // would give a negative remainder.
        return (((lowNote + step) % 12) + 12) % 12;
    };

    out.chroma.resize (12, spectrum.cols);
    for (int i = 0; i < numBands; ++i)
    {
        const float w = weights[(size_t) i];
        if (w == 0.0f)
            continue;
        // Weights and pitch classes count up from the lowest band, but the rows are read as
        // highest first, hence the mirrored index.
        const float* source = spectrum.rowPointer (numBands - 1 - i);
        float* target = out.chroma.rowPointer (pitchClassOf (i));
        for (int t = 0; t < spectrum.cols; ++t)
            target[t] += w * source[t];
    }
    return true;
}

std::vector<float> GaborConstQSpectrogram::makeGaussianWeights (int centreNote, int widthSemitones, int bandsPerOctave,
                                                                int lowestNote, int highestNote)
{
    const int bandsPerSemitone = bandsPerOctave / 12;
    std::vector<float> weights;
    if (bandsPerSemitone < 1 || highestNote <= lowestNote)
        return weights;

    // Centre and width are converted from semitones to bands. At 3 bands per semitone, a width of
    // 12 becomes 36, and a band 36 steps from the centre weighs exp(-0.5), about 0.61.
    const double centre = (double) centreNote * bandsPerSemitone;
    const double width = (double) widthSemitones * bandsPerSemitone;
    for (int x = lowestNote * bandsPerSemitone; x < highestNote * bandsPerSemitone; ++x)
    {
        const double d = x - centre;
        // A zero width would divide by zero; it selects the centre band alone instead.
        weights.push_back (width != 0.0 ? (float) std::exp (-d * d / (2.0 * width * width)) : (d == 0.0 ? 1.0f : 0.0f));
    }
    return weights;
}

void GaborConstQSpectrogram::normaliseColumns (Block2d<float>& matrix, int normType, float threshold, bool uniformFill,
                                               float fillValue)
{
    if (normType != 2 || matrix.rows == 0)
        return;

    // This fill gives a replaced column unit norm as well: 12 rows of about 0.289.
    const float uniform = 1.0f / std::sqrt ((float) matrix.rows);
    for (int c = 0; c < matrix.cols; ++c)
    {
        double sumSquares = 0.0;
        for (int r = 0; r < matrix.rows; ++r)
            sumSquares += (double) matrix.at (r, c) * matrix.at (r, c);
        const auto norm = (float) std::sqrt (sumSquares);
        for (int r = 0; r < matrix.rows; ++r)
        {
            // The comparison is strict, so with a threshold of 0 a silent column takes the fill
            // value instead of being divided by zero.
            if (threshold < norm)
                matrix.at (r, c) /= norm;
            else
                matrix.at (r, c) = uniformFill ? uniform : fillValue;
        }
    }
}
