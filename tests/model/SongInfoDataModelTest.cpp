#include <gtest/gtest.h>

#include <sys/stat.h>

#include "model/MarkerPalette.h"
#include "model/SongDocument.h"
#include "model/SongInfoDataModel.h"
#include "model/TrackInfoCache.h"
#include "support/RegisteredModels.h"
#include "support/ScriptedDialogs.h"
#include "support/SilentWav.h"
#include "support/TempFolder.h"
#include "support/TestCoreServices.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <taglib/attachedpictureframe.h>
#include <taglib/id3v2tag.h>
#include <taglib/wavfile.h>

namespace
{
// The braces in the tests fill this in the order title, artist, album, while the document's texts
// and setTrackInfo() go title, album, artist. Mixing the two up still compiles, because all three
// are strings.
struct TagSpec
{
    juce::String title, artist, album;
    juce::Image cover;  ///< null: no picture
};

/** A short silent WAV file with an ID3v2 tag (and an embedded PNG cover when given). */
juce::File makeTaggedWav (const juce::File& file, const TagSpec& spec)
{
    // TagLib opens an existing file, so the audio has to be on disk before it can be tagged. When
    // writing fails the caller gets an empty File.
    if (! writeSilentWav (file))
        return {};

    TagLib::RIFF::WAV::File tagged (file.getFullPathName().toRawUTF8());
    auto* tag = tagged.ID3v2Tag();
    tag->setTitle (TagLib::String (spec.title.toRawUTF8(), TagLib::String::UTF8));
    tag->setArtist (TagLib::String (spec.artist.toRawUTF8(), TagLib::String::UTF8));
    tag->setAlbum (TagLib::String (spec.album.toRawUTF8(), TagLib::String::UTF8));
    // Year and track are the same for every file made here; the tag reading test expects exactly
    // 1999 and 7.
    tag->setYear (1999);
    tag->setTrack (7);

    if (spec.cover.isValid())
    {
        juce::MemoryOutputStream png;
        juce::PNGImageFormat().writeImageToStream (spec.cover, png);
        auto* frame = new TagLib::ID3v2::AttachedPictureFrame();
        frame->setMimeType ("image/png");
        frame->setType (TagLib::ID3v2::AttachedPictureFrame::FrontCover);
        frame->setPicture (TagLib::ByteVector (static_cast<const char*> (png.getData()), (unsigned int) png.getDataSize()));
        // The tag takes ownership of the frame, so it must not be deleted here.
        tag->addFrame (frame);
    }
    // Nothing reaches the disk before this call; TagLib does not write pending changes when the
    // file object is destroyed.
    tagged.save();
    return file;
}

// The ARGB format keeps the alpha channel, which the fully transparent cover of a later test
// depends on.
juce::Image filledImage (int w, int h, juce::Colour colour)
{
    juce::Image image (juce::Image::ARGB, w, h, true);
    image.clear (image.getBounds(), colour);
    return image;
}

// Counts notifications, so a test can tell one change from a repeated or a missing one.
struct CountingListener : SongInfoDataModel::Listener
{
    int count = 0;
    void songInfoChanged (SongInfoDataModel*) override { ++count; }
};

/** The look-and-feel's marker palette as the model feeds it: every palette it was given. */
struct RecordingPalette : MarkerPalette
{
    juce::Colour getNextMarkerColour() override { return juce::Colours::grey; }
    void setMarkerPalette (const std::vector<juce::Colour>& colours) override
    {
        // An empty palette is stored as an entry too. That keeps "was given no colours" (one empty
        // entry) apart from "was never called" (no entries), and the tests check for both.
        palettes.add (juce::Array<juce::Colour> (colours.data(), (int) colours.size()));
    }
    juce::Array<juce::Array<juce::Colour>> palettes;
};

/** The playlists' records: the one record kept for one path, and how often it was asked. */
struct OneRecordCache : TrackInfoCache
{
    std::shared_ptr<MusicTrackInfo> findTrackInfo (const juce::String& path) const override
    {
        // Counted before the comparison, so misses count as well. The counter is mutable because
        // the lookup is const.
        ++lookups;
        // Until a test sets a record, `cached` is null and every lookup comes back empty.
        return path == cachedPath ? cached : nullptr;
    }
    mutable int lookups = 0;
    juce::String cachedPath;
    std::shared_ptr<MusicTrackInfo> cached;
};

class SongInfoDataModelTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        model.addListener (&listener);
        core.markerPalette = &palette;
        // The lambda reads `document` each time it is asked, so a document created later by
        // showDocument() is found without wiring it again. Until then it returns null, meaning no
        // song is open.
        core.showSongs ([this] { return document.get(); });
        model.setTrackInfoCache (&cache);
    }

    void TearDown() override { model.removeListener (&listener); }

    juce::File song (const juce::String& name, const TagSpec& spec) { return makeTaggedWav (temp / name, spec); }

    /** The main window shows a song document of that file with these texts. */
    void showDocument (const juce::String& fileName, const juce::String& name, const juce::String& album,
                       const juce::String& artist)
    {
        document = std::make_unique<SongDocument> (models.audio, nullptr, 0);
        // The file is named but never created; the tests need only its name.
        document->setFile (temp / fileName);
        document->setSongInfoTexts (name, album, artist, false);
    }

    testing_support::TempFolder temp;
    testing_support::TestCoreServices core;
    testing_support::RegisteredModels models;
    SongInfoDataModel model;
    CountingListener listener;
    RecordingPalette palette;
    juce::Array<juce::Array<juce::Colour>>& palettes = palette.palettes;
    OneRecordCache cache;
    std::unique_ptr<SongDocument> document;
};
}

