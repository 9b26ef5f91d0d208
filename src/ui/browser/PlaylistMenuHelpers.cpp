#include "ui/browser/PlaylistMenuHelpers.h"

#include "app/AppSettings.h"
#include "app/DataModelStore.h"
#include "app/FileOpener.h"
#include "model/AudioDataModel.h"
#include "model/SongDocument.h"
#include "model/practice/PlaylistsDataModel.h"
#include "ui/browser/PlaylistPropertiesDialog.h"
#include "ui/browser/PlaylistSelectDialog.h"

namespace PlaylistMenuHelpers
{
namespace
{
void addSongDocument (const juce::File& song, Playlist& playlist, AddResult& result)
{
    const int before = playlist.size();
    playlist.addSong (song.getFullPathName(), -1, true);
    if (playlist.size() > before)
        ++result.added;
}

/** Writes a new song document; false (with the file named in the result) when it fails. */
bool writeNewSong (SongDocument& document, const juce::File& source, AddResult& result)
{
    const auto written = document.writeSongFile();
    if (written.failed() || ! document.getFile().existsAsFile())
    {
        result.failed.add (source.getFullPathName() + " (" + document.getFile().getFullPathName()
                           + (written.failed() ? ": " + written.getErrorMessage() : juce::String()) + ")");
        return false;
    }
    return true;
}
} // namespace

void addFileToPlaylist (const juce::File& file, Playlist& playlist, bool asStems, bool fromSongsTab, AddResult& result)
{
    if (! file.exists())
        return;

    if (file.isDirectory() && ! asStems)
    {
        // Each real folder once: a symbolic-link cycle does not bring its songs again.
        juce::Array<juce::File> children;
        std::set<juce::String> seen;
        for (const auto& entry : juce::RangedDirectoryIterator (file, true, fromSongsTab ? "*.song" : "*.*",
                                                                juce::File::findFiles, juce::File::FollowSymlinks::noCycles))
            if (seen.insert (entry.getFile().getLinkedTarget().getFullPathName()).second)
                children.add (entry.getFile());
        for (const auto& child : children)
            addFileToPlaylist (child, playlist, false, fromSongsTab, result);
        return;
    }

    if (file.hasFileExtension (SongPaths::kSongFileExtension))
    {
        addSongDocument (file, playlist, result);
        return;
    }

    auto* audio = DataModelStore::Get<AudioDataModel>();
    if (! asStems)
    {
        if (FileOpener::isVideoFile (file))
        {
            auto song = SongDocument::getSongFileForMediaFile (file);
            if (! song.existsAsFile())
            {
                SongDocument document (*audio, nullptr, 0);
                if (document.createVideoSong (file).failed() || ! writeNewSong (document, file, result))
                    return;
                song = document.getFile();
            }
            addSongDocument (song, playlist, result);
            return;
        }
        if (! FileOpener::isAudioFile (file))
            return;
    }

    auto song = SongDocument::getSongFileForMediaFile (file);
    if (! song.existsAsFile())
    {
        SongDocument document (*audio, nullptr, 0);
        if (file.isDirectory())
        {
            const auto stems = FileOpener::listStemAudioFiles (file, FileOpener::kMaxStemFiles);
            if (stems.empty())
                return;
            document.createForExternalStems (stems);
        }
        else
        {
            document.createForMediaFile (file);
        }
        if (! writeNewSong (document, file, result))
            return;
        song = document.getFile();
    }
    addSongDocument (song, playlist, result);
}

AddResult addFilesToPlaylist (const std::vector<juce::File>& files, std::shared_ptr<Playlist> playlist, bool asStems, bool fromSongsTab)
{
    AddResult result;
    if (playlist == nullptr)
        return result;
    for (const auto& f : files)
        addFileToPlaylist (f, *playlist, asStems, fromSongsTab, result);
    // One write for the whole operation.
    result.saved = result.added == 0 || playlist->save();
    return result;
}

void addFilesAndReport (const std::vector<juce::File>& files, std::shared_ptr<Playlist> playlist, bool asStems, bool fromSongsTab)
{
    const auto result = addFilesToPlaylist (files, playlist, asStems, fromSongsTab);
    if (! result.saved)
        juce::AlertWindow::showMessageBoxAsync (juce::MessageBoxIconType::WarningIcon, "Couldn't write to the file",
                                                "The playlist could not be saved:\n\n" + playlist->getFile().getFullPathName());
    if (! result.failed.isEmpty())
        juce::AlertWindow::showMessageBoxAsync (juce::MessageBoxIconType::WarningIcon, "Add to Playlist",
                                                "These files were left out, because their song could not be written:\n\n"
                                                    + result.failed.joinIntoString ("\n"));
}

bool confirmAddingFolders (const std::vector<juce::File>& files)
{
    int folders = 0, others = 0;
    for (const auto& f : files)
        (f.isDirectory() ? folders : others)++;
    if (folders == 0)
        return true;
    const juce::String question = folders == 1 && others == 0
        ? "Are you sure you want to add ALL songs in this FOLDER to the playlist?"
        : others > 0 ? "Are you sure you want to add the selected files and ALL songs from the selected folders to the playlist?"
                     : "Are you sure you want to add ALL songs from the selected folders to the playlist?";
    return juce::AlertWindow::showOkCancelBox (juce::MessageBoxIconType::QuestionIcon, "Add to Playlist", question, "Yes", "No",
                                               nullptr, nullptr);
}

juce::String cleanPlaylistName (const juce::String& name)
{
    // A leading dot would hide the file; an empty name would leave nothing but ".lvpl".
    auto cleaned = Playlist::cleanFileName (name.removeCharacters (Playlist::kForbiddenCharacters).trimCharactersAtStart ("."));
    cleaned = cleaned.trimCharactersAtStart (".");
    return cleaned.trim().isEmpty() ? juce::String ("playlist") : cleaned;
}

void createNewPlaylist (PlaylistsDataModel* model, juce::File folder, juce::File place, const std::vector<juce::File>& files,
                        bool asStems, bool fromSongsTab, juce::Component*)
{
    juce::File base;
    if (place.isDirectory())
        base = place;
    else if (place.existsAsFile())
        base = place.getParentDirectory();
    else
    {
        base = folder;
        base.createDirectory();
    }
    const auto suggestion = base.getNonexistentChildFile ("playlist", Playlist::kExtension, true);

    PlaylistPropertiesDialog::showDialog ("Create New Playlist", suggestion.getFileNameWithoutExtension(), {},
        [model, suggestion, files, asStems, fromSongsTab] (int result, juce::String name, juce::String description)
        {
            if (result != 1 || model == nullptr)
                return;
            const auto cleaned = cleanPlaylistName (name);
            const auto file = suggestion.getParentDirectory().getNonexistentChildFile (cleaned, Playlist::kExtension, false);
            if (! model->createPlaylistFile (file, cleaned, description))
            {
                juce::AlertWindow::showMessageBoxAsync (juce::MessageBoxIconType::WarningIcon, "Couldn't write to the file",
                                                        "The playlist could not be created:\n\n" + file.getFullPathName());
                return;
            }
            juce::MouseCursor::showWaitCursor();
            model->addToRecentPlaylists (file);
            model->openPlaylist (file);
            addFilesAndReport (files, model->getActivePlaylist(), asStems, fromSongsTab);
            juce::MouseCursor::hideWaitCursor();
        },
        false);
}

void selectFromAllPlaylistsAndAdd (PlaylistsDataModel* model, const std::vector<juce::File>& files, bool asStems, bool fromSongsTab)
{
    if (! asStems && ! confirmAddingFolders (files))
        return;
    juce::File folder;
    if (auto* settings = AppSettings::getInstance())
        folder = juce::File (settings->getPlaylistDir());
    PlaylistSelectDialog::show ("Select Playlist to add file to", folder,
        [model, files, asStems, fromSongsTab] (int result, juce::String path)
        {
            if (result != 1 || model == nullptr || path.isEmpty())
                return;
            const juce::File file (path);
            model->addToRecentPlaylists (file);
            if (auto playlist = model->getPlaylist (file))
                addFilesAndReport (files, playlist, asStems, fromSongsTab);
        });
}
} // namespace PlaylistMenuHelpers
