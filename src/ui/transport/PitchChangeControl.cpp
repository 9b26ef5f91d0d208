/*
 * Builds a row 90 pixels wide, a text field followed by a down and an up arrow, and ties it to
 * three integer properties of the tree it is given. An arrow click goes through step, which writes
 * the new semitone count to the tree, and the tree listener and step itself then both lead to
 * updateText. The text is composed there from the stored values, so it holds no state of its own.
 */
#include "ui/transport/PitchChangeControl.h"

#include "app/Identifiers.h"

#include <cstdlib>

namespace
{
/** A 16 x 16 triangle in light blue (brightened for the hover image), outlined in black. */
std::unique_ptr<juce::Drawable> makeTriangle (bool up, bool over)
{
    juce::Path p;
    if (up)
        p.addTriangle (8.0f, 0.0f, 16.0f, 16.0f, 0.0f, 16.0f);
    else
        p.addTriangle (0.0f, 0.0f, 16.0f, 0.0f, 8.0f, 16.0f);
    auto d = std::make_unique<juce::DrawablePath>();
    d->setPath (p);
    const juce::Colour lightBlue (173, 216, 230);
    d->setFill (over ? lightBlue.brighter (0.4f) : lightBlue);
    d->setStrokeFill (juce::Colours::black);
    d->setStrokeType (juce::PathStrokeType (1.0f));
    return d;
}
} // namespace

PitchChangeControl::PitchChangeControl (juce::ValueTree dspTree) : tree (std::move (dspTree))
{
    pitchText.setMultiLine (false);
    pitchText.setTooltip ("Change the pitch of the audio");
    pitchText.setBounds (0, 0, 46, 24);
    addAndMakeVisible (pitchText);

    for (auto* b : { &decButton, &incButton })
    {
        const bool up = b == &incButton;
        auto normal = makeTriangle (up, false);
        auto over = makeTriangle (up, true);
        // The button keeps its own copies of the two drawables, so both may be destroyed at the
        // end of each pass.
        b->setImages (normal.get(), over.get());
        addAndMakeVisible (*b);
    }
    decButton.setTooltip ("Decrement the pitch by 1 semitone");
    decButton.setBounds (50, 2, 20, 20);
    decButton.setConnectedEdges (juce::Button::ConnectedOnRight);
    incButton.setTooltip ("Increment the pitch by 1 semitone");
    incButton.setBounds (70, 2, 20, 20);
    incButton.setConnectedEdges (juce::Button::ConnectedOnLeft);
    decButton.onClick = [this] { step (-1); };
    incButton.onClick = [this] { step (1); };

    // Without an undo manager the arrow steps cannot be undone; a property the tree lacks reads as
    // 0.
    semitones.referTo (tree, IDs::tuning_semitones, nullptr);
    cents.referTo (tree, IDs::tuning_cents, nullptr);
    octaves.referTo (tree, IDs::tuning_octaves, nullptr);
    tree.addListener (this);
    updateText();
}

PitchChangeControl::~PitchChangeControl()
{
    tree.removeListener (this);
}

juce::String PitchChangeControl::formatPitch (int semis, int centValue, int octaveValue)
{
    // Semitones and cents read as one signed number of semitones with the cents as its two
    // decimals, so 2 semitones 5 cents is "2.05" and 32 cents flat is "-0.32", never "0.-32".
    juce::String text;
    if (octaveValue != 0)
        text << "[" << octaveValue << "] ";
    // The parts are joined before the sign is split off, because they may have opposite signs: -1
    // semitone and 5 cents make -95, shown as "-0.95".
    const int total = semis * 100 + centValue;
    const int size = std::abs (total);
    if (total < 0)
        text << "-";
    return text << size / 100 << "." << juce::String (size % 100).paddedLeft ('0', 2);
}

void PitchChangeControl::updateText()
{
    // The cached values listen to the same tree, and this may run from the tree's callback before
    // they have been told, so they are read afresh.
    semitones.forceUpdateOfCachedValue();
    cents.forceUpdateOfCachedValue();
    octaves.forceUpdateOfCachedValue();
    pitchText.setText (formatPitch (semitones.get(), cents.get(), octaves.get()), true);
}

void PitchChangeControl::step (int delta)
{
    semitones.forceUpdateOfCachedValue();
    // Cents and octaves stay as they are: a step up from "2.05" gives "3.05".
    semitones = semitones.get() + delta;
    updateText();
}
