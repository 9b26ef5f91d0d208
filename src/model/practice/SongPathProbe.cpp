/*
 * Joins relative song paths to one folder and checks whether they exist, by one of two routes that
 * isPlainRelativePath picks. Plain paths are joined as strings and tested against the descriptor
 * held from construction to destruction; the others go through juce::File. The song-folder
 * correction is built on both operations.
 */
#include "model/practice/SongPathProbe.h"

#include "model/SongPaths.h"

#include <fcntl.h>
#include <unistd.h>

SongPathProbe::SongPathProbe (const juce::File& folderToProbe) : folder (folderToProbe)
{
    // An empty path and a failed open both leave the descriptor negative, which sends exists() to
    // the juce::File route. O_PATH gives a descriptor that only locates the folder and cannot read
    // it.
    if (folder.getFullPathName().isNotEmpty())
        descriptor = ::open (folder.getFullPathName().toRawUTF8(), O_PATH | O_DIRECTORY | O_CLOEXEC);
}

SongPathProbe::~SongPathProbe()
{
    if (descriptor >= 0)
        ::close (descriptor);
}

bool SongPathProbe::isPlainRelativePath (const juce::String& relative)
{
    // Starting from '/' makes the first character count as the start of a step, so "/a" and ".a"
    // fail the same test as "a//b" and "a/.b". "a/~b" passes, since "~" matters only at the very
    // front.
    juce::juce_wchar previous = '/';
    for (auto p = relative.getCharPointer(); ! p.isEmpty(); ++p)
    {
        const auto c = *p;
        if (previous == '/' && (c == '/' || c == '.' || (c == '~' && p == relative.getCharPointer())))
            return false;
        previous = c;
    }
    return relative.isNotEmpty() && previous != '/';
}

juce::File SongPathProbe::childOf (const juce::File& base, const juce::String& relative)
{
    const auto& basePath = base.getFullPathName();
    if (! isPlainRelativePath (relative))
        return base.getChildFile (SongPaths::withoutDotSteps (relative));
    if (basePath.isEmpty())
        return base.getChildFile (relative);
    // The separator is added only where it is missing: the root "/" with "a" gives "/a", not
    // "//a".
    return juce::File::createFileWithoutCheckingPath (basePath.endsWithChar ('/') ? basePath + relative : basePath + "/" + relative);
}

bool SongPathProbe::exists (const juce::String& relative) const
{
    if (descriptor >= 0 && isPlainRelativePath (relative))
        return ::faccessat (descriptor, relative.toRawUTF8(), F_OK, 0) == 0;
    return childFile (relative).exists();
}

juce::String SongPathProbe::correctSongFolderPath (const juce::String& stored) const
{
    if (exists (stored))
        return stored;
    // The same path with the song folder's extension in place of the file's own.
    const auto extension = juce::File::createFileWithoutCheckingPath (stored).getFileExtension();
    // For "Rock/a.mp3" four characters are dropped and the folder extension is appended to
    // "Rock/a". A path without an extension loses nothing.
    const auto folderPath = stored.dropLastCharacters (extension.length()) + SongPaths::kSongFolderExtension;
    if (! exists (folderPath))
        return stored;
    const auto songFile = childFile (stored);
    return childFile (folderPath).getChildFile (songFile.getFileName()).getRelativePathFrom (folder);
}
