#include <gtest/gtest.h>

#include "app/Identifiers.h"
#include "ui/ThemeTestSupport.h"
#include "ui/tracks/GenericMarker.h"
#include "ui/tracks/LaneTestSupport.h"
#include "ui/tracks/MarkerTrackBase.h"

namespace
{
/** A lane of fixed zoom (10 px per second from time 0) that counts layout requests. */
class FixedLane : public MarkerTrackBase
{
public:
    double timeToX (double s) const override { return s * 10.0; }
    double xToTime (int x) const override { return x / 10.0; }
    double durationToWidth (double s) const override { return s * 10.0; }
    double widthToDuration (int px) const override { return px / 10.0; }
    juce::Font getCurrentMarkerFont() override { return getMarkerFont (20); }
    void requestMarkerLayout (bool positions, bool labels) override
    {
        // The sum parses as (positions || labels) ? 1 : 0, so a call asking for both counts once
        // and a call asking for neither counts nothing.
        requests += positions || labels ? 1 : 0;
    }
    juce::ApplicationCommandTarget* getNextCommandTarget() override { return nullptr; }
    void getAllCommands (juce::Array<juce::CommandID>&) override {}
    void getCommandInfo (juce::CommandID, juce::ApplicationCommandInfo&) override {}
    bool perform (const InvocationInfo&) override { return false; }

    int requests = 0;
};

// Builds the tree without an undo manager, so a fresh marker leaves the undo history empty. The
// times go in as given: an end before the start is not corrected here.
juce::ValueTree markerTree (float start, float end, const juce::String& colour = "ffffffff", const juce::String& text = "A")
{
    juce::ValueTree m (IDs::Marker);
    m.setProperty (IDs::startTime, start, nullptr);
    m.setProperty (IDs::endTime, end, nullptr);
    m.setProperty (IDs::markerText, text, nullptr);
    m.setProperty (IDs::markerColor, colour, nullptr);
    return m;
}

class GenericMarkerTest : public ::testing::Test
{
protected:
    // Each call destroys the marker of the call before, so a reference from an earlier make() must
    // not be used afterwards.
    GenericMarker& make (float start, float end)
    {
        marker = std::make_unique<GenericMarker> (markerTree (start, end), &lane, &undo);
        marker->updateBounds ({ 0, 0, 1000, 30 }, true, true);
        return *marker;
    }

    testing_support::ScopedAppLookAndFeel lookAndFeel;
    juce::UndoManager undo;
    FixedLane lane;
    // Declared last so that it is destroyed first, while the lane and the undo manager it was
    // given pointers to still exist.
    std::unique_ptr<GenericMarker> marker;
};
} // namespace

TEST_F (GenericMarkerTest, EdgeGrabWidthShrinksWithNarrowMarkers)
{
    struct Case { float seconds; int grab; };
    // At 10 px per second these widths are 3, 8, 10, 11, 100 and 0.5 px. The grab width reaches
    // its full 5 px at 11 px and stays at 1 px even for a marker narrower than a pixel.
    static const Case kCases[] = { { 0.3f, 1 }, { 0.8f, 3 }, { 1.0f, 4 }, { 1.1f, 5 }, { 10.0f, 5 }, { 0.05f, 1 } };
    for (const auto& c : kCases)
    {
        auto& m = make (10.0f, 10.0f + c.seconds);
        EXPECT_EQ (m.getEdgeGrabWidth(), c.grab) << "width " << m.getBounds().getWidth();
    }
}

TEST_F (GenericMarkerTest, HitZonesOfAPointInSongPixels)
{
    auto& m = make (10.0f, 20.0f); // x 100..200, y 0..30
    struct Case { float x, y; MarkerHitZone zone; };
    // Left and top edges belong to the marker, right and bottom do not: x 200 and y 30 already
    // miss. With 5 px grab zones the start edge covers 100 up to 105 and the end edge 195 up to
    // 200.
    static const Case kCases[] = {
        { 99.0f, 10.0f, MarkerHitZone::none }, { 100.0f, 10.0f, MarkerHitZone::startEdge },
        { 104.9f, 10.0f, MarkerHitZone::startEdge }, { 105.0f, 10.0f, MarkerHitZone::body },
        { 195.0f, 10.0f, MarkerHitZone::endEdge }, { 199.9f, 10.0f, MarkerHitZone::endEdge },
        { 200.0f, 10.0f, MarkerHitZone::none }, { 150.0f, 30.0f, MarkerHitZone::none },
    };
    for (const auto& c : kCases)
    {
        const auto hit = m.getHitZone ({ c.x, c.y });
        EXPECT_EQ (hit.zone, c.zone) << c.x << "," << c.y;
        EXPECT_EQ (hit.marker, c.zone == MarkerHitZone::none ? nullptr : &m);
    }
    // A hidden marker is not hit even in the middle of its body.
    m.setShown (false);
    EXPECT_FALSE (m.getHitZone ({ 150.0f, 10.0f }).isHit());
}

