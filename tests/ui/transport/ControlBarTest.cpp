#include "TransportTestSupport.h"
#include "model/SongDocument.h"
#include "ui/transport/ControlBar.h"
#include "ui/transport/LoopControlComponent.h"
#include "ui/transport/MasterVolumeMeterSlider.h"
#include "ui/transport/ToolsPanel.h"

#include <gtest/gtest.h>

using transport_test::pump;

namespace
{
class ControlBarTest : public ::testing::Test, protected transport_test::Fixture
{
protected:
    std::unique_ptr<ControlBar> makeBar (int width = 1920)
    {
        auto bar = std::make_unique<ControlBar> (dsp, transport, beats, chords, commandManager);
        bar->setSize (width, 80);
        return bar;
    }

    juce::ApplicationCommandManager commandManager;
};
} // namespace

TEST_F (ControlBarTest, ToolbarsTakeTheSideWidthAndTheReadoutTheMiddle)
{
    struct Case
    {
        int width, left, right;
    };
    static const Case kCases[] = { { 470, 100, 100 }, { 300, 100, 100 }, { 150, 100, 50 }, { 80, 80, 0 },
                                   { 1270, 500, 500 }, { 1920, 825, 825 } };
    auto bar = makeBar();
    for (const auto& c : kCases)
    {
        SCOPED_TRACE (c.width);
        bar->setSize (c.width, 80);
        EXPECT_EQ (bar->getLeftToolbar().getWidth(), c.left);
        EXPECT_EQ (bar->getRightToolbar().getWidth(), c.right);
        EXPECT_EQ (bar->getLeftToolbar().getHeight(), 46);
        EXPECT_EQ (bar->getLeftToolbar().getY(), 17);
        EXPECT_EQ (bar->getReadout().getBounds(),
                   juce::Rectangle<int> (c.left, 5, juce::jmax (0, c.width - c.left - c.right), 70));
    }
}

TEST_F (ControlBarTest, SnapChoiceFollowsTheModelBothWays)
{
    auto bar = makeBar();
    auto* combo = bar->getSnapCombo();
    ASSERT_NE (combo, nullptr);

    for (auto v : { SnappingValue (6), SnappingValue (7) })
    {
        beats.setSnapping (v, nullptr);
        pump (30);
        EXPECT_EQ (combo->getSelectedId(), 0) << "value " << (int) v;
    }
    combo->setSelectedId (6, juce::sendNotificationSync); // "Bar if close"
    EXPECT_EQ ((int) beats.getSnapping(), 5);
    beats.setSnapping (SnappingValue (4), nullptr);
    pump (30);
    EXPECT_EQ (combo->getText(), "Beat");
}

TEST_F (ControlBarTest, PlayButtonFollowsThePlayStateAndTheReadoutWaitsForASong)
{
    auto bar = makeBar();
    auto* play = bar->findItem (ControlBarItemFactory::play);
    ASSERT_NE (play, nullptr);
    EXPECT_FALSE (bar->getReadout().isEnabled());

    setPlayState (TransportModel::Stopped);
    EXPECT_TRUE (bar->getReadout().isEnabled());
    EXPECT_FALSE (play->getToggleState());
    setPlayState (TransportModel::Playing);
    EXPECT_TRUE (play->getToggleState());
    setPlayState (TransportModel::Stopped);
    EXPECT_FALSE (play->getToggleState());
}

TEST_F (ControlBarTest, ViewButtonsShowOneViewAndTheWaveButtonCanBeDisabled)
{
    auto bar = makeBar();
    auto* wave = bar->findItem (ControlBarItemFactory::wave);
    auto* mixer = bar->findItem (ControlBarItemFactory::mixer);
    ASSERT_NE (wave, nullptr);
    ASSERT_NE (mixer, nullptr);

    bar->setViewerButtons (0, true);
    EXPECT_TRUE (wave->getToggleState());
    EXPECT_FALSE (mixer->getToggleState());
    bar->setViewerButtons (1, false);
    EXPECT_FALSE (wave->getToggleState());
    EXPECT_TRUE (mixer->getToggleState());
    EXPECT_FALSE (wave->isEnabled());
}

TEST_F (ControlBarTest, ButtonsTakeTheirCommandsTooltipsAndTickedStates)
{
    struct Target : juce::ApplicationCommandTarget
    {
        juce::ApplicationCommandTarget* getNextCommandTarget() override { return nullptr; }
        void getAllCommands (juce::Array<juce::CommandID>& c) override { c.add (0x300050); }
        void getCommandInfo (juce::CommandID id, juce::ApplicationCommandInfo& info) override
        {
            info.setInfo ("Toggle Loop", "Toggle looping", "Transport", 0);
            info.setTicked (looping);
            info.addDefaultKeypress ('l', 0);
            juce::ignoreUnused (id);
        }
        bool perform (const InvocationInfo&) override { looping = ! looping; return true; }
        bool looping = false;
    } target;
    commandManager.registerAllCommandsForTarget (&target);
    commandManager.setFirstCommandTarget (&target);

    auto bar = makeBar();
    auto* loop = dynamic_cast<juce::Button*> (bar->findItem (ControlBarItemFactory::loop));
    ASSERT_NE (loop, nullptr);
    EXPECT_TRUE (loop->getTooltip().startsWith ("Toggle looping")) << loop->getTooltip();

    loop->triggerClick();
    pump (50);
    commandManager.commandStatusChanged();
    pump (50);
    EXPECT_TRUE (target.looping);
    EXPECT_TRUE (loop->getToggleState());
    commandManager.setFirstCommandTarget (nullptr);
}

