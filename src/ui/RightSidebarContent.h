#pragma once

#include "ui/browser/FileBrowser.h"
#include "ui/browser/PlaylistComponent.h"

#include <memory>

class SongInfoComponent;

#include <juce_gui_basics/juce_gui_basics.h>

/** The side panel's tabs: "Browser" (the song browser, FileBrowser) and "Playlist"
    (PlaylistComponent); the song information page joins as its tab when it is built. The tab shown is kept in the
    settings' "UiState" tree under "SB.ActiveTab". Message thread only. */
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
    FileBrowser& getBrowser() noexcept { return *browser; }
    /** Selects the tab of that name (nothing when it has none). */
    void showTab (const juce::String& name);

private:
    std::unique_ptr<FileBrowser> browser;
    PlaylistComponent playlist;
    std::unique_ptr<SongInfoComponent> songInfo;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (RightSidebarContent)
};
