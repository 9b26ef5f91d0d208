#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

/** Reads ".mp3" song files with libmpg123, straight to 32-bit float.

    Unlike the framework's MP3 reader this one is gapless and sample-exact: the encoder's delay
    and padding (from the LAME/Xing tag) are removed, so beat positions line up with the source.
    Only reads; it is not registered with the engine's format manager, the song loader asks it
    first for every ".mp3" file.
*/
class MP3AudioFormatFast : public juce::AudioFormat
{
public:
    MP3AudioFormatFast();
    ~MP3AudioFormatFast() override;

    juce::Array<int> getPossibleSampleRates() override { return {}; }
    juce::Array<int> getPossibleBitDepths() override { return {}; }
    bool canDoStereo() override { return true; }
    bool canDoMono() override { return true; }
    bool isCompressed() override { return true; }
    juce::StringArray getQualityOptions() override { return {}; }

    /** A reader that owns the stream, or null when the stream holds no decodable MP3 audio
        (the stream is then deleted only when deleteStreamIfOpeningFails is set). */
    juce::AudioFormatReader* createReaderFor (juce::InputStream* stream, bool deleteStreamIfOpeningFails) override;

    juce::AudioFormatWriter* createWriterFor (juce::OutputStream*, double, unsigned int, int,
                                              const juce::StringPairArray&, int) override
    {
        return nullptr;
    }
};
