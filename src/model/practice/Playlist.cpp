/*
 * Keeps an ordered list of song paths and stores it as a text file with "#" property lines ahead
 * of the paths. Paths are held relative to a base folder, either the playlist's own or the common
 * songs folder, and turned into files when needed. Track information is requested through the
 * owner; an answer finds its entry by id, since positions may have changed, and once all entries
 * are counted the total duration is renewed. Changes to the list are announced to the listeners
 * and make the thumbnail stale, which getThumbnail then rebuilds on demand.
 */
#include "model/practice/Playlist.h"

#include "app/AppSettings.h"
#include "app/AtomicFileWrite.h"
#include "app/UserFiles.h"
#include "model/CoverPicture.h"
#include "model/SongDocument.h"
#include "model/practice/PlaylistsDataModel.h"
#include "model/practice/SongPathProbe.h"

#include <optional>

namespace
{
constexpr const char* kSongExtension = ".song";

/** The extension of the last path component, as written (".song " keeps its blank). */
juce::String extensionOf (const juce::String& path)
{
    // A dot before the last separator belongs to a folder: "my.folder/track" has its dot at 2 and
    // its slash at 9, so there is no extension.
    const int slash = juce::jmax (path.lastIndexOfChar ('/'), path.lastIndexOfChar ('\\'));
    const int dot = path.lastIndexOfChar ('.');
    return dot > slash ? path.substring (dot) : juce::String();
}

// Case does not matter, but blanks do: "A.SONG" passes and "A.song " does not.
bool isSongPath (const juce::String& path)
{
    return extensionOf (path).equalsIgnoreCase (kSongExtension);
}

/** Paths written on other systems may use "\": read it as a separator. */
juce::String withNativeSeparators (const juce::String& path)
{
    if (juce::File::getSeparatorChar() == '/')
        return path.replaceCharacter ('\\', '/');
    return path;
}

/** Playlists are written with CR LF, as other programs reading them expect. */
juce::String withWindowsLineEnds (const juce::String& text)
{
    // Existing CR LF pairs are reduced first; replacing each LF directly would turn them into CR
    // CR LF.
    return text.replace ("\r\n", "\n").replace ("\n", "\r\n");
}
} // namespace

// The owner may be null: the songs folder then comes from the settings, and no record can be
// requested for a song with audio.
Playlist::Playlist (PlaylistsDataModel* ownerModel) : owner (ownerModel) {}

// Pending track info callbacks hold a weak reference to this flag. Once it is false or gone they
// return without touching the playlist.
Playlist::~Playlist()
{
    *alive = false;
}

//==============================================================================
juce::String Playlist::toText() const
{
    juce::String text;
    text << kHeader << juce::String (1.0, 2) << "\n"
         << "# Name=" << name << "\n"
         << "# Description=" << description << "\n"
         << "# Duration=" << durationText << "\n";
    // This line has to stand before the paths, because load resolves each path against the base
    // folder known at that point. The blank at its end is trimmed on reading.
    if (ownFolder)
        text << "# IsBundled=1 \n";
    for (const auto& e : entries)
        text << e.path << "\n";
    return text;
}

bool Playlist::save()
{
    // Through the one writer: a linked playlist stays a link and a private one stays private.
    const auto written = AtomicFileWrite::writeText (file, withWindowsLineEnds (toText()));
    // A failed write is only logged and reported; the playlist in memory keeps its changes.
    if (written.failed())
        juce::Logger::writeToLog ("Playlist: " + written.getErrorMessage());
    return written.wasOk();
}

bool Playlist::createFile (const juce::File& target, const juce::String& newName, const juce::String& newDescription)
{
    // An existing file is never overwritten; the caller gets false.
    if (target.existsAsFile())
        return false;
    juce::String text;
    // The first line must begin with kHeader, since load refuses a file that starts otherwise.
    text << kHeader << juce::String (1.0, 2) << "\n"
         << "# Name=" << newName << "\n"
         << "# Description=" << newDescription << "\n"
         << "# Duration=0.0\n";
    return AtomicFileWrite::writeText (target, withWindowsLineEnds (text)).wasOk();
}

