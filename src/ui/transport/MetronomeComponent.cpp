/*
 * Builds the metronome panel (tempo display, tempo arrows, power and "On Play" buttons) and the
 * options window that picks subdivisions and sounds. User actions are written to the metronome
 * model, and the model's and transport's callbacks bring the new state back to the controls
 * without notifying, so a display update does not turn into another write. The large number is the
 * tempo as heard, bpm times speed, and is converted back when the user types one. What may be
 * edited depends on the cached play state and on whether the metronome is enabled.
 */
#include "ui/transport/MetronomeComponent.h"

#include "app/DataModelStore.h"
#include "audio/MetronomeAudioSource.h"
#include "ui/AssetManager.h"
#include "ui/SvgButton.h"
#include "ui/settings/AppLookAndFeel.h"
#include "ui/transport/TempoText.h"
#include "ui/settings/ThemeColours.h"

namespace
{
namespace TC = ThemeColours;
juce::Colour theme (int id) { return AppLookAndFeel::getThemeColour (id); }

void setUpBox (juce::ComboBox& box)
{
    box.setEditableText (false);
    box.setWantsKeyboardFocus (false);
    box.setJustificationType (juce::Justification::centredLeft);
    box.setTextWhenNothingSelected ({});
    box.setTextWhenNoChoicesAvailable ("(no choices)");
}
} // namespace

//==============================================================================
const juce::StringArray& MetronomeOptionsComponent::soundNames()
{
    // Built on first use and kept. "None" takes index 0, so built-in sound n sits at index n + 1,
    // and that index is the number exchanged with the model's getSound and setSound.
    static const juce::StringArray names = []
    {
        juce::StringArray list { "None" };
        for (const auto& def : MetronomeAudioSource::getBuiltInSounds())
            list.add (def.name);
        return list;
    }();
    return names;
}

MetronomeOptionsComponent::MetronomeOptionsComponent (MetronomeDataModel& model) : metronome (model)
{
    setSize (220, 192);
    addAndMakeVisible (soundsGroup);
    soundsGroup.setBounds (10, 46, 200, 108);

    setUpBox (subdivisionBox);
    // The item ids are the subdivision values themselves, so the selected id goes to the model
    // unconverted. That is why triplets, listed last, has id 3.
    subdivisionBox.addItem ("none", 1);
    subdivisionBox.addItem ("8ths", 2);
    subdivisionBox.addItem ("16ths", 4);
    subdivisionBox.addItem ("triplets", 3);
    addAndMakeVisible (subdivisionBox);
    subdivisionBox.setBounds (108, 14, 90, 20);
    AppLookAndFeel::configureLabel (subdivisionLabel, &subdivisionBox, true);
    addAndMakeVisible (subdivisionLabel);
    subdivisionBox.onChange = [this]
    {
        // Id 0 means that nothing is selected and must not reach the model.
        if (subdivisionBox.getSelectedId() > 0)
            metronome.setSubdivisions (subdivisionBox.getSelectedId());
    };

    // The order matters: a row's position gives its slot number, 1 to 3, in getSound and setSound,
    // as well as its height in the group (y = 30, 54, 78).
    const std::pair<juce::ComboBox*, juce::Label*> soundRows[] = { { &firstBeatBox, &firstBeatLabel },
                                                                   { &otherBeatBox, &otherBeatLabel },
                                                                   { &subdivisionSoundBox, &subdivisionSoundLabel } };
    int slot = 1;
    for (auto [box, label] : soundRows)
    {
        setUpBox (*box);
        // Ids start at 1 because a combo box reserves 0 for no selection, so an id is the sound
        // number plus one: "None" is sound 0 with id 1, the first built-in sound is 1 with id 2.
        box->addItemList (soundNames(), 1);
        soundsGroup.addAndMakeVisible (*box);
        box->setBounds (98, 30 + 24 * (slot - 1), 90, 20);
        AppLookAndFeel::configureLabel (*label, box, true);
        soundsGroup.addAndMakeVisible (*label);
        // The slot is captured by value, so the increment at the end of the loop does not affect
        // handlers already set.
        box->onChange = [this, box, slot]
        {
            if (box->getSelectedId() > 0)
                metronome.setSound (slot, box->getSelectedId() - 1);
        };
        // The handler is already in place and the notification is asynchronous, so a selection
        // made here reaches onChange after the constructor has moved on.
        box->setSelectedId (metronome.getSound (slot) + 1, juce::sendNotificationAsync);
        ++slot;
    }
    subdivisionBox.setSelectedId (metronome.getSubdivisions(), juce::sendNotificationAsync);
}

