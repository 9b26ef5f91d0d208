#pragma once

#include "ui/browser/FileBrowser.h"
#include "ui/browser/PlaylistComponent.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

class SongInfoComponent;

/** The side panel's tabs: "Browser" (the song browser, FileBrowser; when a playlists model is
    registered), "Playlist" (PlaylistComponent) and "Song Info" (SongInfoComponent; when a lyric
    model is registered). The tab shown is kept in the settings' "UiState" tree under
    "SB.ActiveTab". Message thread only. */
class RightSidebarContent : public juce::TabbedComponent
{
public:
    static constexpr const char* kBrowserTab = "Browser";
    static constexpr const char* kPlaylistTab = "Playlist";
    static constexpr const char* kSongInfoTab = "Song Info";

    RightSidebarContent();
    ~RightSidebarContent() override;

    PlaylistComponent& getPlaylistPanel() noexcept { return playlist; }
    /** The "Song Info" page; null when no lyric model is registered. */
    SongInfoComponent* getSongInfoPanel() noexcept { return songInfo.get(); }
    /** The "Browser" page; null when no playlists model is registered. */
    FileBrowser* getBrowser() noexcept { return browser.get(); }
    /** Selects the tab of that name (nothing when it has none). */
    void showTab (const juce::String& name);

private:
    std::unique_ptr<FileBrowser> browser;
    PlaylistComponent playlist;
    std::unique_ptr<SongInfoComponent> songInfo;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (RightSidebarContent)
};
