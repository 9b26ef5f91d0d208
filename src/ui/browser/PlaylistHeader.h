#pragma once

#include "model/CoverColourScheme.h"
#include "model/practice/Playlist.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

/** A playlist's summary: its cover (made from the songs' pictures), name, description, number of
    songs and total duration, over a background in the colours of the first song's cover (when
    asked for). A double-click opens the dialog that edits the name and description. Message
    thread only. */
class PlaylistHeader : public juce::Component,
                       private Playlist::Listener
{
public:
    explicit PlaylistHeader (bool useCoverColours);
    ~PlaylistHeader() override;

    /** The scheme made from a single colour (background, text colours contrasting it). */
    void setColours (juce::Colour colour);
    void setPlaylist (std::shared_ptr<Playlist> playlist);
    const std::shared_ptr<Playlist>& getPlaylist() const noexcept { return playlist; }

    void paint (juce::Graphics&) override;
    void mouseDoubleClick (const juce::MouseEvent&) override;
    /** What the edit dialog says when a new name leaves no file name (Playlist::setName). */
    static juce::String refusedNameMessage (const juce::String& keptName);

    /** Empty space around the cover picture. */
    int coverMargin = 0;
    /** 0 background, 1 name, 2 (unused), 3 description and error text, 4 song count and duration. */
    CoverColourScheme colours;

private:
    void playlistChanged (int change, int index) override;
    void trackInfoLoaded (std::shared_ptr<MusicTrackInfo>) override;

    std::shared_ptr<Playlist> playlist;
    juce::Image thumbnail, cover;
    const bool useCoverColours;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PlaylistHeader)
};
