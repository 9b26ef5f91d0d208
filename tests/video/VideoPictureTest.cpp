// The picture both players show from clips made by ffmpeg at test time, the scheduled player's
// both painted and through OpenGL (read back from the GL surface in a window under xvfb-run):
// turned upright by the stream's rotation, widened by its pixel aspect, in the colours of its
// matrix and range, and HDR (PQ) tone mapped to SDR; the scheduled player describes each stream in
// its format record.

#include "video/players/ClockedVideoPlayer.h"
#include "video/players/FfmpegFrameConverter.h"
#include "video/players/ScheduledVideoPlayer.h"

#include "support/TempFolder.h"
#include "VideoClips.h"
#include "VideoPresentation.h"

#include <gtest/gtest.h>


using namespace video;
using namespace video_test;

namespace
{
constexpr int kCanvasWidth = 640, kCanvasHeight = 360;

/** The player's painting on a 640 x 360 canvas, and where the picture lies on it. */
struct Painted
{
    juce::Image canvas;
    juce::Rectangle<int> picture;
};

Painted paintPlayer (NativeVideoPlayer& player)
{
    Painted p { shownPicture (player), {} };
    if (! p.canvas.isValid())
        return p;
    const auto [w, h] = player.getDisplaySize();
    if (w > 0.0 && h > 0.0)
        p.picture = juce::RectanglePlacement (juce::RectanglePlacement::centred)
                        .appliedTo (juce::Rectangle<double> (0.0, 0.0, w, h), p.canvas.getBounds().toDouble())
                        .getSmallestIntegerContainer();
    return p;
}

/** Opens the clip and holds a still clock at position until shown says the painting is right
    (or 10 s pass); the last painting. */
template <typename Shown>
Painted showStill (NativeVideoPlayer& player, const juce::File& clip, double position, Shown shown)
{
    player.setTargetSize (kCanvasWidth, kCanvasHeight);
    if (! player.open (clip).wasOk())
        return {};
    PlaybackSnapshot s;
    s.position = position;
    s.timeStamp = highResolutionTicks();
    s.discontinuityCount = 1;
    Painted p;
    // Only a guard against a picture that never comes: on a starved machine the first open of a
    // run, with its OpenGL context, has taken over 10 s.
    const auto end = juce::Time::getMillisecondCounterHiRes() + 60000.0;
    while (juce::Time::getMillisecondCounterHiRes() < end)
    {
        player.setPlaybackSnapshot (s);
        player.update();
        if (player.isReady() && player.getStatistics().framesPresented > 0)
        {
            p = paintPlayer (player);
            if (shown (p))
                break;
        }
        juce::MessageManager::getInstance()->runDispatchLoopUntil (5);
    }
    return p;
}

struct PlayerKind
{
    const char* name;
    std::function<std::unique_ptr<NativeVideoPlayer>()> make;
    bool describesFormat;
    Presentation presentation;
};

const PlayerKind kPlayers[] = {
    { "clocked", [] { return std::make_unique<ClockedVideoPlayer>(); }, false, Presentation::image },
    { "scheduled_image", [] { return std::make_unique<ScheduledVideoPlayer>(); }, true, Presentation::image },
    { "scheduled_gl", [] { return std::make_unique<ScheduledVideoPlayer>(); }, true, Presentation::gl },
};

class VideoPicture : public ::testing::TestWithParam<PlayerKind>
{
protected:
    void SetUp() override
    {
        if (GetParam().presentation == Presentation::gl && ! hasDisplay())
            GTEST_SKIP() << "OpenGL needs a display: run under xvfb-run";
    }

    /** A player of the row's kind, presenting the row's way (hosted while the test runs). */
    NativeVideoPlayer& makePlayer()
    {
        host.reset();
        player = GetParam().make();
        host = std::make_unique<PresentationHost> (*player, GetParam().presentation);
        return *player;
    }

    /** The row's presentation was the one used. */
    void expectPresentedTheRowsWay()
    {
        const bool gl = GetParam().presentation == Presentation::gl;
        EXPECT_EQ (player->isPresentingNatively(), gl) << player->getStatusText();
        if (gl)
        {
            EXPECT_TRUE (player->getBackendDescription().contains ("OpenGL")) << player->getBackendDescription();
        }
    }

    testing_support::TempFolder temp;
    std::unique_ptr<NativeVideoPlayer> player;
    std::unique_ptr<PresentationHost> host;
};

/** Three 64 x 64 patches side by side (colours as 0xRRGGBB), 0.4 s; filter turns them into the
    coded picture. */
juce::String patches (const juce::StringArray& colours, const juce::String& filter)
{
    juce::String graph, inputs;
    for (int i = 0; i < colours.size(); ++i)
    {
        graph << "color=c=0x" << colours[i] << ":s=64x64:d=0.4[p" << i << "];";
        inputs << "[p" << i << "]";
    }
    return graph + inputs + "hstack=inputs=" + juce::String (colours.size()) + "," + filter + "[out0]";
}

juce::Colour colourAt (const Painted& p, int patch, int patches)
{
    const auto& r = p.picture;
    return p.canvas.getPixelAt (r.getX() + (2 * patch + 1) * r.getWidth() / (2 * patches), r.getCentreY());
}

int largestDifference (juce::Colour a, juce::Colour b)
{
    return std::max ({ std::abs (a.getRed() - b.getRed()), std::abs (a.getGreen() - b.getGreen()),
                       std::abs (a.getBlue() - b.getBlue()) });
}
} // namespace

