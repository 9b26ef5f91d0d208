#include "audio/MultiMixer.h"
#include "model/AudioDataModel.h"
#include "model/MarkerLabelSet.h"
#include "model/practice/StemsDataModel.h"
#include "support/PumpUntil.h"
#include "support/RegisteredModels.h"
#include "support/StemMixes.h"
#include "support/TestCoreServices.h"
#include "ui/AudioTrackHeader.h"
#include "ui/WaveformView.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace
{
std::shared_ptr<MultiMixer> fourStereoStems()
{
    return testing_support::fourStemMix (2000);
}

juce::MouseEvent mouseAt (juce::Component& c, juce::Point<int> pos, juce::Point<int> downPos)
{
    const auto now = juce::Time::getCurrentTime();
    return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), pos.toFloat(),
                             juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier), 1.0f, 0.0f, 0.0f, 0.0f, 0.0f, &c, &c, now,
                             downPos.toFloat(), now, 1, pos != downPos);
}

/** Counts the writes of one property on the stems' tracks. */
struct PropertyWrites : juce::ValueTree::Listener
{
    PropertyWrites (juce::ValueTree t, juce::Identifier id) : tree (t), property (id) { tree.addListener (this); }
    ~PropertyWrites() override { tree.removeListener (this); }
    void valueTreePropertyChanged (juce::ValueTree&, const juce::Identifier& id) override { count += id == property ? 1 : 0; }
    juce::ValueTree tree;
    juce::Identifier property;
    int count = 0;
};

/** Four stereo stems playing, their header 429 pixels high: below the 15-pixel name band and the
    label's 1-pixel border, 400 pixels for 8 channels of 50 pixels, 100 per row, from y = 16. */
class AudioTrackHeaderTest : public ::testing::Test
{
protected:
    static constexpr int kHeaderHeight = 429, kRowsTop = 16;

    AudioTrackHeaderTest()
    {
        models.audio.setStemsSource (fourStereoStems(), true);
        header.setBounds (0, 0, 150, kHeaderHeight);
        header.showStemRows (true);
    }

    std::vector<int> rowHeights() const
    {
        std::vector<int> h;
        for (int i = 0; i < header.getNumStemRows(); ++i)
            h.push_back (header.getRow (i)->getHeight());
        return h;
    }

    std::vector<int> rowTracks() const
    {
        std::vector<int> t;
        for (int i = 0; i < header.getNumStemRows(); ++i)
            t.push_back (header.getRow (i)->getTrackIndex());
        return t;
    }

    /** Presses the middle of row `row`, moves past the threshold, then to y in the header. */
    void dragRowTo (int row, int headerY)
    {
        auto& r = *header.getRow (row);
        const juce::Point<int> down (20, r.getHeight() / 2);
        r.mouseDown (mouseAt (r, down, down));
        r.mouseDrag (mouseAt (r, down + juce::Point<int> (0, 10), down));
        r.mouseDrag (mouseAt (r, { 20, headerY - r.getY() }, down));
    }

    void release (int row)
    {
        auto& r = *header.getRow (row);
        r.mouseUp (mouseAt (r, { 20, 0 }, { 20, 0 }));
    }

    testing_support::TestCoreServices core;
    testing_support::RegisteredModels models;
    StemsDataModel& stems = models.stems;
    AudioTrackHeader header { "Audio", nullptr, models.stems, models.audio };
};
} // namespace

