#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

/** Reads audio the framework cannot decode itself, above all AAC in ".m4a", through FFmpeg.

    The engine registers it after the framework's basic formats, so it serves its extensions only
    where no earlier format claims them. Only reads.
*/
class MP4AudioFormat : public juce::AudioFormat
{
public:
    MP4AudioFormat();
    ~MP4AudioFormat() override;

    juce::Array<int> getPossibleSampleRates() override { return {}; }
    juce::Array<int> getPossibleBitDepths() override { return {}; }
    bool canDoStereo() override { return true; }
    bool canDoMono() override { return true; }
    bool isCompressed() override { return true; }
    juce::StringArray getQualityOptions() override { return {}; }

    /** A reader that owns the stream, or null when FFmpeg finds no decodable audio in it (the
        stream is then deleted only when deleteStreamIfOpeningFails is set). */
    juce::AudioFormatReader* createReaderFor (juce::InputStream* stream, bool deleteStreamIfOpeningFails) override;

    juce::AudioFormatWriter* createWriterFor (juce::OutputStream*, double, unsigned int, int,
                                              const juce::StringPairArray&, int) override
    {
        return nullptr;
    }
};