TEST (TrackInfoTagsTest, ReadsTextsPropertiesAndCover)
{
    testing_support::TempFolder temp;
    // The title holds a two-byte UTF-8 character (c3 84), so a reader that took the bytes as
    // Latin-1 would fail the comparison below.
    const auto file = makeTaggedWav (temp / "a.wav", { juce::String::fromUTF8 ("Title \xc3\x84"), "Artist", "Album", filledImage (8, 4, juce::Colours::red) });

    TrackTags tags;
    ASSERT_TRUE (readTrackInfoTags (file.getFullPathName().toStdString(), tags, true, false));
    EXPECT_EQ (tags.title, juce::String::fromUTF8 ("Title \xc3\x84"));
    EXPECT_EQ (tags.artist, "Artist");
    // The helper writes no album artist, so this value has to come from the plain artist.
    EXPECT_EQ (tags.albumArtist, "Artist");
    EXPECT_EQ (tags.album, "Album");
    EXPECT_EQ (tags.year, "1999");
    EXPECT_EQ (tags.trackNumber, 7);
    EXPECT_EQ (tags.sampleRate, 44100);
    // The length is a float worked out from the audio data, hence the tolerance of a hundredth of
    // a second around 0.1.
    EXPECT_NEAR (tags.lengthSeconds, 0.1f, 0.01f);
    EXPECT_EQ (tags.sourcePath, file.getFullPathName());

    // The tags carry the encoded picture bytes; decoding them back to 8 x 4 shows that the
    // embedded PNG came through whole.
    const auto cover = juce::ImageFileFormat::loadFrom (tags.coverArtData.data(), tags.coverArtData.size());
    EXPECT_EQ (cover.getBounds(), juce::Rectangle<int> (0, 0, 8, 4));

    // The third argument decides whether the picture is read. With false the texts are still read,
    // but the cover data stays empty.
    TrackTags withoutCover;
    ASSERT_TRUE (readTrackInfoTags (file.getFullPathName().toStdString(), withoutCover, false, false));
    EXPECT_TRUE (withoutCover.coverArtData.empty());
}

