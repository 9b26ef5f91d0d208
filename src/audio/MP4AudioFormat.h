#pragma once

#include "audio/ReadOnlyCompressedFormat.h"

/** Reads audio the framework cannot decode itself, above all AAC in ".m4a", through FFmpeg.

    The engine registers it after the framework's basic formats, so it serves its extensions only
    where no earlier format claims them. Only reads.
*/
class MP4AudioFormat : public ReadOnlyCompressedFormat
{
public:
    MP4AudioFormat();
    ~MP4AudioFormat() override;

    /** A reader that owns the stream, or null when FFmpeg finds no decodable audio in it (the
        stream is then deleted only when deleteStreamIfOpeningFails is set). */
    juce::AudioFormatReader* createReaderFor (juce::InputStream* stream, bool deleteStreamIfOpeningFails) override;
};
