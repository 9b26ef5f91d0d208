/*
 * Tests the cache that divides a song's waveform into image tiles 1000 pixels apart. The cache is
 * told the song range and the visible length, then getVisibleTileRange gives it the view's size
 * and applies pending changes; after that getTile hands out or recycles tiles. The tests stand in
 * for the painter by setting a tile's rendered flag and then see whether it survives. The models
 * must be registered before a cache is built, because the constructor needs the view area model.
 */
#include <gtest/gtest.h>

#include "support/RegisteredModels.h"
#include "ui/WaveformTileCache.h"

namespace
{
/** A 100-s song seen 10 s at a time in a 1000-pixel view: 100 pixels per second. */
class WaveformTileCacheTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        viewArea.totalRange = juce::Range<double> (0.0, 100.0);
        show (0.0, 10.0);
    }

    void show (double start, double end)
    {
        // The model and the local copy change together: the cache takes its tile times from the
        // view area, while the visible range is passed in by the caller.
        viewArea.setVisibleRange ({ start, end }, nullptr);
        visible = { start, end };
    }

    juce::Range<int> prepare (WaveformTileCache& cache, int width = 1000, int height = 80)
    {
        // The width reaches the cache in the last call, so the scale of 1000 / 10 = 100 pixels per
        // second is known only after it.
        cache.setTotalRange (0.0, 100.0);
        cache.setVisibleLength (visible.getLength());
        return cache.getVisibleTileRange (visible, { 0, 0, width, height });
    }

    testing_support::RegisteredModels models;
    ViewAreaDataModel& viewArea = models.viewArea;
    juce::Range<double> visible;
};
} // namespace

TEST_F (WaveformTileCacheTest, TimesMapToTilesOneThousandPixelsApart)
{
    WaveformTileCache cache (8);
    // The view ends at 10 s, pixel 1000, which already belongs to tile 1, so two tiles are needed
    // although the view is one tile wide.
    EXPECT_EQ (prepare (cache), juce::Range<int> (0, 2));
    EXPECT_DOUBLE_EQ (cache.getPixelsPerSecond(), 100.0);
    EXPECT_EQ (cache.getTotalWidth(), 10000);

    struct Case { double time; int pixel; int tile; };
    static const Case kCases[] = {
        { 0.0, 0, 0 }, { 9.99, 999, 0 }, { 10.0, 1000, 1 }, { 19.99, 1999, 1 }, { 20.0, 2000, 2 }, { 55.5, 5550, 5 },
    };
    for (const auto& c : kCases)
    {
        SCOPED_TRACE (c.time);
        EXPECT_EQ (cache.pixelForTimeInt (c.time), c.pixel);
        EXPECT_EQ (cache.tileIndexForTime (c.time), c.tile);
        EXPECT_NEAR (cache.pixelToTime (c.pixel), c.time, 1e-9);
    }

    struct RangeCase { double start, end; int first, last; };
    // The end time's own tile is included: 9.99 to 19.99 s is pixels 999 to 1999, tiles 0 and 1,
    // while 10 to 20 s reaches pixel 2000 and so needs tiles 1 and 2.
    static const RangeCase kRanges[] = { { 0.0, 10.0, 0, 2 }, { 9.99, 19.99, 0, 2 }, { 10.0, 20.0, 1, 3 }, { 35.0, 45.0, 3, 5 } };
    for (const auto& r : kRanges)
    {
        SCOPED_TRACE (r.start);
        EXPECT_EQ (cache.getTileRange ({ r.start, r.end }), juce::Range<int> (r.first, r.last));
    }

    // Tile 1 covers pixels 1000..2000 inclusive, overlapping its neighbours by one pixel.
    auto& tile = cache.getTile (1);
    EXPECT_EQ (tile.index, 1);
    EXPECT_EQ (tile.startPixel, 1000);
    EXPECT_EQ (tile.endPixel, 2001);
    EXPECT_EQ (tile.bounds, juce::Rectangle<int> (1000, 0, 1001, 80));
    EXPECT_DOUBLE_EQ (tile.timeRange.getStart(), 10.0);
    EXPECT_DOUBLE_EQ (tile.timeRange.getEnd(), 20.01);
    EXPECT_EQ (tile.image.getWidth(), 1001);
    EXPECT_EQ (tile.image.getHeight(), 80);
    EXPECT_FALSE (tile.rendered);
}

