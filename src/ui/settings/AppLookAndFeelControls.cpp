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
    // Working in whole hundredths avoids accumulating fractions. With minimum 0.5, k = 1 gives 60
    // / 100, "0.600000", trimmed to "0.6"; k = 5 gives "1.000000", then "1.", then "1". Zeros must
    // go before the point: the point stops the first trim, so "10.000000" ends as "10" and not
    // "1".
    const double v = ((int) (minimum * 100.0) + 10 * k) / 100.0;
    return juce::String (v, 6).trimCharactersAtEnd ("0").trimCharactersAtEnd (".");
}
} // namespace

void AppLookAndFeel::drawLinearSlider (juce::Graphics& g, int x, int y, int w, int h, float pos, float minPos, float maxPos,
                                       juce::Slider::SliderStyle style, juce::Slider& slider)
{
    // The slider's class alone selects the special drawing, so other linear sliders keep the stock
    // look whatever their style.
    if (dynamic_cast<TempoSlider*> (&slider) != nullptr)
    {
        drawTempoSlider (g, x, y, w, h, pos, minPos, maxPos, style, slider);
        return;
    }
    juce::LookAndFeel_V4::drawLinearSlider (g, x, y, w, h, pos, minPos, maxPos, style, slider);
}

// Paints back to front: full track, filled part, scale, then the marker head on top. As a
// by-product it stores the scale's y position and the head's bounds in members, which therefore
// describe the tempo slider painted last.
void AppLookAndFeel::drawTempoSlider (juce::Graphics& g, int x, int y, int w, int h, float pos, float, float,
                                      juce::Slider::SliderStyle, juce::Slider& slider)
{
    const bool horizontal = slider.isHorizontal();
    // A quarter of the slider's cross dimension, at most 6 px: a height of 20 gives 5, a height of
    // 40 gives 6. The scale's font and text boxes are sized from it as well.
    const float t = juce::jmin (6.0f, (float) (horizontal ? h : w) * 0.25f);
    // A vertical track starts at the bottom, so the filled part grows upwards with the value.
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
    // The gradient ends at the middle of the whole track, not at the thumb, so the colour at a
    // given place stays the same while the thumb moves.
    g.setGradientFill (juce::ColourGradient (trackColour.darker (1.9f), start, trackColour.brighter (0.2f),
                                             (start + end) * 0.5f, false));
    g.strokePath (value, { t, juce::PathStrokeType::curved, juce::PathStrokeType::rounded });

    // The scale: a tick every 0.1, long ones numbered.
    const float ty = start.y;
    tempoScaleY = ty;
    const double range = slider.getMaximum() - slider.getMinimum();
    // For a range from 0.5 to 2.0 this is 15 steps, drawn as 16 ticks because the loop includes
    // both ends.
    const int steps = (int) (range * 10.0);
    const float length = end.x - start.x;
    g.setColour (getThemeColour (TC::onSurface));
    g.setFont (juce::Font (2.0f * t + 1.0f));
    // The scale exists for horizontal sliders only, and the test on steps also protects the
    // division below from zero.
    if (horizontal && steps > 0 && length > 0.0f)
    {
        const float step = length / (float) steps;
        for (int k = 0; k <= steps; ++k)
        {
            const float tx = start.x + step * (float) k;
            // Odd ticks are the long, numbered ones: from a minimum of 0.5 the numbers read 0.6,
            // 0.8, 1 and so on.
            const bool longTick = (k % 2) == 1;
            g.drawLine (tx, ty, tx, ty + (longTick ? 10.0f : 5.0f));
            // The 50 px box is centred on the tick and begins 1 px above its lower end, so the
            // number hangs directly below it.
            if (longTick)
                g.drawText (scaleNumber (slider.getMinimum(), k), juce::Rectangle<float> (tx - 25.0f, ty + 9.0f, 50.0f, 3.0f * t),
                            juce::Justification::centred, false);
        }
    }

    // This is a local path, so the translation below does not accumulate from one paint to the
    // next. An empty path is filled with a default shape first, since its bounds are needed to
    // place it.
    juce::Path head = getMarkerHeadPath();
    if (head.isEmpty())
        makeMarkerHeadPath (head, 12, 14);
    const auto b = head.getBounds();
    // Puts the bottom centre of the head on the track line at the thumb's x.
    head.applyTransform (juce::AffineTransform::translation (thumb.x - b.getCentreX(), ty - b.getBottom()));
    g.setColour (slider.findColour (juce::Slider::thumbColourId));
    g.fillPath (head);
    // Taken after the transform, so the bounds are in the same coordinates as the drawing.
    tempoThumbBounds = head.getBounds();
}

