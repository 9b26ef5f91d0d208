#pragma once

#include "model/ChordsDataModel.h"
#include "model/DspDataModel.h"
#include "ui/transport/SliderValueBinding.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

/** The Tools tab's "Pitch" panel (width x 118): the playback pitch in semitones, cents and octaves
    (the DSP model's tuning), an extra transposition of the chord names that leaves the sound alone
    ("Ins trans"), whether pitch changes transpose the chord names, and "Auto Pitch", which tunes
    the song to A = 440 Hz from the estimated tuning. The sliders show their properties and write
    them only on the user's gestures, so a stored value outside a slider's range (50 cents, 12
    semitones) is shown at the range's end but never written back. Message thread only; the models
    must outlive the panel. */
class PitchModifyComponent : public juce::Component,
                             private ChordsDataModel::Listener
{
public:
    PitchModifyComponent (DspDataModel& dsp, ChordsDataModel& chords, int width);
    ~PitchModifyComponent() override;

    /** Tunes to A = 440 Hz: octaves and semitones 0, cents against the estimate (0 under 4 cents).
        Without an estimate (none stored, or not a positive frequency) nothing changes. */
    void autoPitch();
    /** The cents "Auto Pitch" sets for an estimated tuning in Hz (0 under 4 cents). */
    static int autoPitchCents (double tuningHz);

    juce::Slider& getSemitones() noexcept { return semitones; }
    juce::Slider& getCents() noexcept { return cents; }
    juce::Slider& getOctaves() noexcept { return octaves; }
    juce::Slider& getInstrumentTranspose() noexcept { return instrument; }
    juce::ToggleButton& getPitchTransposesToggle() noexcept { return pitchTransposes; }
    juce::TextButton& getAutoPitchButton() noexcept { return autoPitchButton; }

    void resized() override;

private:
    void transposeChanged (int pitchTranspose, int userTranspose, int octaveTranspose, bool pitchChangesTranspose) override;

    DspDataModel& dsp;
    ChordsDataModel& chords;
    juce::GroupComponent group { "new group", TRANS ("Pitch") };
    juce::Slider semitones, cents, octaves, instrument;
    std::unique_ptr<SliderValueBinding> semitoneBinding, centBinding, octaveBinding;
    juce::ToggleButton pitchTransposes { "tgl" };
    juce::TextButton autoPitchButton { "Outlined" };
    juce::Label semitoneLabel { "l", TRANS ("semitones:") }, centLabel { "l", TRANS ("cents:") },
        octaveLabel { "l", TRANS ("octaves:") }, instrumentLabel { "l", TRANS ("Ins trans:") };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PitchModifyComponent)
};

/** A small square button that opens a pitch panel (220 wide) in a call-out box at the button,
    inside the button's window; the call-out owns the panel. The chords model is the registered "Chords" (DataModelStore::Get
    throws when it is missing). Message thread only; the DSP model must outlive the button. */
class PopupDialogButton : public juce::DrawableButton
{
public:
    explicit PopupDialogButton (DspDataModel& dsp);

    void clicked() override;

private:
    DspDataModel& dsp;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PopupDialogButton)
};