TEST (TrackInfoTagsTest, UnreadableFilesGiveFalseButRecordTheAttempt)
{
    testing_support::TempFolder temp;
    const auto text = temp / "notes.xyz";
    text.replaceWithText ("this is not audio");

    struct Case
    {
        const char* name;
        juce::File file;
    };
    // A FIFO named like a song would block TagLib's open for ever.
    const auto fifo = temp / "song.mp3";
    // An assertion that stops the test, because without the FIFO this case would merely repeat the
    // missing file.
    ASSERT_EQ (::mkfifo (fifo.getFullPathName().toRawUTF8(), 0600), 0);
    const Case kCases[] = { { "missing file", temp / "missing.mp3" }, { "unknown kind", text },
                            { "a FIFO", fifo }, { "a folder", temp.get() } };
    for (const auto& c : kCases)
    {
        SCOPED_TRACE (c.name);
        TrackTags tags;
        EXPECT_FALSE (readTrackInfoTags (c.file.getFullPathName().toStdString(), tags, true, true));
        // The path is recorded even though reading failed, so a caller can tell which file was
        // already tried.
        EXPECT_EQ (tags.sourcePath, c.file.getFullPathName());
        EXPECT_TRUE (tags.title.isEmpty());
    }
}

TEST (SongInfoPictureTest, ThumbnailsAre102HighAndClippedByOnePixel)
{
    struct Case
    {
        int w, h;
        juce::Rectangle<int> thumb, clipped;
    };
    // The height is fixed at 102 and the width follows the proportions: 100 x 300 gives 100 * 102
    // / 300 = 34. Clipping takes one pixel off each side, so 34 x 102 becomes 32 x 100. For 2 x
    // 300 the width would be 0.68, so there is no image, and clipping that null image must give a
    // null image again.
    static const Case kCases[] = {
        { 200, 100, { 0, 0, 204, 102 }, { 0, 0, 202, 100 } },
        { 500, 500, { 0, 0, 102, 102 }, { 0, 0, 100, 100 } },
        { 100, 300, { 0, 0, 34, 102 }, { 0, 0, 32, 100 } },
        { 2, 300, {}, {} },  // narrower than one pixel at thumbnail height: no thumbnail
    };
    for (const auto& c : kCases)
    {
        SCOPED_TRACE (juce::String (c.w) + "x" + juce::String (c.h));
        const auto thumb = SongInfoDataModel::makeThumbnail (filledImage (c.w, c.h, juce::Colours::blue));
        EXPECT_EQ (thumb.getBounds(), c.thumb);
        EXPECT_EQ (SongInfoDataModel::clipThumbnail (thumb).getBounds(), c.clipped);
    }
    EXPECT_FALSE (SongInfoDataModel::makeThumbnail ({}).isValid());
}

TEST (SongInfoPictureTest, PaletteColoursAreMadeReadableOnTheLanes)
{
    struct Case
    {
        const char* name;
        juce::Colour in, out;
    };
    // Darkening by 0.4 divides each channel by 1.4: 255 / 1.4 is 182, or b6. Brightening divides
    // the distance to 255 instead: for black, 255 - 255 / 1.4 is 72, or 48. In dark red the red
    // channel 80 (128) becomes 255 - 127 / 1.4 = 164, or a4. The last two rows lie between the
    // limits and must come back unchanged.
    static const Case kCases[] = {
        { "white is darkened by 0.4", juce::Colour (0xffffffffu), juce::Colour (0xffb6b6b6u) },
        { "near-white is darkened", juce::Colour (0xffeeeef0u), juce::Colour (0xffaaaaabu) },
        { "black is brightened by 0.4", juce::Colour (0xff000000u), juce::Colour (0xff484848u) },
        { "dark red is brightened", juce::Colour (0xff800000u), juce::Colour (0xffa44848u) },
        { "mid colour stays", juce::Colour (0xff40c040u), juce::Colour (0xff40c040u) },
        { "light but not near-white stays", juce::Colour (0xffe8e8e8u), juce::Colour (0xffe8e8e8u) },
    };
    for (const auto& c : kCases)
    {
        SCOPED_TRACE (c.name);
        const auto palette = SongInfoDataModel::makePaletteReadable ({ c.in });
        ASSERT_EQ (palette.size(), 1);
        // Comparing the text form makes a mismatch print the ARGB digits.
        EXPECT_EQ (palette[0].toString(), c.out.toString());
    }
    EXPECT_TRUE (SongInfoDataModel::makePaletteReadable ({}).isEmpty());
}

