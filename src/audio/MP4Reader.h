#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

#include <memory>
#include <vector>

/** The reader behind MP4AudioFormat: FFmpeg's demuxers and decoders reading a juce::InputStream
    through a custom I/O context, converting to 32-bit float.

    Reads are meant to run in order from the first sample; a read at another start position
    decodes again from the start (or skips forward), so results stay exact. A decoder that ends
    before the announced length fills the rest with zeros and still succeeds; a decoding failure
    gives zeros, false and the read-error mark. Streams with more than two channels open, but every
    read of them fails. One thread at a time.
*/
class MP4Reader : public juce::AudioFormatReader
{
public:
    /** Takes the stream as its input and opens it; lengthInSamples is 0 when that failed. */
    explicit MP4Reader (juce::InputStream* stream);
    ~MP4Reader() override;

    bool readSamples (int* const* destSamples, int numDestChannels, int startOffsetInDestBuffer,
                      juce::int64 startSampleInFile, int numSamples) override;

    /** Marks that a read failed ("LyrovantMp4ReadError" = "1" in the metadata). */
    void setReadError();
    bool hasReadError() const;

private:
    struct Decoder;
    bool rewind();
    /** Decodes up to maxFrames into `interleaved`; returns frames delivered, 0 at the end, -1 on error. */
    int decodeFrames (int maxFrames);

    std::unique_ptr<Decoder> decoder;
    std::vector<float> interleaved;
    juce::int64 decodedPosition = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MP4Reader)
};