//==============================================================================
MetronomeComponent::MetronomeComponent (MetronomeDataModel& model, TransportModel* transportModel)
    : transport (transportModel != nullptr ? transportModel : DataModelStore::Get<TransportModel>()),
      metronome (model),
      bpmArrows (model.getBpmValue(), { 10.0, 300.0 }, 1.0, 1.0, {}, "bpm")
{
    setSize (180, 220);
    addAndMakeVisible (group);
    group.setBounds (0, 0, 180, 220);

    powerButton = AssetManager::createPowerButton ("Turn the Metronome on/off");
    powerButton->setWantsKeyboardFocus (false);
    addAndMakeVisible (*powerButton);
    // Uses the width, so setSize has to come first.
    powerButton->setTopRightPosition (getWidth() - 4, 4);

    onPlayButton.setButtonText ("On Play");
    onPlayButton.setTooltip ("Automatically turn on the metronome when starting to play");
    onPlayButton.setBounds (100, 2, 60, 20);
    onPlayButton.setWantsKeyboardFocus (false);
    addAndMakeVisible (onPlayButton);

    bpmLabel.setFont (juce::Font (juce::Font::getDefaultSansSerifFontName(), 68.0f, juce::Font::plain));
    bpmLabel.setJustificationType (juce::Justification::centred);
    bpmLabel.setBounds (15, 40, 124, 80);
    addAndMakeVisible (bpmLabel);

    auto& arrows = bpmArrows.getSlider();
    arrows.setSliderStyle (juce::Slider::IncDecButtons);
    arrows.setIncDecButtonsMode (juce::Slider::incDecButtonsDraggable_AutoDirection);
    arrows.setTextBoxStyle (juce::Slider::NoTextBox, false, 10, 10);
    arrows.setTooltip ("Modify the BPM when in Solo mode");
    arrows.setBounds (145, 55, 25, 50);
    addAndMakeVisible (arrows);

    optionsButton.setButtonText ("Options...");
    optionsButton.setWantsKeyboardFocus (false);
    optionsButton.setBounds (40, 190, 100, 24);
    addAndMakeVisible (optionsButton);

    // Set before onClick is assigned and without notification, so showing the initial state does
    // not write to the model.
    powerButton->setToggleState (metronome.isEnabled(), juce::dontSendNotification);
    bpmLabel.addListener (this);
    powerButton->onClick = [this] { metronome.setEnabled (powerButton->getToggleState()); };
    // The click flips the model's flag rather than the button; the lit state is set in
    // autoOnPlayChanged. During a count-in the click is ignored.
    onPlayButton.onClick = [this]
    {
        if (! metronome.isCountInRunning())
            metronome.setAutoOnPlay (! metronome.isAutoOnPlay());
    };
    optionsButton.onClick = [this]
    {
        // Opens up and to the left of the panel: a panel at (300, 200) gives (288, 180). The
        // pointer refers to a local and is valid only during the call.
        const auto at = getScreenPosition() + juce::Point<int> (-12, -20);
        ShowOptionsDialog (&at);
    };

    metronome.addListener (this);
    transport->addListener (this);
    // The callbacks below are called by hand to fill the display with the present state. The play
    // state must be stored before them, because autoOnPlayChanged already runs updateEditability,
    // which reads it.
    playState = transport->getPlayState();
    autoOnPlayChanged (metronome.isAutoOnPlay());
    bpmChanged (metronome.getBpm(), metronome.getSpeed());
    updateEditability();
}

MetronomeComponent::~MetronomeComponent()
{
    // Both models hold a pointer to this component as a listener, so it must be taken off before
    // it goes.
    metronome.removeListener (this);
    transport->removeListener (this);
}

juce::Button& MetronomeComponent::getPowerButton() noexcept { return *powerButton; }

