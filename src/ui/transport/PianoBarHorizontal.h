#pragma once

#include "model/practice/PianoBarDataModel.h"
#include "ui/transport/ContextMenuButton.h"
#include "ui/transport/SliderValueBinding.h"

#include "ui/transport/FrameworkKeyboard.h"

/** The on-screen keyboard: the framework's MIDI keyboard with its own key drawing, where a key may
    carry a colour from a table of 128 (a transparent entry leaves the key in its normal colours).
    Message thread only. */
class LVMidiKeyboardComponent : public juce::MidiKeyboardComponent
{
public:
    LVMidiKeyboardComponent (juce::MidiKeyboardState& keyboardState, Orientation keyOrientation);

    /** The table is not owned; null: no key colours. */
    void setNoteColours (const juce::Colour* table);
    /** The colour a key is drawn with, when it has one. */
    std::optional<juce::Colour> keyColour (int midiNote) const;

protected:
    void drawWhiteNote (int midiNoteNumber, juce::Graphics&, juce::Rectangle<float> area, bool isDown, bool isOver,
                        juce::Colour lineColour, juce::Colour textColour) override;
    void drawBlackNote (int midiNoteNumber, juce::Graphics&, juce::Rectangle<float> area, bool isDown, bool isOver,
                        juce::Colour noteFillColour) override;

private:
    /** The 6 pixels at a key's free end, and the rest. */
    std::pair<juce::Rectangle<float>, juce::Rectangle<float>> splitStrip (juce::Rectangle<float> area) const;

    const juce::Colour* noteColours = nullptr;
};

/** The piano bar options popup: the keyboard's volume (0 to 2 on the mixer faders' law), whether
    an external MIDI keyboard plays it, and the way to the MIDI input settings. Its controls follow
    the model's trees; the volume is written only when the user moves the slider. */
class MidiKeyboardOptionsComponent : public juce::PopupMenu::CustomComponent
{
public:
    explicit MidiKeyboardOptionsComponent (PianoBarDataModel& model);

    void paint (juce::Graphics&) override;
    void resized() override;
    void getIdealSize (int& idealWidth, int& idealHeight) override;

    juce::Slider& getVolumeSlider() noexcept { return volumeSlider; }
    juce::ToggleButton& getExternalControllerToggle() noexcept { return externalControllerToggle; }
    juce::TextButton& getMidiInputButton() noexcept { return midiInputButton; }

private:
    juce::Label volumeLabel { {}, "Volume" };
    juce::Slider volumeSlider { juce::Slider::LinearHorizontal, juce::Slider::NoTextBox };
    juce::ToggleButton externalControllerToggle { "Play sounds with midi controller" };
    juce::TextButton midiInputButton { "Midi Input Device..." };
    PianoBarDataModel& model;
    /** As the Tools tab's keyboard fader: shows "PB_Volume" as it is, writes it only on a gesture. */
    SliderValueBinding volumeBinding;
};

/** The piano bar: an 88-key keyboard (A0 to C8) on the model's keyboard state, centred in a frame,
    with an options button at its right. Clicking keys plays the model's sampler; notes from an
    external MIDI keyboard light their keys, and the keys of the chord the model sounds take the
    model's key colours. The keyboard never takes the keyboard focus.
    Message thread only. */
class PianoBarHorizontal : public juce::Component, public PianoBarDataModel::Listener
{
public:
    explicit PianoBarHorizontal (PianoBarDataModel& model);
    ~PianoBarHorizontal() override;

    void paint (juce::Graphics&) override;
    void resized() override;
    void noteColoursChanged (const juce::Colour* table) override { keyboard.setNoteColours (table); }
    /** The sounding chord's keys take the theme's "Control Primary". */
    void lookAndFeelChanged() override;

    void showOptionsMenu();

    LVMidiKeyboardComponent& getKeyboard() noexcept { return keyboard; }
    juce::Button& getOptionsButton() noexcept { return optionsButton; }

private:
    PianoBarDataModel& model;
    LVMidiKeyboardComponent keyboard;
    ContextMenuButton optionsButton;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PianoBarHorizontal)
};
