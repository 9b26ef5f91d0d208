#pragma once

#include <juce_data_structures/juce_data_structures.h>

#include "audio/SongAudioPlayer.h"

/** The playlists and the recent playlists.

    TODO(lyrovant): playlist files, the track-information reader and auto-advance wait for the
    playlists issue; start-up and shutdown steps are in place.
*/
class PlaylistsDataModel : public SongAudioPlayer::Listener
{
public:
    PlaylistsDataModel() = default;
    ~PlaylistsDataModel() override = default;

    /** Start-up step after the audio engine exists. */
    void initialise() { initialised = true; }
    /** Stops the background track-information reader. */
    void shutdown() { initialised = false; }

    juce::ValueTree getState() const { return state; }

private:
    juce::ValueTree state { "Playlists" };
    bool initialised = false;
    JUCE_DECLARE_NON_COPYABLE (PlaylistsDataModel)
};
