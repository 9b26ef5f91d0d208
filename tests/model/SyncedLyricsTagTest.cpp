// Lyrics and the texts of the property map as the tag reader takes them from a file's tags: the
// synchronised lyrics as LRC text (else the plain lyrics), the label and the composers.
#include "model/TrackInfoTags.h"
#include "support/SilentWav.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>
#include <juce_audio_formats/juce_audio_formats.h>

#include <taglib/id3v2tag.h>
#include <taglib/synchronizedlyricsframe.h>
#include <taglib/textidentificationframe.h>
#include <taglib/unsynchronizedlyricsframe.h>
#include <taglib/wavfile.h>

#include <functional>

namespace
{
using Synced = TagLib::ID3v2::SynchronizedLyricsFrame;

// TagLib reads a plain C string as Latin-1 unless told otherwise. The two bytes \xc3\xa4 would
// then become two characters instead of one.
TagLib::String utf8 (const char* text)
{
    return TagLib::String (text, TagLib::String::UTF8);
}

/** A short silent WAV file whose ID3v2 tag gets the frames `addFrames` adds. */
juce::File makeWav (const juce::File& file, const std::function<void (TagLib::ID3v2::Tag&)>& addFrames)
{
    // The audio must be on disk before TagLib opens it, because the tag is added to an existing
    // WAV file. If that write fails, the caller gets an empty File instead of a path.
    if (! writeSilentWav (file))
        return {};
    TagLib::RIFF::WAV::File tagged (file.getFullPathName().toRawUTF8());
    // The tag belongs to `tagged`, so it must not be deleted here and is usable only while
    // `tagged` lives.
    auto* tag = tagged.ID3v2Tag();
    // Each file gets a title, so a case that expects no lyrics can still show that its tag was
    // read.
    tag->setTitle ("Title");
    addFrames (*tag);
    // Until this call the frames exist only in memory, and the reader under test opens the file by
    // its path.
    tagged.save();
    return file;
}

// Adds one synchronised lyrics frame with the entries in the order given. The number in an entry
// is milliseconds only for AbsoluteMilliseconds; with AbsoluteMpegFrames the same field counts
// MPEG frames.
void addSynced (TagLib::ID3v2::Tag& tag, Synced::Type type, Synced::TimestampFormat format,
                std::initializer_list<std::pair<unsigned int, const char*>> entries)
{
    // The frame is allocated with new because addFrame hands it over to the tag, which deletes it.
    // The UTF-8 encoding lets the text keep characters outside Latin-1 when it is saved.
    auto* frame = new Synced (TagLib::String::UTF8);
    frame->setType (type);
    frame->setTimestampFormat (format);
    Synced::SynchedTextList list;
    for (const auto& [ms, text] : entries)
        list.append (Synced::SynchedText (ms, utf8 (text)));
    frame->setSynchedText (list);
    tag.addFrame (frame);
}

// Adds an unsynchronised lyrics frame, the source the reader falls back to. As in addSynced, the
// tag takes over the frame.
void addPlain (TagLib::ID3v2::Tag& tag, const char* text)
{
    auto* frame = new TagLib::ID3v2::UnsynchronizedLyricsFrame (TagLib::String::UTF8);
    frame->setText (utf8 (text));
    tag.addFrame (frame);
}
} // namespace

