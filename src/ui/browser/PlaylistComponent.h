#pragma once

#include "model/SongInfoDataModel.h"
#include "model/practice/PlaylistsDataModel.h"
#include "ui/browser/ExtListbox.h"
#include "ui/browser/PlaylistHeader.h"
#include "ui/browser/PlaylistSongList.h"
#include "ui/transport/ArrowButton2.h"

#include <juce_gui_basics/juce_gui_basics.h>

/** The playlist's playback controls: previous and next (or "Random Next" in random order), the
    automatic advance and the random order. The buttons trigger the playlist commands. */
class PlaylistToolbar : public juce::Component
{
public:
    PlaylistToolbar();

    void setAutoAdvanceShown (bool on);
    void setRandomShown (bool on);

    void paint (juce::Graphics&) override;
    void resized() override;

    std::unique_ptr<ArrowButton2> prevButton, nextButton;
    std::unique_ptr<juce::TextButton> randomNextButton, advanceButton, randomButton;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PlaylistToolbar)
};

/** The "Playlist" tab of the side panel: the active playlist's header, the toolbar and the song
    list (drag to reorder, Delete through the menu, Ctrl+Z / Ctrl+Shift+Z). Every edit of the rows is
    written into the playlist and its file at once; the panel knows which song is loaded and starts
    songs when asked. Message thread only. */
class PlaylistComponent : public juce::Component,
                          public PlaylistsDataModel::Listener,
                          private Playlist::Listener,
                          private juce::ValueTree::Listener,
                          private SongInfoDataModel::Listener
{
public:
    PlaylistComponent();
    ~PlaylistComponent() override;

    bool openSongFile (const juce::File& file, bool play);
    bool playSongAt (int index, bool play, bool fromPlaylist);
    int getCurrentSongIndex() const;
    void togglePlayback();
    void repaintCurrentSong();
    void songIconClicked (int row);

    const std::shared_ptr<Playlist>& getPlaylist() const noexcept { return playlist; }
    ExtListbox& getList() noexcept { return listContainer.list; }
    PlaylistHeader& getHeader() noexcept { return header; }
    PlaylistToolbar& getToolbar() noexcept { return toolbar; }
    PlaylistsDataModel* getModel() const noexcept { return model; }

    void paint (juce::Graphics&) override;
    void resized() override;

    // PlaylistsDataModel::Listener
    void activePlaylistChanged (const std::shared_ptr<Playlist>& p) override;
    void currentSongChanged (int index, bool startedPlaying) override;
    void randomizeChanged (bool on) override { toolbar.setRandomShown (on); }
    void autoAdvanceChanged (bool on) override { toolbar.setAutoAdvanceShown (on); }

private:
    void playlistChanged (int change, int index) override;
    void trackInfoLoaded (std::shared_ptr<MusicTrackInfo>) override { repaint(); }
    void valueTreeChildAdded (juce::ValueTree& parent, juce::ValueTree& child) override;
    void valueTreeChildRemoved (juce::ValueTree& parent, juce::ValueTree& child, int index) override;
    void valueTreeChildOrderChanged (juce::ValueTree& parent, int oldIndex, int newIndex) override;
    void songInfoChanged (SongInfoDataModel*) override { repaint(); }

    void rebuildRows();
    juce::File loadedSongFile() const;

    std::shared_ptr<Playlist> playlist;
    PlaylistHeader header { true };
    PlaylistToolbar toolbar;
    PlaylistExtListboxData listData { *this };
    ExtListboxDraggable listContainer { listData };
    juce::File currentSongFile;
    bool rebuildingRows = false;
    bool updatingPlaylist = false;
    PlaylistsDataModel* model = nullptr;
    SongInfoDataModel* songInfo = nullptr;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PlaylistComponent)
};
