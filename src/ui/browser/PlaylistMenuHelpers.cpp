#include "ui/browser/PlaylistMenuHelpers.h"

#include "app/AppSettings.h"
#include "app/CoreServices.h"
#include "app/DataModelStore.h"
#include "app/SongDocumentDialogs.h"
#include "model/AudioDataModel.h"
#include "model/SongDocument.h"
#include "model/practice/PlaylistsDataModel.h"
#include "services/DirectoryCache.h"
#include "services/FileOpener.h"
#include "ui/browser/PlaylistPropertiesDialog.h"
#include "ui/browser/PlaylistSelectDialog.h"

#include <algorithm>
#include <atomic>
#include <set>
#include <thread>

#include <sys/stat.h>

namespace PlaylistMenuHelpers
{
namespace
{
/** How a file left out is named: the file, and the song document that could not be written. */
juce::String leftOut (const juce::File& source, const juce::File& song, const juce::Result& written)
{
    return source.getFullPathName() + " (" + song.getFullPathName()
         + (written.failed() ? ": " + written.getErrorMessage() : juce::String()) + ")";
}

/** The songs of one operation, in the order they join the playlist. The new song documents among
    them are written together at the end, a few at a time on worker threads: each write waits for
    the disk to hold the file, and those waits overlap. */
class SongBatch
{
public:
    /** A song document that already exists joins the playlist as it is. */
    void addExisting (const juce::File& song) { entries.push_back ({ song, {}, -1 }); }

    /** A new song document for source: written with the others, it joins if the write succeeds. */
    void addNew (SongDocument& document, const juce::File& source)
    {
        entries.push_back ({ document.getFile(), source, (int) writes.size() });
        planned.insert (document.getFile().getFullPathName());
        writes.push_back (document.prepareSongFileWrite());
    }

    /** True when a song document planned here will be at song: the media files that come next
        must find it on disk, as they would had it been written at once. */
    bool plans (const juce::File& song) const { return planned.count (song.getFullPathName()) != 0; }

    /** Carries out the planned writes (the entries keep their results). */
    void writePlanned()
    {
        const size_t first = results.size();
        results.resize (writes.size(), juce::Result::ok());
        const size_t count = writes.size() - first;
        std::atomic<size_t> next { first };
        auto work = [this, &next]
        {
            for (size_t k; (k = next++) < writes.size();)
                results[k] = writes[k].write();
        };
        std::vector<std::thread> workers;
        for (size_t t = 1; t < std::min<size_t> (kWriters, count); ++t)
            workers.emplace_back (work);
        work();
        for (auto& w : workers)
            w.join();
        planned.clear();
    }

    /** Writes what is planned and adds the songs to the playlist in order; a song document that
        could not be written is left out and named in the result. */
    void finish (Playlist& playlist, AddResult& result)
    {
        writePlanned();
        for (const auto& entry : entries)
        {
            if (entry.write >= 0)
            {
                const auto& written = results[(size_t) entry.write];
                if (written.failed() || ! entry.song.existsAsFile())
                {
                    result.failed.add (leftOut (entry.source, entry.song, written));
                    continue;
                }
            }
            const int before = playlist.size();
            playlist.addSong (entry.song.getFullPathName(), -1, true);
            if (playlist.size() > before)
                ++result.added;
        }
    }

private:
    static constexpr size_t kWriters = 4;

