#pragma once

#include <juce_core/juce_core.h>

/** The path rules of song files: where the song file of a media file lies, how a media path is
    stored in a song and how a stored path is found again.

    Pure functions over the folders they are given, so they can be checked without settings.
    Any thread.
*/
namespace SongPaths
{
    /** Extension of a song folder and of the song file inside it. */
    inline constexpr const char* kSongFolderExtension = ".lvsong";
    inline constexpr const char* kSongFileExtension = ".song";

    /** The folders the rules depend on (the settings "SongDir", "AudioDir", "OtherDir",
        "StemCacheDir" and "MirrorAudioDirForSongs"). */
    struct Folders
    {
        juce::File songDir, audioDir, otherDir, stemCacheDir;
        bool mirrorAudioDir = true;

        /** Reads them from the running AppSettings (the defaults when there is none). */
        static Folders fromSettings();
    };

    /** For a ".lvsong" folder: the file inside it named like the folder with ".song", when it
        exists as a file; otherwise an empty File. */
    juce::File songFileInFolder (const juce::File& songFolder);

    /** The song folder a song file belongs in: its own folder when that is a song folder, else
        the folder beside it named after it + ".lvsong". */
    juce::File songFolderFor (const juce::File& songFile);

    /** The song file for a media file (audio, video, or a folder of stems): a song folder's file
        when one exists, else the flat "<name>.song" (which may not exist yet). */
    juce::File songFileForMediaFile (const juce::File& media, const Folders& folders);

    /** The text stored for a media path: relative to "OtherDir" or "AudioDir" when it lies
        inside (OtherDir wins when both qualify), else the path as given. */
    juce::String storedMediaPath (const juce::String& path, const Folders& folders);

    /** Finds a stored media path: a file of the same name beside the song file first, then the
        absolute path as it is (even when missing), then "AudioDir" and "OtherDir" joined with a
        relative path. Empty File when nothing is found. */
    juce::File resolveMediaPath (const juce::String& stored, const juce::File& songFile, const Folders& folders);

    /** The path with its "." and empty steps left out and each ".." taking away the named step
        before it, in one pass (the framework takes such steps out one at a time, which takes
        minutes on a damaged megabyte-long path). What is left, leading ".." steps and a leading
        "/" or "~", the framework resolves. */
    juce::String withoutDotSteps (const juce::String& path);

    /** The last component of a path written with '/' or '\' (trailing separators ignored). */
    juce::String lastPathComponent (const juce::String& path);
}
