#pragma once

#include "ui/browser/PlaylistComponent.h"

#include <juce_gui_basics/juce_gui_basics.h>

/** The side panel's tabs. It holds the "Playlist" tab (PlaylistComponent); the song browser and
    song information pages join as their tabs when they are built. The tab shown is kept in the
    settings' "UiState" tree under "SB.ActiveTab". Message thread only. */
class RightSidebarContent : public juce::TabbedComponent
{
public:
    static constexpr const char* kPlaylistTab = "Playlist";

    RightSidebarContent();
    ~RightSidebarContent() override;

    PlaylistComponent& getPlaylistPanel() noexcept { return playlist; }
    /** Selects the tab of that name (nothing when it has none). */
    void showTab (const juce::String& name);

private:
    PlaylistComponent playlist;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (RightSidebarContent)
};
