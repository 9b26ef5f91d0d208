#pragma once

#include <juce_core/juce_core.h>

/** Looks up many song paths below one folder in a row, as reading a playlist does (a million
    lines are a million look-ups or two): a plain relative path is joined to the folder without
    parsing it again and checked relative to an open descriptor of the folder, so the kernel walks
    the folder's own path once, not once a song. Other paths (".." steps, a leading "~") take the
    framework's way. One thread at a time. */
class SongPathProbe
{
public:
    explicit SongPathProbe (const juce::File& folder);
    ~SongPathProbe();
    SongPathProbe (const SongPathProbe&) = delete;
    SongPathProbe& operator= (const SongPathProbe&) = delete;

    const juce::File& getFolder() const noexcept { return folder; }

    /** folder.getChildFile (relative), without parsing a plain path again. */
    juce::File childFile (const juce::String& relative) const { return childOf (folder, relative); }

    /** base.getChildFile (relative), without parsing a plain path again; opens nothing. */
    static juce::File childOf (const juce::File& base, const juce::String& relative);

    /** Whether something (a file or a folder) exists at folder.getChildFile (relative). */
    bool exists (const juce::String& relative) const;

    /** The song-folder correction of a stored relative path: when no file exists at it but the
        same path with the song folder's extension does, the path of the same-named file inside
        that folder (relative to the folder); otherwise the path unchanged. */
    juce::String correctSongFolderPath (const juce::String& stored) const;

    /** True for a relative path of named steps only: not empty, not rooted, no empty step and no
        step beginning with "." (so no "." or ".." steps), no leading "~", no trailing "/". */
    static bool isPlainRelativePath (const juce::String& relative);

private:
    juce::File folder;
    int descriptor = -1;
};