namespace
{
// Hands the result back unchanged, so callers can log and test it in one expression.
juce::Result logRefusal (const juce::Result& result)
{
    if (result.failed())
        juce::Logger::writeToLog ("Playlist not read: " + result.getErrorMessage());
    return result;
}
} // namespace

juce::Result Playlist::checkReadable (const juce::File& file)
{
    // Only opening and size are checked, and exactly kMaxFileBytes still passes. The content is
    // not looked at, so load may yet refuse the file for its header.
    UserFiles::OpenedFile opened;
    auto result = opened.open (file);
    if (result.wasOk() && opened.getSize() > kMaxFileBytes)
        result = juce::Result::fail (file.getFullPathName() + " is too large (more than " + juce::String (kMaxFileBytes) + " bytes)");
    return logRefusal (result);
}

bool Playlist::load (const juce::File& fileToRead)
{
    // The settings and remote controls name playlists by path: only a regular file of bounded
    // size is read, through the reader every user file goes through.
    juce::MemoryBlock bytes;
    if (logRefusal (UserFiles::readRegularFile (fileToRead, bytes, kMaxFileBytes)).failed())
        return false;
    juce::StringArray lines;
    lines.addLines (UserFiles::textFromBytes (bytes.getData(), bytes.getSize()));
    // The raw bytes are released before the lines are turned into entries, so a large file is not
    // held twice for longer than needed.
    bytes.reset();
    if (lines.size() < 2)
        return false;

    // Only the beginning is compared; the number written after it is not checked.
    const juce::String header (kHeader);
    if (lines[0].substring (0, header.length()) != header)
        return false;

    // Set only once the header is accepted, so a refused file leaves the playlist as it was. It
    // must be set before the lines are read, since an "IsBundled" line makes its folder the base.
    file = fileToRead;
    resetLoadedInfoCount();

    // One probe of the base folder for all the lines (an "IsBundled" line may change the folder).
    std::optional<SongPathProbe> base;
    for (int i = 1; i < lines.size(); ++i)
    {
        const auto trimmed = lines[i].trim();
        if (trimmed.isEmpty())
            continue;
        if (trimmed.startsWithChar ('#'))
        {
            applyProperty (trimmed);
            continue;
        }
        // The probe is made at the first song line and again only when a property line has changed
        // the base folder.
        if (const auto folder = getBaseFolder(); ! base.has_value() || base->getFolder() != folder)
            base.emplace (folder);
        // The untrimmed line is passed on, because blanks may belong to a file name. No track
        // information is requested here, so loading a long list does not open every song.
        addStoredSong (makeStoredPath (lines[i], *base), -1, false);
    }
    return true;
}

void Playlist::applyProperty (const juce::String& line)
{
    // The first "=" splits the line: "# Name=A = B" gives the key "name" and the value "A = B". A
    // line without one is an ordinary comment, and unknown keys are ignored.
    const int equals = line.indexOfChar ('=');
    if (equals < 1)
        return;
    const auto key = line.substring (1, equals).trim().toLowerCase();
    const auto value = line.substring (equals + 1).trim();
    if (key == "name")
        name = value;
    else if (key == "description")
        description = value;
    else if (key == "duration")
        durationText = value;
    else if (key == "isbundled")
        ownFolder = value.getIntValue() != 0;
}

//==============================================================================
juce::File Playlist::songsFolder() const
{
    // The owner's folder takes precedence over the settings. With neither, the result is an empty
    // File.
    if (owner != nullptr)
        return owner->getSongsFolder();
    if (auto* settings = AppSettings::getInstance())
        return juce::File (settings->getSongDir());
    return {};
}

juce::File Playlist::getBaseFolder() const
{
    // This is evaluated at each call, so a changed songs folder or a moved playlist file takes
    // effect for the stored paths at once.
    return ownFolder ? file.getParentDirectory() : songsFolder();
}

