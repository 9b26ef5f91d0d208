/*
 * Tests the spectrogram view in its two modes: live columns drawn from pushed samples, and a
 * static picture made from a magnitude table. Samples collect in a FIFO, a full block is handed
 * over by the sample that follows it, and drawPendingBlock() turns the waiting block into a column
 * and reports whether there was one. Most tests call it directly, so they do not depend on the
 * timer; the last one runs the message loop to check that the timer stops and restarts.
 */
#include "ui/SpectogramComponent.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
constexpr int kFft = SpectogramComponent::fftSize;
constexpr double kTwoPi = 6.283185307179586;

/** n samples of a sine whose period is fftSize / bin samples (it lands in FFT bin `bin`). */
std::vector<float> sineAtBin (int bin, int n)
{
    std::vector<float> s (static_cast<size_t> (n));
    // Half amplitude, with the period following from the bin: bin 100 of 1024 gives 1024 / 100 =
    // 10.24 samples per cycle.
    for (int i = 0; i < n; ++i)
        s[static_cast<size_t> (i)] = static_cast<float> (0.5 * std::sin (kTwoPi * bin * i / kFft));
    return s;
}

void push (SpectogramComponent& view, const std::vector<float>& samples)
{
    for (float s : samples)
        view.pushNextSampleIntoFifo (s);
}

/** The row of the brightest pixel in column x. */
int brightestRow (const juce::Image& image, int x)
{
    // The comparison is strict, so the topmost row wins a tie. Starting below zero lets even a
    // black pixel count, which makes an all-black column give row 0.
    int best = 0;
    float brightest = -1.0f;
    for (int y = 0; y < image.getHeight(); ++y)
        if (const float b = image.getPixelAt (x, y).getBrightness(); b > brightest)
        {
            brightest = b;
            best = y;
        }
    return best;
}

bool columnIsBlack (const juce::Image& image, int x)
{
    for (int y = 0; y < image.getHeight(); ++y)
        if (image.getPixelAt (x, y) != juce::Colours::black)
            return false;
    return true;
}

juce::Image picture (SpectogramComponent& view)
{
    // A scale of 1 makes image pixels match component coordinates, which the fixed positions in
    // the tests rely on.
    return view.createComponentSnapshot (view.getLocalBounds(), true, 1.0f);
}
} // namespace

TEST (SpectogramComponentTest, TheSampleAfterAFullFifoHandsItOver)
{
    SpectogramComponent view;
    push (view, sineAtBin (40, kFft));
    EXPECT_FALSE (view.drawPendingBlock()) << "1024 samples fill the FIFO but hand nothing over yet";

    view.pushNextSampleIntoFifo (0.0f);
    EXPECT_TRUE (view.drawPendingBlock());
    // The newest column is drawn at the right edge of the live picture.
    EXPECT_FALSE (columnIsBlack (view.getLiveImage(), SpectogramComponent::liveImageSize - 1));

    // The 1025th sample started the next block: 1023 more fill it, the one after hands it over.
    push (view, sineAtBin (40, kFft - 1));
    EXPECT_FALSE (view.drawPendingBlock());
    view.pushNextSampleIntoFifo (0.0f);
    EXPECT_TRUE (view.drawPendingBlock());
}

TEST (SpectogramComponentTest, ABurstBetweenTwoTicksDrawsOnlyItsFirstBlock)
{
    SpectogramComponent view;
    const int last = SpectogramComponent::liveImageSize - 1;
    // The first block is a low tone, the three that follow while it waits a high one.
    push (view, sineAtBin (100, kFft));
    // The first of these samples hands over the low tone. The rest complete further blocks while
    // that one is still waiting, and they must not replace it.
    push (view, sineAtBin (300, 3 * kFft + 1));

    ASSERT_TRUE (view.drawPendingBlock());
    EXPECT_FALSE (view.drawPendingBlock()) << "the blocks behind the waiting one were dropped";
    // The column to the left is still black, so just one column was drawn.
    EXPECT_TRUE (columnIsBlack (view.getLiveImage(), last - 1));
    // Bin 100 sits at row 512 x (1 - 100 / 512)^5 = 172, bin 300 near row 6.
    EXPECT_NEAR (brightestRow (view.getLiveImage(), last), 172, 3);
}

TEST (SpectogramComponentTest, ABufferWithoutChannelsLeavesTheFifoAlone)
{
    SpectogramComponent view;
    push (view, sineAtBin (40, kFft));
    juce::AudioBuffer<float> none (0, 512);
    view.getNextAudioBlock (juce::AudioSourceChannelInfo (&none, 0, 512));
    view.pushNextSampleIntoFifo (0.0f);
    EXPECT_TRUE (view.drawPendingBlock()) << "the FIFO was still full before this sample";

    // Samples through the audio-source interface count like pushed ones, channel 0 only.
    SpectogramComponent fed;
    // One sample more than a block, as the hand-over needs. Silence is enough, since the result
    // tells whether a block was waiting, not what it sounded like.
    juce::AudioBuffer<float> stereo (2, kFft + 1);
    stereo.clear();
    fed.getNextAudioBlock (juce::AudioSourceChannelInfo (&stereo, 0, kFft + 1));
    EXPECT_TRUE (fed.drawPendingBlock());
}