juce::Label* AppLookAndFeel::createSliderTextBox (juce::Slider& slider)
{
    auto* label = juce::LookAndFeel_V4::createSliderTextBox (slider);
    if (dynamic_cast<TempoSlider*> (&slider) != nullptr)
    {
        // The mark that drawLabel() looks for when it gives this box a thick rounded outline
        // instead of the plain rectangle.
        label->setComponentID ("xxTempo");
        label->setName ("xxTempo");
        label->setColour (juce::Label::outlineColourId, slider.findColour (juce::Slider::thumbColourId));
    }
    return label;
}

juce::Font AppLookAndFeel::getComboBoxFont (juce::ComboBox& box)
{
    // The font is 65 % of the box height, cut to whole pixels: a height of 24 gives 15. The lower
    // limit of 1 keeps a collapsed box from asking for a font of size zero.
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
    // With no arrow to leave room for, the label takes the whole box except a 1 px border.
    label.setBounds (1, 1, box.getWidth() - 2, box.getHeight() - 2);
    label.setFont (getComboBoxFont (box));
}

void AppLookAndFeel::paintToolbarButtonBackground (juce::Graphics& g, int w, int h, bool over, bool down,
                                                   juce::ToolbarItemComponent& item)
{
    juce::ignoreUnused (h);
    const auto surface = getThemeColour (TC::controlBarSurface);
    const auto accent = getThemeColour (TC::onControlBar);
    // Hover and press take precedence over the toggled state, so a toggled button shows its own
    // background only while the mouse is elsewhere. The heights of both backgrounds are fixed;
    // only their width follows the item, clamped so a very narrow one cannot make it negative.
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
    // The line count is the number of whole font heights that fit, at least one: h = 30 uses a 14
    // px font and allows 2 lines, h = 16 uses 13.6 px and allows 1.
    g.drawFittedText (text, x, y, w, h, juce::Justification::centred, juce::jmax (1, h / juce::jmax (1, (int) font.getHeight())));
}

