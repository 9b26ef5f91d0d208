/*
 * Builds the tools panel over the fixture's models and checks the volume group: what its controls
 * show, what they write, and where they lie. makePanel passes the panel the same model objects the
 * tests hold, so a test can move a control and read the property tree, or change the tree and wait
 * for the control. Control to tree is immediate, while tree to control needs the message loop to
 * run, which is why the tests pump.
 */
#include "TransportTestSupport.h"
#include "model/practice/PianoBarDataModel.h"
#include "ui/transport/ToolsPanel.h"

#include <gtest/gtest.h>

using transport_test::pump;

namespace
{
// As a base class, Fixture sets up the settings, look-and-feel and models before the members below
// and destroys them after. googletest makes a new object for each test, so no value carries over.
class ToolsPanelTest : public ::testing::Test, protected transport_test::Fixture
{
protected:
    std::unique_ptr<ToolsPanel> makePanel()
    {
        auto panel = std::make_unique<ToolsPanel> (dsp, metronome, transport, phraseTrainer, keyTrainer, chords, &commandManager);
        // The layout test relies on this height: the group it measures is 220 pixels high, ten
        // fewer than the panel.
        panel->setBounds (0, 0, 1201, 230);
        return panel;
    }

    juce::ApplicationCommandManager commandManager;
    PianoBarDataModel& piano = models.pianoBar;
};

struct WriteCounter : juce::ValueTree::Listener
{
    void valueTreePropertyChanged (juce::ValueTree&, const juce::Identifier& p) override { written.add (p.toString()); }
    juce::StringArray written;
};
} // namespace

// The song, metronome and keyboard faders and the song's pan show their properties, write them
// only when the user moves them, and follow changes made elsewhere.
TEST_F (ToolsPanelTest, VolumesShowTheirPropertiesAndWriteOnlyGestures)
{
    // Values the controls cannot show exactly (the pan steps by 0.01).
    dsp.getState().setProperty (IDs::songVolume, 0.555, nullptr);
    // -0.237 lies between two steps of the pan slider, which shows -0.24; the three faders are
    // expected to show their values unrounded.
    dsp.getState().setProperty (IDs::isoPan, -0.237, nullptr);
    metronome.getState().setProperty (IDs::MetronomeVolume, 0.333, nullptr);
    piano.getState().setProperty (IDs::PB_Volume, 1.777, nullptr);

    WriteCounter counter;
    auto trees = { dsp.getState(), metronome.getState(), piano.getState() };
    for (auto tree : trees)
        tree.addListener (&counter);
    {
        auto panel = makePanel();
        pump (50);
        EXPECT_TRUE (counter.written.isEmpty()) << counter.written.joinIntoString (", ").toStdString();

        struct Case
        {
            const char* name;
            juce::Slider& control;
            // Mutable because the table is const while setProperty is not. The copy still refers
            // to the model's own data, so a write through it reaches the model.
            mutable juce::ValueTree tree;
            juce::Identifier property;
            // The value at the start, the one set through the control, the one set through the
            // tree, and the one a double click returns to.
            double shown, moved, external, doubleClick;
        };
        const Case cases[] = {
            { "songVolume", panel->getSongFader(), dsp.getState(), IDs::songVolume, 0.555, 1.5, 0.25, 1.0 },
            { "metroVolume", panel->getMetronomeFader(), metronome.getState(), IDs::MetronomeVolume, 0.333, 0.5, 1.25, 1.0 },
            { "keybdVolume", panel->getKeyboardFader(), piano.getState(), IDs::PB_Volume, 1.777, 0.75, 0.1, 1.0 },
            { "pan", panel->getPanSlider(), dsp.getState(), IDs::isoPan, -0.24, 0.5, -1.0, 0.0 },
        };
        for (const auto& c : cases)
        {
            SCOPED_TRACE (c.name);
            EXPECT_EQ (c.control.getName(), c.name);
            EXPECT_NEAR (c.control.getValue(), c.shown, 1.0e-9);
            EXPECT_TRUE (c.control.isDoubleClickReturnEnabled());
            EXPECT_DOUBLE_EQ (c.control.getDoubleClickReturnValue(), c.doubleClick);

            // The synchronous notification runs the slider's listeners before setValue returns, so
            // the property can be read without pumping.
            c.control.setValue (c.moved, juce::sendNotificationSync); // a drag
            EXPECT_NEAR ((double) c.tree[c.property], c.moved, 1.0e-9);
            c.tree.setProperty (c.property, c.external, nullptr); // values tell their listeners later
            // The result is not looked at here; after a timeout the next expectation fails and
            // prints the value reached.
            testing_support::pumpUntil ([&c] { return std::abs (c.control.getValue() - c.external) < 1.0e-9; }, 2000);
            EXPECT_NEAR (c.control.getValue(), c.external, 1.0e-9);
        }
        // The tree writes came last in each case, so the models' own accessors must now give the
        // external values, not the moved ones.
        EXPECT_FLOAT_EQ (metronome.getVolume(), 1.25f);
        EXPECT_FLOAT_EQ (dsp.songVolume.get(), 0.25f);
    }
    for (auto tree : trees)
        tree.removeListener (&counter);
}