TEST (SpectogramComponentTest, LiveColumnsShowWhenThereIsNoStaticPicture)
{
    SpectogramComponent view;
    view.setSize (512, 512);
    const auto placeholder = picture (view);
    EXPECT_EQ (placeholder.getPixelAt (0, 0), juce::Colour (0xff808080)) << "outline";
    EXPECT_EQ (placeholder.getPixelAt (500, 256), view.getLookAndFeel().findColour (juce::ResizableWindow::backgroundColourId));

    push (view, sineAtBin (100, kFft + 1));
    ASSERT_TRUE (view.drawPendingBlock());
    const auto live = picture (view);
    // At 512 by 512 the view shows the rows unscaled: bin 100 lies at row 172, in the newest
    // column, 511.
    EXPECT_GT (live.getPixelAt (511, 172).getBrightness(), 0.9f);
    EXPECT_EQ (live.getPixelAt (10, 256), juce::Colours::black) << "the columns not drawn yet";
}

TEST (SpectogramComponentTest, StaticPictureOfSilenceTakesTheScalesFirstColour)
{
    SpectogramComponent view;
    view.setColourMap (0);
    // Three columns of 64 bins, all zero, so there is no loudest value to scale against. The
    // picture is still 512 rows high, whatever the number of bins.
    ASSERT_TRUE (view.setMagnitudes (std::vector<float> (3 * 64, 0.0f), 3, 64));
    const auto& image = view.getStaticImage();
    ASSERT_TRUE (image.isValid());
    EXPECT_EQ (image.getWidth(), 3);
    EXPECT_EQ (image.getHeight(), 512);
    const auto first = ColorMap::getShared (0)->getImage().getPixelAt (0, 0);
    for (int x = 0; x < 3; ++x)
    {
        EXPECT_EQ (image.getPixelAt (x, 0), juce::Colours::black) << "row 0 is not written";
        // Fatal on the first mismatch, so a wrong colour gives one message instead of up to 3 x
        // 511 = 1533.
        for (int y = 1; y < 512; ++y)
            ASSERT_EQ (image.getPixelAt (x, y), first) << x << ", " << y;
    }
}

TEST (SpectogramComponentTest, StaticPictureMapsTheLoudestBinToTheScalesLastColour)
{
    SpectogramComponent view;
    view.setColourMap (0);
    // One column of 512 bins, loud only in bin 0 (the bottom row) and negative in bin 511 (the top).
    std::vector<float> column (512, 0.0f);
    // A peak of 2 lies above 1 and must still land on the last colour, at x = 8 of the scale,
    // while the negative value must be held to the first.
    column[0] = 2.0f;
    column[511] = -1.0f;
    ASSERT_TRUE (view.setMagnitudes (column, 1, 512));
    const auto& scale = ColorMap::getShared (0)->getImage();
    EXPECT_EQ (view.getStaticImage().getPixelAt (0, 511), scale.getPixelAt (8, 0));
    // Row 1 is the highest row that can be checked, because row 0 is not written.
    EXPECT_EQ (view.getStaticImage().getPixelAt (0, 1), scale.getPixelAt (0, 0));
}

TEST (SpectogramComponentTest, NoColumnsRemoveTheStaticPicture)
{
    SpectogramComponent view;
    view.setSize (300, 200);
    // Two columns of four bins need exactly 8 values.
    ASSERT_TRUE (view.setMagnitudes (std::vector<float> (8, 1.0f), 2, 4));
    EXPECT_TRUE (view.getStaticImage().isValid());
    const auto shown = picture (view);
    EXPECT_NE (shown.getPixelAt (150, 100), view.getLookAndFeel().findColour (juce::ResizableWindow::backgroundColourId));

    // Zero columns with an empty vector is a valid call that returns true and brings the
    // placeholder back. A count that does not match, as in the last check, returns false.
    ASSERT_TRUE (view.setMagnitudes ({}, 0, 4));
    EXPECT_FALSE (view.getStaticImage().isValid());
    const auto placeholder = picture (view);
    EXPECT_EQ (placeholder.getPixelAt (0, 0), juce::Colour (0xff808080));
    EXPECT_EQ (placeholder.getPixelAt (150, 20), view.getLookAndFeel().findColour (juce::ResizableWindow::backgroundColourId));

    EXPECT_FALSE (view.setMagnitudes (std::vector<float> (5, 1.0f), 2, 4)) << "5 values are not 2 x 4";
}

TEST (SpectogramComponentTest, AStaticPictureStopsTheLiveModeUntilItIsRemoved)
{
    SpectogramComponent view;
    ASSERT_TRUE (view.setMagnitudes (std::vector<float> (8, 1.0f), 2, 4));
    // 1025 samples leave one block waiting, which the timer would draw if it were running.
    push (view, sineAtBin (100, kFft + 1));
    // Several ticks' time: a timer still running would draw the waiting block.
    juce::MessageManager::getInstance()->runDispatchLoopUntil (100);
    EXPECT_FALSE (view.getLiveImage().isValid()) << "a static view keeps no live picture";

    ASSERT_TRUE (view.setMagnitudes ({}, 0, 4));
    // Waits up to ten seconds for a slow machine, but stops as soon as the timer has drawn the
    // block.
    const auto deadline = juce::Time::getMillisecondCounter() + 10000;
    while (! view.getLiveImage().isValid() && juce::Time::getMillisecondCounter() < deadline)
        juce::MessageManager::getInstance()->runDispatchLoopUntil (10);
    EXPECT_TRUE (view.getLiveImage().isValid()) << "without the static picture the timer draws the waiting block";
}