TEST_F (GenericMarkerTest, AnEndBeforeTheStartCountsAsTheStart)
{
    // The range collapses to 10..10 instead of being swapped, which leaves a width of 0 px, so
    // even its own start at x 100 hits nothing.
    auto& m = make (10.0f, 5.0f);
    EXPECT_EQ (m.getTimeRange(), juce::Range<float> (10.0f, 10.0f));
    EXPECT_FLOAT_EQ (m.getBounds().getWidth(), 0.0f);
    EXPECT_FALSE (m.getHitZone ({ 100.0f, 10.0f }).isHit());
}

TEST_F (GenericMarkerTest, ColourTextReadsBackFromItsHexDigits)
{
    // A 0x prefix, letter case, spaces and dashes make no difference to the colour read.
    static const char* kTexts[] = { "0xFFD8D8D8", "ffd8d8d8", "FFD8D8D8", " ff-d8-d8-d8 " };
    for (auto* text : kTexts)
        EXPECT_EQ (GenericMarker::colourFromText (text), juce::Colour (0xFFD8D8D8)) << text;
    EXPECT_EQ (GenericMarker::colourFromText (""), juce::Colours::white);

    auto& m = make (0.0f, 1.0f);
    // The alpha of 0x80 must survive the round trip: the tree gets all eight digits, without a
    // prefix.
    m.setMarkerColour (juce::Colour (0x80123456), nullptr);
    EXPECT_EQ (m.getState()[IDs::markerColor].toString(), "80123456");
    EXPECT_EQ (m.getMarkerColour(), juce::Colour (0x80123456));
}

TEST_F (GenericMarkerTest, SettingTheSameTimesWritesNothing)
{
    auto& m = make (1.0f, 2.0f);
    // Drops whatever building the marker counted, so that the zero below speaks of setTimeRange
    // alone.
    lane.requests = 0;
    m.setTimeRange (1.0f, 2.0f, &undo);
    EXPECT_FALSE (undo.canUndo());
    EXPECT_EQ (lane.requests, 0);

    // The setter puts reversed times in order and stores 3..4, unlike a tree that already holds an
    // early end, which reads as an empty range.
    m.setTimeRange (4.0f, 3.0f, &undo); // swapped
    EXPECT_EQ (m.getTimeRange(), juce::Range<float> (3.0f, 4.0f));
    EXPECT_TRUE (undo.canUndo());
    EXPECT_GT (lane.requests, 0);
    undo.undo();
    EXPECT_EQ (m.getTimeRange(), juce::Range<float> (1.0f, 2.0f));
}

TEST_F (GenericMarkerTest, CopyGetsItsOwnTreeAndTheDisplaySettings)
{
    auto& m = make (1.0f, 2.0f);
    m.rounded = false;
    m.setSelected (true);
    GenericMarker copy (m);
    // Comparing two value trees asks whether they share the same node, so unequal here means the
    // copy has its own. isEquivalentTo compares the contents.
    EXPECT_NE (copy.getState(), m.getState());
    EXPECT_TRUE (copy.getState().isEquivalentTo (m.getState()));
    EXPECT_FALSE (copy.rounded);
    // The selection belongs to the original and is not copied, while the display setting is.
    EXPECT_FALSE (copy.isSelected());
    EXPECT_FALSE (undo.canUndo());
}

TEST_F (GenericMarkerTest, WidthFromLabelFollowsTheText)
{
    auto& m = make (1.0f, 2.0f);
    m.widthFromLabel = true;
    m.updateBounds ({ 0, 0, 1000, 30 }, true, true);
    // The one second of the marker would give 10 px; in this mode the width is the label's plus 12
    // px instead.
    EXPECT_FLOAT_EQ (m.getBounds().getWidth(), (float) (m.getLabelWidth() + 12));
    // New text shows in the width after the next updateBounds. More than 80 px can only come from
    // the label, since the time range still stands for 10 px.
    m.setMarkerText ("A much longer label", nullptr);
    m.updateBounds ({ 0, 0, 1000, 30 }, true, true);
    EXPECT_GT (m.getBounds().getWidth(), 80.0f);
}

