/*
 * Fills a manager with JUCE's basic formats, then MP4AudioFormat, which the manager owns.
 */
#include "audio/SongAudioFormatRegistration.h"

#include "audio/MP4AudioFormat.h"

void SongAudioFormats::registerSongAudioFormats (juce::AudioFormatManager& manager)
{
    manager.registerBasicFormats();
    manager.registerFormat (new MP4AudioFormat(), false);
}