juce::File Playlist::getSongFile (int index) const
{
    if (index < 0 || index >= size())
        return {};
    return SongPathProbe::childOf (getBaseFolder(), entries[(size_t) index].path);
}

int Playlist::indexOfSong (const juce::File& songFile) const
{
    // Resolved files are compared rather than stored texts, so differently written paths to one
    // file can match. The first of several equal songs is returned.
    const auto base = getBaseFolder();
    for (int i = 0; i < size(); ++i)
        if (SongPathProbe::childOf (base, entries[(size_t) i].path) == songFile)
            return i;
    return -1;
}

juce::String Playlist::getSongInfo (int index, juce::String* titles, bool* isVideo, juce::File* audioFile) const
{
    // The outputs are reset first, so they are defined even if the song file is missing. The
    // titles are left untouched in that case.
    if (isVideo != nullptr)
        *isVideo = false;
    if (audioFile != nullptr)
        *audioFile = juce::File();

    const auto songFile = getSongFile (index);
    if (! songFile.existsAsFile())
        return {};

    const auto meta = SongDocument::readSongFileMetadata (songFile);
    // The caller must provide room for three strings: song, album and artist, in this order.
    if (titles != nullptr)
    {
        titles[0] = meta.songName;
        titles[1] = meta.albumName;
        titles[2] = meta.artistName;
    }
    if (isVideo != nullptr)
        *isVideo = meta.isVideo;
    if (audioFile != nullptr)
        *audioFile = meta.audioFile;
    return meta.audioFile == juce::File() ? juce::String() : meta.audioFile.getFullPathName();
}

juce::String Playlist::correctSongFolderPath (const juce::String& stored, const juce::File& base)
{
    return SongPathProbe (base).correctSongFolderPath (stored);
}

juce::String Playlist::makeStoredPath (const juce::String& given) const
{
    // This makes a new probe for each call; load uses the other overload to share one between
    // lines.
    return makeStoredPath (given, SongPathProbe (getBaseFolder()));
}

juce::String Playlist::makeStoredPath (const juce::String& given, const SongPathProbe& base)
{
    const auto path = withNativeSeparators (given);
    // An empty result means refused, and addStoredSong ignores it.
    if (! isSongPath (path))
        return {};
    // An absolute path is made relative: with the base "/songs", "/songs/A/A.song" becomes
    // "A/A.song".
    if (juce::File::isAbsolutePath (path))
        return juce::File (path).getRelativePathFrom (base.getFolder());
    return base.correctSongFolderPath (path);
}

//==============================================================================
void Playlist::addSong (const juce::String& path, int index, bool loadInfo)
{
    addStoredSong (makeStoredPath (path), index, loadInfo);
}

void Playlist::addStoredSong (const juce::String& stored, int index, bool loadInfo)
{
    // A refused path ends here silently, with no entry and no notification.
    if (stored.isEmpty())
        return;

    // Any index outside the list means append, which is why load passes -1.
    if (index < 0 || index > size())
        index = size();
    Entry entry;
    entry.path = stored;
    // The running number identifies the entry for late answers, whatever its position is by then.
    entry.id = nextEntryId++;
    entries.insert (entries.begin() + index, std::move (entry));

    // The entry must already be in the list, since loadTrackInfo finds it by index.
    if (loadInfo)
    {
        loadTrackInfo (index);
        thumbnailDirty = true;
        thumbnail = {};
    }
    listeners.call ([index] (Listener& l) { l.playlistChanged (songAdded, index); });
}

void Playlist::removeSong (int index)
{
    // The index is checked in debug builds only; callers must pass a valid one.
    jassert (index >= 0 && index < size());
    // Only an entry that was counted is uncounted: the count stays that of the loaded entries.
    if (entries[(size_t) index].counted)
        --loadedInfoCount;
    entries.erase (entries.begin() + index);
    // This must follow the erase, so that the total no longer includes the removed song.
    updateDuration();
    thumbnail = {};
    thumbnailDirty = true;
    listeners.call ([] (Listener& l) { l.playlistChanged (songRemoved, -1); });
}