// Edge drags share height between neighbours, never below 15 pixels, and become the stems'
// "StemHeightScale" (the next layout keeps them).
TEST_F (AudioTrackHeaderTest, EdgeDragsShareHeightWithTheNeighbourAndPersistAsScales)
{
    ASSERT_EQ (header.getNumStemRows(), 4);
    EXPECT_EQ (rowHeights(), (std::vector<int> { 100, 100, 100, 100 }));

    struct Case { const char* name; int row, delta; bool top; std::vector<int> heights; };
    const Case kCases[] = {
        { "the first row's top edge does nothing", 0, 30, true, { 100, 100, 100, 100 } },
        { "a bottom edge grows the row and shrinks the next", 0, 30, false, { 130, 70, 100, 100 } },
        { "the row itself stops at 15", 1, -100, false, { 130, 15, 155, 100 } },
        { "the neighbour stops at 15 and keeps its bottom", 3, 200, true, { 130, 15, 240, 15 } },
        { "a top edge moves the boundary above", 2, 45, true, { 130, 60, 195, 15 } },
    };
    for (const auto& c : kCases)
    {
        SCOPED_TRACE (c.name);
        header.resizeRowsAt (c.row, c.delta, c.top);
        EXPECT_EQ (rowHeights(), c.heights);
        int y = kRowsTop;
        for (int i = 0; i < 4; ++i)
        {
            EXPECT_EQ (header.getRow (i)->getY(), y) << "rows stay stacked";
            y += header.getRow (i)->getHeight();
        }
    }

    const auto first = header.getRow (0)->getTrackIndex();
    EXPECT_NEAR ((double) stems.getTrackTree (first).getProperty (IDs::StemHeightScale), 1.3, 1.0e-9);
    header.showStemRows (true); // rows rebuilt from the model
    EXPECT_EQ (rowHeights(), (std::vector<int> { 130, 60, 195, 15 }));
}

// The gesture: a press within 3 pixels of the bottom edge, a move past 4 pixels, then every
// further move resizes by the pointer's travel.
TEST_F (AudioTrackHeaderTest, DraggingABottomEdgeResizesByThePointersTravel)
{
    auto& row = *header.getRow (1);
    const juce::Point<int> down (30, 98);
    row.mouseDown (mouseAt (row, down, down));
    EXPECT_EQ (row.dragState, AudioTrackHeader::StemRowComponent::bottomEdgePressed);
    row.mouseDrag (mouseAt (row, down + juce::Point<int> (0, 2), down));
    EXPECT_EQ (row.dragState, AudioTrackHeader::StemRowComponent::bottomEdgePressed) << "less than 4 pixels is no drag";
    row.mouseDrag (mouseAt (row, down + juce::Point<int> (0, 12), down));
    EXPECT_EQ (row.dragState, AudioTrackHeader::StemRowComponent::bottomEdgeDragging);
    row.mouseDrag (mouseAt (row, down + juce::Point<int> (0, 12), down));
    row.mouseDrag (mouseAt (row, down + juce::Point<int> (0, 20), down));
    EXPECT_EQ (rowHeights(), (std::vector<int> { 100, 120, 80, 100 }));
    row.mouseUp (mouseAt (row, down, down));
    EXPECT_EQ (row.dragState, AudioTrackHeader::StemRowComponent::idle);

    auto& third = *header.getRow (2);
    third.mouseDown (mouseAt (third, { 30, 1 }, { 30, 1 }));
    EXPECT_EQ (third.dragState, AudioTrackHeader::StemRowComponent::topEdgePressed);
    third.mouseUp (mouseAt (third, { 30, 1 }, { 30, 1 }));
}

// Dragging a row elsewhere rewrites every row's "StemOrder" to the new order; its own slot or a
// place outside the rows changes nothing.
TEST_F (AudioTrackHeaderTest, DroppingARowReordersTheStems)
{
    const auto before = rowTracks();
    PropertyWrites orderWrites (stems.getState(), IDs::StemOrder);

    dragRowTo (0, kRowsTop + 160); // lower half of its neighbour below: the slot after it
    EXPECT_EQ (header.getDropIndex(), 2);
    dragRowTo (0, kRowsTop + 30);  // its own upper half
    EXPECT_EQ (header.getDropIndex(), 0);
    release (0);
    dragRowTo (0, kRowsTop + 130); // the upper half of the next row is its own slot as well
    EXPECT_EQ (header.getDropIndex(), 1);
    release (0);
    dragRowTo (1, kHeaderHeight + 70); // below the header
    EXPECT_EQ (header.getDropIndex(), -1);
    release (1);
    EXPECT_EQ (rowTracks(), before);
    EXPECT_EQ (orderWrites.count, 0);

    dragRowTo (0, kRowsTop + 270); // the lower half of the third row
    EXPECT_EQ (header.getDropIndex(), 3);
    // While it is dragged the slot shows as a green line along the third row's bottom.
    const auto picture = header.createComponentSnapshot (header.getLocalBounds());
    EXPECT_EQ (picture.getPixelAt (20, kRowsTop + 299).getARGB(), 0xff32cd32u);
    release (0);

    const std::vector<int> expected { before[1], before[2], before[0], before[3] };
    EXPECT_EQ (rowTracks(), expected);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ (stems.getTrackOrder (expected[(size_t) i]), i);
    EXPECT_EQ (header.getDropIndex(), -1);

    // The rows rebuilt after the gesture (the mixer hears of it too) keep the order.
    testing_support::pumpFor (20);
    EXPECT_EQ (rowTracks(), expected);
    EXPECT_EQ (header.getRow (0)->createDragImage().getHeight(), 24);
}