TEST_F (WaveformTileCacheTest, EmptySongOrRangeNeedsNoTiles)
{
    WaveformTileCache cache (8);
    EXPECT_EQ (cache.getVisibleTileRange ({ 0.0, 10.0 }, { 0, 0, 1000, 80 }), juce::Range<int>()); // no song yet
    cache.setTotalRange (0.0, 100.0);
    cache.setVisibleLength (10.0);
    EXPECT_EQ (cache.getVisibleTileRange ({ 5.0, 5.0 }, { 0, 0, 1000, 80 }), juce::Range<int>());
}

TEST_F (WaveformTileCacheTest, TilesAreReusedAndOffScreenOnesRecycledLeastRecentlyUsedFirst)
{
    WaveformTileCache cache (3);
    ASSERT_EQ (prepare (cache), juce::Range<int> (0, 2));

    auto& t0 = cache.getTile (0);
    t0.rendered = true;
    auto& t1 = cache.getTile (1);
    auto& t5 = cache.getTile (5);
    EXPECT_EQ (&cache.getTile (0), &t0);
    EXPECT_TRUE (t0.rendered) << "an existing tile is handed out as it is";
    EXPECT_EQ (cache.getNumTiles(), 3);

    // Full: tile 0 is the oldest but visible, so the off-screen tile 5 makes room.
    auto& t7 = cache.getTile (7);
    // The same tile object now serves index 7, so a reference to an off-screen tile, such as t5,
    // can change its meaning at the next getTile.
    EXPECT_EQ (&t7, &t5);
    EXPECT_EQ (cache.findTile (5), nullptr);
    EXPECT_EQ (cache.getNumTiles(), 3);
    EXPECT_EQ (t0.index, 0);
    EXPECT_EQ (t1.index, 1);

    // Scrolling back within the kept tiles needs no rendering.
    show (70.0, 80.0);
    ASSERT_EQ (prepare (cache), juce::Range<int> (7, 9));
    EXPECT_EQ (&cache.getTile (7), &t7);
    show (0.0, 10.0);
    ASSERT_EQ (prepare (cache), juce::Range<int> (0, 2));
    EXPECT_TRUE (cache.getTile (0).rendered);
}

TEST_F (WaveformTileCacheTest, ViewWiderThanTheLimitGrowsTheCacheInsteadOfRecyclingVisibleTiles)
{
    WaveformTileCache cache (2);
    show (0.0, 50.0);
    const auto range = prepare (cache, 5000); // still 100 px/s: tiles 0..5 are visible
    // 50 s is pixel 5000, the first of tile 5, so six tiles are visible against a limit of 2.
    ASSERT_EQ (range, juce::Range<int> (0, 6));

    std::vector<WaveformTileCache::Tile*> handedOut;
    for (int i = range.getStart(); i < range.getEnd(); ++i)
        handedOut.push_back (&cache.getTile (i));
    // The pointers are read after the cache has grown, so growth must not move tiles in memory.
    EXPECT_EQ (cache.getNumTiles(), 6);
    for (int i = 0; i < 6; ++i)
    {
        SCOPED_TRACE (i);
        EXPECT_EQ (handedOut[(size_t) i]->index, i) << "earlier tiles stay valid and keep their index";
    }
}

