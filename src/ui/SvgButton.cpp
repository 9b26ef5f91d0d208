/*
 * Paints an icon in the colour of the button's state. The constructor prepares a tinted copy for
 * each state, so painting only has to pick one through getCurrentDrawable() and fit it inside the
 * inset.
 */
#include "ui/SvgButton.h"

void SvgButton::Tinted::recolour (juce::Colour target)
{
    // Transparent black means leaving the picture as it is.
    if (drawable == nullptr || target == colour || target == juce::Colours::transparentBlack)
        return;
    // Only white is replaced, so a drawable can be tinted just once: after white has become red, a
    // second call finds nothing to change.
    drawable->replaceColour (juce::Colours::white, target);
    colour = target;
}

SvgButton::SvgButton (std::unique_ptr<juce::Drawable> drawable, juce::Colour offColour, juce::Colour onColour,
                      const juce::String& tooltip, juce::Colour background)
    : juce::Button ("Text"), backgroundColour (background)
{
    jassert (drawable != nullptr);
    normal.drawable = std::move (drawable);

    if (normal.drawable != nullptr)
    {
        if (onColour != juce::Colours::transparentBlack)
        {
            // Copies must be taken while the original is still white, so normal is recoloured
            // last.
            on.drawable = normal.drawable->createCopy();
            on.recolour (onColour);
        }
        disabled.drawable = normal.drawable->createCopy();
        disabled.recolour (juce::Colour (0xff808080));
        normal.recolour (offColour);
    }

    setTooltip (tooltip);
}

SvgButton::~SvgButton() = default;

void SvgButton::replaceOnDrawable (std::unique_ptr<juce::Drawable> drawable)
{
    if (drawable == nullptr || on.drawable == nullptr)
        return;
    const auto onColour = on.colour;
    on.drawable = std::move (drawable);
    // The new picture still has its white parts; without this reset recolour() would see the
    // colour as already applied and return.
    on.colour = juce::Colours::white;
    on.recolour (onColour);
    repaint();
}

const juce::Drawable* SvgButton::getCurrentDrawable() const
{
    // Disabled wins over toggled. A button that is on but has no "on" picture shows the normal
    // one.
    if (! isEnabled())
        return disabled.drawable.get();
    if (on.drawable != nullptr && getToggleState())
        return on.drawable.get();
    return normal.drawable.get();
}

void SvgButton::paintButton (juce::Graphics& g, bool mouseOver, bool down)
{
    getLookAndFeel().drawButtonBackground (g, *this, backgroundColour, mouseOver && isEnabled(), down && isEnabled());

    // An inset too large for the button, such as 12 in a width of 20, gives an empty area and no
    // picture.
    const auto area = juce::Rectangle<int> (inset, inset, juce::jmax (0, getWidth() - 2 * inset),
                                            juce::jmax (0, getHeight() - 2 * inset));
    // The picture is shrunk to fit but not enlarged beyond its own size.
    if (auto* d = getCurrentDrawable(); d != nullptr && ! area.isEmpty())
        d->drawWithin (g, area.toFloat(), juce::RectanglePlacement::centred | juce::RectanglePlacement::onlyReduceInSize, 1.0f);
}
