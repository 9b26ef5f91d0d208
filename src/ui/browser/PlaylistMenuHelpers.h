#pragma once

#include "model/practice/Playlist.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>
#include <vector>

class PlaylistsDataModel;

/** Putting files into playlists from menus: audio and video files get their song documents on
    the way (a playlist lists song documents only); folders bring the songs below them. Every
    operation writes the playlist once, at its end. Message thread only. */
namespace PlaylistMenuHelpers
{
/** What one operation did: the songs added, the files whose song document could not be written
    and what below an added folder could not be reached (both left out). */
struct AddResult
{
    int added = 0;
    juce::StringArray failed;
    /** Links to nothing (a drive not mounted) and folders that could not be read. */
    juce::StringArray unreachable;
    bool saved = true;  ///< the playlist file was written (or nothing needed writing)
};

/** Adds the file (or the songs below a folder) to the playlist in memory; the caller saves.
    asStems: a folder is one song of stem files; fromSongsTab: folders give their ".song" files.
    A folder is walked as the browser's search walks it: hidden entries skipped, linked folders
    entered, each real folder once behind links (so link cycles end) and each song file once. */
void addFileToPlaylist (const juce::File& file, Playlist& playlist, bool asStems, bool fromSongsTab, AddResult& result);
/** Adds the files and saves the playlist once. */
AddResult addFilesToPlaylist (const std::vector<juce::File>& files, std::shared_ptr<Playlist> playlist, bool asStems, bool fromSongsTab);
/** addFilesToPlaylist, then tells the user about files left out and a playlist not saved. */
void addFilesAndReport (const std::vector<juce::File>& files, std::shared_ptr<Playlist> playlist, bool asStems, bool fromSongsTab);
/** Asks before folders bring all their songs; true to go on (also without folders). */
bool confirmAddingFolders (const std::vector<juce::File>& files);
/** The name a new playlist's file takes: forbidden characters and leading dots removed, cut to 128;
    "playlist" when nothing is left. */
juce::String cleanPlaylistName (const juce::String& name);
/** Asks for a name and a description, creates the playlist in the folder (or beside place), makes
    it the active one and adds the files. */
void createNewPlaylist (PlaylistsDataModel* model, juce::File folder, juce::File place, const std::vector<juce::File>& files,
                        bool asStems, bool fromSongsTab, juce::Component* parent);
/** Lets the user pick any playlist of the playlists folder and adds the files to it. */
void selectFromAllPlaylistsAndAdd (PlaylistsDataModel* model, const std::vector<juce::File>& files, bool asStems, bool fromSongsTab);
} // namespace PlaylistMenuHelpers