TEST_F (SongInfoDataModelTest, ReadsTheTrackAndItsCoverOnceForEachNewAudioFile)
{
    const auto file = song ("song.wav", { "Tagged", "Band", "Record", filledImage (200, 100, juce::Colours::white) });

    model.audioFilenameChanged (file.getFullPathName());
    // The same path again must neither read the file nor notify, so the count stays at one.
    model.audioFilenameChanged (file.getFullPathName());
    EXPECT_EQ (listener.count, 1);

    auto info = model.getTrackInfo();
    ASSERT_NE (info, nullptr);
    EXPECT_EQ (model.getTitle(), "Tagged");
    EXPECT_EQ (model.getArtist(), "Band");
    EXPECT_EQ (model.getAlbum(), "Record");
    EXPECT_EQ (info->coverImage.getBounds(), juce::Rectangle<int> (0, 0, 200, 100));
    EXPECT_EQ (info->thumbnail.getBounds(), juce::Rectangle<int> (0, 0, 204, 102));
    EXPECT_EQ (info->clippedThumbnail.getBounds(), juce::Rectangle<int> (0, 0, 202, 100));
    // The thumbnail's resampling softens its edge: its colours are the cover's near-white.
    EXPECT_EQ (info->colours.background, juce::Colour (0xfffcfcfcu));

    // An entirely white cover gives palette colours darkened by 0.4.
    ASSERT_EQ (palettes.size(), 1);
    // The near-white fc is 252, and 252 / 1.4 = 180, which is b4. It differs from the b6 of pure
    // white because the palette is taken from the softened colours.
    EXPECT_EQ (palettes[0], juce::Array<juce::Colour> ({ juce::Colour (0xffb4b4b4u) }));

    // A black cover gives brightened colours; a file without cover an empty palette.
    model.audioFilenameChanged (song ("black.wav", { "B", "", "", filledImage (50, 50, juce::Colours::black) }).getFullPathName());
    EXPECT_EQ (palettes.getLast(), juce::Array<juce::Colour> ({ juce::Colour (0xff4b4b4bu) }));
    model.audioFilenameChanged (song ("plain.wav", { "P", "", "", {} }).getFullPathName());
    EXPECT_TRUE (palettes.getLast().isEmpty());
    // One notification for each of the three different files, with or without a cover.
    EXPECT_EQ (listener.count, 3);
}

TEST_F (SongInfoDataModelTest, SongDocumentTextsReplaceTagsOnlyWhenTheyAddSomething)
{
    const auto file = song ("My Song.wav", { "From Tags", "Tag Artist", "Tag Album", {} });

    // The document's own texts (name, album, artist), its file named "My Song.song".
    struct Case
    {
        const char* name;
        const char *docName, *docAlbum, *docArtist;
        const char *title, *album, *artist;
    };
    // The document file and the audio file share the base name "My Song", so a document name equal
    // to it says nothing new and the tag title stays. Each text is weighed separately: in the
    // first row the empty album and artist leave the tag values in place.
    const Case kCases[] = {
        { "name equal to the file title keeps the tag title", "My Song", "", "", "From Tags", "Tag Album", "Tag Artist" },
        { "a real song name wins", "Better Name", "Doc Album", "Doc Artist", "Better Name", "Doc Album", "Doc Artist" },
        { "empty texts change nothing", "", "", "", "From Tags", "Tag Album", "Tag Artist" },
    };
    for (const auto& c : kCases)
    {
        SCOPED_TRACE (c.name);
        showDocument ("My Song.song", c.docName, c.docAlbum, c.docArtist);
        // A repeated path is ignored, so the empty path has to come between. Without it the second
        // and third rows would still see the result of the first.
        model.audioFilenameChanged ({});
        model.audioFilenameChanged (file.getFullPathName());
        EXPECT_EQ (model.getTitle(), c.title);
        EXPECT_EQ (model.getAlbum(), c.album);
        EXPECT_EQ (model.getArtist(), c.artist);
    }
}

