#include <gtest/gtest.h>

#include "model/CoverPicture.h"
#include "model/TrackInfoTags.h"
#include "support/TempFolder.h"

#include <algorithm>
#include <cstring>
#include <optional>

#include <taglib/apefile.h>
#include <taglib/apeitem.h>
#include <taglib/apetag.h>
#include <taglib/attachedpictureframe.h>
#include <taglib/id3v2tag.h>
#include <taglib/mpcfile.h>
#include <taglib/mpegfile.h>
#include <taglib/textidentificationframe.h>

namespace
{
std::vector<uint8_t> pngOf (int w, int h, juce::Colour colour)
{
    juce::Image image (juce::Image::RGB, w, h, true);
    image.clear (image.getBounds(), colour);
    juce::MemoryOutputStream out;
    juce::PNGImageFormat().writeImageToStream (image, out);
    const auto* data = static_cast<const uint8_t*> (out.getData());
    return { data, data + out.getDataSize() };
}

TagLib::ByteVector bytesOf (const std::vector<uint8_t>& v)
{
    return TagLib::ByteVector (reinterpret_cast<const char*> (v.data()), (unsigned int) v.size());
}

/** A short MP3 made by lame from silence, then tagged with TagLib. */
struct Mp3Spec
{
    std::vector<uint8_t> id3Picture;          ///< empty: no APIC frame
    juce::String albumArtist;                 ///< empty: no TPE2 frame
    std::optional<std::vector<uint8_t>> apeCover; ///< the raw "COVER ART (FRONT)" value
};

juce::File makeMp3 (const juce::File& folder, const juce::String& name, const Mp3Spec& spec)
{
    const auto wav = folder.getChildFile (name + ".wav");
    const auto mp3 = folder.getChildFile (name + ".mp3");
    {
        juce::ChildProcess sox;
        if (! sox.start (juce::StringArray { "sox", "-n", "-r", "44100", "-c", "1", wav.getFullPathName(), "trim", "0", "0.2" })
            || ! sox.waitForProcessToFinish (30000))
            return {};
        juce::ChildProcess lame;
        if (! lame.start (juce::StringArray { "lame", "--quiet", wav.getFullPathName(), mp3.getFullPathName() })
            || ! lame.waitForProcessToFinish (30000) || ! mp3.existsAsFile())
            return {};
    }
    TagLib::MPEG::File file (mp3.getFullPathName().toRawUTF8());
    auto* id3 = file.ID3v2Tag (true);
    id3->setTitle ("Title");
    id3->setArtist ("Artist");
    if (spec.albumArtist.isNotEmpty())
    {
        auto* frame = new TagLib::ID3v2::TextIdentificationFrame ("TPE2", TagLib::String::UTF8);
        frame->setText (TagLib::String (spec.albumArtist.toRawUTF8(), TagLib::String::UTF8));
        id3->addFrame (frame);
    }
    if (! spec.id3Picture.empty())
    {
        auto* frame = new TagLib::ID3v2::AttachedPictureFrame();
        frame->setMimeType ("image/png");
        frame->setType (TagLib::ID3v2::AttachedPictureFrame::Other);
        frame->setPicture (bytesOf (spec.id3Picture));
        id3->addFrame (frame);
    }
    if (spec.apeCover.has_value())
        file.APETag (true)->setItem ("COVER ART (FRONT)", TagLib::APE::Item ("COVER ART (FRONT)", bytesOf (*spec.apeCover), true));
    file.save (TagLib::MPEG::File::ID3v2 | (spec.apeCover.has_value() ? TagLib::MPEG::File::APE : 0), TagLib::File::StripNone);
    return mp3;
}

std::vector<uint8_t> withFileName (const char* name, const std::vector<uint8_t>& picture)
{
    std::vector<uint8_t> out (name, name + std::strlen (name));
    out.push_back (0);
    out.insert (out.end(), picture.begin(), picture.end());
    return out;
}
} // namespace

