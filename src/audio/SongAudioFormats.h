#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

/** The audio formats the program reads songs with.

    registerSongAudioFormats fills a format manager the way the audio engine does: the
    framework's basic formats (WAV, AIFF, FLAC, Ogg Vorbis, MP3), then MP4AudioFormat (FFmpeg) for
    M4A/AAC and the other containers no earlier format claims.
*/
namespace SongAudioFormats
{
    /** Registers the program's reading formats into the manager (which must be empty). */
    void registerSongAudioFormats (juce::AudioFormatManager& manager);

    /** The manager the loaders use: the installed audio engine's (CoreServices::audioEngine),
        else a process-wide manager made on first use. Any thread; formats are only read. */
    juce::AudioFormatManager& getFormatManager();

    /** The manager's format for a file extension; ".mogg" (any case) is read as ".ogg". */
    juce::AudioFormat* findFormatForExtension (const juce::String& extension);
}
