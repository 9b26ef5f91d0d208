/*
 * Turns a selected file or folder into a request for track information and paints the answer.
 * selectedFileChanged works out the target, sends the request to the playlists model and keeps the
 * returned object in trackInfo. The request's callback ignores its argument and repaints, so paint
 * shows whatever the kept object holds by then. isFolder is the other state paint reads: it drops
 * the title line and enlarges the album.
 */
#include "ui/browser/SongInfoPreviewComponent.h"

#include "app/DataModelStore.h"
#include "audio/SongAudioFormats.h"
#include "model/SongDocument.h"
#include "model/SongPaths.h"
#include "model/practice/PlaylistsDataModel.h"
#include "ui/browser/PlaylistSongList.h"
#include "ui/settings/ThemeColours.h"

SongInfoPreviewComponent::SongInfoPreviewComponent() : playlistsModel (DataModelStore::Get<PlaylistsDataModel>()) {}

SongInfoPreviewComponent::~SongInfoPreviewComponent() = default;

bool SongInfoPreviewComponent::isPlayable (const juce::File& f)
{
    if (f.hasFileExtension (SongPaths::kSongFileExtension))
        return true;
    // The empty extension is turned away before the format lookup, so a file without one does not
    // count as audio.
    const auto extension = f.getFileExtension();
    return extension.isNotEmpty() && SongAudioFormats::findFormatForExtension (extension) != nullptr;
}

juce::File SongInfoPreviewComponent::findPreviewTarget (const juce::File& folder)
{
    // Subfolders are not searched, and the first match in the directory's own iteration order
    // wins. A folder returned as its own target later fails existsAsFile, so no request is made
    // for it.
    for (const auto& entry : juce::RangedDirectoryIterator (folder, false, "*", juce::File::findFiles))
        if (isPlayable (entry.getFile()))
            return entry.getFile();
    return folder;
}

void SongInfoPreviewComponent::selectedFileChanged (const juce::File& newFile)
{
    if (newFile == file)
        return;
    // Dropped before the new target is known; otherwise a selection without a target would go on
    // showing the previous song.
    trackInfo.reset();
    file = newFile;
    isFolder = file.isDirectory();
    auto target = isFolder ? findPreviewTarget (file) : file;
    juce::String texts[3];
    if (target.hasFileExtension (SongPaths::kSongFileExtension))
    {
        // The document supplies the texts in the order song, album, artist, and the request goes
        // to its audio file. For a plain audio file the texts stay empty.
        const auto meta = SongDocument::readSongFileMetadata (target);
        target = meta.audioFile;
        texts[0] = meta.songName;
        texts[1] = meta.albumName;
        texts[2] = meta.artistName;
    }
    if (target.existsAsFile() && ! target.hasFileExtension (".lvpl"))
    {
        // The answer can arrive after this component is deleted, so the callback holds a
        // SafePointer instead of this.
        juce::Component::SafePointer<SongInfoPreviewComponent> self (this);
        trackInfo = playlistsModel->getTrackInfo (target.getFullPathName(), texts, [self] (std::shared_ptr<MusicTrackInfo>)
        {
            if (self != nullptr)
                self->repaint();
        });
    }
    repaint();
}

// 225 seconds with "Rock" and "1994-05-01" gives "3:45 - Rock - 1994", as getIntValue stops at the
// dash. Without genre and year the same length gives "Duration: 3:45".
juce::String SongInfoPreviewComponent::makeDetailsLine (float lengthSeconds, const juce::String& genre, const juce::String& year)
{
    const auto duration = lengthSeconds != 0.0f ? SongInPlaylistItem::formatLength (std::abs (lengthSeconds)) : juce::String();
    const int yearNumber = year.getIntValue();
    const auto yearText = yearNumber >= 1900 ? juce::String (yearNumber) : juce::String();
    juce::String line = genre.isEmpty() && yearText.isEmpty() ? "Duration: " + duration : duration;
    if (genre.isNotEmpty())
        line << " - " << genre;
    if (yearText.isNotEmpty())
        line << " - " << yearText;
    return line;
}

void SongInfoPreviewComponent::paint (juce::Graphics& g)
{
    if (trackInfo == nullptr)
    {
        g.fillAll (findColour (ThemeColours::controlSurface));
        return;
    }
    const auto& info = *trackInfo;
    const auto& c = info.colours;
    g.fillAll (c.background);
    auto b = getLocalBounds();
    const int w0 = b.getWidth();

    if (info.thumbnail.isValid())
    {
        // An image wider than the strip is centred on the narrower column, so both of its sides
        // are cut equally.
        const auto column = b.removeFromRight (juce::jmin (b.getWidth(), info.clippedThumbnail.getWidth()));
        const auto& image = info.clippedThumbnail;
        g.setOpacity (1.0f);
        g.drawImageAt (image, column.getCentreX() - image.getWidth() / 2, column.getCentreY() - image.getHeight() / 2);
    }
    else
    {
        const int s = juce::jmin (b.getWidth(), 100);
        const auto column = b.removeFromRight (s);
        const juce::Rectangle<int> box (column.getX() + 2, column.getY() + 2, juce::jmax (0, s - 4), juce::jmax (0, column.getHeight() - 4));
        g.setColour (c.background.contrasting (1.0f).withAlpha (0.1f));
        g.drawRoundedRectangle (box.toFloat(), 4.0f, 2.0f);
        g.drawText ("No Cover", box, juce::Justification::centred);
    }

    // w0 is the width before the cover column was cut off, so the limit applies to the whole
    // strip.
    if (w0 <= 190)
        return;
    b.removeFromRight (juce::jmin (5, b.getWidth()));
    const int x = b.getX() + 10, w = juce::jmax (0, b.getWidth() - 20);
    int y = b.getY() + 10;
    const auto line = [&] (const juce::String& text, juce::Colour colour, juce::Font font)
    {
        g.setColour (colour);
        g.setFont (font);
        g.drawFittedText (text, x, y, w, 30, juce::Justification::topLeft, 1);
    };
    // A file's lines start at y 10, 30, 48 and 66; a folder has no title, so its lines start at
    // 10, 28 and 46.
    const float albumHeight = isFolder ? 18.0f : 16.0f;
    if (! isFolder)
    {
        line (info.tags.title, c.primaryText, juce::Font (18.0f));
        y += 20;
    }
    line (info.tags.album, c.secondaryText, juce::Font (albumHeight));
    y += 18;
    line (info.tags.artist, c.detailText, juce::Font (albumHeight, juce::Font::italic));
    y += 18;
    line (makeDetailsLine (info.tags.lengthSeconds, info.tags.genre, info.tags.year), c.extraText, juce::Font (14.0f));
}