// The volume group closes the row: 30 pixels after the metronome, the whole row's height, its
// faders side by side with their captions above and the pan slider below them.
TEST_F (ToolsPanelTest, TheVolumeGroupClosesTheRow)
{
    auto panel = makePanel();
    auto& group = panel->getVolumeGroup();
    EXPECT_EQ (group.getText(), "Volume");
    EXPECT_EQ (group.getX(), panel->getMetronome().getRight() + 30);
    EXPECT_EQ (group.getY(), 0);
    EXPECT_EQ (group.getWidth(), ToolsPanel::kVolumeWidth);
    EXPECT_EQ (group.getHeight(), 220);
    EXPECT_EQ (panel->getContent().getWidth(), group.getRight() - 10);

    // The faders are 35 pixels wide with gaps of 5, so they start at 5, 45 and 85. They end at 50
    // + 130 = 180, ten pixels above the pan slider.
    EXPECT_EQ (panel->getSongFader().getBounds(), juce::Rectangle<int> (5, 50, 35, 130));
    EXPECT_EQ (panel->getMetronomeFader().getBounds(), juce::Rectangle<int> (45, 50, 35, 130));
    EXPECT_EQ (panel->getKeyboardFader().getBounds(), juce::Rectangle<int> (85, 50, 35, 130));
    EXPECT_EQ (panel->getPanSlider().getBounds(), juce::Rectangle<int> (48, 190, 67, 20));
    EXPECT_EQ (panel->getPanSlider().getTextBoxPosition(), juce::Slider::NoTextBox);

    std::map<juce::String, juce::Label*> captions;
    for (auto* child : group.getChildren())
        if (auto* label = dynamic_cast<juce::Label*> (child))
            captions[label->getText()] = label;
    // Captions are keyed by text, so two equal ones would count once. Looking up a text that is
    // absent yields a null pointer, which the lines below would dereference; a short count stops
    // the test first.
    ASSERT_EQ (captions.size(), 4u);
    EXPECT_EQ (captions["song"]->getAttachedComponent(), &panel->getSongFader());
    EXPECT_EQ (captions["keybd"]->getAttachedComponent(), &panel->getKeyboardFader());
    // The + 1 lets the caption's bottom equal the fader's top: they may touch but not overlap.
    EXPECT_LT (captions["metro"]->getBottom(), panel->getMetronomeFader().getY() + 1);
    EXPECT_TRUE (captions["pan:"]->isAttachedOnLeft());
    EXPECT_LE (captions["pan:"]->getRight(), panel->getPanSlider().getX());
    transport_test::saveSnapshot (*panel, "tools_tab_volumes.png");
}
