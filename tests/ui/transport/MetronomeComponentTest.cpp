/*
 * Checks the metronome panel and its options against the metronome model, with the transport's
 * play state deciding which tempo controls are usable. Model changes are expected on the tempo
 * label at once, while button presses need the message loop to run before their effect can be
 * read. The options component is tested on its own for its choices, and through the panel for its
 * window.
 */
#include "../StandaloneApplication.h"
#include "TransportTestSupport.h"
#include "ui/settings/ThemeColours.h"
#include "ui/transport/MetronomeComponent.h"

#include <gtest/gtest.h>

namespace
{
class MetronomeComponentTest : public ::testing::Test, protected transport_test::Fixture
{
protected:
    // Each test starts stopped, the state in which the tempo can be edited; those that need
    // playback switch to it themselves.
    MetronomeComponentTest()
    {
        metronome.initialise();
        setPlayState (TransportModel::Stopped);
    }
};
} // namespace

TEST_F (MetronomeComponentTest, TempoShowsTheSpeedScaledValueAndATypedTempoIsStoredUnscaled)
{
    MetronomeComponent panel (metronome, &transport);
    // The label shows tempo times speed, 120 x 0.5 = 60.0, and typing reverses it: 90 / 0.5 = 180
    // is stored. Storing the typed number as it stands would make the label jump to 45.0.
    metronome.setSpeed (0.5f);
    metronome.getBpmValue() = 120.0f;
    EXPECT_EQ (panel.getBpmLabel().getText(), "60.0");
    transport_test::saveSnapshot (panel, "metronome_panel.png");
    EXPECT_EQ (panel.getBpmLabel().findColour (juce::Label::textColourId),
               AppLookAndFeel::getThemeColour (ThemeColours::playhead));

    panel.getBpmLabel().setText ("90", juce::sendNotificationSync);
    EXPECT_FLOAT_EQ (metronome.getBpm(), 180.0f);
}

TEST_F (MetronomeComponentTest, WhilePlayingTheTempoIsLockedUnlessTheMetronomeIsOn)
{
    MetronomeComponent panel (metronome, &transport);
    EXPECT_TRUE (panel.getBpmLabel().isEnabled());
    EXPECT_TRUE (panel.getBpmLabel().isEditableOnSingleClick());
    EXPECT_TRUE (panel.getBpmArrows().isEnabled());

    setPlayState (TransportModel::Playing);
    EXPECT_FALSE (panel.getBpmLabel().isEnabled());
    EXPECT_FALSE (panel.getBpmArrows().isEnabled());
    EXPECT_FALSE (panel.getBpmLabel().isEditableOnSingleClick());
    // Turning the metronome on enables the label again but does not make it editable, and the
    // arrows stay disabled, so neither control can change the tempo during playback.
    metronome.setEnabled (true);
    EXPECT_TRUE (panel.getBpmLabel().isEnabled());
    EXPECT_FALSE (panel.getBpmLabel().isEditableOnSingleClick());
    EXPECT_FALSE (panel.getBpmArrows().isEnabled());
    EXPECT_TRUE (panel.getPowerButton().getToggleState());
}

TEST_F (MetronomeComponentTest, OnPlayShowsItsFlagAndIgnoresPressesDuringACountIn)
{
    MetronomeComponent panel (metronome, &transport);
    EXPECT_FALSE (metronome.isAutoOnPlay());
    EXPECT_FALSE (panel.getOnPlayButton().getToggleState());

    panel.getOnPlayButton().triggerClick();
    transport_test::pump (50);
    EXPECT_TRUE (metronome.isAutoOnPlay());
    EXPECT_TRUE (panel.getOnPlayButton().getToggleState()); // lit while the flag is on

    // The flag is already on from the first press, so a second press that got through and toggled
    // it would turn it off. Its staying on shows the press was ignored.
    metronome.setCountInRunning (true);
    panel.getOnPlayButton().triggerClick();
    transport_test::pump (50);
    EXPECT_TRUE (metronome.isAutoOnPlay());
    metronome.setCountInRunning (false);
}

TEST_F (MetronomeComponentTest, OptionsChooseSoundsAndSubdivisions)
{
    // Set before the options are built, so the box has to take its first selection from the model.
    metronome.setSubdivisions (3);
    MetronomeOptionsComponent options (metronome);
    transport_test::pump (50);
    EXPECT_EQ (options.getSubdivisionBox().getText(), "triplets");

    // A combo box reserves id 0 for no selection, so sound ids are one above the stored number: id
    // 1 stores sound 0.
    options.getSoundBox (1).setSelectedId (1, juce::sendNotificationSync); // "None"
    EXPECT_EQ (metronome.getSound (1), 0);
    // setText selects the item with the matching text, so this goes through the same change path
    // as picking it from the list.
    options.getSoundBox (1).setText ("soft click", juce::sendNotificationSync);
    EXPECT_EQ (metronome.getSound (1), 14);
    // Subdivision ids carry no such offset: id 4 stores 4.
    options.getSubdivisionBox().setSelectedId (4, juce::sendNotificationSync);
    EXPECT_EQ (metronome.getSubdivisions(), 4);
    EXPECT_EQ (MetronomeOptionsComponent::soundNames().size(), 15);
    transport_test::saveSnapshot (options, "metronome_options.png");
}

TEST_F (MetronomeComponentTest, OptionsOpenInOneToolWindow)
{
    MetronomeComponent panel (metronome, &transport);
    panel.getOptionsButton().triggerClick();
    transport_test::pump (50);
    auto* window = panel.getOptionsWindow();
    ASSERT_NE (window, nullptr);
    EXPECT_EQ (window->getName(), "Metronome Options");
    // Pressing the button again while the window is open must not close it.
    panel.getOptionsButton().triggerClick();
    transport_test::pump (50);
    EXPECT_NE (panel.getOptionsWindow(), nullptr);
}


// Before a song's first beat there is no tempo: a dash, not "0.0"; tenths otherwise, rounded as
// the readout rounds them.
TEST_F (MetronomeComponentTest, NoTempoShowsADashAndATempoItsTenths)
{
    MetronomeComponent panel (metronome, &transport);
    // One panel serves all the rows in order, so the dash shown for 0 must also give way to a
    // number when a tempo arrives.
    const std::pair<float, const char*> rows[] = { { 0.0f, "-" }, { 103.94f, "103.9" }, { 103.4999977f, "103.5" }, { 120.0f, "120.0" } };
    for (const auto& [bpm, shown] : rows)
    {
        metronome.getBpmValue() = bpm;
        EXPECT_EQ (panel.getBpmLabel().getText(), shown) << bpm;
        if (bpm == 0.0f)
            transport_test::saveSnapshot (panel, "metronome_no_tempo.png");
    }
}