// The rows fill the name label's inside below a 15-pixel band, where "Audio" stays at the top
// left, and above a 12-pixel strip; each row gets whole per-channel units by its scale, the last
// one ends at the bottom of the area, and an area without a pixel per channel keeps the rows.
TEST_F (AudioTrackHeaderTest, RowsFillTheAreaBelowTheNameBand)
{
    EXPECT_TRUE (header.getNameLabel().isVisible());
    EXPECT_EQ (header.getNameLabel().getText(), "Audio");
    EXPECT_EQ (header.getNameLabel().getJustificationType(), juce::Justification::topLeft);
    // Label at x 5, 135 wide, with a 5-pixel border each side; the rows keep 2 more at the left.
    EXPECT_EQ (header.getRowArea(), juce::Rectangle<int> (12, kRowsTop, 123, 400));

    struct Case { const char* name; int headerHeight; std::vector<double> scales; std::vector<int> heights; };
    const Case kCases[] = {
        { "whole units, the last row takes the rest", 440, { 1, 1, 1, 1 }, { 102, 102, 102, 105 } },
        { "scales share the units", 440, { 1.5, 0.5, 1, 1 }, { 153, 51, 102, 105 } },
        { "scales beyond the area leave the last row nothing", kHeaderHeight, { 2, 2, 1, 1 }, { 200, 200, 100, 0 } },
        { "no pixel per channel keeps the rows as they were", 36, { 1.5, 0.5, 1, 1 }, { 150, 50, 100, 100 } },
    };
    for (const auto& c : kCases)
    {
        SCOPED_TRACE (c.name);
        for (int i = 0; i < 4; ++i)
            stems.getTrackTree (i).setProperty (IDs::StemHeightScale, c.scales[(size_t) i], nullptr);
        header.setSize (150, kHeaderHeight);
        header.showStemRows (true);
        header.setSize (150, c.headerHeight);
        EXPECT_EQ (rowHeights(), c.heights);
        EXPECT_EQ (header.getRow (0)->getY(), kRowsTop);
        for (int i = 1; i < 4; ++i)
            EXPECT_EQ (header.getRow (i)->getY(), header.getRow (i - 1)->getBottom());
    }
}

// A row stacks its toggles at the right when it is roomy, puts them side by side when it is low,
// and hides them when a channel gets less than 10 pixels; the name then stays where it was.
TEST_F (AudioTrackHeaderTest, RowTogglesFollowTheRowsHeight)
{
    using Box = juce::Rectangle<int>;
    struct Case { const char* name; int height; bool toggles; Box solo, mute, label; };
    const Case kCases[] = {
        { "stacked", 100, true, { 104, 3, 18, 18 }, { 104, 23, 18, 18 }, { 0, 0, 107, 100 } },
        { "stacked, the mute toggle gets what is left", 34, true, { 108, 3, 14, 14 }, { 108, 19, 14, 12 }, { 0, 0, 111, 34 } },
        { "side by side", 30, true, { 92, 3, 14, 14 }, { 108, 3, 14, 14 }, { 0, 0, 123, 30 } },
        { "side by side at 10 pixels a channel", 20, true, { 92, 3, 14, 14 }, { 108, 3, 14, 14 }, { 0, 0, 123, 20 } },
        { "below 10 pixels a channel: no toggles", 19, false, {}, {}, { 0, 0, 123, 20 } },
    };
    auto& row = *header.getRow (0);
    ASSERT_EQ (row.numChannels, 2);
    for (const auto& c : kCases)
    {
        SCOPED_TRACE (c.name);
        row.setSize (123, c.height);
        EXPECT_EQ (row.getSoloButton().isVisible(), c.toggles);
        EXPECT_EQ (row.getMuteButton().isVisible(), c.toggles);
        if (c.toggles)
        {
            EXPECT_EQ (row.getSoloButton().getBounds(), c.solo);
            EXPECT_EQ (row.getMuteButton().getBounds(), c.mute);
        }
        EXPECT_EQ (row.getNameLabel().getBounds(), c.label);
        EXPECT_TRUE (row.getNameLabel().getWordWrap());
    }
}

