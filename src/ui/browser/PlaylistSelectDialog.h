#pragma once

#include "model/practice/Playlist.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>
#include <vector>

class PlaylistsDataModel;

/** Lets the user pick one playlist file below a folder (the playlists folder): every ".lvpl" file
    there and in its sub-folders, each row a playlist header with cover, name and song count. A
    click selects, a double-click confirms. Message thread only. */
class PlaylistSelectDialog : public juce::Component,
                             private juce::ListBoxModel
{
public:
    using Callback = std::function<void (int result, juce::String path)>;

    explicit PlaylistSelectDialog (const juce::File& folder);
    ~PlaylistSelectDialog() override;

    /** Shows the dialog without blocking; the callback gets 1 (OK) or 0 and the chosen file's path
        (the file last clicked, or empty). */
    static void show (const juce::String& title, const juce::File& folder, Callback callback);

    const juce::File& getSelectedFile() const noexcept { return selectedFile; }
    juce::ListBox& getList() noexcept { return list; }
    const std::vector<juce::File>& getFiles() const noexcept { return files; }

    void resized() override { list.setBounds (getLocalBounds()); }

private:
    int getNumRows() override { return (int) files.size(); }
    void paintListBoxItem (int, juce::Graphics&, int, int, bool) override {}
    juce::Component* refreshComponentForRow (int row, bool selected, juce::Component* existing) override;
    void listBoxItemClicked (int row, const juce::MouseEvent&) override;
    void listBoxItemDoubleClicked (int row, const juce::MouseEvent&) override;

    juce::File selectedFile;
    std::vector<juce::File> files;
    juce::ListBox list;
    PlaylistsDataModel* model = nullptr;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PlaylistSelectDialog)
};