void MetronomeComponent::showOptionsWindow (MetronomeDataModel& model, FloatingToolWindow::OwnerSlot& slot,
                                            const juce::Point<int>* screenPosition)
{
    // Handed over to the window below and not deleted here; its size is read beforehand.
    auto* content = new MetronomeOptionsComponent (model);
    const int w = content->getWidth() + 1, h = content->getHeight();
    // The window puts itself into the slot (deleting one open before).
    new FloatingToolWindow ({ .title = "Metronome Options",
                              .content = content,
                              .ownerSlot = &slot,
                              .width = w,
                              .height = h,
                              .minWidth = 100,
                              .minHeight = 50,
                              .maxWidth = 10000,
                              .maxHeight = 10000,
                              .forwardKeysToMainWindow = true,
                              .initialPosition = screenPosition });
    // Sets the size of the content area itself, 221 x 192, with the window's frame added around
    // it.
    if (slot != nullptr)
        slot->setContentComponentSize (w, h);
}

void MetronomeComponent::ShowOptionsDialog (const juce::Point<int>* screenPosition)
{
    showOptionsWindow (metronome, optionsWindow, screenPosition);
}

void MetronomeComponent::bpmChanged (float bpm, float speed)
{
    // A tempo change arriving while the user types would overwrite the entry, so the display is
    // left alone until editing ends.
    if (bpmLabel.isBeingEdited())
        return;
    // Before a song's first beat there is no tempo yet: a dash, not a large "0.0".
    bpmLabel.setText (tempo_text::tenths (bpm * speed), juce::dontSendNotification);
    // Any speed other than 1 gets the playhead colour, marking that the number shown differs from
    // the song's own bpm: 120 at speed 0.5 reads as 60.
    bpmLabel.setColour (juce::Label::textColourId, metronome.getSpeed() != 1.0f ? theme (TC::playhead) : theme (TC::onDisplayScreen));
}

void MetronomeComponent::enabledChanged (bool enabled)
{
    powerButton->setToggleState (enabled, juce::dontSendNotification);
    // While playing, the tempo label's enabled state depends on the metronome being on, so it has
    // to be worked out again.
    updateEditability();
}

void MetronomeComponent::autoOnPlayChanged (bool on)
{
    // The button shows the flag itself: lit (green) while the metronome starts with playback.
    onPlayButton.setToggleState (on, juce::dontSendNotification);
    if (on)
        onPlayButton.setColour (juce::TextButton::buttonOnColourId, juce::Colour (13, 198, 9));
    else
        onPlayButton.removeColour (juce::TextButton::buttonOnColourId);
    updateEditability();
}

void MetronomeComponent::playStateChanged (TransportModel::PlayState state)
{
    playState = state;
    updateEditability();
}

void MetronomeComponent::labelTextChanged (juce::Label* label)
{
    if (label != &bpmLabel)
        return;
    // The reverse of bpmChanged: the user types the tempo as heard, so 90 at speed 0.75 stores
    // 120. Text that is not a number reads as 0 and takes the else branch, which restores the
    // model's tempo; the test on speed also prevents a division by zero.
    const float typed = bpmLabel.getText().getFloatValue();
    const float speed = metronome.getSpeed();
    if (typed > 0.0f && speed > 0.0f)
        metronome.getBpmValue() = typed / speed;
    else
        bpmChanged (metronome.getBpm(), speed);
}

// Stopped: label and arrows both work. Playing with the metronome on: the label looks enabled but
// cannot be edited, and the arrows are off. In other cases both are disabled.
void MetronomeComponent::updateEditability()
{
    const bool stopped = playState == TransportModel::Stopped;
    bpmLabel.setEnabled (stopped || (playState == TransportModel::Playing && metronome.isEnabled()));
    // A single click starts editing. The last argument makes a loss of focus keep the typed text
    // instead of discarding it.
    bpmLabel.setEditable (stopped, stopped, false);
    bpmLabel.setColour (juce::Label::textColourId, metronome.getSpeed() != 1.0f ? theme (TC::playhead) : theme (TC::onDisplayScreen));
    bpmArrows.getSlider().setEnabled (stopped);
}