// Each case builds its own file and compares both lyrics fields. At most one of them is filled:
// synchronised lyrics that can be used leave the plain field empty.
TEST (SyncedLyricsTagTest, SynchronisedLyricsAreReadAsLrcElseThePlainLyrics)
{
    struct Case
    {
        const char* name;
        std::function<void (TagLib::ID3v2::Tag&)> frames;
        bool readLyrics;
        const char* synced;
        const char* plain;
    };
    const Case cases[] = {
        { "lines begin with a line break, words in between continue them",
          [] (auto& tag)
          {
              // A leading \n or \r starts a new line with that entry's time. "First " at 0 and
              // "line" at 500 therefore become one line stamped 00:00.00, and the 500 is dropped.
              // 3250 ms is written in hundredths as 00:03.25.
              addSynced (tag, Synced::Lyrics, Synced::AbsoluteMilliseconds,
                         { { 0, "First " }, { 500, "line" }, { 2000, "\nSecond line" }, { 3250, "\rThird" } });
              addPlain (tag, "not read: the synchronised lyrics came first");
          },
          true, "[00:00.00]First line\n[00:02.00]Second line\n[00:03.25]Third\n", "" },
        { "without line breaks each entry is a line, minutes carry",
          [] (auto& tag) { addSynced (tag, Synced::Lyrics, Synced::AbsoluteMilliseconds, { { 1000, "One" }, { 61500, "Two \xc3\xa4" } }); },
          true, "[00:01.00]One\n[01:01.50]Two \xc3\xa4\n", "" },
        { "a chords frame is no lyrics; a lyrics frame after it is",
          [] (auto& tag)
          {
              // The chords come first on purpose: a reader that took the first synchronised frame
              // whatever its type would return "Am".
              addSynced (tag, Synced::Chord, Synced::AbsoluteMilliseconds, { { 0, "Am" } });
              addSynced (tag, Synced::Lyrics, Synced::AbsoluteMilliseconds, { { 0, "Sung" } });
          },
          true, "[00:00.00]Sung\n", "" },
        { "times in MPEG frames are no times: the plain lyrics stand",
          [] (auto& tag)
          {
              // 40 is a count of frames here. Read as milliseconds it would give a line at
              // 00:00.04, so the frame is passed over and the plain text is used, its line break
              // kept.
              addSynced (tag, Synced::Lyrics, Synced::AbsoluteMpegFrames, { { 40, "Frames" } });
              addPlain (tag, "Plain\nText");
          },
          true, "", "Plain\nText" },
        { "only plain lyrics", [] (auto& tag) { addPlain (tag, "Just words"); }, true, "", "Just words" },
        { "lyrics not asked for",
          [] (auto& tag)
          {
              // Both kinds of lyrics are present, so the two empty results can only come from the
              // flag and not from a tag without lyrics.
              addSynced (tag, Synced::Lyrics, Synced::AbsoluteMilliseconds, { { 0, "Sung" } });
              addPlain (tag, "Plain");
          },
          false, "", "" },
    };
    testing_support::TempFolder temp;
    int n = 0;
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // A new file name for each case (song1.wav, song2.wav and so on) keeps the frames of one
        // case out of the next.
        const auto file = makeWav (temp / ("song" + juce::String (++n) + ".wav"), c.frames);
        // Fresh for each case, so text left by an earlier one can't stand in for a result.
        TrackTags tags;
        ASSERT_TRUE (readTrackInfoTags (file.getFullPathName().toStdString(), tags, false, c.readLyrics));
        // The expected texts hold UTF-8 bytes, so they are decoded explicitly; the "Two" line
        // contains a character outside ASCII.
        EXPECT_EQ (tags.syncedLyrics, juce::String::fromUTF8 (c.synced));
        EXPECT_EQ (tags.lyrics, juce::String::fromUTF8 (c.plain));
        EXPECT_EQ (tags.title, "Title");
    }
}

// The record label is the publisher frame; two composers are one text joined by a blank.
TEST (TrackInfoTagsTest, LabelAndComposersComeFromThePropertyMap)
{
    testing_support::TempFolder temp;
    const auto file = makeWav (temp / "credits.wav", [] (auto& tag)
    {
        auto* label = new TagLib::ID3v2::TextIdentificationFrame ("TPUB", TagLib::String::UTF8);
        label->setText (utf8 ("Blue Note"));
        tag.addFrame (label);
        auto* composers = new TagLib::ID3v2::TextIdentificationFrame ("TCOM", TagLib::String::UTF8);
        // One TCOM frame with two separate values, not one text with a separator. The blank in
        // "Lennon McCartney" is put in by the reader.
        composers->setText (TagLib::StringList (utf8 ("Lennon")).append (utf8 ("McCartney")));
        tag.addFrame (composers);
        tag.setTrack (3);
    });
    TrackTags tags;
    // Lyrics are not asked for here, yet label, composers and track number must still arrive.
    ASSERT_TRUE (readTrackInfoTags (file.getFullPathName().toStdString(), tags, false, false));
    EXPECT_EQ (tags.label, "Blue Note");
    EXPECT_EQ (tags.composer, "Lennon McCartney");
    EXPECT_EQ (tags.trackNumber, 3);
}
