#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

#include <vector>

struct mpg123_handle_struct;

/** The reader behind MP3AudioFormatFast: libmpg123 over a buffered juce::InputStream.

    The length is exact (the stream is scanned once when it opens, without synthesising audio).
    Reads are meant to run in order from the first sample; a read that asks for another start
    position seeks there first (sample-exact after the scan). Frames asked for beyond the end are
    zeros. One thread at a time.
*/
class MP3ReaderFast : public juce::AudioFormatReader
{
public:
    /** Takes the stream as its input (owned by the framework reader base). */
    explicit MP3ReaderFast (juce::InputStream* stream);
    ~MP3ReaderFast() override;

    /** Sets the decoder up and reads the format and exact length; false when the stream holds
        no MP3 audio. Called once by the format. */
    bool open();

    bool readSamples (int* const* destSamples, int numDestChannels, int startOffsetInDestBuffer,
                      juce::int64 startSampleInFile, int numSamples) override;

private:
    static constexpr int kBlockFrames = 32768;

    static long readCallback (void* handle, void* buffer, size_t bytes);
    static long seekCallback (void* handle, long offset, int whence);

    juce::BufferedInputStream bufferedInput;
    mpg123_handle_struct* decoder = nullptr;
    std::vector<float> interleaved;
    juce::int64 decodedPosition = 0; // next frame the decoder delivers

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MP3ReaderFast)
};
