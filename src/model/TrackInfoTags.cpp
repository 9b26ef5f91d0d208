/*
 * Reads one audio file's tags, audio properties, cover and lyrics through TagLib into a TrackTags.
 * readTrackInfoTags notes the path and turns exceptions into a logged failure, while readTags does
 * the work: it opens the file itself, hands TagLib a stream over it, and copies out the fields.
 * readCover finds the concrete file type and passes its picture source to the matching pictureOf
 * overload. The results are copies, so nothing in TrackTags depends on the TagLib objects, which
 * are gone when readTags returns.
 */
#include "model/TrackInfoTags.h"

#include "app/UserFiles.h"
#include "model/CoverPicture.h"
#include "model/SyncedLyricsTag.h"

#include <taglib/apefile.h>
#include <taglib/apeitem.h>
#include <taglib/apetag.h>
#include <taglib/mpcfile.h>
#include <taglib/asffile.h>
#include <taglib/asfpicture.h>
#include <taglib/attachedpictureframe.h>
#include <taglib/fileref.h>
#include <taglib/tfilestream.h>
#include <taglib/flacfile.h>
#include <taglib/flacpicture.h>
#include <taglib/id3v2tag.h>
#include <taglib/mp4file.h>
#include <taglib/mp4coverart.h>
#include <taglib/mpegfile.h>
#include <taglib/aifffile.h>
#include <taglib/oggflacfile.h>
#include <taglib/opusfile.h>
#include <taglib/tpropertymap.h>
#include <taglib/vorbisfile.h>
#include <taglib/wavfile.h>
#include <taglib/xiphcomment.h>