void Playlist::moveSong (int from, int to)
{
    // The target is the place after removal: in A B C D, moving 0 to 2 gives B C A D. The entry
    // keeps its id, so a pending answer still finds it.
    jassert (from >= 0 && from < size() && to >= 0 && to < size());
    auto entry = std::move (entries[(size_t) from]);
    entries.erase (entries.begin() + from);
    entries.insert (entries.begin() + to, std::move (entry));
    thumbnailDirty = true;
    thumbnail = {};
    listeners.call ([to] (Listener& l) { l.playlistChanged (songMoved, to); });
}

juce::String Playlist::cleanFileName (const juce::String& newName)
{
    auto cleaned = newName.removeCharacters (kForbiddenCharacters);
    constexpr int kMax = 128;
    const int length = cleaned.length();
    // A long name is cut to 128 characters, keeping an ending of up to 11 characters with its dot.
    // For 200 characters with the dot at 195, the first 123 are joined to the last 5. With the dot
    // at 150 the name is simply cut.
    if (length > kMax)
    {
        const int dot = cleaned.lastIndexOfChar ('.');
        if (dot > juce::jmax (0, length - 12))
            cleaned = cleaned.substring (0, kMax - (length - dot)) + cleaned.substring (dot);
        else
            cleaned = cleaned.substring (0, kMax);
    }
    return cleaned;
}

// Forbidden characters go first because one in front would shield a dot behind it from trimming. A
// name made only of dots and blanks comes out empty, which setName refuses.
juce::String Playlist::fileNameFor (const juce::String& newName)
{
    // Leading dots and blanks go before and after the cut (which may leave a dot in front).
    return cleanFileName (newName.removeCharacters (kForbiddenCharacters).trimCharactersAtStart (". ")).trimCharactersAtStart (". ");
}

bool Playlist::setName (const juce::String& newName)
{
    if (newName == name)
        return true;
    const auto fileName = fileNameFor (newName);
    // Nothing has been changed yet when a name without any usable character is refused.
    if (fileName.isEmpty())
        return false;
    name = newName;
    const auto previous = file;
    // If the file name is taken, a free one with a number is chosen, so another playlist is not
    // overwritten.
    const auto target = file.getParentDirectory().getNonexistentChildFile (fileName, kExtension, false);
    // If the move fails, the playlist stays at its old path and save writes the new name there.
    if (file.moveFileTo (target))
    {
        file = target;
        if (owner != nullptr)
            owner->playlistFileMoved (previous, file);
    }
    save();
    return true;
}

//==============================================================================
std::shared_ptr<MusicTrackInfo> Playlist::requestInfo (int index, bool withCallback)
{
    // The index must be valid; getTrackInfo and loadTrackInfo check it before calling.
    auto& entry = entries[(size_t) index];
    const auto songFile = getSongFile (index);
    juce::String titles[3];
    juce::String audioPath;
    bool video = false;
    // A missing song file leaves the audio path empty, so it takes the route below that needs no
    // answer from the owner.
    if (songFile.existsAsFile())
    {
        const auto meta = SongDocument::readSongFileMetadata (songFile);
        titles[0] = meta.songName;
        titles[1] = meta.albumName;
        titles[2] = meta.artistName;
        video = meta.isVideo;
        if (meta.audioFile != juce::File())
            audioPath = meta.audioFile.getFullPathName();
    }

    if (audioPath.isNotEmpty())
    {
        if (owner == nullptr)
            return nullptr;
        std::function<void (std::shared_ptr<MusicTrackInfo>)> onDone;
        if (withCallback)
        {
            const std::weak_ptr<bool> living = alive;
            const int id = entry.id;
            // The id finds the entry when the answer comes; the index is only a hint where to look
            // first.
            onDone = [this, living, id, index] (std::shared_ptr<MusicTrackInfo> info)
            {
                if (auto flag = living.lock(); flag != nullptr && *flag)
                    onTrackInfoRead (std::move (info), id, index);
            };
        }
        // The id is copied before the call, because a callback may change the list and leave the
        // entry reference dangling.
        const int id = entry.id;
        auto info = owner->getTrackInfo (audioPath, titles, std::move (onDone));
        // The entry may have moved while a cached record answered at once.
        if (auto* e = findEntry (id, index))
            e->info = info;
        return info;
    }

    if (video)
        entry.info = makeVideoSongTrackInfo (songFile, titles);
    // No answer will follow for a song without audio, so it is counted now; otherwise the count
    // could never reach the size of the list.
    if (withCallback)
    {
        if (! entry.counted)
        {
            entry.counted = true;
            ++loadedInfoCount;
        }
    }
    return entry.info;
}

