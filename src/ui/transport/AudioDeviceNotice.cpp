/*
 * Paints a two-line message and calls onClick when a left click ends inside it.
 */
#include "ui/transport/AudioDeviceNotice.h"

#include "ui/settings/AppLookAndFeel.h"
#include "ui/settings/ThemeColours.h"

namespace
{
juce::Colour theme (int id) { return AppLookAndFeel::getThemeColour (id); }
} // namespace

AudioDeviceNotice::AudioDeviceNotice()
{
    setName ("AudioDeviceNotice");
    setMouseCursor (juce::MouseCursor::PointingHandCursor);
    setTooltip (hint());
    setWantsKeyboardFocus (false);
}

const juce::String& AudioDeviceNotice::headline()
{
    // Built on the first call and kept until exit, so the returned reference stays valid.
    static const juce::String text ("No audio device: nothing can play");
    return text;
}

const juce::String& AudioDeviceNotice::hint()
{
    static const juce::String text ("Click here to choose one in Audio Settings");
    return text;
}

void AudioDeviceNotice::paint (juce::Graphics& g)
{
    // The readout's screen, so that the message sits where the position and tempo were.
    const auto bounds = getLocalBounds().toFloat();
    g.setColour (theme (ThemeColours::displayScreen));
    g.fillRoundedRectangle (bounds, 4.0f);

    // removeFromTop() also shrinks text, which leaves the lower half for the hint.
    auto text = getLocalBounds().reduced (8, 6);
    const auto top = text.removeFromTop (text.getHeight() / 2);
    g.setColour (theme (ThemeColours::playhead));
    g.setFont (juce::Font (17.0f, juce::Font::bold));
    g.drawFittedText (headline(), top, juce::Justification::centredBottom, 1, 0.7f);
    g.setColour (theme (ThemeColours::onDisplayScreen));
    g.setFont (juce::Font (14.0f));
    g.drawFittedText (hint(), text, juce::Justification::centredTop, 1, 0.7f);

    g.setColour (juce::Colour (128, 128, 128).withAlpha (0.3f));
    // A 2-pixel stroke is centred on its outline, so the inset of 1 keeps it inside the bounds.
    g.drawRoundedRectangle (bounds.reduced (1.0f), 4.0f, 2.0f);
}

void AudioDeviceNotice::mouseUp (const juce::MouseEvent& e)
{
    // JUCE still reports the released button in mods here, and sends the release to the component
    // that was pressed. The contains() test thus lets a user cancel by dragging away.
    if (e.mods.isLeftButtonDown() && contains (e.getPosition()) && onClick)
        onClick();
}