TEST_F (WaveformTileCacheTest, ZoomSizeSongAndDataChangesEmptyEveryTileButScrollingDoesNot)
{
    struct Case
    {
        const char* what;
        std::function<void (WaveformTileCache&, juce::Range<double>&, int& width, int& height)> change;
        bool emptied;
        int expectedHeight;
    };
    // A change either goes to the cache or alters the range and size passed to the next call. Zoom
    // doubles the scale to 200 pixels per second; a length off by a millionth of a second counts
    // as the same.
    const Case kCases[] = {
        { "scroll", [] (auto&, auto& v, auto&, auto&) { v = { 3.0, 13.0 }; }, false, 80 },
        { "tiny length jitter", [] (auto& c, auto&, auto&, auto&) { c.setVisibleLength (10.000001); }, false, 80 },
        { "zoom", [] (auto& c, auto&, auto&, auto&) { c.setVisibleLength (5.0); }, true, 80 },
        { "wider view", [] (auto&, auto&, auto& w, auto&) { w = 1200; }, true, 80 },
        { "taller view", [] (auto&, auto&, auto&, auto& h) { h = 120; }, true, 120 },
        { "new song length", [] (auto& c, auto&, auto&, auto&) { c.setTotalRange (0.0, 90.0); }, true, 80 },
        { "new waveform data", [] (auto& c, auto&, auto&, auto&) { c.markDirty(); }, true, 80 },
    };

    for (const auto& c : kCases)
    {
        SCOPED_TRACE (c.what);
        WaveformTileCache cache (8);
        ASSERT_EQ (prepare (cache), juce::Range<int> (0, 2));
        auto& tile = cache.getTile (0);
        tile.rendered = true;

        auto range = visible;
        int width = 1000, height = 80;
        c.change (cache, range, width, height);
        // The changes have taken effect once this call returns, and the dirty flag is clear. An
        // emptied tile keeps its object, with index -1, so the reference stays valid.
        cache.getVisibleTileRange (range, { 0, 0, width, height });

        EXPECT_EQ (tile.index == -1, c.emptied);
        EXPECT_EQ (tile.rendered, ! c.emptied);
        EXPECT_EQ (tile.image.getHeight(), c.expectedHeight);
        EXPECT_FALSE (cache.isDirty());
    }
}

TEST_F (WaveformTileCacheTest, InvalidatingAPixelRangeEmptiesOnlyTheTilesItTouches)
{
    WaveformTileCache cache (8);
    prepare (cache);
    for (int i = 0; i < 4; ++i)
        cache.getTile (i).rendered = true;

    cache.invalidatePixelRange (1500, 2001); // end exclusive: tile 1 (1000..2000) and tile 2 (2000..3000)
    EXPECT_TRUE (cache.findTile (0) != nullptr && cache.findTile (0)->rendered);
    EXPECT_EQ (cache.findTile (1), nullptr);
    // Touched through pixel 2000 alone, the last one in the range.
    EXPECT_EQ (cache.findTile (2), nullptr);
    EXPECT_TRUE (cache.findTile (3) != nullptr && cache.findTile (3)->rendered);
}

TEST_F (WaveformTileCacheTest, VeryShortVisibleLengthMakesTheSongAsWideAsTheViewInTheCachesOwnFigures)
{
    WaveformTileCache cache (8);
    show (0.0, 0.05);
    prepare (cache);
    // 1000 pixels for 0.05 s would be 20000 pixels per second; the cache reports 1000 instead.
    EXPECT_DOUBLE_EQ (cache.getPixelsPerSecond(), 1000.0);
    EXPECT_EQ (cache.getTotalWidth(), 1000);
    // Tile times still follow the view area's visible length.
    EXPECT_NEAR (cache.getTile (1).timeRange.getStart(), 0.05, 1e-12);
}

TEST (WaveformTileCacheStoreTest, MissingViewAreaModelIsReported)
{
    testing_support::RegisteredModels models { testing_support::RegisteredModels::Options().without<ViewAreaDataModel>() };
    // The constructor itself throws, so no cache exists without the model.
    EXPECT_ANY_THROW (WaveformTileCache cache (8));
}
