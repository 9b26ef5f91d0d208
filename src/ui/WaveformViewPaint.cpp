/*
 * Paints the waveform from cached image tiles, or a status text while there is nothing to show.
 * paint picks the state and hands the remaining area to paintTiles, which renders a tile through
 * renderTile on first need and afterwards only copies it to its scrolled position. renderTile
 * splits the tile into song channels or stem rows, and both end in the shared display's drawing
 * calls. Because finished tiles are reused, a change to colours, rows or lane options shows only
 * once the tiles are rendered again.
 */
#include "ui/WaveformView.h"

#include "ui/WaveformSubPixelShift.h"
#include "ui/settings/ThemeColours.h"

// Painting of the waveform view: status texts, the tiles and the song and stem lanes inside them.

namespace
{
const juce::Colour kStatusText (0xffffffff);
const juce::Colour kTileBrush (0xff000000);
const juce::Colour kMutedTop (0xff2f4f4f);
const juce::Colour kMutedBottom (0xff708090);

juce::Colour waveformBackground (const juce::Component& c)
{
    return c.findColour (ThemeColours::audioWaveformBg);
}
} // namespace

void WaveformView::paint (juce::Graphics& g)
{
    const auto background = waveformBackground (*this);
    // With neither a song nor a stem mix there is no waveform; if a song document is open, the
    // plain background is left without the drop hint.
    if (audio->getPrimarySource() == nullptr && audio->getStemsMix() == nullptr)
    {
        g.fillAll (background);
        g.setColour (background.contrasting (1.0f).withAlpha (0.6f));
        g.setFont (24.0f);
        if (! isSongDocumentOpen())
            g.drawFittedText ("No audio file loaded. Drop an audio file here!", getLocalBounds(),
                              juce::Justification::centred, 1);
        return;
    }

    // A source exists here but its display is absent or still has zero length, so this counts as
    // loading.
    if (shownDisplay == nullptr || shownDisplay->getLengthInSeconds() == 0.0)
    {
        g.fillAll (background);
        g.setColour (kStatusText);
        g.drawFittedText ("Loading audio...", getLocalBounds(), juce::Justification::centred, 1);
        return;
    }

    if (getHeight() < 2)
        return;

    auto area = getLocalBounds();
    if (isPlayingStems())
    {
        // While stems play, up to 15 pixels at the top stay plain background and the tiles get the
        // rest: a 300-pixel view leaves 285 for the stem rows.
        const auto band = area.removeFromTop (juce::jmin (15, area.getHeight()));
        g.setColour (background);
        g.fillRect (band);
    }
    paintTiles (g, area);
}

