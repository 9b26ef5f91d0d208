#pragma once

#include "model/practice/Playlist.h"
#include "model/practice/TransportModel.h"
#include "ui/browser/ExtListbox.h"

#include <array>
#include <memory>

class PlaylistComponent;

/** The rows of the playlist panel's song list: one "item" per playlist entry, in playlist order,
    with "SongFile" (the entry's song file) and "IsVideoBacked". Draws nothing itself (the rows do),
    offers the list's context menu and follows the transport's play state for the rows' marks.
    Message thread only. */
class PlaylistExtListboxData : public ExtListboxContentData,
                               private TransportModel::Listener
{
public:
    enum MenuIds
    {
        openSong = 1, playSong = 2, removeSongs = 3, showSong = 4, showAudio = 5, addCurrentSong = 6,
        firstRecent = 10, otherPlaylist = 16, newPlaylist = 18
    };

    explicit PlaylistExtListboxData (PlaylistComponent& panel);
    ~PlaylistExtListboxData() override;

    /** Keeps the playlist and rebuilds the rows (the panel removes its rows listener first). */
    void setPlaylist (std::shared_ptr<Playlist> playlist);
    const std::shared_ptr<Playlist>& getPlaylist() const noexcept { return playlist; }
    /** The row's track information, read when missing; null while not available. */
    MusicTrackInfo* getTrackInfo (int row);
    void openRow (int row, bool play);
    juce::File getSongFile (int row) const;

    juce::var getListType() override { return "songFiles"; }
    ExtListboxItem* createItemComponent (int row, ExtListbox& owner) override;
    void showPopupMenu (juce::PopupMenu&, const juce::SparseSet<int>&) override;
    bool popupMenuItemChosen (int id, const juce::SparseSet<int>&) override;
    void rowDoubleClicked (int row, const juce::MouseEvent&) override { openRow (row, false); }
    void paintRow (int, juce::Graphics&, juce::Rectangle<int>, ExtListboxItem&) override {}

    /** The play, playing, pause and paused marks. */
    std::array<std::unique_ptr<juce::Drawable>, 4> icons;
    PlaylistComponent& panel;
    bool paused = false;

private:
    void playStateChanged (TransportModel::PlayState state) override;

    TransportModel* transport = nullptr;
    std::shared_ptr<Playlist> playlist;
    std::vector<std::shared_ptr<Playlist>> menuPlaylists;

    JUCE_DECLARE_NON_COPYABLE (PlaylistExtListboxData)
};

/** One song row: its number, its cover with a play or pause mark, the title, artist, album, length,
    genre and year; a row without track information says which file is missing. A press on the
    cover starts or pauses the song. */
class SongInPlaylistItem : public ExtListboxItem
{
public:
    SongInPlaylistItem (ExtListbox& owner, PlaylistExtListboxData& data, int row);

    void mouseDown (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;
    void resized() override;

    /** "m:ss" below an hour, "h:mm:ss" from an hour on; empty for 0. */
    static juce::String formatLength (float seconds);

    juce::Rectangle<int> iconArea;

private:
    PlaylistExtListboxData& list;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SongInPlaylistItem)
};
