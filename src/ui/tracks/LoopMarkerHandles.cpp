#include "ui/tracks/LoopMarkerHandles.h"

#include "ui/CommandIDs.h"
#include "ui/ProgramAccess.h"
#include "ui/settings/ThemeColours.h"

void invokeToggleLoopCommand()
{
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
    textInset = inset;
    resized();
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
    bodyArea = { b.getX(), b.getY() + 1.0f, juce::jmax (b.getWidth(), 0.0f),
                 juce::jmin ((float) (getHeight() - textInset - 2), juce::jmax (b.getHeight() - 2.0f, 0.0f)) };
    bodyArea.setHeight (juce::jmax (bodyArea.getHeight(), 0.0f));
    juce::Path p;
    p.addRectangle (bodyArea);
    return p;
}

void LoopCenterMarker::paint (juce::Graphics& g)
{
    if (getWidth() <= 0)
        return;
    g.setColour (colour);
    g.fillPath (shape);
    if (label.isEmpty() || bodyArea.getHeight() <= 2.0f)
        return;

    const juce::Font font (bodyArea.getHeight() - 2.0f);
    juce::GlyphArrangement glyphs;
    glyphs.addFittedText (font, label, bodyArea.getX(), bodyArea.getY(), bodyArea.getWidth(), bodyArea.getHeight(),
                          juce::Justification::centred, 1);
    const auto box = glyphs.getBoundingBox (0, -1, true).expanded (10.0f, 1.0f);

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
