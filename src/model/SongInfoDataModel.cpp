/*
 * Holds the title, album, artist, cover and colours of the current audio file and feeds the
 * cover's colours to the marker palette. A new file name leads to updateSongInfoFromAudio, which
 * takes a cached record or reads the tags, lays the document's own texts over them, refreshes the
 * palette and then tells the listeners. init must run once the store holds an AudioDataModel, as
 * it connects this object to it.
 */
#include "model/SongInfoDataModel.h"

#include "model/ColourQuantizer.h"
#include "model/CoverColourScheme.h"
#include "model/CoverPicture.h"
#include "model/MarkerPalette.h"
#include "model/SongDocument.h"

#include "app/CoreServices.h"
#include "app/DataModelStore.h"
#include "app/Identifiers.h"
#include "app/SongDocumentDialogs.h"

namespace
{
// A relative or empty name becomes an empty File, which the update then handles as having no
// audio.
juce::File fileFromName (const juce::String& name)
{
    return juce::File::isAbsolutePath (name) ? juce::File (name) : juce::File();
}
}

SongInfoDataModel::SongInfoDataModel()
    : SongInfoDataModel (juce::ValueTree (IDs::SongInfo))
{
}

SongInfoDataModel::SongInfoDataModel (juce::ValueTree songInfoTree)
    : state (std::move (songInfoTree))
{
    state.addListener (this);
}

SongInfoDataModel::~SongInfoDataModel()
{
    if (audioModel != nullptr)
        audioModel->removeListener (this);
    state.removeListener (this);
}

// Leaving the previous model first lets init run again without staying registered on a model no
// longer used.
void SongInfoDataModel::init()
{
    if (audioModel != nullptr)
        audioModel->removeListener (this);
    audioModel = DataModelStore::Get<AudioDataModel>();
    audioModel->addListener (this);
}

void SongInfoDataModel::setState (juce::ValueTree newState)
{
    // A ValueTree object keeps its listeners when reassigned and reports the redirection to them;
    // removing this one first avoids that callback.
    state.removeListener (this);
    state = std::move (newState);
    state.addListener (this);
}

void SongInfoDataModel::audioFilenameChanged (juce::String fileName)
{
    JUCE_ASSERT_MESSAGE_THREAD
    const auto file = fileFromName (fileName);
    // The same path again keeps the current record and sends no notification.
    if (file == audioFile)
        return;

    trackInfo.reset();
    audioFile = file;
    updateSongInfoFromAudio();
}

// Returns a record in every case and leaves this object unchanged. Unreadable tags set tagStatus
// to 1; without a usable cover the default colours set early on remain.
std::shared_ptr<MusicTrackInfo> SongInfoDataModel::readTrackInfo (const juce::File& file) const
{
    auto info = std::make_shared<MusicTrackInfo> (file.getFullPathName());
    if (! readTrackInfoTags (file.getFullPathName().toStdString(), info->tags, true, false))
        info->tagStatus = 1;

    info->setDefaultColours();
    // Means that the pictures were looked for, not that one was found. It is set even without a
    // cover, so updateSongInfoFromAudio does not read such a record again for lack of pictures.
    info->thumbnailRead = true;

    const auto& bytes = info->tags.coverArtData;
    if (bytes.empty())
        return info;

    info->coverImage = CoverPicture::decode (bytes);
    if (! info->coverImage.isValid())
        return info;

    info->thumbnail = makeThumbnail (info->coverImage);
    info->clippedThumbnail = clipThumbnail (info->thumbnail);

    if (info->clippedThumbnail.isValid())
    {
        try
        {
            info->colours = extractCoverColourScheme (info->clippedThumbnail, true);
        }
        catch (const std::exception&)
        {
            // A cover without opaque pixels has no colours of its own: keep the default scheme.
        }
    }
    return info;
}

void SongInfoDataModel::updateSongInfoFromAudio()
{
    JUCE_ASSERT_MESSAGE_THREAD
    if (! audioFile.existsAsFile())
    {
        trackInfo.reset();
    }
    else
    {
        if (! audioFile.hasFileExtension ("lvpl") && trackInfoCache != nullptr)
            trackInfo = trackInfoCache->findTrackInfo (audioFile.getFullPathName());

        // A cached record is shared with the playlists: never fill in its pictures here.
        if (trackInfo == nullptr || ! trackInfo->thumbnailRead)
            trackInfo = readTrackInfo (audioFile);

        if (auto* doc = coreServices().currentDocument(); trackInfo != nullptr && doc != nullptr)
        {
            // A song name equal to the file title does not replace the tag: with file title
            // "track01", the name "track01" keeps the tag's title while "My Song" overrides it.
            // Empty album and artist texts likewise leave the tags alone.
            if (const auto name = doc->getSongName(); name.isNotEmpty() && name != doc->getFileTitle())
                trackInfo->tags.title = name;
            if (doc->getAlbumName().isNotEmpty())
                trackInfo->tags.album = doc->getAlbumName();
            if (doc->getArtistName().isNotEmpty())
                trackInfo->tags.artist = doc->getArtistName();
        }

        if (trackInfo != nullptr)
            applyCoverArtColours();
    }

    // Sent for a missing file too, so listeners learn that the information is gone.
    sendSongInfoChanged();
}