TEST_F (GenericMarkerTest, StickyLabelStaysInsideTheVisibleArea)
{
    // A long white marker from 0 to 60 s (0..600 song px) scrolled so that 300 px are left of the view.
    marker = std::make_unique<GenericMarker> (markerTree (0.0f, 60.0f, "ffffffff", "LABEL"), &lane, nullptr);
    marker->updateBounds ({ 0, 0, 1000, 30 }, true, true);
    marker->labelPlacement = GenericMarker::labelLeft;

    juce::Image image (juce::Image::RGB, 400, 30, true);
    {
        juce::Graphics g (image);
        g.fillAll (juce::Colours::grey);
        // Shifts song pixel 300 to image column 0, so the marker, ending at 600, covers columns 0
        // to 300 of the 400.
        g.addTransform (juce::AffineTransform::translation (-300.0f, 0.0f));
        marker->paint (g, 300.0f, 400, 0x2310001);
    }
    lane_test::savePng (image, "sticky_label.png");
    // Counts pixels darker than 0.3. The grey backdrop and the white marker are both brighter, so
    // what is counted is the label's dark text.
    auto darkInColumns = [&] (int from, int to)
    {
        int n = 0;
        for (int x = from; x < to; ++x)
            for (int y = 0; y < 30; ++y)
                n += image.getPixelAt (x, y).getBrightness() < 0.3f ? 1 : 0;
        return n;
    };
    EXPECT_GT (darkInColumns (1, 60), 5);    // the label at the visible left edge
    EXPECT_LT (darkInColumns (120, 290), 3); // not further right
}

// A marker keeps no copy of its tree's values (a lane may hold a million): whatever changes the
// tree, directly or by undo, is what the marker reads, and a missing value reads as its default.
TEST_F (GenericMarkerTest, ReadsItsTreeAsItStands)
{
    auto& m = make (1.0f, 2.0f);
    auto tree = m.getState();
    tree.setProperty (IDs::startTime, 5.5, nullptr);
    tree.setProperty (IDs::endTime, "7.25", nullptr); // as a song file's text reads back
    // The only write here that goes through the undo manager, so the undo below takes back the
    // text and leaves the times and the colour.
    tree.setProperty (IDs::markerText, "Bridge", &undo);
    tree.setProperty (IDs::markerColor, "ff102030", nullptr);
    EXPECT_EQ (m.getTimeRange(), juce::Range<float> (5.5f, 7.25f));
    EXPECT_EQ (m.getMarkerText(), "Bridge");
    EXPECT_EQ (m.getMarkerColour(), juce::Colour (0xff102030));
    undo.undo();
    EXPECT_EQ (m.getMarkerText(), "A");

    for (const auto& id : { IDs::startTime, IDs::endTime, IDs::markerText, IDs::markerColor })
        tree.removeProperty (id, nullptr);
    EXPECT_EQ (m.getStartTime(), 0.0f);
    EXPECT_EQ (m.getEndTime(), 0.0f);
    EXPECT_TRUE (m.getMarkerText().isEmpty());
    EXPECT_EQ (m.getMarkerColour(), juce::Colours::white);
}

// The label's width is measured again when the lane's font changes (a taller lane), not only
// when the text does, though the marker keeps no copy of the font.
TEST_F (GenericMarkerTest, LabelWidthFollowsTheFont)
{
    auto& m = make (1.0f, 2.0f);
    m.setMarkerText ("Chorus", nullptr);
    // Only the area's height changes between the three layouts; the text stays. Going back to 20
    // px must give the first width again, which a width kept from the 60 px layout would fail.
    m.updateBounds ({ 0, 0, 1000, 20 }, true, true);
    const int small = m.getLabelWidth();
    m.updateBounds ({ 0, 0, 1000, 60 }, true, true);
    EXPECT_GT (m.getLabelWidth(), small);
    m.updateBounds ({ 0, 0, 1000, 20 }, true, true);
    EXPECT_EQ (m.getLabelWidth(), small);
}