void WaveformView::paintTiles (juce::Graphics& g, juce::Rectangle<int> waveformArea)
{
    const auto visible = viewArea->visibleRange.get();
    const auto clip = g.getClipBounds();
    const auto range = tileCache.getVisibleTileRange (visible, waveformArea);

    // The exact and whole-pixel positions of the left edge differ by the part that whole-pixel
    // copying cannot show. If they are 1000.25 and 1000, frac is 0.25 and the tiles must appear a
    // quarter pixel further left.
    const double x0 = tileCache.pixelForTime (visible.getStart());
    const int x0Int = tileCache.pixelForTimeInt (visible.getStart());
    // Scrolling moves the picture by fractions of a pixel instead of re-rendering it. Below 1/256
    // pixel the framework would draw it at the whole pixel anyway.
    const float frac = (float) (x0 - x0Int);
    const bool subPixel = frac >= 1.0f / 256.0f;

    for (int index = range.getStart(); index < range.getEnd(); ++index)
    {
        auto& tile = tileCache.getTile (index);
        const juce::Rectangle<int> onScreen (tile.startPixel - x0Int, waveformArea.getY(),
                                             tile.endPixel - tile.startPixel, waveformArea.getHeight());
        // Tiles outside the clip are skipped before rendering, so a small repaint does not pay for
        // tiles it does not touch.
        if (! onScreen.intersects (clip) || tile.bounds.isEmpty() || ! tile.image.isValid())
            continue;

        // The tile is rendered at whole-pixel alignment in its own coordinates, without the scroll
        // fraction, which is why the same image serves at later scroll positions.
        if (! tile.rendered)
        {
            juce::Graphics tileGraphics (tile.image);
            renderTile (tileGraphics, tile.timeRange, tile.image.getBounds());
            tile.rendered = true;
        }

        // drawImage takes its opacity from the current colour, so an opaque one is set first.
        g.setColour (kTileBrush);
        const int startPx = tileCache.pixelForTimeInt (tile.timeRange.getStart()) - x0Int;
        const int endPx = tileCache.pixelForTimeInt (tile.timeRange.getEnd()) - x0Int;
        const int widthPx = juce::jmax (0, endPx - startPx);
        const auto& image = tile.image;
        // The column shift works only at one-to-one scale; a tile whose on-screen size differs
        // from its image takes the stretching path below.
        if (subPixel && widthPx == image.getWidth() && waveformArea.getHeight() == image.getHeight())
        {
            // Interpolating a whole view through the framework's transformed image fill costs several
            // milliseconds a frame; shifting the columns on screen by hand and copying whole pixels
            // gives the same picture.
            const juce::Range<int> columns (clip.getX() - startPx, clip.getRight() - startPx);
            // Columns are in tile coordinates: a tile at x 24 under a clip of 0 to 800 gives -24
            // to 776, cut to the image width before copying. shiftedTile is a scratch image that
            // the next tile overwrites, so it must be drawn at once.
            shiftLeftBySubPixel (image, columns, frac, shiftedTile);
            const auto shown = columns.getIntersectionWith ({ 0, image.getWidth() });
            g.drawImage (shiftedTile, startPx + shown.getStart(), waveformArea.getY(), shown.getLength(),
                         image.getHeight(), shown.getStart(), 0, shown.getLength(), image.getHeight());
            continue;
        }

        // Restores the transform after each tile; otherwise the fractional shifts would add up
        // from tile to tile.
        juce::Graphics::ScopedSaveState saved (g);
        if (subPixel)
            g.addTransform (juce::AffineTransform::translation (-frac, 0.0f));
        g.drawImage (image, startPx, waveformArea.getY(), widthPx, waveformArea.getHeight(), 0, 0, image.getWidth(),
                     image.getHeight());
    }

    // Bar lines go on last, over the tiles, and are never part of the cached images.
    if (barLineDrawer != nullptr)
        barLineDrawer->draw (g);
}

void WaveformView::createBarLineDrawer (BarLineDrawer::BarLane* barLane)
{
    // The old drawer is destroyed before the new one is built; assigning directly would let both
    // exist for a moment.
    barLineDrawer.reset();
    barLineDrawer = std::make_unique<BarLineDrawer> (*this, barLane, *viewArea, *transport, *beats, 1);
}

void WaveformView::renderTile (juce::Graphics& g, juce::Range<double> timeRange, juce::Rectangle<int> area)
{
    const auto background = waveformBackground (*this);
    g.setColour (background);
    g.fillRect (area);

    if (shownDisplay == nullptr || shownDisplay->getLengthInSeconds() == 0.0)
    {
        g.setColour (kStatusText);
        g.drawFittedText ("No File Loaded", area, juce::Justification::centred, 1);
        return;
    }

    if (isPlayingStems())
    {
        renderStemLanes (g, timeRange, area);
        return;
    }

    const int n = shownDisplay->getData()->numChannels;
    // Integer division can leave spare rows at the bottom in plain background: 285 pixels for two
    // channels gives two lanes of 142 and one row over.
    const int laneHeight = area.getHeight() / n;
    const auto colours = laneColours.empty() ? shadesOf (findColour (ThemeColours::audioWaveform), 0.3f, 0.3f, 0.08f)
                                             : laneColours.front();
    const auto laneBackground = background.overlaidWith (colours.second.withAlpha (0.05f));
    for (int i = 0; i < n; ++i)
    {
        const int top = area.getY() + i * laneHeight;
        const juce::Rectangle<int> lane (area.getX(), top, area.getWidth(), juce::jmin (area.getBottom() - top, laneHeight));
        drawChannelLane (g, timeRange, i, lane, laneBackground, colours.first, colours.second);
    }
}

