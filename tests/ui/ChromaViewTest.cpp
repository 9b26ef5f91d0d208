/*
 * Tests how ChromaView turns a recognizer's frame-level chroma into images and paints them over
 * the visible time range. A test fills the recognizer's bands by hand, passes it in with
 * setRecognizer and then checks either the images the view holds or the pixels of a snapshot. The
 * view gets the view-area model as a raw pointer, so the model is declared first and outlives it.
 * Grey pixels mark the places where no chroma was drawn.
 */
#include "ui/ChromaView.h"

#include "analysis/chords/ChordRecognizer.h"
#include "model/TimeRangeVar.h"
#include "ui/ColorMap.h"

#include <gtest/gtest.h>

#include <string_view>

namespace
{
const juce::Colour kGrey (120, 120, 120);
constexpr float kFramePeriod = 0.1f;

/** A view area over a 100 s song showing [start, end]. */
std::unique_ptr<ViewAreaDataModel> viewOf (double start, double end)
{
    // The ranges go in as a saved state through setViewState; the model itself starts from an
    // empty tree.
    juce::ValueTree saved (IDs::WaveView);
    saved.setProperty (IDs::totalRange, rangeToVar ({ 0.0, 100.0 }), nullptr);
    saved.setProperty (IDs::visibleRange, rangeToVar ({ start, end }), nullptr);
    auto view = std::make_unique<ViewAreaDataModel> (juce::ValueTree (IDs::WaveView));
    view->setViewState (saved, {});
    return view;
}

/** A recognizer whose frame-level chroma is `bands` matrices of `frames` x 12, every value
    `value` (a band of 0 frames stays empty). */
std::shared_ptr<ChordRecognizer> recognizerWith (std::vector<int> framesPerBand, float value)
{
    auto recognizer = std::make_shared<ChordRecognizer> (ChordFeatureSettings(), 440.0, 0.0f);
    // Drops whatever bands the constructor left, so an empty framesPerBand gives a recognizer with
    // no bands at all.
    recognizer->extractor.frameBands.clear();
    for (int frames : framesPerBand)
    {
        auto band = std::make_unique<FeatureMatrix> (frames, 12);
        std::fill (band->data.begin(), band->data.end(), value);
        band->framePeriod = kFramePeriod;
        recognizer->extractor.frameBands.push_back (std::move (band));
    }
    return recognizer;
}

juce::Image render (ChromaView& view, int width, int height)
{
    view.setSize (width, height);
    // Scale 1 keeps one image pixel per component pixel, which the coordinates checked below rely
    // on.
    return view.createComponentSnapshot (view.getLocalBounds(), true, 1.0f);
}

bool onlyGrey (const juce::Image& image)
{
    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
            if (image.getPixelAt (x, y) != kGrey)
                return false;
    return true;
}
} // namespace

TEST (ChromaViewTest, ImagesHoldOneRowPerPitchClassWithCAtTheBottom)
{
    auto recognizer = recognizerWith ({ 3 }, 0.0f);
    auto& band = *recognizer->extractor.frameBands[0];
    band.data[1 * 12 + 0] = 1.0f; // frame 1, C
    band.data[2 * 12 + 11] = 1.0f; // frame 2, B
    ChromaView view (nullptr);
    view.setRecognizer (recognizer);
    ASSERT_EQ (view.getImages().size(), 1u);
    const auto& image = *view.getImages()[0];
    EXPECT_EQ (image.getWidth(), 3);
    EXPECT_EQ (image.getHeight(), 12);
    // Pitch class p lies in row 11 - p because y grows downwards: C (0) in row 11, B (11) in row
    // 0.
    EXPECT_EQ (image.getPixelAt (1, 11), infernoColour (1.0f));
    EXPECT_EQ (image.getPixelAt (2, 0), infernoColour (1.0f));
    EXPECT_EQ (image.getPixelAt (0, 11), infernoColour (0.0f));
    // 0.1f widened to double is about 0.1000000015, so a view reporting the double 0.1 would fail
    // here.
    EXPECT_DOUBLE_EQ (view.getFramePeriod(), kFramePeriod);
}

