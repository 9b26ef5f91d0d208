/*
 * Works out where a song's files belong by path rules: the song file for a media file, the short
 * form of a media path kept in a song, and the way back to a real file. The functions take a
 * Folders value, normally filled from the settings, in which an empty juce::File means that the
 * folder is not set. storedMediaPath and resolveMediaPath are counterparts: one cuts off the media
 * folder, the other tries the folders again. Existence is checked on disk in places, but nothing
 * is created here.
 */
#include "model/SongPaths.h"

#include "app/AppSettings.h"
#include "app/Identifiers.h"

#include <vector>

namespace SongPaths
{
namespace
{
const juce::Identifier kMirrorAudioDirForSongs ("MirrorAudioDirForSongs");

// juce::File expects an absolute path, so empty or relative text becomes the empty File, which the
// rules below treat as not set.
juce::File folderFromText (const juce::String& path)
{
    return juce::File::isAbsolutePath (path) ? juce::File (path) : juce::File();
}

// Compares paths only, and the folder itself does not count as lying inside.
bool liesInside (const juce::File& file, const juce::File& folder)
{
    return folder != juce::File() && file.isAChildOf (folder);
}

/** Relative form of `path` below `folder` when the rule accepts it, else empty. */
juce::String relativeInside (const juce::File& path, const juce::File& folder)
{
    if (folder == juce::File())
        return {};
    // A path outside the folder comes back with leading ".." steps, or absolute when there is no
    // common root, and the folder itself as "."; these are refused. The dot test also refuses a
    // first step that is a hidden name, such as ".cache/a.wav".
    const auto relative = path.getRelativePathFrom (folder);
    if (relative.isEmpty() || juce::File::isAbsolutePath (relative) || relative.startsWithChar ('.'))
        return {};
    return relative;
}
}

Folders Folders::fromSettings()
{
    Folders f;
    if (auto* settings = AppSettings::getInstance())
    {
        f.songDir = folderFromText (settings->getSongDir());
        f.audioDir = folderFromText (settings->getAudioDir());
        f.otherDir = folderFromText (settings->getOtherDir());
        f.stemCacheDir = folderFromText (settings->getText (IDs::AppSettings, IDs::StemCacheDir));
        f.mirrorAudioDir = settings->getBool (IDs::UiState, kMirrorAudioDirForSongs);
    }
    else
    {
        // Without a settings object the default folders stand in, and mirrorAudioDir keeps the
        // value Folders starts with.
        f.songDir = folderFromText (AppSettings::getDefaultDir ("SongDir"));
        f.audioDir = folderFromText (AppSettings::getDefaultDir ("AudioDir"));
        f.otherDir = folderFromText (AppSettings::getDefaultDir ("OtherDir"));
        f.stemCacheDir = folderFromText (AppSettings::getDefaultDir ("StemCacheDir"));
    }
    return f;
}

// A song folder counts only when it holds a song file of its own base name; otherwise the result
// is the empty File.
juce::File songFileInFolder (const juce::File& songFolder)
{
    if (! songFolder.hasFileExtension (kSongFolderExtension))
        return {};
    auto file = songFolder.getChildFile (songFolder.getFileNameWithoutExtension() + kSongFileExtension);
    return file.existsAsFile() ? file : juce::File();
}

// A song file already in a song folder gives that folder, whatever its name; otherwise the result
// is a folder path beside the file, which need not exist.
juce::File songFolderFor (const juce::File& songFile)
{
    const auto parent = songFile.getParentDirectory();
    if (parent.hasFileExtension (kSongFolderExtension))
        return parent;
    return parent.getChildFile (songFile.getFileNameWithoutExtension() + kSongFolderExtension);
}

// The result may name a file that does not exist yet. With mirroring on, the media's subfolder is
// repeated below songDir: rock/x.mp3 in audioDir leads to rock/x in songDir, with the song
// extension.
juce::File songFileForMediaFile (const juce::File& media, const Folders& folders)
{
    auto place = folders.songDir;

    if (folders.mirrorAudioDir)
    {
        // A folder in the stem cache stands for a song itself, so its own name becomes the song's
        // name and its parents give the place. This returns without looking for a song folder.
        if (media.isDirectory() && liesInside (media, folders.stemCacheDir))
        {
            const auto mirrored = folders.songDir.getChildFile (media.getRelativePathFrom (folders.stemCacheDir));
            return mirrored.getParentDirectory().getChildFile (media.getFileNameWithoutExtension() + kSongFileExtension);
        }

        const auto parent = media.getParentDirectory();
        if (liesInside (media, folders.audioDir))
        {
            // The relative path of a folder to itself is ".", so media lying directly in audioDir
            // stays directly in songDir.
            if (parent != folders.audioDir)
                place = place.getChildFile (parent.getRelativePathFrom (folders.audioDir));
        }
        else if (liesInside (media, folders.otherDir))
        {
            if (parent != folders.otherDir)
                place = place.getChildFile (parent.getRelativePathFrom (folders.otherDir));
        }
        else
        {
            // Media from elsewhere keeps only its nearest folder name: /x/y/z.mp3 goes to y below
            // songDir. A file system root has an empty name and a drive root one like "D:";
            // neither can serve as a subfolder.
            const auto name = juce::File::createLegalPathName (parent.getFileName()).removeCharacters ("/\\");
            const bool isDriveRoot = name.length() == 2 && name[1] == ':';
            if (name.isNotEmpty() && ! isDriveRoot)
                place = place.getChildFile (name);
        }
    }

    const auto baseName = media.getFileNameWithoutExtension();
    const auto folder = place.getChildFile (baseName + kSongFolderExtension);
    // An existing song folder with its song file inside wins over the plain song file path below.
    if (folder.isDirectory())
        if (auto inside = songFileInFolder (folder); inside.existsAsFile())
            return inside;

    return place.getChildFile (baseName + kSongFileExtension);
}

// Paths that are not absolute pass through unchanged, so storing a path twice does no harm. A path
// outside both media folders stays absolute.
juce::String storedMediaPath (const juce::String& path, const Folders& folders)
{
    if (! juce::File::isAbsolutePath (path))
        return path;

    const juce::File file (path);
    const auto relOther = relativeInside (file, folders.otherDir);
    if (relOther.isNotEmpty())
        return relOther;
    const auto relAudio = relativeInside (file, folders.audioDir);
    if (relAudio.isNotEmpty())
        return relAudio;
    return path;
}

// Works on the text alone, without asking the disk: "a/./b/../c" becomes "a/c" and "a//b" becomes
// "a/b". Only "/" separates steps, so callers convert backslashes in relative paths first.
juce::String withoutDotSteps (const juce::String& path)
{
    std::vector<juce::String> steps;
    const bool rooted = path.startsWithChar ('/');
    for (auto start = path.getCharPointer(); ! start.isEmpty();)
    {
        auto end = start;
        while (! end.isEmpty() && *end != '/')
            ++end;
        const juce::String step (start, end);
        if (step == "..")
        {
            // A ".." removes the step before it. With nothing left to remove it is dropped in a
            // rooted path ("/../x" gives "/x") but kept in a relative one, so "../../x" stays
            // whole.
            if (! steps.empty() && steps.back() != "..")
                steps.pop_back();
            else if (! rooted)
                steps.push_back (step);
        }
        else if (step.isNotEmpty() && step != ".")
        {
            steps.push_back (step);
        }
        start = end;
        if (! start.isEmpty())
            ++start;
    }
    juce::String joined (rooted ? "/" : "");
    for (size_t i = 0; i < steps.size(); ++i)
        joined << (i > 0 ? "/" : "") << steps[i];
    return joined;
}

juce::String lastPathComponent (const juce::String& path)
{
    auto trimmed = path;
    while (trimmed.endsWithChar ('/') || trimmed.endsWithChar ('\\'))
        trimmed = trimmed.dropLastCharacters (1);
    // Both separators count, so a path stored on Windows splits correctly on other systems.
    // Without a separator `cut` is -1 and the whole text is returned.
    const auto cut = juce::jmax (trimmed.lastIndexOfChar ('/'), trimmed.lastIndexOfChar ('\\'));
    return trimmed.substring (cut + 1);
}

// A file of the same name beside the song file wins even over an absolute stored path, so a song
// moved together with its media still finds it. An absolute path is then returned without an
// existence check, whereas a relative one must exist in audioDir or otherDir, tried in that order,
// or the result is empty.
juce::File resolveMediaPath (const juce::String& stored, const juce::File& songFile, const Folders& folders)
{
    if (stored.isEmpty())
        return {};

    const auto name = lastPathComponent (stored);
    if (name.isNotEmpty() && songFile != juce::File())
    {
        const auto beside = songFile.getSiblingFile (name);
        if (beside.exists())
            return beside;
    }

    // A damaged song may store thousands of "." and ".." steps: resolved in one pass.
    if (juce::File::isAbsolutePath (stored))
        return juce::File (withoutDotSteps (stored));

    const auto relative = withoutDotSteps (stored.replaceCharacter ('\\', '/'));
    for (const auto& base : { folders.audioDir, folders.otherDir })
        if (base != juce::File())
            if (auto candidate = base.getChildFile (relative); candidate.exists())
                return candidate;

    return {};
}
}
