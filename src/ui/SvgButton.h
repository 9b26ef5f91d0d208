#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** An icon button: a vector drawable recoloured for its normal, "on" and disabled states, drawn on
    the look-and-feel's button background.

    The drawable's recolourable parts must be pure white (ffffffff): each state replaces white by
    its colour; other colours stay. Build it through AssetManager::createSvgButton() or
    AssetManager::createPowerButton(). Message thread only.
*/
class SvgButton : public juce::Button
{
public:
    /** drawable must not be null (taken over). An onColour of transparent black means no "on" picture. */
    SvgButton (std::unique_ptr<juce::Drawable> drawable, juce::Colour offColour, juce::Colour onColour,
               const juce::String& tooltip, juce::Colour backgroundColour);
    ~SvgButton() override;

    /** Gives the "on" state a picture of its own (taken over; white parts recoloured to the on
        colour). Nothing changes for a null drawable or a button without an "on" picture. */
    void replaceOnDrawable (std::unique_ptr<juce::Drawable> drawable);

    /** Distance of the picture from each edge, in pixels. */
    void setInset (int newInset) { inset = juce::jmax (0, newInset); repaint(); }
    int getInset() const { return inset; }

    void paintButton (juce::Graphics& g, bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;

    /** The picture paintButton() uses in the current state (for tests and custom painting). */
    const juce::Drawable* getCurrentDrawable() const;

private:
    /** A drawable with the colour its white parts have been turned into. */
    struct Tinted
    {
        std::unique_ptr<juce::Drawable> drawable;
        juce::Colour colour { juce::Colours::white };
        void recolour (juce::Colour target);
    };

    juce::Colour backgroundColour;
    int inset = 0;
    Tinted normal, on, disabled;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SvgButton)
};
