#pragma once

#include "model/MusicTrackInfo.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

class PlaylistsDataModel;

/** The song browser's preview strip: for a song document, an audio or a video file the cover
    thumbnail (or a "No Cover" box) at the right and, when the strip is wider than 190 pixels, the
    title, album, artist and a details line (duration, genre, year) in the cover's colours. A
    folder shows its first song document or playable file as an album. The information comes from
    the playlists model's track-information cache and its background reader. Message thread. */
class SongInfoPreviewComponent : public juce::FilePreviewComponent
{
public:
    SongInfoPreviewComponent();
    ~SongInfoPreviewComponent() override;

    void paint (juce::Graphics&) override;
    void selectedFileChanged (const juce::File& newFile) override;

    const std::shared_ptr<MusicTrackInfo>& getTrackInfo() const noexcept { return trackInfo; }
    bool isShowingFolder() const noexcept { return isFolder; }

    /** The details line: duration (h:mm:ss from an hour on), genre and a year of 1900 or later. */
    static juce::String makeDetailsLine (float lengthSeconds, const juce::String& genre, const juce::String& year);
    /** The file a folder previews: its first song document or playable file (itself when none). */
    static juce::File findPreviewTarget (const juce::File& folder);
    /** Song documents (".song") and audio files the songs are read with (SongAudioFormats: the audio
        engine's formats, ".mogg" read as ".ogg"). */
    static bool isPlayable (const juce::File& file);

private:
    juce::File file;
    std::shared_ptr<MusicTrackInfo> trackInfo;
    bool isFolder = false;
    PlaylistsDataModel* playlistsModel;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SongInfoPreviewComponent)
};
