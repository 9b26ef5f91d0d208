// The look-and-feel's drawing of the control bar's widgets: the tempo slider and its scale, the
// arrowless combo box, the toolbars' buttons and labels.
#include "ui/settings/AppLookAndFeel.h"

#include "ui/settings/ThemeColours.h"
#include "ui/transport/ComboBoxNoButton.h"
#include "ui/transport/ControlBarItems.h"
#include "ui/transport/TempoSlider.h"

namespace
{
namespace TC = ThemeColours;

bool isArrowless (const juce::ComboBox& box) { return dynamic_cast<const ComboBoxNoButton*> (&box) != nullptr; }

/** The scale number under a long tick: ((int) (minimum x 100) + 10 k) / 100, no trailing zeros. */
juce::String scaleNumber (double minimum, int k)
{
    const double v = ((int) (minimum * 100.0) + 10 * k) / 100.0;
    return juce::String (v, 6).trimCharactersAtEnd ("0").trimCharactersAtEnd (".");
}
} // namespace

void AppLookAndFeel::drawLinearSlider (juce::Graphics& g, int x, int y, int w, int h, float pos, float minPos, float maxPos,
                                       juce::Slider::SliderStyle style, juce::Slider& slider)
{
    if (dynamic_cast<TempoSlider*> (&slider) != nullptr)
    {
        drawTempoSlider (g, x, y, w, h, pos, minPos, maxPos, style, slider);
        return;
    }
    juce::LookAndFeel_V4::drawLinearSlider (g, x, y, w, h, pos, minPos, maxPos, style, slider);
}

void AppLookAndFeel::drawTempoSlider (juce::Graphics& g, int x, int y, int w, int h, float pos, float, float,
                                      juce::Slider::SliderStyle, juce::Slider& slider)
{
    const bool horizontal = slider.isHorizontal();
    const float t = juce::jmin (6.0f, (float) (horizontal ? h : w) * 0.25f);
    const juce::Point<float> start (horizontal ? (float) x : (float) x + (float) w * 0.5f,
                                    horizontal ? (float) y + (float) h * 0.5f : (float) (h + y));
    const juce::Point<float> end (horizontal ? (float) (w + x) : start.x, horizontal ? start.y : (float) y);
    const juce::Point<float> thumb (horizontal ? pos : start.x, horizontal ? start.y : pos);

    juce::Path track;
    track.startNewSubPath (start);
    track.lineTo (end);
    g.setColour (slider.findColour (juce::Slider::backgroundColourId));
    g.strokePath (track, { t, juce::PathStrokeType::curved, juce::PathStrokeType::rounded });

    juce::Path value;
    value.startNewSubPath (start);
    value.lineTo (thumb);
    const auto trackColour = slider.findColour (juce::Slider::trackColourId);
    g.setGradientFill (juce::ColourGradient (trackColour.darker (1.9f), start, trackColour.brighter (0.2f),
                                             (start + end) * 0.5f, false));
    g.strokePath (value, { t, juce::PathStrokeType::curved, juce::PathStrokeType::rounded });

    // The scale: a tick every 0.1, long ones numbered.
    const float ty = start.y;
    tempoScaleY = ty;
    const double range = slider.getMaximum() - slider.getMinimum();
    const int steps = (int) (range * 10.0);
    const float length = end.x - start.x;
    g.setColour (getThemeColour (TC::onSurface));
    g.setFont (juce::Font (2.0f * t + 1.0f));
    if (horizontal && steps > 0 && length > 0.0f)
    {
        const float step = length / (float) steps;
        for (int k = 0; k <= steps; ++k)
        {
            const float tx = start.x + step * (float) k;
            const bool longTick = (k % 2) == 1;
            g.drawLine (tx, ty, tx, ty + (longTick ? 10.0f : 5.0f));
            if (longTick)
                g.drawText (scaleNumber (slider.getMinimum(), k), juce::Rectangle<float> (tx - 25.0f, ty + 9.0f, 50.0f, 3.0f * t),
                            juce::Justification::centred, false);
        }
    }

    juce::Path head = getMarkerHeadPath();
    if (head.isEmpty())
        makeMarkerHeadPath (head, 12, 14);
    const auto b = head.getBounds();
    head.applyTransform (juce::AffineTransform::translation (thumb.x - b.getCentreX(), ty - b.getBottom()));
    g.setColour (slider.findColour (juce::Slider::thumbColourId));
    g.fillPath (head);
    tempoThumbBounds = head.getBounds();
}

juce::Label* AppLookAndFeel::createSliderTextBox (juce::Slider& slider)
{
    auto* label = juce::LookAndFeel_V4::createSliderTextBox (slider);
    if (dynamic_cast<TempoSlider*> (&slider) != nullptr)
    {
        label->setComponentID ("xxTempo");
        label->setName ("xxTempo");
        label->setColour (juce::Label::outlineColourId, slider.findColour (juce::Slider::thumbColourId));
    }
    return label;
}

juce::Font AppLookAndFeel::getComboBoxFont (juce::ComboBox& box)
{
    if (isArrowless (box))
        return getMediumFont (juce::jmax (1, (int) ((float) box.getHeight() * 0.65f)));
    return juce::LookAndFeel_V4::getComboBoxFont (box);
}

void AppLookAndFeel::positionComboBoxText (juce::ComboBox& box, juce::Label& label)
{
    if (! isArrowless (box))
    {
        juce::LookAndFeel_V4::positionComboBoxText (box, label);
        return;
    }
    label.setBounds (1, 1, box.getWidth() - 2, box.getHeight() - 2);
    label.setFont (getComboBoxFont (box));
}

void AppLookAndFeel::paintToolbarButtonBackground (juce::Graphics& g, int w, int h, bool over, bool down,
                                                   juce::ToolbarItemComponent& item)
{
    juce::ignoreUnused (h);
    const auto surface = getThemeColour (TC::controlBarSurface);
    const auto accent = getThemeColour (TC::onControlBar);
    if (over || down)
    {
        g.setColour (getStateOverlayColour (surface, accent, item.isEnabled(), over, down));
        g.fillRoundedRectangle (2.0f, 4.0f, (float) juce::jmax (0, w - 4), 24.0f, 4.0f);
    }
    else if (auto* button = dynamic_cast<ButtonToolbarItemComponent*> (&item);
             button != nullptr && button->getToggleState() && button->getToggledBackground() != 0.0f)
    {
        g.setColour (surface.overlaidWith (accent.withAlpha (0.32f)));
        g.fillRoundedRectangle (1.0f, 2.0f, (float) juce::jmax (0, w - 2), 28.0f, 4.0f);
    }
}

void AppLookAndFeel::paintToolbarButtonLabel (juce::Graphics& g, int x, int y, int w, int h, const juce::String& text,
                                              juce::ToolbarItemComponent& item)
{
    g.setColour (getThemeColour (TC::controlBarText).withMultipliedAlpha (item.isEnabled() ? 0.6f : 0.4f));
    const juce::Font font (juce::jmin (14.0f, (float) h * 0.85f));
    g.setFont (font);
    g.drawFittedText (text, x, y, w, h, juce::Justification::centred, juce::jmax (1, h / juce::jmax (1, (int) font.getHeight())));
}