    struct Entry
    {
        juce::File song, source;
        int write;  ///< index of its planned write, -1 for an existing song document
    };
    std::vector<Entry> entries;
    std::vector<SongDocument::PendingSongFileWrite> writes;
    std::vector<juce::Result> results;
    std::set<juce::String> planned;  ///< the files of the writes not carried out yet
};

/** The song file for a media file, with the writes planned so far on disk first when one of them
    would be that file (so that two media files never plan one song document). */
juce::File songFileFor (const juce::File& media, SongBatch& batch)
{
    auto song = SongDocument::getSongFileForMediaFile (media);
    if (batch.plans (song))
    {
        batch.writePlanned();
        song = SongDocument::getSongFileForMediaFile (media);
    }
    return song;
}

void collect (const juce::File& file, bool asStems, bool fromSongsTab, SongBatch& batch, AddResult& result)
{
    if (! file.exists())
        return;

    if (file.isDirectory() && ! asStems)
    {
        const juce::String pattern = fromSongsTab ? "*.song" : "*.*";
        juce::Array<juce::File> children;
        std::set<std::pair<dev_t, ino_t>> seen;
        DirectoryCache::Walk walk (file);
        for (; ! walk.atEnd(); walk.advance())
        {
            const auto& child = walk.current();
            if (walk.currentIsDirectory())
                continue;
            struct stat info {};
            if (::stat (child.getFullPathName().toRawUTF8(), &info) != 0)
            {
                if (child.isSymbolicLink())
                    result.unreachable.add (child.getFullPathName() + " (a link to "
                                            + child.getNativeLinkedTarget() + ", which is missing)");
                continue;
            }
            // A song met again through a second link to its folder joins once.
            if (child.getFileName().matchesWildcard (pattern, ! juce::File::areFileNamesCaseSensitive())
                && seen.insert ({ info.st_dev, info.st_ino }).second)
                children.add (child);
        }
        for (const auto& folder : walk.unreadableFolders())
            result.unreachable.add (folder.getFullPathName() + " (a folder that could not be read)");
        for (const auto& child : children)
            collect (child, false, fromSongsTab, batch, result);
        return;
    }

    if (file.hasFileExtension (SongPaths::kSongFileExtension))
    {
        batch.addExisting (file);
        return;
    }

    auto* audio = DataModelStore::Get<AudioDataModel>();
    if (! asStems)
    {
        if (FileOpener::isVideoFile (file))
        {
            // A video song writes its extracted soundtrack with it: written here, on its own.
            auto song = songFileFor (file, batch);
            if (! song.existsAsFile())
            {
                SongDocument document (*audio, nullptr, 0);
                if (document.createVideoSong (file).failed())
                    return;
                const auto written = document.writeSongFile();
                if (written.failed() || ! document.getFile().existsAsFile())
                {
                    result.failed.add (leftOut (file, document.getFile(), written));
                    return;
                }
                song = document.getFile();
            }
            batch.addExisting (song);
            return;
        }
        if (! FileOpener::isAudioFile (file))
            return;
    }

    const auto song = songFileFor (file, batch);
    if (song.existsAsFile())
    {
        batch.addExisting (song);
        return;
    }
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
    batch.addNew (document, file);
}
} // namespace

void addFileToPlaylist (const juce::File& file, Playlist& playlist, bool asStems, bool fromSongsTab, AddResult& result)
{
    SongBatch batch;
    collect (file, asStems, fromSongsTab, batch, result);
    batch.finish (playlist, result);
}

AddResult addFilesToPlaylist (const std::vector<juce::File>& files, std::shared_ptr<Playlist> playlist, bool asStems, bool fromSongsTab)
{
    AddResult result;
    if (playlist == nullptr)
        return result;
    SongBatch batch;
    for (const auto& f : files)
        collect (f, asStems, fromSongsTab, batch, result);
    batch.finish (*playlist, result);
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
    juce::String leftOutText;
    if (! result.failed.isEmpty())
        leftOutText << "These files were left out, because their song could not be written:\n\n"
                    << result.failed.joinIntoString ("\n");
    if (! result.unreachable.isEmpty())
        leftOutText << (leftOutText.isEmpty() ? "" : "\n\n")
                    << "These could not be reached, so the songs in them were left out:\n\n"
                    << result.unreachable.joinIntoString ("\n");
    if (leftOutText.isNotEmpty())
        coreServices().getDialogs().showWarning ("Add to Playlist", leftOutText);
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
    // An empty name would leave nothing but ".lvpl".
    const auto cleaned = Playlist::fileNameFor (name);
    return cleaned.isEmpty() ? juce::String ("playlist") : cleaned;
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