std::shared_ptr<MusicTrackInfo> Playlist::getTrackInfo (int index)
{
    if (index < 0 || index >= size())
        return nullptr;
    if (entries[(size_t) index].info != nullptr)
        return entries[(size_t) index].info;
    // No callback is passed, so the entry is not counted here. An entry that still has no
    // information is asked for again at the next call.
    return requestInfo (index, false);
}

void Playlist::loadTrackInfo (int index)
{
    if (index < 0 || index >= size())
        return;
    auto& entry = entries[(size_t) index];
    // An earlier getTrackInfo may have stored the information without counting the entry, so that
    // is made up for here.
    if (entry.info != nullptr)
    {
        if (! entry.counted)
        {
            entry.counted = true;
            ++loadedInfoCount;
        }
        return;
    }
    requestInfo (index, true);
}

void Playlist::resetLoadedInfoCount()
{
    // The number and the flags must change together: the count is the number of entries whose flag
    // is set.
    loadedInfoCount = 0;
    for (auto& e : entries)
        e.counted = false;
}

Playlist::Entry* Playlist::findEntry (int entryIdentity, int likelyIndex)
{
    // Entries seldom move between a request and its answer: looking where it was first keeps a
    // playlist's million answers from a million searches each.
    if (juce::isPositiveAndBelow (likelyIndex, size()) && entries[(size_t) likelyIndex].id == entryIdentity)
        return &entries[(size_t) likelyIndex];
    for (auto& e : entries)
        if (e.id == entryIdentity)
            return &e;
    return nullptr;
}

void Playlist::onTrackInfoRead (std::shared_ptr<MusicTrackInfo> info, int entryIdentity, int likelyIndex)
{
    // A second answer for the same entry is not counted again, and one for a removed entry is not
    // counted at all, though the listeners hear of both.
    if (auto* e = findEntry (entryIdentity, likelyIndex); e != nullptr && ! e->counted)
    {
        e->counted = true;
        ++loadedInfoCount;
    }
    // The total waits for the last outstanding entry, so the playlist file is not rewritten for
    // each answer on the way.
    if (loadedInfoCount == size())
        updateDuration();
    thumbnailDirty = true;
    listeners.call ([&info] (Listener& l) { l.trackInfoLoaded (info); });
}

//==============================================================================
juce::String Playlist::formatDuration (float totalSeconds)
{
    float rest = totalSeconds;
    // The factors are 1/3600 and 1/60. For 3725 seconds this gives 1 hour with 125 left, then 2
    // minutes and 5 seconds, shown as "1 hrs 2 mins". For 125 seconds it is "2 mins 5 secs".
    const int hours = (int) (rest * 0.00027777778f);
    rest -= (float) hours * 3600.0f;
    const int minutes = (int) (rest * 0.016666668f);
    rest -= (float) minutes * 60.0f;
    const int seconds = (int) rest;
    if (hours != 0)
        return juce::String (hours) + " hrs " + juce::String (minutes) + " mins";
    return juce::String (minutes) + " mins " + juce::String (seconds) + " secs";
}

void Playlist::updateDuration()
{
    // Entries without information or without a source path add nothing to the total.
    float total = 0.0f;
    for (int i = 0; i < size(); ++i)
        if (auto info = getTrackInfo (i); info != nullptr && info->tags.sourcePath.isNotEmpty())
            total += info->tags.lengthSeconds;

    const auto text = formatDuration (total);
    // The texts are compared, not the seconds, so the file is written only if the shown duration
    // changes: 125.2 and 125.9 seconds read the same.
    if (text != durationText)
    {
        durationText = text;
        save();
    }
}

