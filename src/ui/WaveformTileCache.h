#pragma once

#include <juce_graphics/juce_graphics.h>

#include <memory>
#include <vector>

class ViewAreaDataModel;

/** Rendered pieces of the waveform view. The song is one very wide picture at the current zoom
    (time t at pixel t x width / visible length), cut into tiles 1000 pixels apart, each 1001
    pixels wide so that neighbours overlap by one pixel. The cache says which tiles the visible
    range needs and hands them out; the view renders them. Off-screen tiles are recycled least
    recently used first; a change of zoom, width, height, song range or data empties them all.
    Message thread only. */
class WaveformTileCache
{
public:
    struct Tile
    {
        juce::Rectangle<int> bounds;
        juce::Image image;
        juce::Range<double> timeRange;
        int startPixel = 0, endPixel = 0;
        juce::int64 lastUsed = 0;
        int index = -1;
        bool rendered = false;

        void empty() noexcept;
    };

    /** The tiles' pixel format. A tile is always painted opaque, and an opaque window's backing
        image is RGB: copying RGB onto it is a plain copy, where ARGB would be blended pixel by
        pixel on every repaint (several milliseconds for a full-window view). */
    static constexpr auto kTileFormat = juce::Image::RGB;

    /** Uses the registered "ViewArea" model (throws as the data-model store does when missing). */
    explicit WaveformTileCache (int maxTiles);
    WaveformTileCache (int maxTiles, ViewAreaDataModel& viewArea);

    void setTotalRange (double start, double end);
    void setVisibleLength (double seconds);
    void setWidth (int pixels);
    void setTileHeight (int pixels);

    double pixelForTime (double time) const noexcept;
    int pixelForTimeInt (double time) const noexcept { return (int) (pixelForTime (time) + 0.001); }
    double pixelToTime (double pixel) const noexcept;
    int tileIndexForTime (double time) const noexcept { return pixelForTimeInt (time) / (tileWidth - 1); }
    juce::Range<int> getTileRange (juce::Range<double> visibleRange) const noexcept;

    /** The tiles (first, end exclusive) that the visible range needs in an area of this size;
        first applies any pending size change or dirt. (0, 0) for an empty song or range. */
    juce::Range<int> getVisibleTileRange (juce::Range<double> visibleRange, juce::Rectangle<int> area);

    /** The tile of that index, reusing an off-screen one or growing the cache when needed. */
    Tile& getTile (int index);
    Tile* findTile (int index) noexcept;

    /** Empties every tile whose span meets [startPixel, endPixel). */
    void invalidatePixelRange (int startPixel, int endPixel);
    void invalidateAll();
    /** Everything is emptied on the next getVisibleTileRange. */
    void markDirty() noexcept { dirty = true; }

    bool isDirty() const noexcept { return dirty; }
    int getNumTiles() const noexcept { return (int) tiles.size(); }
    int getWidth() const noexcept { return width; }
    int getTileWidth() const noexcept { return tileWidth; }
    int getTileHeight() const noexcept { return tileHeight; }
    int getTotalWidth() const noexcept { return totalWidth; }
    double getPixelsPerSecond() const noexcept { return pixelsPerSecond; }
    juce::Range<int> getLastVisibleTileRange() const noexcept { return { firstVisibleTile, endVisibleTile }; }

private:
    void touch (Tile& tile);
    void updateScale();
    void reallocateImages();

    ViewAreaDataModel* viewArea;
    int firstVisibleTile = 0, endVisibleTile = 0;
    // Owned one by one so that references stay valid when the cache grows past maxTiles.
    std::vector<std::unique_ptr<Tile>> tiles;
    std::vector<Tile*> recentlyUsed; // least recently used first
    double totalStart = 0.0, totalEnd = 0.0;
    double visibleLength = 0.0;
    int width = 0;
    double pixelsPerSecond = 1.0;
    int tileWidth = 1001;
    int totalWidth = 0;
    int tileHeight = 0;
    bool dirty = true;
    int maxTiles;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (WaveformTileCache)
};
