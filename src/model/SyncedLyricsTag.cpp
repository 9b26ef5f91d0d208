/*
 * Turns the timed lyrics frame of an audio file's ID3v2 tag into LRC text. The tag is looked up by
 * the file's concrete type, then one frame is chosen from it, then its entries are gathered into
 * lines and printed with their times. A missing tag or frame ends the path early with an empty
 * string.
 */
#include "model/SyncedLyricsTag.h"

#include "model/LrcFormat.h"

#include <taglib/aifffile.h>
#include <taglib/flacfile.h>
#include <taglib/id3v2tag.h>
#include <taglib/mpegfile.h>
#include <taglib/synchronizedlyricsframe.h>
#include <taglib/wavfile.h>

namespace
{
using SyncedFrame = TagLib::ID3v2::SynchronizedLyricsFrame;

// Asking hasID3v2Tag first makes a file without such a tag give null, as an unlisted file type
// does.
TagLib::ID3v2::Tag* id3v2TagOf (TagLib::File& file)
{
    if (auto* mpeg = dynamic_cast<TagLib::MPEG::File*> (&file))
        return mpeg->hasID3v2Tag() ? mpeg->ID3v2Tag() : nullptr;
    if (auto* wav = dynamic_cast<TagLib::RIFF::WAV::File*> (&file))
        return wav->hasID3v2Tag() ? wav->ID3v2Tag() : nullptr;
    if (auto* aiff = dynamic_cast<TagLib::RIFF::AIFF::File*> (&file))
        return aiff->hasID3v2Tag() ? aiff->tag() : nullptr;
    if (auto* flac = dynamic_cast<TagLib::FLAC::File*> (&file))
        return flac->hasID3v2Tag() ? flac->ID3v2Tag() : nullptr;
    return nullptr;
}

// A lyrics frame wins wherever it stands in the list; the first frame of the other type is held
// back until the loop has found none. The frame still belongs to the tag.
const SyncedFrame* lyricsFrameOf (TagLib::ID3v2::Tag& tag)
{
    const SyncedFrame* other = nullptr;
    for (auto* frame : tag.frameListMap()["SYLT"])
        if (auto* synced = dynamic_cast<const SyncedFrame*> (frame);
            synced != nullptr && synced->timestampFormat() == SyncedFrame::AbsoluteMilliseconds)
        {
            if (synced->type() == SyncedFrame::Lyrics)
                return synced;
            if (synced->type() == SyncedFrame::Other && other == nullptr)
                other = synced;
        }
    return other;
}

bool startsWithLineBreak (const juce::String& text)
{
    return text.startsWithChar ('\n') || text.startsWithChar ('\r');
}
} // namespace

juce::String readSyncedLyricsAsLrc (TagLib::File& file)
{
    auto* tag = id3v2TagOf (file);
    const auto* frame = tag != nullptr ? lyricsFrameOf (*tag) : nullptr;
    if (frame == nullptr)
        return {};

    struct Line
    {
        unsigned int ms;
        juce::String text;
    };
    std::vector<Line> lines;
    const auto entries = frame->synchedText();
    bool breaksMarkLines = false;
    // The whole frame is scanned first, because one line break anywhere changes how every entry is
    // read.
    for (const auto& entry : entries)
        breaksMarkLines = breaksMarkLines || startsWithLineBreak (juce::String::fromUTF8 (entry.text.toCString (true)));
    for (const auto& entry : entries)
    {
        const auto text = juce::String::fromUTF8 (entry.text.toCString (true));
        // Entries "\nHel" at 1000, "lo" at 1500 and "\nYou" at 2000 give "Hello" at 1000 and "You"
        // at 2000. The first entry opens a line even without a break, so lines.back() exists
        // below.
        if (lines.empty() || ! breaksMarkLines || startsWithLineBreak (text))
            lines.push_back ({ entry.time, text.trimCharactersAtStart ("\r\n") });
        else
            lines.back().text << text;
    }

    juce::String lrc;
    // Breaks left inside a text become spaces, since they would split the LRC line in two.
    for (const auto& line : lines)
        lrc << LrcFormat::formatTimeTag ((float) line.ms / 1000.0f)
            << line.text.trimCharactersAtEnd ("\r\n").replaceCharacters ("\r\n", "  ") << "\n";
    return lrc;
}
