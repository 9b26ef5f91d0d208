/*
 * Hands the stream to an MP4Reader, which opens it in its constructor, and keeps the reader only
 * if that gave it a length.
 */
#include "audio/MP4AudioFormat.h"
#include "audio/MP4Reader.h"

MP4AudioFormat::MP4AudioFormat()
    : ReadOnlyCompressedFormat ("MP4 file", ".m4a .mp4 .m4b .aac .wma .opus .webm .mka .aif .aiff")
{
}

MP4AudioFormat::~MP4AudioFormat() = default;

juce::AudioFormatReader* MP4AudioFormat::createReaderFor (juce::InputStream* stream, bool deleteStreamIfOpeningFails)
{
    if (stream == nullptr)
        return nullptr;

    auto reader = std::make_unique<MP4Reader> (stream);
    // A failed opening and an unknown duration both show as length 0.
    if (reader->lengthInSamples > 0)
        return reader.release();

    if (! deleteStreamIfOpeningFails)
        reader->input = nullptr; // hand the stream back to the caller
    return nullptr;
}