INSTANTIATE_TEST_SUITE_P (BothPlayers, VideoPicture, ::testing::ValuesIn (kPlayers),
                          [] (const auto& row) { return std::string (row.param.name); });

TEST_P (VideoPicture, RotatedAndWidenedPicturesAreShownUprightAndInProportion)
{
    // The upright picture of the first clip is coded turned a quarter counter-clockwise, with a
    // display matrix that turns it back; the second is coded 360 x 360 with 4:3 pixels.
    const auto coded = temp / "coded.mp4";
    const auto rotated = temp / "rotated.mp4";
    ASSERT_TRUE (makeNumberedClip (coded, 1.0, 180, 320, 30, { "-vf", "transpose=cclock" }));
    ASSERT_TRUE (ffmpeg ({ "-i", coded.getFullPathName(), "-c", "copy", "-metadata:s:v:0", "rotate=270", rotated.getFullPathName() }));
    const auto widened = temp / "widened.mp4";
    ASSERT_TRUE (makeNumberedClip (widened, 1.0, 360, 360, 30, { "-vf", "setsar=4/3" }));

    struct Case
    {
        const char* name;
        juce::File clip;
        std::pair<double, double> displaySize;
        int rotation;
        juce::uint32 aspectNumerator, aspectDenominator;
    };
    const Case cases[] = { { "rotation 90", rotated, { 180.0, 320.0 }, 90, 1, 1 },
                           { "4:3 pixels", widened, { 480.0, 360.0 }, 0, 4, 3 } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto& video = makePlayer();
        const auto p = showStill (video, c.clip, 0.5, [] (const Painted& shown) { return readFrameNumber (shown.canvas, shown.picture) == 15; });
        expectPresentedTheRowsWay();
        EXPECT_EQ (video.getDisplaySize(), c.displaySize);
        EXPECT_EQ (readFrameNumber (p.canvas, p.picture), 15) << "the strip reads back only when upright and in proportion";
        // Beside the picture the canvas stays black.
        EXPECT_EQ (p.canvas.getPixelAt (p.picture.getX() - 3, p.picture.getCentreY()), juce::Colours::black);
        if (GetParam().describesFormat)
        {
            const auto f = video.getFormatInfo();
            EXPECT_EQ (f.rotationDegrees, c.rotation);
            EXPECT_EQ (f.pixelAspectNumerator, c.aspectNumerator);
            EXPECT_EQ (f.pixelAspectDenominator, c.aspectDenominator);
            EXPECT_EQ (f.rotationHandled, c.rotation == 0);
            EXPECT_EQ (f.codec, "H264");
            EXPECT_EQ (f.scanType, 1);
        }
    }
}

TEST_P (VideoPicture, ColourPatchesKeepTheirColoursWithEachMatrixRangeAndDepth)
{
    const juce::StringArray colours { "E02010", "10D020", "2020E0" };
    struct Case
    {
        const char* name;
        const char* scaleMatrix;
        const char* scaleRange;
        const char* colourSpace;
        const char* transfer;
        const char* range;
        const char* matrixName;
        const char* rangeName;
        const char* pixelFormat;
        int bitDepth;
    };
    const Case cases[] = { { "BT.601 full", "bt601", "full", "bt470bg", "smpte170m", "pc", "bt601", "full", "yuv420p", 8 },
                           { "BT.601 limited", "bt601", "limited", "bt470bg", "smpte170m", "tv", "bt601", "limited", "yuv420p", 8 },
                           { "BT.709 full", "bt709", "full", "bt709", "bt709", "pc", "bt709", "full", "yuv420p", 8 },
                           { "BT.709 limited", "bt709", "limited", "bt709", "bt709", "tv", "bt709", "limited", "yuv420p", 8 },
                           { "BT.709 limited 10-bit", "bt709", "limited", "bt709", "bt709", "tv", "bt709", "limited", "yuv420p10le", 10 } };
    constexpr int kTolerance = 8; // chroma subsampling and coding leave a few levels at the patch centres
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto clip = temp / "patches.mp4";
        ASSERT_TRUE (ffmpeg ({ "-f", "lavfi", "-i",
                               patches (colours, juce::String ("scale=out_color_matrix=") + c.scaleMatrix + ":out_range=" + c.scaleRange
                                                     + ",format=" + c.pixelFormat),
                               "-colorspace", c.colourSpace, "-color_primaries", c.colourSpace, "-color_trc", c.transfer,
                               "-color_range", c.range, "-c:v", "libx264", "-preset", "ultrafast", clip.getFullPathName() }));
        auto& video = makePlayer();
        const auto p = showStill (video, clip, 0.2, [] (const Painted&) { return true; });
        ASSERT_FALSE (p.picture.isEmpty());
        expectPresentedTheRowsWay();
        for (int i = 0; i < colours.size(); ++i)
        {
            const auto expected = juce::Colour ((juce::uint32) (0xff000000u | (juce::uint32) colours[i].getHexValue32()));
            const auto shown = colourAt (p, i, colours.size());
            EXPECT_LE (largestDifference (shown, expected), kTolerance) << "patch " << i << ": " << shown.toDisplayString (false);
        }
        if (GetParam().describesFormat)
        {
            const auto f = video.getFormatInfo();
            EXPECT_EQ (f.matrix, c.matrixName);
            EXPECT_EQ (f.range, c.rangeName);
            EXPECT_EQ (f.bitDepth, c.bitDepth);
            EXPECT_FALSE (f.isHdr);
        }
    }
}