TEST (CoverTagsTest, Mp3CoversComeFromId3ThenFromTheApeTag)
{
    testing_support::TempFolder folder;
    const auto red = pngOf (4, 4, juce::Colours::red);
    const auto blue = pngOf (5, 3, juce::Colours::blue);
    const struct
    {
        const char* name;
        Mp3Spec spec;
        std::vector<uint8_t> cover;
        const char* albumArtist;
    } cases[] = {
        { "ID3v2 picture wins over the APE cover", { red, {}, withFileName ("cover.png", blue) }, red, "Artist" },
        { "APE cover without its file name", { {}, "Various", withFileName ("c.jpg", blue) }, blue, "Various" },
        { "APE item without a zero byte gives none", { {}, {}, std::vector<uint8_t> { 'n', 'o', ' ', 'e', 'n', 'd' } }, {}, "Artist" },
        { "APE item with only a name gives an empty picture", { {}, {}, withFileName ("x.png", {}) }, {}, "Artist" },
        { "no picture at all", { {}, "Band", std::nullopt }, {}, "Band" },
    };
    int index = 0;
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto file = makeMp3 (folder.get(), "song" + juce::String (index++), c.spec);
        ASSERT_TRUE (file.existsAsFile()) << "sox and lame make the fixture";
        TrackTags tags;
        ASSERT_TRUE (readTrackInfoTags (file.getFullPathName().toStdString(), tags, true, false));
        EXPECT_EQ (tags.coverArtData, c.cover);
        EXPECT_EQ (tags.albumArtist, c.albumArtist);
        EXPECT_EQ (tags.title, "Title");
    }
}

TEST (CoverTagsTest, MonkeysAudioAndMusepackCoversComeFromTheirApeTag)
{
    // No encoder for these formats is packaged: each fixture is the stream's signature followed by
    // zeros (the tag reader needs no decodable audio), tagged through the format's own TagLib class.
    testing_support::TempFolder folder;
    const auto blue = pngOf (5, 3, juce::Colours::blue);
    const auto tagWith = [&blue] (auto& file)
    {
        auto* tag = file.APETag (true);
        tag->setTitle ("Title");
        tag->setArtist ("Artist");
        tag->setItem ("COVER ART (FRONT)", TagLib::APE::Item ("COVER ART (FRONT)", bytesOf (withFileName ("front.png", blue)), true));
        return file.save();
    };
    const struct
    {
        const char* name;
        const char* signature;
        bool musepack;
    } cases[] = {
        { "song.ape", "MAC ", false },
        { "sv8.mpc", "MPCK", true },
        { "sv7.mpc", "MP+\x07", true },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto file = folder.get().getChildFile (c.name);
        juce::MemoryBlock head (c.signature, std::strlen (c.signature));
        head.setSize (256, true);
        ASSERT_TRUE (file.replaceWithData (head.getData(), head.getSize()));
        const auto path = file.getFullPathName().toRawUTF8();
        bool saved = false;
        if (c.musepack)
        {
            TagLib::MPC::File mpc (path);
            saved = mpc.isValid() && tagWith (mpc);
        }
        else
        {
            TagLib::APE::File ape (path);
            saved = ape.isValid() && tagWith (ape);
        }
        ASSERT_TRUE (saved);
        TrackTags tags;
        ASSERT_TRUE (readTrackInfoTags (file.getFullPathName().toStdString(), tags, true, false));
        EXPECT_EQ (tags.coverArtData, blue);
        EXPECT_EQ (tags.title, "Title");
    }
}

