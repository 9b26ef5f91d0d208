/*
 * Maps song time to pixels of one wide picture and manages the tiles cut from it. Setters record a
 * new range, zoom or width and mark the cache dirty; getVisibleTileRange then empties the tiles,
 * so it has to run before getTile in a paint. It also stores the visible tile range, which getTile
 * uses to decide what may be recycled. Rendering is left to the caller, who finds the rendered
 * flag cleared on a tile that needs painting.
 */
#include "ui/WaveformTileCache.h"

#include "app/DataModelStore.h"
#include "model/ViewAreaDataModel.h"

#include <algorithm>
#include <cmath>

void WaveformTileCache::Tile::empty() noexcept
{
    // Index -1 hides the tile from lookups for real indices. The image is kept, so its memory can
    // be used again.
    index = -1;
    rendered = false;
    timeRange = {};
    startPixel = endPixel = 0;
}

WaveformTileCache::WaveformTileCache (int maxTilesToKeep)
    : WaveformTileCache (maxTilesToKeep, *DataModelStore::Get<ViewAreaDataModel>())
{
}

WaveformTileCache::WaveformTileCache (int maxTilesToKeep, ViewAreaDataModel& area)
    : viewArea (&area), maxTiles (juce::jmax (1, maxTilesToKeep))
{
    tiles.reserve ((size_t) maxTiles);
    recentlyUsed.reserve ((size_t) maxTiles);
}

void WaveformTileCache::setTotalRange (double start, double end)
{
    if (start != totalStart || end != totalEnd)
    {
        totalStart = start;
        totalEnd = end;
        dirty = true;
    }
}

void WaveformTileCache::updateScale()
{
    if (visibleLength >= 0.1)
    {
        pixelsPerSecond = width / visibleLength;
        // With 1000 pixels showing 10 s, the scale is 100 pixels per second and a 65 s song is
        // 6500 pixels wide.
        totalWidth = (int) std::ceil ((totalEnd - totalStart) * width / visibleLength);
    }
    else
    {
        pixelsPerSecond = width;
        totalWidth = width;
    }
}

void WaveformTileCache::setVisibleLength (double seconds)
{
    // Lengths computed as end minus start vary by rounding while the view scrolls; the tolerance
    // keeps that from throwing away all tiles.
    if (std::abs (seconds - visibleLength) < 0.00001)
        return;
    visibleLength = seconds;
    updateScale();
    dirty = true;
}

void WaveformTileCache::setWidth (int pixels)
{
    if (pixels == width)
        return;
    width = pixels;
    updateScale();
    dirty = true;
}

void WaveformTileCache::reallocateImages()
{
    for (auto& tile : tiles)
    {
        tile->image = juce::Image (kTileFormat, tileWidth, tileHeight, true);
        tile->empty();
    }
}

void WaveformTileCache::setTileHeight (int pixels)
{
    if (pixels <= 0 || pixels == tileHeight)
        return;
    tileHeight = pixels;
    // Takes effect at once instead of through the dirty flag, as the old images have the wrong
    // size.
    reallocateImages();
}

double WaveformTileCache::pixelForTime (double time) const noexcept
{
    const double length = viewArea->getVisibleLength();
    return length > 0.0 ? time * width / length : 0.0;
}

double WaveformTileCache::pixelToTime (double pixel) const noexcept
{
    return width > 0 ? pixel * viewArea->getVisibleLength() / width : 0.0;
}

juce::Range<int> WaveformTileCache::getTileRange (juce::Range<double> visibleRange) const noexcept
{
    const int first = tileIndexForTime (visibleRange.getStart());
    return { first, juce::jmax (first, tileIndexForTime (visibleRange.getEnd()) + 1) };
}

juce::Range<int> WaveformTileCache::getVisibleTileRange (juce::Range<double> visibleRange, juce::Rectangle<int> area)
{
    if (totalStart == totalEnd || visibleRange.isEmpty())
        return {};

    // Size changes come before the dirty test because setWidth sets the flag, and before the index
    // calculation because pixel positions depend on the width.
    if (area.getHeight() > 0 && area.getHeight() != tileHeight)
        setTileHeight (area.getHeight());
    if (area.getWidth() != width)
        setWidth (area.getWidth());
    if (dirty)
        invalidateAll();

    const int stride = tileWidth - 1;
    firstVisibleTile = pixelForTimeInt (visibleRange.getStart()) / stride;
    // Tile starts are 1000 pixels apart: a visible range from pixel 2500 to 3500 gives tiles 2 and
    // 3, returned as (2, 4).
    endVisibleTile = juce::jmax (firstVisibleTile, pixelForTimeInt (visibleRange.getEnd()) / stride + 1);
    return { firstVisibleTile, endVisibleTile };
}

WaveformTileCache::Tile* WaveformTileCache::findTile (int index) noexcept
{
    for (auto& tile : tiles)
        if (tile->index == index)
            return tile.get();
    return nullptr;
}

void WaveformTileCache::touch (Tile& tile)
{
    tile.lastUsed = juce::Time::currentTimeMillis();
    const auto it = std::find (recentlyUsed.begin(), recentlyUsed.end(), &tile);
    if (it != recentlyUsed.end())
        recentlyUsed.erase (it);
    // Recycling goes by the position in this list, not by the lastUsed time.
    recentlyUsed.push_back (&tile);
}

WaveformTileCache::Tile& WaveformTileCache::getTile (int index)
{
    if (auto* existing = findTile (index))
    {
        touch (*existing);
        return *existing;
    }

    Tile* tile = nullptr;
    if ((int) tiles.size() >= maxTiles)
    {
        for (auto* candidate : recentlyUsed)
        {
            // The search starts at the least recently used tile and passes over those on screen.
            // Emptied tiles have index -1, which is below the visible range, so they qualify too.
            if (candidate->index < firstVisibleTile || candidate->index >= endVisibleTile)
            {
                tile = candidate;
                break;
            }
        }
    }

    if (tile == nullptr)
    {
        // Every kept tile is on screen (a very wide view): grow rather than recycle a visible one.
        tiles.push_back (std::make_unique<Tile>());
        tile = tiles.back().get();
        tile->image = juce::Image (kTileFormat, tileWidth, juce::jmax (1, tileHeight), true);
    }

    const double length = viewArea->getVisibleLength();
    tile->index = index;
    // The image still holds whatever the tile showed before, so it must be painted before use. The
    // returned reference may stand for another index after a later getTile.
    tile->rendered = false;
    tile->startPixel = index * (tileWidth - 1);
    // Tile 2 spans pixels 2000 to 3001, end exclusive, so pixel 3000 is both its last and the
    // first of tile 3.
    tile->endPixel = juce::jmax (tile->startPixel, (index + 1) * (tileWidth - 1) + 1);
    tile->bounds = { tile->startPixel, 0, tileWidth, tileHeight };
    const double start = width > 0 ? tile->startPixel * length / width : 0.0;
    const double end = width > 0 ? tile->endPixel * length / width : 0.0;
    tile->timeRange = { start, juce::jmax (end, start) };
    touch (*tile);
    return *tile;
}

void WaveformTileCache::invalidatePixelRange (int startPixel, int endPixel)
{
    const juce::Range<int> range (startPixel, juce::jmax (startPixel, endPixel));
    // Because of that overlap, a change at pixel 3000 alone empties tiles 2 and 3.
    for (auto& tile : tiles)
        if (tile->index >= 0 && range.intersects ({ tile->startPixel, tile->endPixel }))
            tile->empty();
}

void WaveformTileCache::invalidateAll()
{
    for (auto& tile : tiles)
        tile->empty();
    dirty = false;
}
