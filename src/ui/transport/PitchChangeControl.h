#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** Shows the pitch shift of playback ("[octaves] semitones.cents", one signed number whose two
    decimals are the cents) and moves it by whole
    semitones with two arrow buttons. Bound to the DspDataModel tree's "tuning_semitones",
    "tuning_cents" and "tuning_octaves"; the text follows every change of the tree. Typed text is
    not applied. Message thread only; the tree is kept by reference-counted handle. */
class PitchChangeControl : public juce::Component,
                           private juce::ValueTree::Listener
{
public:
    explicit PitchChangeControl (juce::ValueTree dspTree);
    ~PitchChangeControl() override;

    /** Re-reads the three values and shows them. */
    void updateText();

    /** The shown text for the given tuning parts: 2, 5, 0 gives "2.05"; 0, -32, 0 gives "-0.32";
        -3, 50, 1 (two and a half semitones down, an octave up) gives "[1] -2.50". */
    static juce::String formatPitch (int semitones, int cents, int octaves);

    juce::TextEditor& getPitchText() noexcept { return pitchText; }
    juce::Button& getDecButton() noexcept { return decButton; }
    juce::Button& getIncButton() noexcept { return incButton; }

private:
    void valueTreePropertyChanged (juce::ValueTree&, const juce::Identifier&) override { updateText(); }
    void step (int semitones);

    juce::ValueTree tree;
    juce::TextEditor pitchText;
    juce::DrawableButton decButton { "Dec", juce::DrawableButton::ImageOnButtonBackground };
    juce::DrawableButton incButton { "Inc", juce::DrawableButton::ImageOnButtonBackground };
    juce::CachedValue<int> semitones, cents, octaves;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PitchChangeControl)
};