// "S" shows on for the one stem the mix leaves audible, and for none otherwise.
TEST_F (AudioTrackHeaderTest, SoloToggleShowsTheOnlyAudibleStem)
{
    struct Case { const char* name; std::vector<int> muted; int solo; };
    const Case kCases[] = {
        { "all audible", {}, -1 },
        { "two audible", { 0, 1 }, -1 },
        { "one audible", { 0, 1, 3 }, 2 },
        { "none audible", { 0, 1, 2, 3 }, -1 },
    };
    auto mix = models.audio.getStemsMix();
    ASSERT_NE (mix, nullptr);
    for (const auto& c : kCases)
    {
        SCOPED_TRACE (c.name);
        for (int i = 0; i < 4; ++i)
            mix->setMuted (i, std::find (c.muted.begin(), c.muted.end(), i) != c.muted.end());
        header.showStemRows (true);
        for (int i = 0; i < header.getNumStemRows(); ++i)
        {
            auto& r = *header.getRow (i);
            EXPECT_EQ (r.getSoloButton().getToggleState(), r.getTrackIndex() == c.solo) << "track " << r.getTrackIndex();
            EXPECT_EQ (r.getMuteButton().getToggleState(), mix->isMuted (r.getTrackIndex())) << "track " << r.getTrackIndex();
        }
    }
}

// A hidden stem has no row, and every row's menu offers to show it again by its name; the last
// stem in use stays.
TEST_F (AudioTrackHeaderTest, HiddenStemsLeaveTheRowsAndComeBackFromTheMenu)
{
    using Items = std::vector<std::pair<int, juce::String>>;
    const auto menuItems = [this]
    {
        Items items;
        const auto menu = header.createRowMenu (header.getRow (0)->getTrackIndex());
        for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
            items.emplace_back (it.getItem().itemID, it.getItem().isSeparator ? "-" : it.getItem().text);
        return items;
    };
    EXPECT_EQ (menuItems(), (Items { { 1, "Hide Track" } }));

    header.handleRowMenuResult (1, 1);
    EXPECT_EQ (rowTracks(), (std::vector<int> { 0, 2, 3 }));
    EXPECT_EQ (menuItems(), (Items { { 1, "Hide Track" }, { 0, "-" }, { 1001, "Show Track Bass" } }));
    header.handleRowMenuResult (0, 1);
    header.handleRowMenuResult (2, 1);
    EXPECT_EQ (rowTracks(), (std::vector<int> { 3 }));
    header.handleRowMenuResult (3, 1);
    EXPECT_EQ (rowTracks(), (std::vector<int> { 3 })) << "one stem stays in use";
    EXPECT_EQ (menuItems(), (Items { { 1, "Hide Track" }, { 0, "-" }, { 1000, "Show Track Drums" },
                                     { 1001, "Show Track Bass" }, { 1002, "Show Track the rest" } }));

    header.handleRowMenuResult (3, 7); // an item the menu does not have
    EXPECT_EQ (rowTracks(), (std::vector<int> { 3 }));
}