TEST (ChromaViewTest, WithoutChromaOnlyTheGreyBackgroundIsPainted)
{
    const auto visible = viewOf (0.0, 10.0);
    struct Case
    {
        std::string_view name;
        std::shared_ptr<ChordRecognizer> recognizer;
    };
    const Case cases[] = {
        { "no recognizer", nullptr },
        { "empty bands", recognizerWith ({ 0, 0 }, 1.0f) },
        { "no bands", recognizerWith ({}, 1.0f) },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        ChromaView view (visible.get());
        view.setRecognizer (c.recognizer);
        EXPECT_TRUE (view.getImages().empty());
        EXPECT_TRUE (onlyGrey (render (view, 200, 100)));
    }
}

TEST (ChromaViewTest, FiveSubBandsIn300PixelsMake52PixelStrips10Apart)
{
    const auto visible = viewOf (0.0, 10.0);
    ChromaView view (visible.get());
    // 101 frames of 0.1 s cover the visible 10 s.
    view.setRecognizer (recognizerWith ({ 101, 101, 101, 101, 101 }, 1.0f));
    const auto image = render (view, 200, 300);
    const auto full = infernoColour (1.0f);
    for (int strip = 0; strip < 5; ++strip)
    {
        SCOPED_TRACE (strip);
        // Four gaps of 10 px leave 300 - 40 = 260 px, so a strip is 260 / 5 = 52 px high and the
        // next one starts 62 px further down.
        const int top = strip * 62;
        // Lines every two pitch classes (r = 52 / 12) sit at top + 0, 8, 17, 26, 34, 43.
        EXPECT_NE (image.getPixelAt (100, top), full) << "line";
        EXPECT_EQ (image.getPixelAt (100, top + 4), full);
        EXPECT_EQ (image.getPixelAt (100, top + 51), full) << "last row of the strip";
        // The last strip ends at 4 * 62 + 52 = 300, the bottom of the image, so no gap follows it.
        if (strip < 4)
        {
            EXPECT_EQ (image.getPixelAt (100, top + 52), kGrey) << "gap";
            EXPECT_EQ (image.getPixelAt (100, top + 61), kGrey) << "gap";
        }
    }
}

TEST (ChromaViewTest, StripsFollowTheVisibleRange)
{
    // Frames 0 ... 49 hold 0, frames 50 ... 99 hold 1: the change at 5 s.
    auto recognizer = recognizerWith ({ 100 }, 0.0f);
    auto& band = *recognizer->extractor.frameBands[0];
    std::fill (band.data.begin() + 50 * 12, band.data.end(), 1.0f);
    const auto visible = viewOf (4.0, 6.0);
    ChromaView view (visible.get());
    view.setRecognizer (recognizer);
    // x = 90 is 4.9 s, still before the change, and x = 110 is 5.1 s, after it. One strip of 120
    // px has lines every 20 px, so row 5 is clear of them.
    const auto image = render (view, 200, 120);
    // 200 px for 2 s: 5 s is at x = 100.
    EXPECT_EQ (image.getPixelAt (90, 5), infernoColour (0.0f));
    EXPECT_EQ (image.getPixelAt (110, 5), infernoColour (1.0f));
}

TEST (ChromaViewTest, RangesWithoutWholeFramesAndLowAreasDrawNothing)
{
    struct Case
    {
        std::string_view name;
        double start, end;
        int height;
    };
    // Two bands of 20 frames (2 s).
    const Case cases[] = {
        { "range after the last frame", 30.0, 40.0, 100 },
        { "range within the last frame", 1.95, 3.0, 100 },
        { "area lower than the gaps", 0.0, 2.0, 9 },
        { "area exactly the gaps", 0.0, 2.0, 10 },
        { "area half the gaps", 0.0, 2.0, 5 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto visible = viewOf (c.start, c.end);
        ChromaView view (visible.get());
        // The last frame covers 1.9 to 2.0 s, so a range from 1.95 s holds no whole frame. Two
        // strips need one gap of 10 px, so a height of 10 or less leaves nothing for the strips
        // themselves.
        view.setRecognizer (recognizerWith ({ 20, 20 }, 1.0f));
        EXPECT_TRUE (onlyGrey (render (view, 200, c.height)));
    }
}
