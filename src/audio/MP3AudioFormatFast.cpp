/*
 * Opens an MP3ReaderFast on the stream and gives it out only when it found audio, otherwise
 * settling who keeps the stream.
 */
#include "audio/MP3AudioFormatFast.h"
#include "audio/MP3ReaderFast.h"

MP3AudioFormatFast::MP3AudioFormatFast() : ReadOnlyCompressedFormat ("MP3 file", ".mp3") {}

MP3AudioFormatFast::~MP3AudioFormatFast() = default;

juce::AudioFormatReader* MP3AudioFormatFast::createReaderFor (juce::InputStream* stream, bool deleteStreamIfOpeningFails)
{
    if (stream == nullptr)
        return nullptr;

    auto reader = std::make_unique<MP3ReaderFast> (stream);
    // On success the caller takes over the reader, and the stream with it.
    if (reader->open() && reader->lengthInSamples > 0)
        return reader.release();

    if (! deleteStreamIfOpeningFails)
        reader->input = nullptr; // hand the stream back to the caller
    return nullptr;
}
