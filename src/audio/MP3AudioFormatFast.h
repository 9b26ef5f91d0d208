#pragma once

#include "audio/ReadOnlyCompressedFormat.h"

/** Reads ".mp3" song files with libmpg123, straight to 32-bit float.

    Unlike the framework's MP3 reader this one is gapless and sample-exact: the encoder's delay
    and padding (from the LAME/Xing tag) are removed, so beat positions line up with the source.
    Only reads; it is not registered with the engine's format manager, the song loader asks it
    first for every ".mp3" file.
*/
class MP3AudioFormatFast : public ReadOnlyCompressedFormat
{
public:
    MP3AudioFormatFast();
    ~MP3AudioFormatFast() override;

    /** A reader that owns the stream, or null when the stream holds no decodable MP3 audio
        (the stream is then deleted only when deleteStreamIfOpeningFails is set). */
    juce::AudioFormatReader* createReaderFor (juce::InputStream* stream, bool deleteStreamIfOpeningFails) override;
};