//==============================================================================
juce::Image& Playlist::getThumbnail()
{
    // The picture file beside the playlist is tried once per object and, if it can be decoded, is
    // used instead of composing one.
    if (! thumbnailFileTried)
    {
        thumbnailFileTried = true;
        // A picture file beside a shared playlist is as untrusted as a song's cover.
        juce::MemoryBlock bytes;
        juce::Image picture;
        if (UserFiles::readRegularFile (file.withFileExtension (".png"), bytes, (juce::int64) CoverPicture::kMaxBytes).wasOk())
        {
            const auto* data = static_cast<const uint8_t*> (bytes.getData());
            picture = CoverPicture::decode (std::vector<uint8_t> (data, data + bytes.getSize()));
        }
        if (picture.isValid())
        {
            thumbnail = picture;
            return thumbnail;
        }
    }

    // Changes to the list clear the picture as well as setting the flag, as a valid picture is
    // returned here even when the flag is set.
    if (! thumbnailDirty || thumbnail.isValid() || entries.empty())
        return thumbnail;

    // The search goes in list order and stops at four places.
    std::vector<juce::Image> collected;
    bool incomplete = false;
    bool nullTaken = false;
    for (int i = 0; i < size() && collected.size() < 4; ++i)
    {
        auto info = getTrackInfo (i);
        if (info == nullptr)
            continue;
        // The record is there but its picture has not been read yet, so the result is provisional.
        if (! info->thumbnailRead)
        {
            incomplete = true;
            continue;
        }
        const auto& picture = info->thumbnail;
        if (! picture.isValid())
        {
            // All songs without a picture share one empty place: A, none, none, B, C is collected
            // as A, none, B, C.
            if (! nullTaken)
            {
                nullTaken = true;
                collected.push_back (picture);
            }
            continue;
        }
        // Shared pixel data marks the same cover, as when several songs use one cached picture.
        // Separate copies of equal pictures count as different.
        bool seen = false;
        for (const auto& c : collected)
            seen = seen || (c.isValid() && c.getPixelData() == picture.getPixelData());
        if (! seen)
            collected.push_back (picture);
    }

    if (collected.size() == 4)
    {
        // The image starts transparent, so the quarter of an empty place stays clear. Each picture
        // is scaled to 100 by 100.
        juce::Image composed (juce::Image::ARGB, 200, 200, true);
        juce::Graphics g (composed);
        const juce::Point<int> places[] = { { 0, 0 }, { 100, 0 }, { 0, 100 }, { 100, 100 } };
        for (size_t k = 0; k < 4; ++k)
            if (collected[k].isValid())
                g.drawImage (collected[k], places[k].x, places[k].y, 100, 100, 0, 0, collected[k].getWidth(),
                             collected[k].getHeight());
        thumbnail = composed;
    }
    else if (incomplete || collected.empty())
    {
        // With pictures still pending and fewer than four found, nothing is shown yet, rather than
        // a choice that could change.
        thumbnail = {};
    }
    else
    {
        // One to three places and none pending: the first one stands for the whole playlist.
        thumbnail = collected.front();
    }
    // The flag stays set while a picture was pending, so the next call tries again if there is
    // still no thumbnail.
    thumbnailDirty = incomplete;

    if (thumbnail.isValid())
    {
        // The result is saved beside the playlist for the next object that opens it. A failed
        // write is only logged and the picture is returned all the same.
        const auto written = AtomicFileWrite::write (file.withFileExtension (".png"), [this] (juce::OutputStream& out)
                                                     { return juce::PNGImageFormat().writeImageToStream (thumbnail, out); });
        if (written.failed())
            juce::Logger::writeToLog ("Playlist: " + written.getErrorMessage());
    }
    return thumbnail;
}
