#pragma once

#include "audio/SongAudioFormatRegistration.h"

/** The audio formats the program reads songs with (registerSongAudioFormats says which). */
namespace SongAudioFormats
{

    /** The manager the loaders use: the installed audio engine's (CoreServices::audioEngine),
        else a process-wide manager made on first use. Any thread; formats are only read. */
    juce::AudioFormatManager& getFormatManager();

    /** The manager's format for a file extension; ".mogg" (any case) is read as ".ogg". */
    juce::AudioFormat* findFormatForExtension (const juce::String& extension);
}
