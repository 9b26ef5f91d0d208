/*
 * Lets the user retune playback and transpose chord names from one panel, and opens that panel
 * from a small button. The semitone, cent and octave sliders are tied to the DSP model's tree
 * through bindings, while the instrument slider and the toggle write straight to the chords model
 * and are refreshed by its transposeChanged callback. Auto pitch crosses the two models: it reads
 * the estimated tuning from the chords model and sets the correction on the DSP model.
 */
#include "ui/transport/PitchModifyComponent.h"

#include "app/DataModelStore.h"
#include "app/Identifiers.h"
#include "ui/settings/AppLookAndFeel.h"

#include <cmath>

PitchModifyComponent::PitchModifyComponent (DspDataModel& dspModel, ChordsDataModel& chordsModel, int width)
    : dsp (dspModel), chords (chordsModel)
{
    setName ("PitchPanel");
    group.setTextLabelPosition (juce::Justification::centred);
    addAndMakeVisible (group);

    struct SliderSpec
    {
        juce::Slider* slider;
        const char* name;
        double minimum, maximum;
        const char* tooltip;
    };
    // The cent range holds exactly 100 whole values, so with whole semitones each offset has one
    // spelling: half a semitone up is 1 semitone and -50 cents. Semitones end at 11 because 12 is
    // an octave.
    const SliderSpec specs[] = {
        { &semitones, "semitones", -11, 11,
          "Modify the original pitch by a number of semitones.\nFor example, if song is in key of Eb, setting semitones to 1 will make it play in key of E" },
        { &cents, "cents", -50, 49, "Modify the original pitch by a number of cents." },
        { &octaves, "octaves", -3, 3,
          "Modify the original pitch by an octave.\nThis my be useful when transcribing low bass parts." },
        { &instrument, "insTrans", -11, 11,
          "Additionally transpose chords by this number of semitones. This does not affect pitch.\nFor example, if you are playing an Eb sax, you may want to transpose chords by 3 semitones.\nThis can also be used to adjust chords when playing with a 'capo'." },
    };
    for (const auto& s : specs)
    {
        s.slider->setName (s.name);
        s.slider->setSliderStyle (juce::Slider::IncDecButtons);
        s.slider->setTextBoxStyle (juce::Slider::TextBoxLeft, false, 30, 20);
        s.slider->setRange (s.minimum, s.maximum, 1.0);
        s.slider->setTooltip (TRANS (s.tooltip));
        addAndMakeVisible (s.slider);
    }
    // The Value objects share the tree's underlying data, so the local handle may go out of scope
    // while the bindings live on.
    auto tree = dsp.getState();
    semitoneBinding = std::make_unique<SliderValueBinding> (semitones, tree.getPropertyAsValue (IDs::tuning_semitones, nullptr), 0.0);
    centBinding = std::make_unique<SliderValueBinding> (cents, tree.getPropertyAsValue (IDs::tuning_cents, nullptr), 0.0);
    octaveBinding = std::make_unique<SliderValueBinding> (octaves, tree.getPropertyAsValue (IDs::tuning_octaves, nullptr), 0.0);

    // The stored value is shown before the callback is attached and without a notification, so
    // opening the panel writes nothing to the model.
    instrument.setValue (chords.getUserTranspose(), juce::dontSendNotification);
    instrument.onValueChange = [this] { chords.setUserTranspose (juce::roundToInt (instrument.getValue()), nullptr); };

    for (auto* l : { &semitoneLabel, &centLabel, &octaveLabel, &instrumentLabel })
        addAndMakeVisible (l);
    AppLookAndFeel::configureLabel (semitoneLabel, &semitones, true);
    AppLookAndFeel::configureLabel (centLabel, &cents, true);
    AppLookAndFeel::configureLabel (octaveLabel, &octaves, true);
    AppLookAndFeel::configureLabel (instrumentLabel, &instrument, true);

    pitchTransposes.setButtonText (TRANS ("Pitch Transposes"));
    pitchTransposes.setWantsKeyboardFocus (false);
    pitchTransposes.setTooltip (TRANS ("Automatically tranpose all chords in the Chord Track as pitch is changed by semitones"));
    pitchTransposes.setToggleState (chords.getPitchChangesTranspose(), juce::dontSendNotification);
    pitchTransposes.onClick = [this] { chords.setPitchChangesTranspose (pitchTransposes.getToggleState(), nullptr); };
    addAndMakeVisible (pitchTransposes);

    autoPitchButton.setButtonText (TRANS ("Auto Pitch"));
    autoPitchButton.setWantsKeyboardFocus (false);
    autoPitchButton.setTooltip (TRANS ("Adjust the pitch of the song to bring it to 440Hz."));
    autoPitchButton.onClick = [this] { autoPitch(); };
    addAndMakeVisible (autoPitchButton);

    // Registered once the controls hold their first values; the destructor removes it again.
    chords.addListener (this);
    setSize (width, 118);
}

