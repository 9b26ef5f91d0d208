#pragma once

#include <juce_core/juce_core.h>

#include <memory>
#include <vector>

class SpeexResampler;

/** Makes a song's analysis copy: its first two channels mixed to mono, resampled to 11025 Hz
    (filter delay left out, so it lines up with the song) and scaled to a peak of 0.99. It takes
    the song block by block, so the copy can be made while the song decodes, without the whole
    song in memory. One thread at a time.
*/
class AnalysisCopyBuilder
{
public:
    /** The analysis rate, Hz. */
    static constexpr double kRate = 11025.0;
    /** The largest gain of the peak normalisation (+40 dB). */
    static constexpr double kMaxGain = 100.0;

    /** For a song of totalFrames at inputRate: the copy holds round (totalFrames x 11025 /
        inputRate) samples plus 4 of silence. */
    AnalysisCopyBuilder (double inputRate, juce::int64 totalFrames);
    ~AnalysisCopyBuilder();

    /** Adds the next frames: channel 0 alone when numChannels is 1, else the mean of channels 0
        and 1. Frames past the song's length are ignored. */
    void addFrames (const float* const* channels, int numChannels, int numFrames);

    /** Adds frames of silence. */
    void addSilence (int numFrames);

    /** The copy: what was not added counts as silence. Call once. */
    std::shared_ptr<std::vector<double>> finish();

    /** Samples of the copy for a song of totalFrames at inputRate (without the 4 of silence). */
    static juce::int64 copyLength (double inputRate, juce::int64 totalFrames);

private:
    void resampleScratch (unsigned count);

    std::unique_ptr<SpeexResampler> resampler;
    std::shared_ptr<std::vector<double>> result;
    std::vector<float> input, output;
    juce::int64 owed = 0;
    size_t written = 0;

    JUCE_DECLARE_NON_COPYABLE (AnalysisCopyBuilder)
};