namespace
{
juce::String toJuce (const TagLib::String& s)
{
    // The true asks TagLib for UTF-8, which is what fromUTF8 expects; the default would be
    // Latin-1.
    return juce::String::fromUTF8 (s.toCString (true));
}

// Copies the data, because TagLib's own buffer goes away with the file object. Empty data gives an
// empty vector, which callers treat as having no picture.
std::vector<uint8_t> toBytes (const TagLib::ByteVector& data)
{
    const auto* begin = reinterpret_cast<const uint8_t*> (data.data());
    return { begin, begin + data.size() };
}

/** The front cover of an ID3v2 tag, else its first picture. */
std::vector<uint8_t> pictureOf (TagLib::ID3v2::Tag* tag)
{
    if (tag == nullptr)
        return {};

    const auto& frames = tag->frameListMap()["APIC"];
    TagLib::ID3v2::AttachedPictureFrame* chosen = nullptr;
    for (auto* frame : frames)
        if (auto* picture = dynamic_cast<TagLib::ID3v2::AttachedPictureFrame*> (frame))
        {
            // The first picture is the fallback; the search goes on until a front cover replaces
            // it.
            if (chosen == nullptr)
                chosen = picture;
            if (picture->type() == TagLib::ID3v2::AttachedPictureFrame::FrontCover)
            {
                chosen = picture;
                break;
            }
        }
    return chosen != nullptr ? toBytes (chosen->picture()) : std::vector<uint8_t>();
}

// Same choice as for ID3v2: the first front cover, else the first picture. It serves both FLAC
// picture blocks and those held in a Xiph comment.
std::vector<uint8_t> pictureOf (const TagLib::List<TagLib::FLAC::Picture*>& pictures)
{
    TagLib::FLAC::Picture* chosen = nullptr;
    for (auto* picture : pictures)
    {
        if (chosen == nullptr)
            chosen = picture;
        if (picture->type() == TagLib::FLAC::Picture::FrontCover)
        {
            chosen = picture;
            break;
        }
    }
    return chosen != nullptr ? toBytes (chosen->data()) : std::vector<uint8_t>();
}

std::vector<uint8_t> pictureOf (TagLib::Ogg::XiphComment* comment)
{
    return comment != nullptr ? pictureOf (comment->pictureList()) : std::vector<uint8_t>();
}

/** The APE tag's "COVER ART (FRONT)": a file name ended by a zero byte, then the picture. */
std::vector<uint8_t> pictureOf (TagLib::APE::Tag* tag)
{
    if (tag == nullptr)
        return {};
    const auto& items = tag->itemListMap();
    // TagLib keeps APE item keys in upper case, so this finds the item however the file spells it.
    const auto found = items.find ("COVER ART (FRONT)");
    if (found == items.end())
        return {};
    const auto value = found->second.binaryData();
    const auto zero = value.find (TagLib::ByteVector (1, '\0'));
    // Without the zero byte the end of the name is unknown, so the item counts as having no
    // picture.
    if (zero < 0)
        return {};
    // For the name "cover.jpg" the zero is at index 9 and the picture starts at index 10.
    return toBytes (value.mid ((unsigned int) zero + 1));
}

// Tries the concrete TagLib types one after another; a type that isn't listed has no cover. An
// empty result means that no picture was found, which isn't an error.
std::vector<uint8_t> readCover (TagLib::File* file)
{
    if (auto* mpeg = dynamic_cast<TagLib::MPEG::File*> (file))
    {
        auto bytes = mpeg->hasID3v2Tag() ? pictureOf (mpeg->ID3v2Tag()) : std::vector<uint8_t>();
        // The APE tag is asked only when ID3v2 gave no bytes, so an ID3v2 picture wins when both
        // exist.
        if (bytes.empty() && mpeg->hasAPETag())
            bytes = pictureOf (mpeg->APETag());
        return bytes;
    }
    if (auto* ape = dynamic_cast<TagLib::APE::File*> (file))
        return ape->hasAPETag() ? pictureOf (ape->APETag()) : std::vector<uint8_t>();
    if (auto* mpc = dynamic_cast<TagLib::MPC::File*> (file))
        return mpc->hasAPETag() ? pictureOf (mpc->APETag()) : std::vector<uint8_t>();

    if (auto* flac = dynamic_cast<TagLib::FLAC::File*> (file))
    {
        // Three places in falling order: the file's own picture blocks, the Xiph comment, then an
        // ID3v2 tag.
        auto bytes = pictureOf (flac->pictureList());
        if (bytes.empty())
            bytes = pictureOf (flac->xiphComment());
        if (bytes.empty() && flac->hasID3v2Tag())
            bytes = pictureOf (flac->ID3v2Tag());
        return bytes;
    }

    if (auto* mp4 = dynamic_cast<TagLib::MP4::File*> (file))
    {
        if (auto* tag = mp4->tag(); tag != nullptr && tag->contains ("covr"))
        {
            const auto covers = tag->item ("covr").toCoverArtList();
            // MP4 covers carry an image format but no picture type, so the first one is taken.
            if (! covers.isEmpty())
                return toBytes (covers.front().data());
        }
        return {};
    }

    if (auto* vorbis = dynamic_cast<TagLib::Ogg::Vorbis::File*> (file))
        return pictureOf (vorbis->tag());
    if (auto* opus = dynamic_cast<TagLib::Ogg::Opus::File*> (file))
        return pictureOf (opus->tag());
    if (auto* oggFlac = dynamic_cast<TagLib::Ogg::FLAC::File*> (file))
        return pictureOf (oggFlac->tag());
    // A WAV file's tag() combines several tags, so the ID3v2 one is asked for by name; for AIFF,
    // tag() is itself the ID3v2 tag.
    if (auto* wav = dynamic_cast<TagLib::RIFF::WAV::File*> (file))
        return wav->hasID3v2Tag() ? pictureOf (wav->ID3v2Tag()) : std::vector<uint8_t>();
    if (auto* aiff = dynamic_cast<TagLib::RIFF::AIFF::File*> (file))
        return aiff->hasID3v2Tag() ? pictureOf (aiff->tag()) : std::vector<uint8_t>();

    if (auto* asf = dynamic_cast<TagLib::ASF::File*> (file))
    {
        if (auto* tag = asf->tag(); tag != nullptr && tag->contains ("WM/Picture"))
        {
            // The first picture is used here whatever its type.
            const auto attributes = tag->attribute ("WM/Picture");
            if (! attributes.isEmpty())
                return toBytes (attributes.front().toPicture().picture());
        }
        return {};
    }

    return {};
}
}

namespace
{
// A TagLib stream over a file opened by UserFiles (through the path naming the open file) that
// reports the file's real name.
class OpenedFileStream : public TagLib::FileStream
{
public:
    OpenedFileStream (const UserFiles::OpenedFile& file, std::string realName)
        : TagLib::FileStream (file.getPathOfOpenFile().toRawUTF8(), true), name_ (std::move (realName))
    {
    }