TEST_F (SongInfoDataModelTest, UsesTheCacheOnlyForFullyReadRecordsAndNeverForPlaylists)
{
    const auto file = song ("cached.wav", { "From File", "", "", filledImage (10, 10, juce::Colours::green) });
    cache.cachedPath = file.getFullPathName();
    // A reference, so the assignment below puts the record into the cache itself.
    auto& cached = cache.cached;
    cached = std::make_shared<MusicTrackInfo> (cache.cachedPath);
    cached->tags.title = "From Cache";

    // Not read yet: the model reads a record of its own and leaves the cached one alone.
    model.audioFilenameChanged (file.getFullPathName());
    // The lookup finds a record, but its `thumbnailRead` is not set, so the title comes from the
    // file and not from the cache.
    EXPECT_EQ (model.getTitle(), "From File");
    EXPECT_FALSE (cached->coverImage.isValid());

    // This flag is what marks a record as fully read. From here on the model must hand out the
    // very same object.
    cached->thumbnailRead = true;
    model.audioFilenameChanged ({});
    model.audioFilenameChanged (file.getFullPathName());
    EXPECT_EQ (model.getTrackInfo(), cached);
    // The file has a green cover, so a still missing cover image shows that the cached record was
    // used without reading the file again.
    EXPECT_FALSE (cached->coverImage.isValid());

    // The earlier calls have already raised the counter, so the test compares with its present
    // value and not with zero.
    const auto lookups = cache.lookups;
    const auto playlist = temp / "list.lvpl";
    // The playlist really exists, so a missing file cannot be the reason that no lookup takes
    // place.
    playlist.replaceWithText ("x");
    model.audioFilenameChanged (playlist.getFullPathName());
    EXPECT_EQ (cache.lookups, lookups);
}

TEST_F (SongInfoDataModelTest, MissingFilesAndSetTrackInfoNotifyWithoutARecord)
{
    EXPECT_EQ (model.getTitle(), "");
    // There is no record to change yet: listeners are told, but the title stays empty.
    model.setTrackInfo ("T", "A", "B");
    EXPECT_EQ (listener.count, 1);
    EXPECT_EQ (model.getTitle(), "");

    model.audioFilenameChanged ((temp / "gone.wav").getFullPathName());
    EXPECT_EQ (model.getTrackInfo(), nullptr);
    EXPECT_EQ (listener.count, 2);
    // With no record, the marker palette is not called at all, unlike for a readable file without
    // a cover, which sends an empty palette.
    EXPECT_TRUE (palettes.isEmpty());

    model.audioFilenameChanged (song ("x.wav", { "Old", "", "", {} }).getFullPathName());
    // Now a record exists, so the texts replace those read from the tags. The order is title,
    // album, artist.
    model.setTrackInfo ("New", "Alb", "Art");
    EXPECT_EQ (model.getTitle(), "New");
    EXPECT_EQ (model.getAlbum(), "Alb");
    EXPECT_EQ (model.getArtist(), "Art");
}

TEST_F (SongInfoDataModelTest, CoverAnalysisFailuresKeepDefaultColoursAndAnEmptyPalette)
{
    // A fully transparent cover has no pixels to quantise or to take a scheme from.
    model.audioFilenameChanged (song ("clear.wav", { "C", "", "", filledImage (40, 40, juce::Colours::transparentBlack) }).getFullPathName());
    ASSERT_NE (model.getTrackInfo(), nullptr);
    // The record is still made although its cover yields nothing; its background stays at the
    // default mid grey.
    EXPECT_EQ (model.getTrackInfo()->colours.background, juce::Colour (128, 128, 128));
    // The palette is still called once, with no colours, so markers do not keep those of an
    // earlier song.
    ASSERT_EQ (palettes.size(), 1);
    EXPECT_TRUE (palettes[0].isEmpty());
}