TEST (CoverTagsTest, PicturesAreCheckedBeforeDecoding)
{
    const auto png = pngOf (10, 20, juce::Colours::green);
    auto hugePng = png;
    // The IHDR width field (bytes 16 to 19) claims 9000 pixels.
    hugePng[16] = 0; hugePng[17] = 0; hugePng[18] = 0x23; hugePng[19] = 0x28;
    auto sideAtLimit = png;
    sideAtLimit[18] = 0x20; sideAtLimit[19] = 0x00; // 8192 wide: allowed by the header check

    juce::Image photo (juce::Image::RGB, 100, 50, true);
    juce::MemoryOutputStream jpegOut;
    juce::JPEGImageFormat().writeImageToStream (photo, jpegOut);
    const auto* j = static_cast<const uint8_t*> (jpegOut.getData());
    const std::vector<uint8_t> jpeg (j, j + jpegOut.getDataSize());
    const std::vector<uint8_t> gif { 'G', 'I', 'F', '8', '9', 'a', 0x40, 0x01, 0xF0, 0x00 };
    std::vector<uint8_t> oversized (CoverPicture::kMaxBytes + 1, 0);
    std::copy (png.begin(), png.end(), oversized.begin());

    const struct
    {
        const char* name;
        const std::vector<uint8_t>* bytes;
        juce::Point<int> header;
        bool decodes;
    } cases[] = {
        { "small PNG", &png, { 10, 20 }, true },
        { "PNG claiming 9000 pixels", &hugePng, { 9000, 20 }, false },
        { "JPEG", &jpeg, { 100, 50 }, true },
        { "GIF header", &gif, { 320, 240 }, false },
        { "over 32 MiB", &oversized, { 10, 20 }, false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        EXPECT_EQ (CoverPicture::headerSize (c.bytes->data(), c.bytes->size()), c.header);
        const auto image = CoverPicture::decode (*c.bytes);
        EXPECT_EQ (image.isValid(), c.decodes);
        if (c.decodes)
        {
            EXPECT_EQ (juce::Point<int> (image.getWidth(), image.getHeight()), c.header);
        }
    }
    EXPECT_EQ (CoverPicture::headerSize (sideAtLimit.data(), sideAtLimit.size()).x, 8192);

    // The stored colours come back, a half-transparent one too.
    EXPECT_EQ (CoverPicture::decode (png).getPixelAt (5, 5).getARGB(), juce::Colours::green.getARGB());
    juce::Image translucent (juce::Image::ARGB, 4, 4, true);
    translucent.setPixelAt (1, 2, juce::Colour (0x80ff4020));
    juce::MemoryOutputStream translucentOut;
    juce::PNGImageFormat().writeImageToStream (translucent, translucentOut);
    const auto* t = static_cast<const uint8_t*> (translucentOut.getData());
    const auto back = CoverPicture::decode ({ t, t + translucentOut.getDataSize() }).getPixelAt (1, 2);
    constexpr int kRounding = 4; // two premultiplied round trips at alpha 128, about 2 each
    EXPECT_EQ (back.getAlpha(), 0x80);
    EXPECT_NEAR (back.getRed(), 0xff, kRounding);
    EXPECT_NEAR (back.getGreen(), 0x40, kRounding);
    EXPECT_NEAR (back.getBlue(), 0x20, kRounding);

    const std::vector<uint8_t> junk { 1, 2, 3, 4, 5 };
    const struct { const char* name; std::vector<uint8_t> bytes; } unknown[] = {
        { "junk", junk },
        { "cut-off PNG", std::vector<uint8_t> (png.begin(), png.begin() + 20) },
        { "cut-off JPEG", std::vector<uint8_t> (jpeg.begin(), jpeg.begin() + 6) },
        { "empty", {} },
    };
    for (const auto& u : unknown)
    {
        EXPECT_EQ (CoverPicture::headerSize (u.bytes.data(), u.bytes.size()), juce::Point<int>()) << u.name;
        EXPECT_FALSE (CoverPicture::decode (u.bytes).isValid()) << u.name;
    }
}

namespace
{
/** A GIF of the given outer size holding one frame per size (each frame one pixel of data, the
    rest left blank by the decoder); with a graphics control extension before the first frame, and
    a stray byte before each frame, which the decoder skips. */
std::vector<uint8_t> gifOf (int outerWidth, int outerHeight, const std::vector<juce::Point<int>>& frames,
                            bool withExtension = false, bool strayByte = false)
{
    const auto le = [] (std::vector<uint8_t>& v, int x)
    {
        v.push_back ((uint8_t) (x & 0xFF));
        v.push_back ((uint8_t) ((x >> 8) & 0xFF));
    };
    std::vector<uint8_t> gif { 'G', 'I', 'F', '8', '9', 'a' };
    le (gif, outerWidth);
    le (gif, outerHeight);
    gif.insert (gif.end(), { 0x80, 0, 0, 0, 0, 0, 0xFF, 0xFF, 0xFF }); // two-colour palette
    if (withExtension)
        gif.insert (gif.end(), { '!', 0xF9, 4, 1, 0, 0, 0, 0 });
    for (const auto f : frames)
    {
        if (strayByte)
            gif.push_back (0x00);
        gif.insert (gif.end(), { ',', 0, 0, 0, 0 });
        le (gif, f.x);
        le (gif, f.y);
        // No local palette; LZW codes of 3 bits: clear, colour 0, end.
        gif.insert (gif.end(), { 0, 2, 2, 0x44, 0x01, 0 });
    }
    gif.push_back (';');
    return gif;
}

/** A PNG of w x h whose chunks after the header get an animation frame ("fcTL") of the given size. */
std::vector<uint8_t> pngWithAnimationFrame (int w, int h, juce::Point<int> frame)
{
    auto png = pngOf (w, h, juce::Colours::red);
    const auto be = [] (std::vector<uint8_t>& v, uint32_t x)
    {
        for (int shift = 24; shift >= 0; shift -= 8)
            v.push_back ((uint8_t) (x >> shift));
    };
    std::vector<uint8_t> chunk;
    be (chunk, 26);
    chunk.insert (chunk.end(), { 'f', 'c', 'T', 'L' });
    be (chunk, 0);
    be (chunk, (uint32_t) frame.x);
    be (chunk, (uint32_t) frame.y);
    chunk.resize (chunk.size() + 14, 0); // offsets, delay, disposal, blending
    be (chunk, 0);                       // the check sum is not read before the size
    png.insert (png.begin() + 33, chunk.begin(), chunk.end()); // after the 25 bytes of IHDR
    return png;
}

/** The JPEG with a second frame header of the given size put before its first scan. */
std::vector<uint8_t> jpegWithSecondFrame (std::vector<uint8_t> jpeg, juce::Point<int> frame)
{
    for (size_t i = 2; i + 4 < jpeg.size();)
    {
        const auto marker = jpeg[i + 1];
        const auto length = (size_t) (jpeg[i + 2] << 8 | jpeg[i + 3]);
        if (marker == 0xDA)
        {
            const std::vector<uint8_t> sof { 0xFF, 0xC0, 0, 11, 8, (uint8_t) (frame.y >> 8), (uint8_t) frame.y,
                                             (uint8_t) (frame.x >> 8), (uint8_t) frame.x, 1, 1, 0x11, 0 };
            jpeg.insert (jpeg.begin() + (std::ptrdiff_t) i, sof.begin(), sof.end());
            break;
        }
        i += 2 + length;
    }
    return jpeg;
}
} // namespace

// The decoder allocates from each frame's own size, not the outer one: a 1 x 1 GIF with a
// 60000 x 60000 frame made the program allocate 14 GB when a song loaded. Every frame of a
// picture is checked before it is decoded.
TEST (CoverTagsTest, EveryFramesSizeIsCheckedBeforeDecoding)
{
    juce::Image photo (juce::Image::RGB, 40, 30, true);
    juce::MemoryOutputStream jpegOut;
    juce::JPEGImageFormat().writeImageToStream (photo, jpegOut);
    const auto* j = static_cast<const uint8_t*> (jpegOut.getData());
    const std::vector<uint8_t> jpeg (j, j + jpegOut.getDataSize());

    const struct
    {
        const char* name;
        std::vector<uint8_t> bytes;
        juce::Point<int> decodedSize; // (0, 0): refused
    } cases[] = {
        { "GIF, one small frame", gifOf (1, 1, { { 1, 1 } }), { 1, 1 } },
        { "GIF frame beyond its canvas", gifOf (1, 1, { { 16, 8 } }), {} },
        { "GIF frame on a larger canvas", gifOf (16, 8, { { 1, 1 } }), { 16, 8 } },
        { "GIF 1 x 1 with a 60000 x 60000 frame", gifOf (1, 1, { { 60000, 60000 } }), {} },
        { "GIF 1 x 1 with a 9000 x 1 frame", gifOf (1, 1, { { 9000, 1 } }), {} },
        { "GIF frame after an extension", gifOf (1, 1, { { 60000, 2 } }, true), {} },
        { "GIF frame after a stray byte", gifOf (1, 1, { { 2, 60000 } }, false, true), {} },
        { "GIF whose second frame is too large", gifOf (4, 4, { { 4, 4 }, { 9000, 9000 } }), {} },
        { "GIF frame without pixels", gifOf (4, 4, { { 0, 0 } }), {} },
        { "PNG with an animation frame too large", pngWithAnimationFrame (4, 4, { 9000, 4 }), {} },
        { "PNG with an animation frame within the limit", pngWithAnimationFrame (4, 4, { 4, 4 }), { 4, 4 } },
        { "JPEG with a second frame too large", jpegWithSecondFrame (jpeg, { 9000, 9000 }), {} },
        { "JPEG", jpeg, { 40, 30 } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto image = CoverPicture::decode (c.bytes);
        EXPECT_EQ (juce::Point<int> (image.getWidth(), image.getHeight()), c.decodedSize);
    }
    const auto twoFrames = gifOf (1, 1, { { 3, 5 }, { 7, 9 } });
    EXPECT_EQ (CoverPicture::frameSizes (twoFrames.data(), twoFrames.size()), (std::vector<juce::Point<int>> { { 3, 5 }, { 7, 9 } }));
    EXPECT_EQ (CoverPicture::frameSizes (twoFrames.data(), 30), (std::vector<juce::Point<int>> { { 3, 5 } })) << "cut short";
}

// Damaged pictures give a null image, never a crash: the framework's loaders fell over on these
// (its GIF reader wrote past its code table for an LZW code size of 20, its PNG reader returned
// from libpng's error handler into a finished frame).
TEST (CoverTagsTest, DamagedPicturesGiveNoImage)
{
    auto hugeCodeSize = gifOf (2, 2, { { 2, 2 } });
    hugeCodeSize[29] = 20; // the LZW code size after the image descriptor
    auto damagedPng = pngOf (10, 20, juce::Colours::green);
    const auto idat = std::search (damagedPng.begin(), damagedPng.end(), std::begin ("IDAT"), std::begin ("IDAT") + 4);
    ASSERT_NE (idat, damagedPng.end());
    idat[6] ^= 0x5A; // inside the compressed rows: their check sum no longer holds
    juce::Image photo (juce::Image::RGB, 64, 64, true);
    juce::Random noise (7); // so that the scan is most of the file
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 64; ++x)
            photo.setPixelAt (x, y, juce::Colour ((juce::uint32) noise.nextInt() | 0xff000000u));
    juce::MemoryOutputStream jpegOut;
    juce::JPEGImageFormat().writeImageToStream (photo, jpegOut);
    const auto* j = static_cast<const uint8_t*> (jpegOut.getData());
    std::vector<uint8_t> cutJpeg (j, j + jpegOut.getDataSize() * 2 / 3);
    std::vector<uint8_t> jpegWithoutScan (j, j + jpegOut.getDataSize());
    for (size_t i = 2; i + 1 < jpegWithoutScan.size(); ++i)
        if (jpegWithoutScan[i] == 0xFF && jpegWithoutScan[i + 1] == 0xDA)
        {
            jpegWithoutScan.resize (i);
            jpegWithoutScan.insert (jpegWithoutScan.end(), { 0xFF, 0xD9 });
            break;
        }

    const struct
    {
        const char* name;
        std::vector<uint8_t> bytes;
        bool decodes;
    } cases[] = {
        { "GIF with an LZW code size of 20", hugeCodeSize, false },
        { "PNG with damaged pixel data", damagedPng, false },
        { "JPEG without a scan", jpegWithoutScan, false },
        { "JPEG cut short (the rest left grey)", cutJpeg, true },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        EXPECT_EQ (CoverPicture::decode (c.bytes).isValid(), c.decodes);
    }
}