    TagLib::FileName name() const override { return name_.c_str(); }

private:
    // Owned here because name() hands out a pointer into it, which must last as long as the
    // stream.
    std::string name_;
};
} // namespace

namespace
{
bool readTags (const std::string& path, TrackTags& tags, bool readCoverArt, bool readLyrics)
{
    // TagLib opens with a blocking open: a FIFO or device named as the song would hang the
    // caller (the message thread) before any loader could refuse it. It reads the file opened
    // (and checked) here instead, under the song's own name so it knows the type.
    UserFiles::OpenedFile opened;
    // getChildFile leaves an absolute path as it is; a relative one is resolved against the
    // working directory.
    if (opened.open (juce::File::getCurrentWorkingDirectory().getChildFile (tags.sourcePath)).failed())
        return false;
    // FileRef doesn't own this stream. The order of declaration matters: ref is destroyed first,
    // then the stream, then the opened file beneath it.
    OpenedFileStream stream (opened, path);
    if (! stream.isOpen())
        return false;

    TagLib::FileRef ref (&stream, true, TagLib::AudioProperties::Average);
    if (ref.isNull() || ref.file() == nullptr || ! ref.file()->isValid())
        return false;

    if (auto* tag = ref.tag())
    {
        tags.title = toJuce (tag->title());
        tags.artist = toJuce (tag->artist());
        // A default that a non-empty "ALBUMARTIST" property replaces below.
        tags.albumArtist = tags.artist;
        tags.album = toJuce (tag->album());
        tags.genre = toJuce (tag->genre());
        // TagLib gives 0 for a missing year; the text is then left empty and doesn't show "0".
        tags.year = tag->year() != 0 ? juce::String (tag->year()) : juce::String();
        tags.comment = toJuce (tag->comment());
        tags.trackNumber = (int) tag->track();
    }

    // Needed for fields the generic tag lacks. A property may have several values, so two
    // composers "A" and "B" become "A B".
    const auto properties = ref.file()->properties();
    if (properties.contains ("ALBUMARTIST") && ! properties["ALBUMARTIST"].isEmpty())
        tags.albumArtist = toJuce (properties["ALBUMARTIST"].toString (" "));
    if (properties.contains ("COMPOSER"))
        tags.composer = toJuce (properties["COMPOSER"].toString (" "));
    if (properties.contains ("LABEL"))
        tags.label = toJuce (properties["LABEL"].toString (" "));

    if (auto* audio = ref.audioProperties())
    {
        // 245500 ms becomes 245.5 seconds.
        tags.lengthSeconds = (float) audio->lengthInMilliseconds() / 1000.0f;
        tags.bitRate = (float) audio->bitrate();
        tags.sampleRate = audio->sampleRate();
    }

    if (readCoverArt)
    {
        tags.coverArtData = readCover (ref.file());
        // A picture past the limit is never decoded: drop it here, for every caller.
        if (tags.coverArtData.size() > CoverPicture::kMaxBytes)
            tags.coverArtData.clear();
    }

    if (readLyrics)
    {
        tags.syncedLyrics = readSyncedLyricsAsLrc (*ref.file());
        // Plain lyrics are read only when no synchronised ones were found, so one call fills at
        // most one of the two texts. Several values are joined by line breaks.
        if (tags.syncedLyrics.isEmpty() && properties.contains ("LYRICS"))
            tags.lyrics = toJuce (properties["LYRICS"].toString ("\n"));
    }

    return true;
}
} // namespace

bool readTrackInfoTags (const std::string& path, TrackTags& tags, bool readCoverArt, bool readLyrics)
{
    // Set outside the try, so it stands even when the read fails; readTags also opens the file
    // through it.
    tags.sourcePath = juce::String::fromUTF8 (path.c_str());
    // TagLib may throw (allocation of a huge frame, a broken stream): the file then reads as
    // unreadable, whoever asked.
    try
    {
        return readTags (path, tags, readCoverArt, readLyrics);
    }
    catch (const std::exception& e)
    {
        juce::Logger::writeToLog ("Failed to get audio file tags: " + juce::String (e.what()));
    }
    catch (...)
    {
        juce::Logger::writeToLog ("Failed to get audio file tags.");
    }
    // Reached only after an exception. Texts read before the throw stay in tags, but a cover is
    // dropped.
    tags.coverArtData.clear();
    return false;
}