// Renaming writes "StemDisplayName" only for a new name, and recolours every row from the
// stems' label set.
TEST_F (AudioTrackHeaderTest, RenamingAStemRecoloursTheRows)
{
    PropertyWrites nameWrites (stems.getState(), IDs::StemDisplayName);
    auto& first = *header.getRow (0);
    const auto track = first.getTrackIndex();
    header.renameStem (track, stems.getTrackDisplayName (track));
    header.renameStem (99, "Nothing");
    EXPECT_EQ (nameWrites.count, 0);

    auto labels = stems.getLabelSet();
    labels->addLabel ("voice*", "0xFF112233", false, -1);
    labels->addLabel ("bass", "0xFF445566", false, -1);
    first.getNameLabel().setText ("Voice 2", juce::sendNotificationSync);
    EXPECT_EQ (nameWrites.count, 1);
    EXPECT_EQ (stems.getTrackDisplayName (track), "Voice 2");
    EXPECT_EQ (first.colour, juce::Colour (0xff112233));
    EXPECT_EQ (first.getNameLabel().findColour (juce::Label::textColourId), juce::Colour (0xff112233));
    const auto tracks = rowTracks();
    auto* bass = header.getRow ((int) (std::find (tracks.begin(), tracks.end(), 1) - tracks.begin()));
    ASSERT_NE (bass, nullptr);
    EXPECT_EQ (bass->getNameLabel().getText(), "Bass");
    EXPECT_EQ (bass->colour, juce::Colour (0xff445566)) << "the other rows follow the set too";
}

// Back on the song audio the header shows only its name, centred at the left, and no rows.
TEST_F (AudioTrackHeaderTest, SongAudioShowsOnlyTheName)
{
    header.showStemRows (false);
    EXPECT_EQ (header.getNumStemRows(), 0);
    EXPECT_TRUE (header.getNameLabel().isVisible());
    EXPECT_EQ (header.getNameLabel().getJustificationType(), juce::Justification::centredLeft);
    header.showStemRows (true);
    EXPECT_EQ (header.getNumStemRows(), 4);
    EXPECT_EQ (header.getNameLabel().getJustificationType(), juce::Justification::topLeft);
}

// A right press in the name band opens the header's menu while the viewer is disabled (during an
// analysis) as long as stem rows show; without them the disabled viewer keeps it closed.
TEST_F (AudioTrackHeaderTest, TheMenuStaysAtHandWhileStemRowsShow)
{
    WaveformView view (juce::ValueTree ("WorkArea"), models.viewArea, nullptr, models.transport, models.thumbnails, models.beats,
                       models.audio, models.stems);
    AudioTrackHeader withView { "Audio", &view, models.stems, models.audio };
    withView.setBounds (0, 0, 150, kHeaderHeight);

    struct Case { const char* name; bool headerEnabled, viewerEnabled, stemRows, opens; };
    const Case kCases[] = {
        { "viewer enabled, song audio", true, true, false, true },
        { "viewer disabled, song audio", true, false, false, false },
        { "viewer disabled, stem rows", true, false, true, true },
        { "header disabled, stem rows", false, true, true, false },
    };
    for (const auto& c : kCases)
    {
        SCOPED_TRACE (c.name);
        withView.setEnabled (c.headerEnabled);
        view.setEnabled (c.viewerEnabled);
        withView.showStemRows (c.stemRows);
        EXPECT_EQ (withView.canOpenMenu(), c.opens);
    }
}

// "Reset track heights" gives every shown stem its natural height again; "Reset track ordering"
// puts a dragged row back where the stems' colour scheme lists it; with the song audio playing
// neither touches the stems.
TEST_F (AudioTrackHeaderTest, ResettingHeightsAndOrderingUndoesTheRowGestures)
{
    const auto natural = rowHeights();
    const auto before = rowTracks();
    header.resizeRowsAt (0, 40, false);
    ASSERT_NE (rowHeights(), natural);
    dragRowTo (0, kRowsTop + 270);
    release (0);
    ASSERT_NE (rowTracks(), before);

    header.resetTrackHeights();
    EXPECT_EQ (rowHeights(), natural);
    for (int t = 0; t < stems.getTrackCount(); ++t)
        EXPECT_DOUBLE_EQ ((double) stems.getTrackTree (t).getProperty (IDs::StemHeightScale, 0.0), 1.0) << t;

    header.sortTracks();
    EXPECT_EQ (rowTracks(), before);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ (stems.getTrackOrder (before[(size_t) i]), i);

    // The coloured background re-lays the rows out where they are.
    header.relayoutRows();
    EXPECT_EQ (rowHeights(), natural);

    header.resizeRowsAt (1, 30, false);
    header.showStemRows (false);
    PropertyWrites writes (stems.getState(), IDs::StemHeightScale);
    header.resetTrackHeights();
    EXPECT_EQ (writes.count, 0) << "no stems shown: nothing to reset";
}
