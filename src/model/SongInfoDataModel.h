#pragma once

#include "model/AudioDataModel.h"
#include "model/MusicTrackInfo.h"
#include "model/TrackInfoCache.h"

#include <juce_data_structures/juce_data_structures.h>
#include <juce_graphics/juce_graphics.h>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

/** What is known about the current song as a track: title, artist and album, the cover art with
    its thumbnails, and the colours taken from the cover, which also feed the marker palette.

    Registered as "SongInfo". Follows the song audio model (which must outlive it, as the
    application's member order ensures): whenever another audio file becomes the song's audio it
    rebuilds the track information and tells its listeners. Message thread only.

    The partners it needs (the playlists' track-information cache, the open song document, the
    cover colour analysis and the look-and-feel's marker palette) are reached through Services,
    which the application object fills in.
*/
class SongInfoDataModel : private juce::ValueTree::Listener,
                          public AudioDataModel::Listener
{
public:
    class Listener
    {
    public:
        virtual ~Listener() = default;
        /** The track information was replaced or its texts changed. */
        virtual void songInfoChanged (SongInfoDataModel* model) { juce::ignoreUnused (model); }
    };

    using DialogCallback = std::function<void (int result, juce::String title, juce::String album, juce::String artist)>;

    /** A new "SongInfo" tree. */
    SongInfoDataModel();
    /** Listens to the given "SongInfo" tree. */
    explicit SongInfoDataModel (juce::ValueTree songInfoTree);
    ~SongInfoDataModel() override;

    /** Start-up step after registration: listens to the "Audio" model from the DataModelStore. */
    void init();
    /** Stops listening to the old tree and listens to the new one. */
    void setState (juce::ValueTree newState);
    juce::ValueTree& getState() { return state; }

    /** Where already-read records of audio files are found (the playlists'); null: every file is
        read here. Not owned. */
    void setTrackInfoCache (const TrackInfoCache* cache) { trackInfoCache = cache; }

    /** The song's audio file changed; the same file again changes nothing. */
    void audioFilenameChanged (juce::String fileName) override;
    /** Rebuilds the track information of the current audio file and tells the listeners. */
    void updateSongInfoFromAudio();
    /** Feeds the cover's colours, made readable on the lanes, into the marker palette. */
    void applyCoverArtColours();
    /** Stores the texts in the track information (when there is one), then songInfoChanged. */
    void setTrackInfo (const juce::String& title, const juce::String& album, const juce::String& artist);

    juce::String getTitle() const;
    juce::String getArtist() const;
    juce::String getAlbum() const;
    /** The current record; null when there is none. */
    std::shared_ptr<MusicTrackInfo> getTrackInfo() const { return trackInfo; }
    const juce::File& getAudioFile() const { return audioFile; }

    /** Opens "Song Information" (through the installed dialogs' song information editor) for the
        current song document; OK writes the texts to the document. The callback (may be empty)
        always hears the result. Without a document the editor does not open and the callback gets
        result 0 with empty texts. */
    void ShowSongInfoDialog (DialogCallback callback);

    void addListener (Listener* l) { listeners.add (l); }
    void removeListener (Listener* l) { listeners.remove (l); }

    // -- the rules of the cover pictures, exposed for the views and for tests --------------------

    /** Height of the song information thumbnail, pixels. */
    static constexpr int kThumbnailHeight = 102;
    /** Most colours taken from a cover for the marker palette. */
    static constexpr int kMaxPaletteColours = 30;

    /** The cover scaled to kThumbnailHeight, width in proportion (truncated); null for a null image. */
    static juce::Image makeThumbnail (const juce::Image& cover);
    /** The thumbnail less one pixel on every side (sizes not below 0). */
    static juce::Image clipThumbnail (const juce::Image& thumbnail);
    /** Makes colours readable on the lanes: dark ones (luminance below 0.35) brightened by 0.4,
        near-white ones (all components above 0.91) darkened by 0.4. */
    static juce::Array<juce::Colour> makePaletteReadable (const std::vector<juce::Colour>& colours);

private:
    void sendSongInfoChanged();
    std::shared_ptr<MusicTrackInfo> readTrackInfo (const juce::File& file) const;

    juce::ValueTree state;
    juce::ListenerList<Listener> listeners;
    AudioDataModel* audioModel = nullptr;
    juce::File audioFile;
    std::shared_ptr<MusicTrackInfo> trackInfo;
    const TrackInfoCache* trackInfoCache = nullptr;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SongInfoDataModel)
};