// Draws the knob in layers that rely on their order: dark base, track arc, value arc, cap,
// pointer, and the value as text on top. The position is the proportion from 0 to 1 that sets the
// angles, and sizes derive mainly from m, the smaller side of the area.
void AppLookAndFeel::drawRotarySlider (juce::Graphics& g, int x, int y, int w, int h, float position, float, float,
                                       juce::Slider& slider)
{
    using juce::MathConstants;
    const juce::Rectangle<float> area ((float) x + 2.0f, (float) y + 2.0f, (float) juce::jmax (0, w - 4),
                                       (float) juce::jmax (0, h - 4));
    const float m = juce::jmin (area.getWidth(), area.getHeight());
    const auto centre = area.getCentre();

    g.setColour (juce::Colour (0xff121212));
    g.fillEllipse (area);

    auto fill = slider.findColour (juce::Slider::rotarySliderFillColourId);
    // Greying the fill here dims the value arc and the pointer together, as both use this colour.
    if (! slider.isEnabled())
        fill = fill.overlaidWith (juce::Colour (0xff808080).withAlpha (0.6f));

    // Arc angles run clockwise from twelve o'clock: 270 degrees from lower left to lower right.
    constexpr float arcStart = MathConstants<float>::pi * 1.25f;
    const juce::PathStrokeType arcStroke (4.0f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded);
    const float arcRadius = 0.46f * m;
    juce::Path track;
    // The end angle goes past two pi so that the arc sweeps over the top: 2.75 pi - 1.25 pi = 1.5
    // pi, or 270 degrees.
    track.addCentredArc (centre.x, centre.y, arcRadius, arcRadius, 0.0f, arcStart, MathConstants<float>::pi * 2.75f, true);
    g.setColour (slider.findColour (juce::Slider::rotarySliderOutlineColourId).withAlpha (0.2f));
    g.strokePath (track, arcStroke);

    // At zero the rounded line ends could still leave a dot, so the value arc is left out. At 0.5
    // it ends at 1.25 pi + 0.75 pi = 2 pi, which is twelve o'clock.
    if (position > 0.0f)
    {
        juce::Path value;
        value.addCentredArc (centre.x, centre.y, arcRadius, arcRadius, 0.0f, arcStart,
                             arcStart + position * MathConstants<float>::pi * 1.5f, true);
        // The wider, translucent stroke goes first and shows as a glow of 1 px on either side of
        // the solid one.
        g.setColour (fill.withAlpha (0.4f));
        g.strokePath (value, juce::PathStrokeType (6.0f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
        g.setColour (fill);
        g.strokePath (value, arcStroke);
    }

    // The cap: a shaded disc with a soft highlight and an inner shadow ring.
    const float r = 0.39f * m;
    const juce::Rectangle<float> knob (centre.x - r, centre.y - r, 2.0f * r, 2.0f * r);
    juce::ColourGradient cap (juce::Colour (0xff2a2a2a), knob.getX(), knob.getY(), juce::Colour (0xff0f0f0f), knob.getX(),
                              knob.getBottom(), false);
    cap.addColour (0.45, juce::Colour (0xff1f1f1f));
    g.setGradientFill (cap);
    g.fillEllipse (knob);
    g.setColour (juce::Colours::black.withAlpha (0.55f));
    g.drawEllipse (knob, 1.2f);
    const auto inner = knob.reduced (1.0f);
    g.setGradientFill (juce::ColourGradient (juce::Colours::white.withAlpha (0.1f), inner.getTopLeft(),
                                             juce::Colours::white.withAlpha (0.0f), inner.getBottomRight(), false));
    g.fillEllipse (inner);
    g.setColour (juce::Colours::black.withAlpha (0.22f));
    g.drawEllipse (knob.reduced (2.2f), 3.5f);

    // The pointer, measured from the positive x axis, clockwise on screen.
    const float a = position * MathConstants<float>::pi * 1.5f + MathConstants<float>::pi * 0.75f;
    const juce::Point<float> direction (std::cos (a), std::sin (a));
    // Runs from half the cap's radius to 0.3432 / 0.39 = 88 % of it, so the tip stays inside the
    // cap's edge.
    const juce::Line<float> pointer (centre + direction * (r * 0.5f), centre + direction * (0.3432f * m));
    const float thickness = juce::jmax (2.0f, 0.039f * m);
    g.setColour (juce::Colours::black.withAlpha (0.55f));
    g.drawLine ({ pointer.getStart() + juce::Point<float> (1.0f, 1.0f), pointer.getEnd() + juce::Point<float> (1.0f, 1.0f) }, thickness);
    g.setColour (fill.withAlpha (0.8f));
    g.drawLine (pointer, thickness);

    // Shows the slider's real value, not the proportion used for the angles. It is drawn twice,
    // first in black 1 px down and right as a shadow, to stay readable over the pointer.
    const auto text = juce::String (slider.getValue(), 2);
    g.setFont (juce::Font (juce::jmax (12.0f, 0.1638f * m), juce::Font::bold));
    g.setColour (juce::Colours::black.withAlpha (0.55f));
    g.drawText (text, knob.translated (1.0f, 1.0f), juce::Justification::centred, false);
    g.setColour (juce::Colour (0xffeaeaea).withAlpha (0.92f));
    g.drawText (text, knob, juce::Justification::centred, false);
}

void AppLookAndFeel::drawScrollbar (juce::Graphics& g, juce::ScrollBar& bar, int x, int y, int w, int h, bool vertical,
                                    int thumbStart, int thumbSize, bool mouseOver, bool)
{
    // The thumb's start and size apply to the scrolling direction; across it the thumb fills the
    // bar. No track is painted, and the thumb is half transparent until the mouse is over the bar.
    const auto thumb = vertical ? juce::Rectangle<int> (x, thumbStart, w, thumbSize) : juce::Rectangle<int> (thumbStart, y, thumbSize, h);
    const auto colour = bar.findColour (juce::ScrollBar::thumbColourId);
    g.setColour (mouseOver ? colour : colour.withAlpha (0.5f));
    g.fillRoundedRectangle (thumb.reduced (1).toFloat(), 4.0f);
}