TEST_P (VideoPicture, TenBitPqHevcIsToneMappedToSdr)
{
    // A reddish and a grey patch in BT.2020 PQ (SDR white at 100 nits), and the SDR picture that
    // ffmpeg's own zscale and tonemap make of them.
    const juce::StringArray colours { "C04020", "808080" };
    const auto clip = temp / "pq.mp4";
    ASSERT_TRUE (ffmpeg ({ "-f", "lavfi", "-i",
                           patches (colours, "format=gbrpf32le,zscale=tin=bt709:pin=bt709:rin=full:t=smpte2084:p=bt2020:m=bt2020nc:r=tv:npl=100,format=yuv420p10le"),
                           "-c:v", "libx265", "-x265-params", "log-level=error", "-color_primaries", "bt2020", "-color_trc", "smpte2084",
                           "-colorspace", "bt2020nc", "-color_range", "tv", clip.getFullPathName() }));
    const auto reference = temp / "reference.png";
    ASSERT_TRUE (ffmpeg ({ "-i", clip.getFullPathName(), "-vf",
                           "zscale=t=linear:npl=100,format=gbrpf32le,zscale=p=bt709,tonemap=tonemap=hable:desat=0,"
                           "zscale=t=bt709:m=bt709:r=tv,format=yuv420p",
                           "-frames:v", "1", reference.getFullPathName() }));
    const auto expected = juce::ImageFileFormat::loadFrom (reference);
    ASSERT_TRUE (expected.isValid());

    auto& video = makePlayer();
    const auto p = showStill (video, clip, 0.2, [] (const Painted&) { return true; });
    ASSERT_FALSE (p.picture.isEmpty());
    expectPresentedTheRowsWay();
    for (int i = 0; i < colours.size(); ++i)
    {
        const auto want = expected.getPixelAt ((2 * i + 1) * 32, 32);
        const auto shown = colourAt (p, i, colours.size());
        EXPECT_LE (largestDifference (shown, want), 10) << "patch " << i << ": " << shown.toDisplayString (false) << " for "
                                                         << want.toDisplayString (false);
    }
    if (GetParam().describesFormat)
    {
        const auto f = player->getFormatInfo();
        EXPECT_EQ (f.codec, "HEVC");
        EXPECT_EQ (f.decodedFormat, "yuv420p10le");
        EXPECT_EQ (f.bitDepth, 10);
        EXPECT_EQ (f.transfer, "pq");
        EXPECT_EQ (f.primaries, "bt2020");
        EXPECT_EQ (f.matrix, "bt2020nc");
        EXPECT_TRUE (f.isHdr);
        EXPECT_TRUE (f.convertedToSdr);
        EXPECT_FALSE (f.hdrOnEightBitSurface);
    }
}

TEST (RotateImage, TurnsClockwiseByQuarters)
{
    // A 3 x 2 picture whose pixels are numbered 0..5 in reading order.
    juce::Image image (juce::Image::ARGB, 3, 2, true);
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 3; ++x)
            image.setPixelAt (x, y, juce::Colour ((juce::uint8) (y * 3 + x), 0, 0));
    auto read = [] (const juce::Image& i)
    {
        juce::String rows;
        for (int y = 0; y < i.getHeight(); ++y)
        {
            for (int x = 0; x < i.getWidth(); ++x)
                rows << (int) i.getPixelAt (x, y).getRed();
            rows << "/";
        }
        return rows;
    };
    struct Case
    {
        int degrees;
        const char* rows;
    };
    const Case cases[] = { { 0, "012/345/" }, { 90, "30/41/52/" }, { 180, "543/210/" }, { 270, "25/14/03/" }, { -90, "25/14/03/" } };
    for (const auto& c : cases)
        EXPECT_EQ (read (rotateImage (image, c.degrees)), c.rows) << c.degrees;
}