TEST (SongInfoDialogTest, OkWritesTheTextsAndCancelOnlyReportsTheResult)
{
    juce::String shownTitle, shownTexts;
    int nextResult = 0;

    testing_support::TempFolder temp;
    testing_support::TestCoreServices core;
    testing_support::ScriptedDialogs editor { core };
    // Stands in for the dialog and answers at once, inside ShowSongInfoDialog(), so the checks can
    // follow directly. It hands back changed texts whatever the result is, which lets the cancel
    // case prove that they are ignored.
    editor.songInfoEditor = [&] (const juce::String& title, const juce::String& name, const juce::String& album,
                                 const juce::String& artist, SongDocumentDialogs::SongInfoEdited onClose)
    {
        shownTitle = title;
        shownTexts = name + "|" + album + "|" + artist;
        onClose (nextResult, "T2", "A2", "R2");
    };

    testing_support::RegisteredModels models;
    auto document = std::make_unique<SongDocument> (models.audio, nullptr, 0);
    document->setFile (temp / "file.song");
    document->setSongInfoTexts ("Name", "Alb", "Art", false);
    core.showSongs ([&document] { return document.get(); });
    const auto documentTexts = [&document]
    { return document->getSongName() + "|" + document->getAlbumName() + "|" + document->getArtistName(); };

    SongInfoDataModel model;
    std::vector<int> results;
    model.ShowSongInfoDialog ([&] (int result, juce::String, juce::String, juce::String) { results.push_back (result); });
    EXPECT_EQ (shownTitle, "Song Information");
    EXPECT_EQ (shownTexts, "Name|Alb|Art");
    // The result was 0, so T2, A2 and R2 were dropped, though the callback still ran.
    EXPECT_EQ (documentTexts(), "Name|Alb|Art");

    // From here on the script answers OK, which writes the edited texts to the document before the
    // next check.
    nextResult = 1;
    model.ShowSongInfoDialog ([&] (int result, juce::String, juce::String, juce::String) { results.push_back (result); });
    EXPECT_EQ (documentTexts(), "T2|A2|R2");
    EXPECT_EQ (results, (std::vector<int> { 0, 1 }));

    model.ShowSongInfoDialog ({});  // the menu command passes no callback
    // The dialog opens with the document's current texts, so the values stored by the previous OK
    // show up here.
    EXPECT_EQ (shownTexts, "T2|A2|R2");

    // Without a song document nothing opens and the callback hears "cancel".
    core.showSongs ({});
    // Cleared so that a title left over from the last dialog cannot pass for a new one.
    shownTitle.clear();
    model.ShowSongInfoDialog ([&] (int result, juce::String, juce::String, juce::String) { results.push_back (result); });
    EXPECT_TRUE (shownTitle.isEmpty());
    // The script would still answer 1, so this 0 can only come from the model itself.
    EXPECT_EQ (results.back(), 0);
}

// The other model tests call audioFilenameChanged() themselves; here init() has to make the
// connection, so that loading audio alone updates the title.
TEST (SongInfoWiringTest, FollowsTheSongAudioModelAfterInit)
{
    testing_support::TempFolder temp;
    const auto file = makeTaggedWav (temp / "wired.wav", { "Wired", "", "", {} });

    testing_support::RegisteredModels models;
    AudioDataModel& audio = models.audio;

    SongInfoDataModel model;
    CountingListener listener;
    model.addListener (&listener);
    model.init();

    audio.LoadPrimaryAudio (file.getFullPathName(), false);
    // One load must give exactly one notification.
    EXPECT_EQ (listener.count, 1);
    EXPECT_EQ (model.getTitle(), "Wired");
    // The listener is declared after the model and so is destroyed first; it has to be removed
    // before that.
    model.removeListener (&listener);
}
