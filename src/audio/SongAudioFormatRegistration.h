#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

namespace SongAudioFormats
{
    /** Registers the program's reading formats into the manager (which must be empty): the
        framework's basic formats (WAV, AIFF, FLAC, Ogg Vorbis, MP3), then MP4AudioFormat (FFmpeg)
        for M4A/AAC and the other containers no earlier format claims. The audio engine fills its
        manager with it. */
    void registerSongAudioFormats (juce::AudioFormatManager& manager);
}
