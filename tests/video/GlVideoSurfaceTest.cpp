// The scheduled player's OpenGL presentation: where the picture is drawn and which texture corner
// shows where (crop, pixel aspect, rotation, letterbox), which FFmpeg pixel formats are uploaded as
// they are, the YUV-to-RGB matrices of each matrix, range and bit depth, and the move to the image
// when GL fails (no context, a shader that does not build, an upload GL refuses), each failure made
// for real through LYROVANT_TEST_VIDEO_GL_FAILURE; and the converter's planes for upload.

#include "video/players/FfmpegFrameConverter.h"
#include "video/players/GlVideoSurface.h"
#include "video/players/ScheduledVideoPlayer.h"
#include "video/players/VideoQuad.h"

#include "support/TempFolder.h"
#include "VideoClips.h"
#include "VideoPresentation.h"

extern "C"
{
#include <libavutil/frame.h>
#include <libavutil/pixdesc.h>
}

#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <cstring>

using namespace video;
using namespace video_test;

namespace
{
VideoFormatInfo formatOf (std::uint32_t width, std::uint32_t height, int rotation = 0, std::uint32_t aspectNumerator = 1,
                          std::uint32_t aspectDenominator = 1)
{
    VideoFormatInfo f;
    f.frameWidth = width;
    f.frameHeight = height;
    f.rotationDegrees = rotation;
    f.pixelAspectNumerator = aspectNumerator;
    f.pixelAspectDenominator = aspectDenominator;
    return f;
}

/** The colour t makes of texture samples (0…1). */
std::array<float, 3> rgbOf (const YuvToRgb& t, const float (&yuv)[3])
{
    // The matrix is row-major with one row per output channel: green is offset[1] + matrix[3] * Y
    // + matrix[4] * U + matrix[5] * V. Nothing is clamped, so an overshoot still shows in the
    // comparison.
    std::array<float, 3> rgb {};
    for (size_t row = 0; row < 3; ++row)
    {
        rgb[row] = t.offset[row];
        for (size_t col = 0; col < 3; ++col)
            rgb[row] += t.matrix[3 * row + col] * yuv[col];
    }
    return rgb;
}

juce::String cornersOf (const VideoQuad& q)
{
    juce::String s;
    for (const auto& p : q.texture)
        s << p.x << "," << p.y << " ";
    return s.trim();
}
} // namespace