PitchModifyComponent::~PitchModifyComponent()
{
    chords.removeListener (this);
}

void PitchModifyComponent::resized()
{
    const int w = getWidth();
    group.setBounds (0, 0, w, 120);
    semitones.setBounds (82, 30, 60, 20);
    cents.setBounds (82, 58, 60, 20);
    octaves.setBounds (82, 86, 60, 20);
    // The right column starts at 152 and ends 12 pixels before the panel's edge; in a panel
    // narrower than 164 its width stops at 0 instead of going negative. The instrument slider
    // gives up as much as 70 pixels to its label: at width 300 the column is 136 wide and the
    // slider gets 66, starting at 222.
    const int r = juce::jmax (0, w - 164);
    const int labelWidth = juce::jmin (r, 70);
    pitchTransposes.setBounds (152, 30, r, 20);
    instrument.setBounds (152 + labelWidth, 58, r - labelWidth, 20);
    autoPitchButton.setBounds (152, 88, r, 22);
}

int PitchModifyComponent::autoPitchCents (double f)
{
    // Turns the frequency into a fractional note number, takes its distance to the nearest whole
    // note in cents, and returns the opposite. 445 Hz is note 69.196, about 20 cents sharp, so the
    // result is -20. 435 Hz is note 68.802, where 80 cents above note 68 wraps to 20 below note
    // 69, so the result is 20. The frequency must be positive and finite, which autoPitch checks
    // first.
    const double n = 12.0 * std::log2 (f / 220.0) + 57.0; // 440 Hz is note 69
    // The small offset keeps a note that rounding error puts a hair below a whole number from
    // counting as almost 100 cents above the note beneath it.
    double c = (n - std::floor (n + 0.00001)) * 100.0;
    if (c >= 50.0)
        c -= 100.0;
    // Results run from -50 to 50. An exact quarter tone wraps to -50 and gives 50, one more than
    // the cents slider can show.
    const int rounded = juce::roundToInt (c);
    return std::abs (rounded) < 4 ? 0 : -rounded;
}

void PitchModifyComponent::autoPitch()
{
    // The test below is a negated comparison so that NaN, which compares false with everything, is
    // turned away along with zero and negative values.
    const double f = chords.getEstimatedTuning();
    // No estimate: no tuning to correct (log2 of 0 would be minus infinity).
    if (! (f > 0.0) || ! std::isfinite (f))
        return;
    dsp.setTuning (0, 0, autoPitchCents (f));
}

void PitchModifyComponent::transposeChanged (int pitchTranspose, int userTranspose, int, bool pitchChangesTranspose)
{
    // Silent updates, so that showing the model's state does not run the handlers that write to
    // the model. The octave argument is unused because the octave slider follows its own binding.
    semitones.setValue (pitchTranspose, juce::dontSendNotification);
    instrument.setValue (userTranspose, juce::dontSendNotification);
    pitchTransposes.setToggleState (pitchChangesTranspose, juce::dontSendNotification);
}

//==============================================================================
PopupDialogButton::PopupDialogButton (DspDataModel& dspModel)
    : juce::DrawableButton ("popup", juce::DrawableButton::ImageOnButtonBackground), dsp (dspModel)
{
    juce::DrawableRectangle square;
    square.setRectangle (juce::Parallelogram<float> (juce::Rectangle<float> (0.0f, 0.0f, 10.0f, 10.0f)));
    square.setFill (juce::Colour (0xffadd8e6));
    square.setStrokeFill (juce::Colour (0xff000000));
    square.setStrokeType (juce::PathStrokeType (1.0f));
    // The button copies the drawable, so the local square may go out of scope.
    setImages (&square);
    setTooltip (TRANS ("Display the pitch change dialog"));
    setBounds (0, 0, 12, 12);
}

void PopupDialogButton::clicked()
{
    auto panel = std::make_unique<PitchModifyComponent> (dsp, *DataModelStore::Get<ChordsDataModel>(), 220);
    // Inside the window that holds the button (no desktop window of its own).
    auto* top = getTopLevelComponent();
    // With a parent given, the call-out box expects the target area in that parent's coordinates,
    // hence the conversion. The call returns at once, and the box deletes itself and the panel
    // when dismissed.
    juce::CallOutBox::launchAsynchronously (std::move (panel), top->getLocalArea (this, getLocalBounds()), top);
}