void WaveformView::renderStemLanes (juce::Graphics& g, juce::Range<double> timeRange, juce::Rectangle<int> area)
{
    // Row heights and channel offsets come only from the header, so without it the tile keeps its
    // plain background.
    if (audioTrackHeader == nullptr)
        return;

    const auto background = waveformBackground (*this);
    const auto base = findColour (ThemeColours::audioWaveform);
    const int numChannels = shownDisplay->getData()->numChannels;
    int y = area.getY();
    for (int j = 0; j < audioTrackHeader->getNumStemRows(); ++j)
    {
        const auto row = audioTrackHeader->getStemRow (j);
        const int height = juce::jmin (area.getBottom() - y, row.height);
        juce::Rectangle<int> lane (area.getX(), y, area.getWidth(), juce::jmax (0, height));
        // Advanced before the skip test, so a row that draws nothing still takes its space and
        // later lanes stay level with the header. Three rows of 100 in 285 pixels get 100, 100 and
        // 85; a fourth gets no height and is skipped.
        y += juce::jmax (0, height);

        const int ch = row.channelOffset;
        const int k = row.numChannels;
        if (k <= 0 || height <= 0 || ! juce::isPositiveAndBelow (ch, numChannels))
            continue;

        auto colours = juce::isPositiveAndBelow (j, (int) laneColours.size()) ? laneColours[(size_t) j]
                                                                              : ColourPair { base.darker (0.3f).withRotatedHue (-0.08f),
                                                                                             base.brighter (0.2f).withRotatedHue (0.08f) };
        if (row.muted)
            colours = { kMutedTop, kMutedBottom };
        auto laneBackground = background.overlaidWith (colours.second.withAlpha (0.05f));
        // Applied after the mute colours, so a muted row keeps a brightened grey top but takes its
        // bottom colour from the row.
        if (stemsColourBackground)
        {
            laneBackground = row.colour;
            colours.second = row.colour.contrasting (0.8f);
            colours.first = colours.first.brighter (0.4f);
            // Leaves one free pixel row above and below: a lane at y 100 with height 100 becomes y
            // 101 with height 98.
            lane = lane.withTrimmedTop (1).withHeight (juce::jmax (0, lane.getHeight() - 2));
        }

        // A two-channel stem shares one lane here instead of being split; both channels must exist
        // in the display.
        if (stemsAsMono && k == 2)
        {
            if (! juce::isPositiveAndBelow (ch + 1, numChannels))
                continue;
            if (showsStemsViewer)
            {
                g.setColour (laneBackground);
                g.fillRect (lane);
            }
            g.setGradientFill (juce::ColourGradient::vertical (colours.first, (float) lane.getY(), colours.second,
                                                               (float) lane.getBottom()));
            shownDisplay->drawChannelPair (g, lane, timeRange.getStart(), timeRange.getEnd(), ch, ch + 1, 1.0f);
            continue;
        }

        const int subHeight = lane.getHeight() / k;
        for (int c = 0; c < k; ++c)
        {
            const int top = lane.getY() + c * subHeight;
            // The last channel takes the division remainder, so a lane of 85 splits into 42 and
            // 43.
            const int h = c == k - 1 ? lane.getBottom() - top : subHeight;
            drawChannelLane (g, timeRange, ch + c, { lane.getX(), top, lane.getWidth(), h }, laneBackground,
                             colours.first, colours.second);
        }
    }
}

void WaveformView::drawChannelLane (juce::Graphics& g, juce::Range<double> timeRange, int channel,
                                    juce::Rectangle<int> lane, juce::Colour background, juce::Colour top,
                                    juce::Colour bottom)
{
    if (showsStemsViewer)
    {
        g.setColour (background);
        g.fillRect (lane);
    }
    // Set after the background fill, because setColour would replace the gradient. It spans this
    // lane alone, so each lane shows the full run from top to bottom colour.
    g.setGradientFill (juce::ColourGradient::vertical (top, (float) lane.getY(), bottom, (float) lane.getBottom()));
    shownDisplay->drawChannel (g, lane, timeRange.getStart(), timeRange.getEnd(), channel, 1.0f);
}