TEST (VideoQuad, ThePictureIsLetterboxedCroppedWidenedAndTurned)
{
    struct Case
    {
        const char* name;
        VideoFormatInfo format;
        int width, height;
        juce::Rectangle<int> destination;
        const char* corners; ///< texture points at top-left, top-right, bottom-right, bottom-left
    };
    // The aperture is in frame pixels, the corners in fractions of the frame: x runs from 50/200 =
    // 0.25 to 150/200 = 0.75, y from 25/100 to 75/100. Only the 100x50 area sets the shape, hence
    // 400x200.
    auto cropped = formatOf (200, 100);
    cropped.apertureX = 50.0;
    cropped.apertureY = 25.0;
    cropped.apertureWidth = 100.0;
    cropped.apertureHeight = 50.0;
    // The picture keeps its shape and is centred. 1920x1080 in a 1000-pixel square is 562.5 high,
    // expected as 562, and the 438 left over puts it at y 219. Pixels of 4:3 make 360 columns 480
    // wide, so x is 80. A quarter turn swaps the sides, and the top-left corner then shows the
    // frame's bottom-left. An unknown size has no shape to fit and must give an empty rectangle.
    const Case cases[] = {
        { "1080p in a square", formatOf (1920, 1080), 1000, 1000, { 0, 219, 1000, 562 }, "0,0 1,0 1,1 0,1" },
        { "4:3 pixels widen", formatOf (360, 360, 0, 4, 3), 640, 360, { 80, 0, 480, 360 }, "0,0 1,0 1,1 0,1" },
        { "a quarter turn", formatOf (320, 180, 90), 640, 360, { 219, 0, 202, 360 }, "0,1 0,0 1,0 1,1" },
        { "half a turn", formatOf (320, 180, 180), 640, 360, { 0, 0, 640, 360 }, "1,1 0,1 0,0 1,0" },
        { "three quarters", formatOf (320, 180, 270), 640, 360, { 219, 0, 202, 360 }, "1,0 1,1 0,1 0,0" },
        { "the visible area", cropped, 400, 400, { 0, 100, 400, 200 }, "0.25,0.25 0.75,0.25 0.75,0.75 0.25,0.75" },
        { "unknown size", formatOf (0, 0), 640, 360, {}, "0,0 0,0 0,0 0,0" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto q = VideoQuad::of (c.format, c.width, c.height);
        EXPECT_EQ (q.destination, c.destination);
        EXPECT_EQ (cornersOf (q), c.corners);
    }
}

TEST (VideoPlaneLayout, PlanarAndInterleavedYuvAreTakenAsTheyAreAndTheRestIsNot)
{
    using Kind = VideoPlaneLayout::Kind;
    struct Case
    {
        AVPixelFormat format;
        Kind kind;
        // bits is the sample's depth, shift how far its code sits above the lowest bit, bytes the
        // storage per sample. A chroma shift of 1 halves that side: 4:2:0 has both, 4:2:2 only the
        // horizontal one, 4:4:4 neither.
        int bits, shift, bytes, chromaShiftX, chromaShiftY;
        // True where V comes before U in the interleaved chroma plane, as in NV21; NV12 has U
        // first.
        bool swapped;
    };
    // P010 holds its 10 bits at the top of a 16-bit word, hence shift 6, while YUV422P10LE holds
    // them at the bottom. The rows marked other cover big-endian samples, packed YUV, RGB, grey
    // and palette.
    const Case cases[] = {
        { AV_PIX_FMT_YUV420P, Kind::planar, 8, 0, 1, 1, 1, false },
        { AV_PIX_FMT_YUVJ444P, Kind::planar, 8, 0, 1, 0, 0, false },
        { AV_PIX_FMT_YUV422P10LE, Kind::planar, 10, 0, 2, 1, 0, false },
        { AV_PIX_FMT_NV12, Kind::semiPlanar, 8, 0, 1, 1, 1, false },
        { AV_PIX_FMT_NV21, Kind::semiPlanar, 8, 0, 1, 1, 1, true },
        { AV_PIX_FMT_P010LE, Kind::semiPlanar, 10, 6, 2, 1, 1, false },
        { AV_PIX_FMT_YUV420P10BE, Kind::other, 8, 0, 1, 0, 0, false },
        { AV_PIX_FMT_YUYV422, Kind::other, 8, 0, 1, 0, 0, false },
        { AV_PIX_FMT_RGB24, Kind::other, 8, 0, 1, 0, 0, false },
        { AV_PIX_FMT_GRAY8, Kind::other, 8, 0, 1, 0, 0, false },
        { AV_PIX_FMT_PAL8, Kind::other, 8, 0, 1, 0, 0, false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (av_get_pix_fmt_name (c.format));
        const auto l = VideoPlaneLayout::of (c.format);
        EXPECT_EQ (l.kind, c.kind);
        // For these formats only the kind matters; the remaining columns of their rows are fillers
        // that are not compared.
        if (c.kind == Kind::other)
            continue;
        EXPECT_EQ (l.bits, c.bits);
        EXPECT_EQ (l.shift, c.shift);
        EXPECT_EQ (l.bytesPerSample, c.bytes);
        EXPECT_EQ (l.chromaShiftX, c.chromaShiftX);
        EXPECT_EQ (l.chromaShiftY, c.chromaShiftY);
        EXPECT_EQ (l.swapChroma, c.swapped);
    }
}

TEST (YuvToRgb, CodesOfEachMatrixRangeAndDepthGiveTheirColours)
{
    struct Case
    {
        const char* name;
        AVPixelFormat format;
        AVColorSpace matrix;
        AVColorRange range;
        int y, u, v;          ///< codes as stored (P010: shifted up by 6)
        float r, g, b;
    };
    // Limited 8-bit luma runs from 16 to 235 and chroma spans 224 codes around 128; 10-bit values
    // are four times those. BT.709 red has luma 0.2126, so Y is 16 + 219 * 0.2126 = 62.6, stored
    // as 63, and V is 128 + 112 = 240. The P010 grey is (502 - 64) / 876 = 0.5. The YUVJ row
    // leaves the range unspecified, so the pixel format alone has to select full range.
    const Case cases[] = {
        { "709 limited white", AV_PIX_FMT_YUV420P, AVCOL_SPC_BT709, AVCOL_RANGE_MPEG, 235, 128, 128, 1.0f, 1.0f, 1.0f },
        { "709 limited black", AV_PIX_FMT_YUV420P, AVCOL_SPC_BT709, AVCOL_RANGE_MPEG, 16, 128, 128, 0.0f, 0.0f, 0.0f },
        { "709 limited red", AV_PIX_FMT_YUV420P, AVCOL_SPC_BT709, AVCOL_RANGE_MPEG, 63, 102, 240, 1.0f, 0.0f, 0.0f },
        { "601 limited red", AV_PIX_FMT_YUV420P, AVCOL_SPC_SMPTE170M, AVCOL_RANGE_MPEG, 81, 90, 240, 1.0f, 0.0f, 0.0f },
        { "601 full red", AV_PIX_FMT_YUV420P, AVCOL_SPC_BT470BG, AVCOL_RANGE_JPEG, 76, 85, 255, 1.0f, 0.0f, 0.0f },
        { "JPEG format is full", AV_PIX_FMT_YUVJ420P, AVCOL_SPC_BT470BG, AVCOL_RANGE_UNSPECIFIED, 255, 128, 128, 1.0f, 1.0f, 1.0f },
        { "2020 10-bit limited white", AV_PIX_FMT_YUV420P10LE, AVCOL_SPC_BT2020_NCL, AVCOL_RANGE_MPEG, 940, 512, 512, 1.0f, 1.0f, 1.0f },
        { "2020 10-bit limited blue", AV_PIX_FMT_YUV420P10LE, AVCOL_SPC_BT2020_NCL, AVCOL_RANGE_MPEG, 116, 960, 476, 0.0f, 0.0f, 1.0f },
        { "P010 limited white", AV_PIX_FMT_P010LE, AVCOL_SPC_BT709, AVCOL_RANGE_MPEG, 940 << 6, 512 << 6, 512 << 6, 1.0f, 1.0f, 1.0f },
        { "P010 limited grey", AV_PIX_FMT_P010LE, AVCOL_SPC_BT709, AVCOL_RANGE_MPEG, 502 << 6, 512 << 6, 512 << 6, 0.5f, 0.5f, 0.5f },
    };
    // 601 full red shows the need: V is 255, 127 codes above the centre, and 76/255 + 1.402 *
    // 127/255 gives about 0.996 instead of 1.
    constexpr float kTolerance = 0.006f; // rounding of the 8- and 10-bit codes
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        AVFrame frame {};
        frame.format = c.format;
        frame.colorspace = c.matrix;
        frame.color_range = c.range;
        const auto layout = VideoPlaneLayout::of (c.format);
        const auto t = YuvToRgb::of (frame, layout);
        // A normalised texture returns the stored code divided by the largest value of its
        // storage, not of its bit depth. White at 940 therefore reads 940/65535 = 0.014 in
        // YUV420P10 but 60160/65535 = 0.918 in P010, and the matrix must undo both the depth and
        // the shift.
        const float max = layout.bytesPerSample == 2 ? 65535.0f : 255.0f;
        const float yuv[3] = { (float) c.y / max, (float) c.u / max, (float) c.v / max };
        const auto rgb = rgbOf (t, yuv);
        const float want[3] = { c.r, c.g, c.b };
        for (size_t i = 0; i < 3; ++i)
            EXPECT_NEAR (rgb[i], want[i], kTolerance) << "channel " << i;
    }
}

//==============================================================================
namespace
{
/** Sets LYROVANT_TEST_VIDEO_GL_FAILURE while it lives. */
struct ForcedGlFailure
{
    // The variable belongs to the whole process, so the test creates this object before the player
    // and drops it after. An earlier value is overwritten, then removed and not restored.
    explicit ForcedGlFailure (const char* step) { setenv ("LYROVANT_TEST_VIDEO_GL_FAILURE", step, 1); }
    ~ForcedGlFailure() { unsetenv ("LYROVANT_TEST_VIDEO_GL_FAILURE"); }
};

struct FailureCase
{
    // Serves both as the variable's value and as the test's name suffix, so it has to stay unique
    // and made of letters, digits or underscores, as GoogleTest demands.
    const char* step;
    const char* errorStart; ///< the start of the GL error the status names
};

const FailureCase kFailures[] = {
    { "context", "No OpenGL context for the video picture" },
    { "shader", "The video shader did not build: " },
    { "upload", "OpenGL could not upload the video frame (error 0x" },
};

class GlFailure : public ::testing::TestWithParam<FailureCase>
{
protected:
    void SetUp() override
    {
        if (! hasDisplay())
            GTEST_SKIP() << "OpenGL needs a display: run under xvfb-run";
    }

    testing_support::TempFolder temp;
};
} // namespace

INSTANTIATE_TEST_SUITE_P (EachStep, GlFailure, ::testing::ValuesIn (kFailures),
                          [] (const auto& row) { return std::string (row.param.step); });

// A broken GL step must cost only the GL surface, not the player. The clip has 30 frames a second,
// so position 1.0 must show frame 30.
TEST_P (GlFailure, MovesThePlayerToTheImageWhichShowsTheRightFrame)
{
    const auto clip = temp / "clip.mp4";
    ASSERT_TRUE (makeNumberedClip (clip, 2.0, 320, 180, 30));
    const ForcedGlFailure forced (GetParam().step);
    ScheduledVideoPlayer player;
    const PresentationHost host (player, Presentation::gl);
    player.setTargetSize (640, 360);
    ASSERT_TRUE (player.open (clip).wasOk());

    PlaybackSnapshot s;
    s.position = 1.0;
    s.timeStamp = highResolutionTicks();
    s.discontinuityCount = 1;
    const juce::String fallback ("Ready - JUCE image presentation fallback: ");
    const auto end = juce::Time::getMillisecondCounterHiRes() + 15000.0;
    // The new status alone does not show that the right frame was drawn, so both are awaited.
    // Running out of time does not fail here; the checks below report it.
    while (juce::Time::getMillisecondCounterHiRes() < end
           && ! (player.getStatusText().startsWith (fallback) && readShownFrame (player) == 30))
    {
        player.setPlaybackSnapshot (s);
        player.update();
        // The test occupies the message thread, so repaints and other queued messages are handled
        // only while this runs.
        juce::MessageManager::getInstance()->runDispatchLoopUntil (5);
    }
    EXPECT_EQ (player.getStatusText().upToFirstOccurrenceOf (": ", true, false), fallback);
    EXPECT_TRUE (player.getStatusText().fromFirstOccurrenceOf (fallback, false, false).startsWith (GetParam().errorStart))
        << player.getStatusText();
    EXPECT_FALSE (player.isPresentingNatively());
    EXPECT_FALSE (player.getNativeComponent()->isVisible()) << "the GL surface no longer covers the view";
    EXPECT_FALSE (player.hasFailed());
    EXPECT_EQ (readShownFrame (player), 30);
    EXPECT_TRUE (player.getBackendDescription().contains ("JUCE-image")) << player.getBackendDescription();
}

// Losing the context because the window went away must not count as a GL failure and push the
// player to the image.
TEST (GlPresentation, AWindowHiddenForAWhileAndShownAgainKeepsOpenGL)
{
    if (! hasDisplay())
        GTEST_SKIP() << "OpenGL needs a display: run under xvfb-run";
    testing_support::TempFolder temp;
    const auto clip = temp / "clip.mp4";
    ASSERT_TRUE (makeNumberedClip (clip, 2.0, 320, 180, 30));
    ScheduledVideoPlayer player;
    const PresentationHost host (player, Presentation::gl);
    player.setTargetSize (640, 360);
    ASSERT_TRUE (player.open (clip).wasOk());

    PlaybackSnapshot s;
    // Raising the discontinuity count marks the position as a jump. The native check keeps a frame
    // drawn by the image fallback from ending the wait; the caller asserts the outcome.
    auto showUntil = [&] (double position, int frame)
    {
        s.position = position;
        s.timeStamp = highResolutionTicks();
        ++s.discontinuityCount;
        const auto end = juce::Time::getMillisecondCounterHiRes() + 10000.0;
        while (juce::Time::getMillisecondCounterHiRes() < end && ! (player.isPresentingNatively() && readShownFrame (player) == frame))
        {
            player.setPlaybackSnapshot (s);
            player.update();
            juce::MessageManager::getInstance()->runDispatchLoopUntil (5);
        }
    };
    showUntil (1.0, 30);
    ASSERT_TRUE (player.isPresentingNatively()) << player.getStatusText();

    // Hidden, the window's GL context goes; shown again, a new one comes up.
    auto* window = player.getNativeComponent()->getParentComponent();
    player.setPresentationEnabled (false);
    window->setVisible (false);
    juce::MessageManager::getInstance()->runDispatchLoopUntil (2500);
    window->setVisible (true);
    player.setPresentationEnabled (true);
    // Another frame than before, so a leftover picture of frame 30 cannot pass.
    showUntil (1.5, 45);
    EXPECT_TRUE (player.isPresentingNatively()) << player.getStatusText();
    EXPECT_EQ (readShownFrame (player), 45);
}

TEST (FfmpegFrameConverter, PlanesGlTakesAreSharedAndOtherFormatsBecomeYuvOfTheSameColours)
{
    struct Case
    {
        AVPixelFormat format;
        std::uint8_t first, second, third; ///< the value of every pixel's components in memory order
        float r, g, b;
    };
    const Case cases[] = {
        { AV_PIX_FMT_YUV420P, 63, 102, 240, 1.0f, 0.0f, 0.0f },  // BT.709 limited red, shared as it is
        { AV_PIX_FMT_RGB24, 32, 200, 90, 32 / 255.0f, 200 / 255.0f, 90 / 255.0f },
        { AV_PIX_FMT_GRAY8, 128, 0, 0, 128 / 255.0f, 128 / 255.0f, 128 / 255.0f },
    };
    // One converter serves all three formats in turn, so it also has to cope with a source format
    // that changes between calls.
    FfmpegFrameConverter converter;
    for (const auto& c : cases)
    {
        SCOPED_TRACE (av_get_pix_fmt_name (c.format));
        AVFrame* frame = av_frame_alloc();
        frame->format = c.format;
        frame->width = frame->height = 16;
        frame->colorspace = AVCOL_SPC_BT709;
        // Grey is marked full range so that 128 means 128/255; limited range would make it (128 -
        // 16) / 219.
        frame->color_range = c.format == AV_PIX_FMT_GRAY8 ? AVCOL_RANGE_JPEG : AVCOL_RANGE_MPEG;
        ASSERT_GE (av_frame_get_buffer (frame, 0), 0);
        const std::uint8_t values[] = { c.first, c.second, c.third };
        if (c.format == AV_PIX_FMT_RGB24)
        {
            for (int y = 0; y < 16; ++y)
                for (int x = 0; x < 16; ++x)
                    std::memcpy (frame->data[0] + y * frame->linesize[0] + 3 * x, values, 3);
        }
        else
        {
            // The 4:2:0 chroma planes have half the rows, 8 for a height of 16; filling whole
            // lines covers any alignment padding as well.
            for (int p = 0; p < (c.format == AV_PIX_FMT_GRAY8 ? 1 : 3); ++p)
                std::memset (frame->data[p], values[p], (size_t) frame->linesize[p] * (p == 0 ? 16 : 8));
        }

        int error = 0;
        const auto planes = converter.forUpload (*frame, formatOf (16, 16), { 640, 360 }, error);
        ASSERT_NE (planes, nullptr) << error;
        const auto layout = VideoPlaneLayout::of (planes->format);
        ASSERT_EQ (layout.kind, VideoPlaneLayout::Kind::planar);
        if (c.format == AV_PIX_FMT_YUV420P)
            EXPECT_EQ (planes->data[0], frame->data[0]) << "taken as it is, not copied";
        else
            EXPECT_EQ (planes->format, AV_PIX_FMT_YUV444P);

        const auto t = YuvToRgb::of (*planes, layout);
        // The frame has one colour throughout and both possible outcomes are 8-bit, so the first
        // byte of each plane stands for all of it.
        const float yuv[3] = { planes->data[0][0] / 255.0f, planes->data[1][0] / 255.0f, planes->data[2][0] / 255.0f };
        const auto rgb = rgbOf (t, yuv);
        const float want[3] = { c.r, c.g, c.b };
        // Conversion to YUV rounds to 8-bit codes and the matrix magnifies that error, hence up to
        // 2.5 codes of slack.
        for (size_t i = 0; i < 3; ++i)
            EXPECT_NEAR (rgb[i], want[i], 2.5f / 255.0f) << "channel " << i;
        av_frame_free (&frame);
    }
}
