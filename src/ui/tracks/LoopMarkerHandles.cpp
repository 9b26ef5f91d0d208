/*
 * Draws the parts of a loop region that the mouse can grab, pointed edge flags and rectangular
 * bodies, and turns a double click on an enabled one into the toggle loop command. Drags go to the
 * callbacks handed to the base class. createShape supplies the outline that paint fills; for a
 * body it also records the rectangle from which the label's font and box are worked out.
 */
#include "ui/tracks/LoopMarkerHandles.h"

#include "ui/CommandIDs.h"
#include "ui/ProgramAccess.h"
#include "ui/settings/ThemeColours.h"

void invokeToggleLoopCommand()
{
    // The command is posted asynchronously, so the mouse callback finishes before the loop state
    // changes; without a command manager nothing happens.
    if (auto* commands = getProgramCommandManager())
        commands->invokeDirectly (CommandIDs::toggleLoop, true);
}

LoopPointMarker::LoopPointMarker (const juce::String& text, juce::Colour c, Callback onDown, Callback onDrag, Callback onUp)
    : BaseMarker (std::move (onDown), std::move (onDrag), std::move (onUp)), label (text), colour (c)
{
}

juce::Path LoopPointMarker::createShape (juce::Rectangle<float> bounds)
{
    const float w = bounds.getWidth(), h = bounds.getHeight();
    juce::Path p;
    // Too small for the 6 px point and the side insets, so the path stays empty. At a height of 40
    // the sides end at y 34 and the tip lies at 40.
    if (w < 2.0f || h < 6.0f)
        return p;
    p.startNewSubPath (1.0f, 0.0f);
    p.lineTo (w - 1.0f, 0.0f);
    p.lineTo (w - 1.0f, h - 6.0f);
    p.lineTo (w / 2.0f + 1.0f, h);
    p.lineTo (1.0f, h - 6.0f);
    p.closeSubPath();
    return p;
}

void LoopPointMarker::paint (juce::Graphics& g)
{
    g.setColour (colour);
    g.fillPath (shape);
    g.setColour (juce::Colours::black);
    g.strokePath (shape, juce::PathStrokeType (0.5f));
}

void LoopPointMarker::mouseDoubleClick (const juce::MouseEvent&)
{
    if (isEnabled())
        invokeToggleLoopCommand();
}

LoopCenterMarker::LoopCenterMarker (juce::Colour c, Callback onDown, Callback onDrag, Callback onUp)
    : BaseMarker (std::move (onDown), std::move (onDrag), std::move (onUp)), colour (c)
{
    setMouseCursor (juce::MouseCursor::DraggingHandCursor);
    setSize (100, 100);
    setShowsText (false);
}

void LoopCenterMarker::setShowsText (bool showsText)
{
    const int inset = showsText ? 2 : 6;
    if (inset == textInset)
        return;
    // The inset takes effect in createShape, so a change needs a new layout as well as a repaint.
    textInset = inset;
    resized();
    repaint();
}

void LoopCenterMarker::setLabelSideMargin (float px)
{
    labelSideMargin = juce::jmax (0.0f, px);
    repaint();
}

void LoopCenterMarker::setLabel (const juce::String& text)
{
    if (text == label)
        return;
    label = text;
    repaint();
}

juce::Path LoopCenterMarker::createShape (juce::Rectangle<float> b)
{
    // The body starts 1 px down and ends above the inset. At a component height of 40 it is at
    // most 32 px high with inset 6 and 36 px with inset 2.
    bodyArea = { b.getX(), b.getY() + 1.0f, juce::jmax (b.getWidth(), 0.0f),
                 juce::jmin ((float) (getHeight() - textInset - 2), juce::jmax (b.getHeight() - 2.0f, 0.0f)) };
    // In a very low component the height less the inset is negative, so it is held at zero.
    bodyArea.setHeight (juce::jmax (bodyArea.getHeight(), 0.0f));
    juce::Path p;
    p.addRectangle (bodyArea);
    return p;
}

bool LoopCenterMarker::arrangeLabel (juce::GlyphArrangement& glyphs, juce::Rectangle<float>& box) const
{
    if (label.isEmpty() || bodyArea.getHeight() <= 2.0f)
        return false;
    const juce::Font font (bodyArea.getHeight() - 2.0f);
    // The box and its padding stay clear of the handles; in a short loop the padding shrinks
    // before the text is squeezed.
    const auto clear = bodyArea.reduced (labelSideMargin, 0.0f);
    // With 100 px clear, a 60 px text gets the full 10 px padding and a 90 px text 5 px; a 98 px
    // text gets the minimum of 3 and is fitted into 94 px.
    const float padding = juce::jlimit (3.0f, 10.0f, (clear.getWidth() - font.getStringWidthFloat (label)) / 2.0f);
    const auto area = clear.reduced (padding, 0.0f);
    // Less width than the font is high counts as no room, and the label is dropped.
    if (area.getWidth() < font.getHeight())
        return false;
    glyphs.addFittedText (font, label, area.getX(), area.getY(), area.getWidth(), area.getHeight(),
                          juce::Justification::centred, 1);
    // The box is taken from the glyphs as placed, so it hugs the text even when that was squeezed.
    box = glyphs.getBoundingBox (0, -1, true).expanded (padding, 1.0f);
    return ! box.isEmpty();
}

juce::Rectangle<float> LoopCenterMarker::getLabelBox() const
{
    juce::GlyphArrangement glyphs;
    juce::Rectangle<float> box;
    return arrangeLabel (glyphs, box) ? box : juce::Rectangle<float>();
}

void LoopCenterMarker::paint (juce::Graphics& g)
{
    if (getWidth() <= 0)
        return;
    g.setColour (colour);
    g.fillPath (shape);
    juce::GlyphArrangement glyphs;
    juce::Rectangle<float> box;
    if (! arrangeLabel (glyphs, box))
        return;

    const auto screen = findColour (ThemeColours::displayScreen);
    g.setColour (screen);
    g.fillRoundedRectangle (box, 3.0f);
    g.setColour (colour);
    g.drawRoundedRectangle (box, 3.0f, 2.0f);
    g.setColour (screen.withAlpha (0.4f));
    g.drawRoundedRectangle (box.reduced (1.0f), 3.0f, 1.0f);
    g.setColour (findColour (ThemeColours::onDisplayScreen));
    glyphs.draw (g);
}

void LoopCenterMarker::mouseDoubleClick (const juce::MouseEvent&)
{
    if (isEnabled())
        invokeToggleLoopCommand();
}