TEST_F (ControlBarTest, AnEmptyLeftToolbarSaysNoIconsFound)
{
    auto bar = makeBar (800);
    bar->getLeftToolbar().clear();
    juce::Image image (juce::Image::RGB, 800, 80, true);
    juce::Graphics g (image);
    bar->paint (g); // the bar's own drawing, without the readout over it
    // The message is drawn in white over the dark bar, in the middle.
    int whitePixels = 0;
    for (int x = 300; x < 500; ++x)
        for (int y = 30; y < 50; ++y)
            whitePixels += image.getPixelAt (x, y).getBrightness() > 0.9f ? 1 : 0;
    EXPECT_GT (whitePixels, 20);
}

TEST_F (ControlBarTest, ShowingALoadedSongRewritesNothing)
{
    // Values the sliders cannot show exactly: a bound slider that wrote what it shows would store
    // 0.88, 0.56 and 20 and mark the song changed.
    dsp.getState().setProperty (IDs::speed, 0.8803, nullptr);
    dsp.getState().setProperty (IDs::masterVolume, 0.555, nullptr);
    transport.getState().setProperty (IDs::LooperNumRepeats, 25, nullptr);
    transport.getState().setProperty (IDs::LooperBeatsToMove, 33, nullptr);

    int writes = 0;
    struct Counter : juce::ValueTree::Listener
    {
        explicit Counter (int& n) : count (n) {}
        void valueTreePropertyChanged (juce::ValueTree&, const juce::Identifier&) override { ++count; }
        int& count;
    } counter (writes);
    auto dspTree = dsp.getState();
    auto transportTree = transport.getState();
    dspTree.addListener (&counter);
    transportTree.addListener (&counter);

    {
        auto bar = makeBar();
        ToolsPanel tools (dsp, metronome, transport, phraseTrainer, &commandManager);
        auto& loops = tools.getLoopControl();
        pump (100);
        EXPECT_EQ (writes, 0);
        EXPECT_DOUBLE_EQ ((double) dspTree[IDs::speed], 0.8803);
        EXPECT_DOUBLE_EQ ((double) dspTree[IDs::masterVolume], 0.555);
        EXPECT_EQ ((int) transportTree[IDs::LooperNumRepeats], 25);
        EXPECT_EQ ((int) transportTree[IDs::LooperBeatsToMove], 33);

        // A user's move writes.
        tools.getTempoSlider().setValue (1.25, juce::sendNotificationSync);
        EXPECT_FLOAT_EQ (dsp.speed.get(), 1.25f);
        loops.getRepeatCount().setValue (4, juce::sendNotificationSync);
        EXPECT_EQ (transport.getLooperNumRepeats(), 4);
        EXPECT_TRUE (transportTree[IDs::LooperNumRepeats].isInt());
    }
    dspTree.removeListener (&counter);
    transportTree.removeListener (&counter);
}

// The default window is 1200 pixels wide: both toolbars show every item of their default sets
// (no overflow button), at the widest window too.
TEST_F (ControlBarTest, EveryDefaultItemShowsAtTheDefaultWindowWidth)
{
    for (const int width : { 1200, 1920 })
    {
        SCOPED_TRACE (width);
        auto bar = makeBar (width);
        for (auto* toolbar : { &bar->getLeftToolbar(), &bar->getRightToolbar() })
        {
            ASSERT_GT (toolbar->getNumItems(), 0);
            for (int i = 0; i < toolbar->getNumItems(); ++i)
            {
                auto* item = toolbar->getItemComponent (i);
                SCOPED_TRACE (item->getItemId());
                EXPECT_TRUE (item->isVisible());
                EXPECT_LE (item->getRight(), toolbar->getWidth());
            }
        }
        // The speed and pitch live in the bottom panel's Tools tab, not on the toolbars.
        EXPECT_EQ (bar->findItem (ControlBarItemFactory::tempoScale), nullptr);
        EXPECT_EQ (bar->findItem (ControlBarItemFactory::semitones), nullptr);
    }
}

// The logo item: our own drawing in the control bar's icon colour, no command, 36 pixels.
TEST_F (ControlBarTest, TheLogoItemDrawsOurLogo)
{
    ControlBarItemFactory factory (dsp, commandManager);
    std::unique_ptr<juce::ToolbarItemComponent> logo (factory.createItem (ControlBarItemFactory::logo));
    ASSERT_NE (logo, nullptr);
    auto* button = dynamic_cast<ButtonToolbarItemComponent*> (logo.get());
    ASSERT_NE (button, nullptr);
    EXPECT_EQ (button->getCommandID(), 0);
    int preferred = 0, minimum = 0, maximum = 0;
    ASSERT_TRUE (logo->getToolbarItemSizes (46, false, preferred, minimum, maximum));
    EXPECT_EQ (preferred, 36);

    juce::Toolbar toolbar;
    toolbar.setBounds (0, 0, 200, 46);
    toolbar.addItem (factory, ControlBarItemFactory::logo);
    auto* placed = toolbar.getItemComponent (0);
    ASSERT_NE (placed, nullptr);
    const auto image = placed->createComponentSnapshot (placed->getLocalBounds(), true, 1.0f);
    int inked = 0;
    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
            inked += image.getPixelAt (x, y).getAlpha() > 128 ? 1 : 0;
    EXPECT_GT (inked, 60) << "the drawing shows";
    EXPECT_LT (inked, image.getWidth() * image.getHeight() / 2) << "a drawing, not a filled box";
}
