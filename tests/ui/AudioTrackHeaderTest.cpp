#include "audio/MultiMixer.h"
#include "model/AudioDataModel.h"
#include "model/practice/StemsDataModel.h"
#include "support/PumpUntil.h"
#include "support/RegisteredModels.h"
#include "support/TestCoreServices.h"
#include "ui/AudioTrackHeader.h"

#include <gtest/gtest.h>

namespace
{
std::shared_ptr<MultiMixer> fourStereoStems()
{
    std::vector<std::shared_ptr<std::vector<float>>> buffers;
    for (int i = 0; i < 4; ++i)
        buffers.push_back (std::make_shared<std::vector<float>> (4000, 0.1f));
    auto mixer = std::make_shared<MultiMixer> (44100.0);
    mixer->setStemBuffers (buffers);
    int i = 0;
    for (const char* name : { "Drums", "Bass", "the rest", "Vocals" })
        mixer->setTrackName (i++, name);
    return mixer;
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

/** Four stereo stems playing, their header 400 pixels high: 8 channels of 50 pixels, 100 per row. */
class AudioTrackHeaderTest : public ::testing::Test
{
protected:
    AudioTrackHeaderTest()
    {
        models.audio.setStemsSource (fourStereoStems(), true);
        header.setBounds (0, 0, 150, 400);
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
        int y = 0;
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

    dragRowTo (0, 160); // lower half of its neighbour below: the slot after it
    EXPECT_EQ (header.getDropIndex(), 2);
    dragRowTo (0, 30);  // its own upper half
    EXPECT_EQ (header.getDropIndex(), 0);
    release (0);
    dragRowTo (0, 130); // the upper half of the next row is its own slot as well
    EXPECT_EQ (header.getDropIndex(), 1);
    release (0);
    dragRowTo (1, 500); // below the header
    EXPECT_EQ (header.getDropIndex(), -1);
    release (1);
    EXPECT_EQ (rowTracks(), before);
    EXPECT_EQ (orderWrites.count, 0);

    dragRowTo (0, 270); // the lower half of the third row
    EXPECT_EQ (header.getDropIndex(), 3);
    // While it is dragged the slot shows as a green line along the third row's bottom.
    const auto picture = header.createComponentSnapshot (header.getLocalBounds());
    EXPECT_EQ (picture.getPixelAt (10, 299).getARGB(), 0xff32cd32u);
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