// Without a usable cover the colour list is empty and is still handed over, so the palette itself
// decides what to show then.
void SongInfoDataModel::applyCoverArtColours()
{
    std::vector<juce::Colour> colours;

    if (trackInfo != nullptr && trackInfo->clippedThumbnail.isValid())
    {
        try
        {
            for (const auto& pixel : ColourQuantizer::quantizeImageColours (trackInfo->clippedThumbnail, kMaxPaletteColours))
                colours.push_back (ColourQuantizer::toColour (pixel));
        }
        catch (const std::exception&)
        {
            colours.clear();  // no opaque pixels: no palette from this cover
        }
    }

    if (auto* palette = coreServices().markerPalette)
    {
        const auto readable = makePaletteReadable (colours);
        palette->setMarkerPalette ({ readable.begin(), readable.end() });
    }
}

// Changes the record held here, not the document. Without a record the texts are dropped, but
// listeners are still called.
void SongInfoDataModel::setTrackInfo (const juce::String& title, const juce::String& album, const juce::String& artist)
{
    JUCE_ASSERT_MESSAGE_THREAD
    if (trackInfo != nullptr)
    {
        trackInfo->tags.title = title;
        trackInfo->tags.album = album;
        trackInfo->tags.artist = artist;
    }
    sendSongInfoChanged();
}

juce::String SongInfoDataModel::getTitle() const
{
    return trackInfo != nullptr ? trackInfo->tags.title : juce::String();
}

juce::String SongInfoDataModel::getArtist() const
{
    return trackInfo != nullptr ? trackInfo->tags.artist : juce::String();
}

juce::String SongInfoDataModel::getAlbum() const
{
    return trackInfo != nullptr ? trackInfo->tags.album : juce::String();
}

void SongInfoDataModel::sendSongInfoChanged()
{
    listeners.call ([this] (Listener& l) { l.songInfoChanged (this); });
}

// The callback, if given, gets result 0 and empty texts when no song is open; otherwise it gets
// whatever the editor returned.
void SongInfoDataModel::ShowSongInfoDialog (DialogCallback callback)
{
    auto* doc = coreServices().currentDocument();

    // The command is meant for an open song; without one there is nothing to edit.
    if (doc == nullptr)
    {
        if (callback)
            callback (0, {}, {}, {});
        return;
    }

    // The editor may close later: it writes to the document that is open then, not this one.
    coreServices().getDialogs().editSongInfo (
        TRANS ("Song Information"), doc->getSongName(), doc->getAlbumName(), doc->getArtistName(),
        [callback] (int result, juce::String title, juce::String album, juce::String artist)
        {
            // Result 1 alone writes to the document, and does so before the callback, which can
            // therefore read the new texts there. The lambda does not capture this, so it does not
            // depend on the model's lifetime.
            if (auto* current = coreServices().currentDocument(); result == 1 && current != nullptr)
                current->setSongInfoTexts (title, album, artist, false);
            if (callback)
                callback (result, title, album, artist);
        });
}

juce::Image SongInfoDataModel::makeThumbnail (const juce::Image& cover)
{
    if (! cover.isValid() || cover.getHeight() <= 0)
        return {};

    // Keeps the proportions: a 1000 by 500 cover becomes twice as wide as kThumbnailHeight. The
    // cast truncates, so an extremely narrow cover can reach width 0 and gives no thumbnail.
    const auto width = (int) (kThumbnailHeight / (double) cover.getHeight() * cover.getWidth());
    if (width <= 0)
        return {};
    return cover.rescaled (width, kThumbnailHeight, juce::Graphics::highResamplingQuality);
}

// Cuts one pixel from each edge: 100 by 50 becomes 98 by 48. An image of two pixels or less in
// either direction gives an empty one.
juce::Image SongInfoDataModel::clipThumbnail (const juce::Image& thumbnail)
{
    if (! thumbnail.isValid())
        return {};

    const auto width = juce::jmax (0, thumbnail.getWidth() - 2);
    const auto height = juce::jmax (0, thumbnail.getHeight() - 2);
    if (width == 0 || height == 0)
        return {};
    return thumbnail.getClippedImage ({ 1, 1, width, height });
}

// Returns one colour per input colour in the same order, so positions still match the quantizer's
// list.
juce::Array<juce::Colour> SongInfoDataModel::makePaletteReadable (const std::vector<juce::Colour>& colours)
{
    juce::Array<juce::Colour> palette;
    for (const auto& c : colours)
    {
        const double r = c.getFloatRed(), g = c.getFloatGreen(), b = c.getFloatBlue();
        const double luminance = 0.2126 * r + 0.7152 * g + 0.0722 * b;

        // Pure blue has luminance 0.0722 and is brightened; pure green, at 0.7152, stays. White
        // passes the first test and is darkened, as all three components exceed 0.91, but yellow
        // stays because its blue is 0.
        if (luminance < 0.35)
            palette.add (c.brighter (0.4f));
        else if (r > 0.91 && g > 0.91 && b > 0.91)
            palette.add (c.darker (0.4f));
        else
            palette.add (c);
    }
    return palette;
}
