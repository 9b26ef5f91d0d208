// The look-and-feel's drawing of the framework's widgets: buttons, toggles, editors, combo
// boxes, tabs, property rows and groups.
#include "ui/settings/AppLookAndFeel.h"

#include "ui/settings/ThemeColours.h"
#include "ui/transport/ComboBoxNoButton.h"

namespace
{
namespace TC = ThemeColours;

// These three look the theme colour up on each call rather than keeping it, so a paint after a
// theme change picks up the new colours.
juce::Colour cp() { return AppLookAndFeel::getThemeColour (TC::controlPrimary); }
juce::Colour gt() { return AppLookAndFeel::getThemeColour (TC::groupTitle); }
juce::Colour s2() { return AppLookAndFeel::getThemeColour (TC::surface2); }

template <typename T>
bool hasAncestor (const juce::Component& c)
{
    // The search starts at the parent and climbs through every level, so a widget nested several
    // components deep inside a property row still counts as being in it, while the widget itself
    // is not tested.
    return c.findParentComponentOfClass<T>() != nullptr;
}

bool isArrowless (const juce::ComboBox& box)
{
    return dynamic_cast<const ComboBoxNoButton*> (&box) != nullptr;
}

bool isFocusMarked (const juce::Button& b)
{
    // Two ways to opt in to the focus ring: the button's name, or a HasFocus property. A button
    // without the property yields a void var, which converts to false.
    return b.getName() == "OnDlg" || (bool) b.getProperties()["HasFocus"];
}
}

// Tints a base colour by widget state; buttons, toggles, combo boxes and tabs share it so that
// their states look alike. Disabled wins over the mouse state, and pressed wins over hover, since
// a pressed widget is usually hovered too. With a black base and a white accent, the result is a
// grey of about 10 when pressed, 41 when hovered and 20 at rest.
juce::Colour AppLookAndFeel::getStateOverlayColour (juce::Colour base, juce::Colour accent, bool enabled, bool over, bool down)
{
    if (! enabled)
        return base.overlaidWith (juce::Colour (0xff808080).withAlpha (0.3f));
    return base.overlaidWith (accent.withAlpha (down ? 0.04f : (over ? 0.16f : 0.08f)));
}

void AppLookAndFeel::drawEditorOutline (juce::Graphics& g, juce::Rectangle<int> r, float corner, juce::Component& c)
{
    // Passing true also counts focus held by a child, such as the label inside an editable combo
    // box.
    const bool focused = c.isEnabled() && (c.hasKeyboardFocus (true));
    g.setColour (focused ? gt() : c.findColour (juce::ComboBox::outlineColourId));
    // The half-pixel shift and the size reduced by one put the 1-pixel stroke on pixel centres,
    // which keeps it sharp and inside r: a width of 100 is stroked from 0.5 to 99.5. The clamp
    // keeps an empty rectangle from getting a negative size.
    g.drawRoundedRectangle ((float) r.getX() + 0.5f, (float) r.getY() + 0.5f, (float) juce::jmax (0, r.getWidth() - 1),
                            (float) juce::jmax (0, r.getHeight() - 1), corner, 1.0f);
}

//==============================================================================
// Buttons

void AppLookAndFeel::drawButtonBackground (juce::Graphics& g, juce::Button& b, const juce::Colour&, bool highlighted, bool down)
{
    // Square corners let a button sit flush in a property row.
    const float corner = hasAncestor<juce::PropertyComponent> (b) ? 0.0f : 4.0f;
    const auto& name = b.getName();
    const bool outlined = name == "Outlined" || name == "xOutlined";
    const bool textStyle = name == "Text" || name == "xText";
    const bool xStyle = name == "x" || name == "xOutlined" || name == "xText";
    const bool plain = ! outlined && ! textStyle;

    juce::Colour fill, outline = juce::Colours::transparentBlack;
    // The names starting with x take their colours from the button's own colour ids, apart from an
    // untoggled xOutlined. They skip the last branch, so they get no focus ring.
    if (xStyle && b.getToggleState())
        fill = b.findColour (juce::TextButton::buttonOnColourId);
    else if (xStyle && name == "xOutlined")
        fill = getStateOverlayColour (s2(), cp(), b.isEnabled(), highlighted, down);
    else if (xStyle)
        fill = b.findColour (juce::TextButton::buttonColourId);
    else
    {
        fill = getStateOverlayColour (s2(), cp(), b.isEnabled(), highlighted, down);
        // A toggled button is filled with the primary colour, replacing the hover and press tint.
        // Text buttons are left out because drawButtonText shows their toggled state in the
        // lettering.
        if (b.getToggleState() && ! textStyle)
            fill = cp();
        if (isFocusMarked (b) && b.isEnabled() && b.hasKeyboardFocus (false))
            outline = gt();
    }

    if (! b.isEnabled())
    {
        // The disabled grey follows the brightest channel of the fill, held between 0.2 and 0.7 so
        // that it stays off both black and white. A fill whose brightest channel is 30 gives 0.12
        // and becomes 0.2; one with 200 gives 0.78 and becomes 0.7.
        const float level = juce::jlimit (0.2f, 0.7f, juce::jmax (fill.getRed(), fill.getGreen(), fill.getBlue()) / 255.0f);
        fill = juce::Colour::greyLevel (level);
        outline = juce::Colours::transparentBlack;
    }

    // The outline stroke is 2 pixels wide and centred on the path, so half of it falls outside.
    // One pixel of margin keeps that half from being clipped.
    const auto bounds = b.getLocalBounds().toFloat().reduced (1.0f);
    // Outlined and text styles show no fill at rest; it appears only while the mouse is over or
    // pressing them.
    const bool drawFill = highlighted || down || plain;
    const bool connected = b.isConnectedOnLeft() || b.isConnectedOnRight();
    juce::Path shape;
    // The four flags round the top-left, top-right, bottom-left and bottom-right corners. A side
    // joined to a neighbour stays square, so a row of connected buttons reads as one bar.
    if (connected)
        shape.addRoundedRectangle (bounds.getX(), bounds.getY(), bounds.getWidth(), bounds.getHeight(), corner, corner,
                                   ! b.isConnectedOnLeft(), ! b.isConnectedOnRight(), ! b.isConnectedOnLeft(), ! b.isConnectedOnRight());
    else
        shape.addRoundedRectangle (bounds, corner);

    if (drawFill)
    {
        g.setColour (fill);
        g.fillPath (shape);
    }
    // The stroke is visible only when the focus ring set the outline colour above; otherwise it
    // paints transparent black.
    if (connected || ! textStyle || b.hasKeyboardFocus (false))
    {
        g.setColour (outline);
        g.strokePath (shape, juce::PathStrokeType (2.0f));
    }
}

juce::Font AppLookAndFeel::getTextButtonFont (juce::TextButton&, int buttonHeight)
{
    // The text takes 60% of the button height up to 16: a height of 20 gives 12, and a height of
    // 30 would give 18 and is capped at 16.
    return getDefaultFont().withHeight (juce::jmin (0.6f * (float) buttonHeight, 16.0f)).withExtraKerningFactor (0.05f);
}

void AppLookAndFeel::drawButtonText (juce::Graphics& g, juce::TextButton& b, bool, bool)
{
    g.setFont (getTextButtonFont (b, b.getHeight()));
    const auto on = b.findColour (juce::TextButton::buttonOnColourId);
    juce::Colour colour;
    // Dividing the channel sum by 765, which is 3 times 255, gives the average brightness from 0
    // to 1, so the disabled text loses its hue but keeps its relative lightness.
    if (! b.isEnabled())
        colour = juce::Colour::greyLevel ((on.getRed() + on.getGreen() + on.getBlue()) / 765.0f).darker (0.3f);
    else if (b.getToggleState())
        colour = b.getName() == "Text" ? on.darker (0.4f) : s2();
    else if (b.getName() == "x" || b.getName() == "xOutlined")
        colour = b.findColour (juce::TextButton::textColourOffId);
    else
        colour = on;
    g.setColour (colour);

    // The marker may stand anywhere in the name. A name that holds it equals none of the style
    // names, so such a button is drawn in the plain style.
    const auto text = b.getName().contains ("-noUp-") ? b.getButtonText() : b.getButtonText().toUpperCase();
    // Small buttons give up less space to the margin: a width of 20 indents by 2, and 30 or more
    // by 3.
    const int xIndent = juce::jmin (b.getWidth() / 10, 3), yIndent = juce::jmin (b.getHeight() / 6, 3);
    g.drawFittedText (text, xIndent, yIndent, juce::jmax (0, b.getWidth() - 2 * xIndent),
                      juce::jmax (0, b.getHeight() - 2 * yIndent), juce::Justification::centred, 3);
}

void AppLookAndFeel::drawToggleButton (juce::Graphics& g, juce::ToggleButton& b, bool highlighted, bool down)
{
    if (! b.isEnabled())
        g.setOpacity (0.5f);

    auto* parent = b.getParentComponent();
    // Only the direct parent is tested, because these row types hold their toggles as immediate
    // children. Such rows use a fixed box size, so a tall row doesn't enlarge the box.
    const bool inPropertyRow = dynamic_cast<juce::BooleanPropertyComponent*> (parent) != nullptr
                            || dynamic_cast<juce::MultiChoicePropertyComponent*> (parent) != nullptr;
    const int s = inPropertyRow ? 25 : b.getHeight();
    auto area = b.getLocalBounds();
    // removeFromLeft also shrinks area, and what remains is the space for the text. The box column
    // takes at most a third of the width: a toggle 60 wide and 24 high gets a column of 20. The
    // box, still 24 square and centred there, runs from -2 to 22, and the 4-pixel inset below
    // brings the drawn part back to 2 to 18.
    auto boxArea = b.getButtonText().isNotEmpty() ? area.removeFromLeft (juce::jmin (area.getWidth(), area.getWidth() / 3, s))
                                                   : area;
    const auto box = juce::Rectangle<int> (s, s).withCentre (boxArea.getCentre()).toFloat();

    g.setColour (getStateOverlayColour (s2(), cp(), b.isEnabled(), highlighted, down));
    const bool radio = b.getRadioGroupId() != 0;
    // Shrinks the box by d on each side, stopping at zero size for boxes too small for the inset.
    auto inset = [&] (float d) { return juce::Rectangle<float> (box.getX() + d, box.getY() + d, juce::jmax (0.0f, box.getWidth() - 2 * d),
                                                                juce::jmax (0.0f, box.getHeight() - 2 * d)); };
    if (radio)
    {
        g.fillEllipse (inset (6.0f));
        g.setColour (b.findColour (juce::ToggleButton::tickDisabledColourId));
        g.drawEllipse (inset (6.0f), 1.0f);
    }
    else
    {
        g.fillRoundedRectangle (inset (4.0f), 4.0f);
        g.setColour (b.findColour (juce::ToggleButton::tickDisabledColourId));
        g.drawRoundedRectangle (inset (4.0f), 4.0f, 1.0f);
    }

    if (b.getToggleState())
    {
        g.setColour (b.isEnabled() ? cp() : cp().overlaidWith (juce::Colour (0xff808080).withAlpha (0.8f)));
        if (radio)
            g.fillEllipse (inset (8.0f));
        else
        {
            const auto tick = getTickShape (0.75f);
            // Scales the tick to the inset box with its proportions kept, whatever size the shape
            // was made in.
            g.fillPath (tick, tick.getTransformToScaleToFit (inset (6.0f), true));
        }
    }

    if (b.getButtonText().isEmpty())
        return;
    // Leaves a gap of up to 5 pixels between box and text.
    area.removeFromLeft (juce::jmin (area.getWidth(), 5));
    g.setFont (juce::jmin ((float) b.getHeight() * 0.75f, 15.0f));
    g.setColour (hasAncestor<juce::PropertyComponent> (b) ? cp()
                                                          : b.findColour (juce::Label::textColourId).withMultipliedAlpha (b.isEnabled() ? 1.0f : 0.5f));
    g.drawFittedText (b.getButtonText(), area, juce::Justification::centredLeft, 2);
}

//==============================================================================
// Text editors and combo boxes

void AppLookAndFeel::fillTextEditorBackground (juce::Graphics& g, int w, int h, juce::TextEditor& editor)
{
    g.fillAll (editor.findColour (juce::TextEditor::backgroundColourId));
    // Editors that can't be typed in get the background alone, so a line or outline also tells the
    // user that the field accepts text.
    if (! editor.isEnabled() || editor.isReadOnly())
        return;
    // Tall editors are marked by an underline, two pixels thick with focus and one without. Those
    // of 24 pixels or less get a full square outline, which changes colour with focus instead.
    if (h > 24)
    {
        if (editor.hasKeyboardFocus (true))
        {
            g.setColour (gt());
            g.drawHorizontalLine (h - 1, 0.0f, (float) w);
            g.drawHorizontalLine (h - 2, 0.0f, (float) w);
        }
        else
        {
            g.setColour (getThemeColour (TC::controlSurface).brighter (0.1f));
            g.drawHorizontalLine (h - 1, 0.0f, (float) w);
        }
        return;
    }
    drawEditorOutline (g, { 0, 0, w, h }, 0.0f, editor);
}

void AppLookAndFeel::drawComboBox (juce::Graphics& g, int w, int h, bool down, int, int, int, int, juce::ComboBox& box)
{
    const float corner = hasAncestor<juce::ChoicePropertyComponent> (box) ? 0.0f : 3.0f;
    // Passing true includes the child label, which covers much of the box and would otherwise end
    // the hover look.
    const bool over = box.isMouseOver (true);
    // Boxes on the control bar's toolbars show the bar's own background.
    if (! hasAncestor<juce::Toolbar> (box))
    {
        g.setColour (getStateOverlayColour (box.findColour (juce::ComboBox::backgroundColourId), cp(), box.isEnabled(), over, down));
        g.fillRoundedRectangle (0.0f, 0.0f, (float) w, (float) h, corner);
    }
    drawEditorOutline (g, { 0, 0, w, h }, corner, box);
    if (isArrowless (box))
        return;

    juce::Path chevron;
    // The chevron has fixed offsets from the right edge, so it doesn't scale with the box. At 120
    // by 24 it runs from (93, 10) through (100, 15) to (107, 10).
    const float mid = (float) (h / 2);
    chevron.startNewSubPath ((float) w - 27.0f, mid - 2.0f);
    chevron.lineTo ((float) w - 20.0f, mid + 3.0f);
    chevron.lineTo ((float) w - 13.0f, mid - 2.0f);
    g.setColour (box.findColour (juce::ComboBox::arrowColourId).withAlpha (box.isEnabled() ? 0.9f : 0.2f));
    g.strokePath (chevron, juce::PathStrokeType (2.0f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
}

//==============================================================================
// Tabs

int AppLookAndFeel::getTabButtonBestWidth (juce::TabBarButton& tab, int)
{
    auto* bar = tab.findParentComponentOfClass<juce::TabbedButtonBar>();
    if (bar == nullptr)
        return 120;
    if (bar->getName() == "BottomPanelContentTabs")
    {
        // The text width plus 120 is capped at 130, so a text 6 pixels wide gives 126 and any of
        // 10 or more gives 130.
        if (bar->getNumTabs() == 4 && bar->getOrientation() == juce::TabbedButtonBar::TabsAtLeft)
            return juce::jlimit (48, 130, getTextWidth (getDefaultFont(), tab.getButtonText().trim()) + 120);
        return 150;
    }
    // The tabs share the bar evenly up to 200 pixels each: in a bar of 900, six tabs get 150 each,
    // while three would get 300 and are held at 200. The inner jmax prevents a division by zero.
    return juce::jmin (bar->getWidth() / juce::jmax (1, bar->getNumTabs()), 200);
}

void AppLookAndFeel::drawTabButton (juce::TabBarButton& tab, juce::Graphics& g, bool over, bool down)
{
    const auto active = tab.getActiveArea();
    g.setColour (getStateOverlayColour (s2(), cp(), tab.isEnabled(), over, down));
    g.fillRect (active);

    const bool front = tab.isFrontTab();
    if (front)
    {
        g.setColour (gt());
        const int h = tab.getHeight();
        g.drawHorizontalLine (h - 1, 0.0f, (float) tab.getWidth());
        // The front tab's marker is 3 pixels thick on tall tabs and 1 pixel on short ones, where a
        // thick line would crowd the text.
        if (h > 24)
        {
            g.drawHorizontalLine (h - 2, 0.0f, (float) tab.getWidth());
            g.drawHorizontalLine (h - 3, 0.0f, (float) tab.getWidth());
        }
    }

    // The front tab keeps full strength; the others fade to 0.8 at rest and 0.3 when disabled, and
    // return to full strength under the mouse.
    float alpha = 1.0f;
    if (! front)
        alpha = ! tab.isEnabled() ? 0.3f : ((over || down) ? 1.0f : 0.8f);
    createTabTextLayout (tab, (float) active.getWidth(), (float) active.getHeight(), cp().withMultipliedAlpha (alpha))
        .draw (g, tab.getTextArea().toFloat());
}

//==============================================================================
// Property rows and groups

void AppLookAndFeel::drawPropertyComponentBackground (juce::Graphics& g, int w, int h, juce::PropertyComponent& c)
{
    g.setColour (c.findColour (juce::PropertyComponent::backgroundColourId));
    g.fillRect (0, 0, w, h);
}

namespace
{
/** The name column of a property row: from the indent to 5 pixels before the control. */
juce::Rectangle<int> propertyNameColumn (int rowWidth, int rowHeight)
{
    // A row 400 wide gives an indent of 10 and a column of 175, ending at 185 with the control
    // starting at 190. A row 60 wide gives 6 and 19. The 190-or-half split must match
    // getPropertyComponentContentPosition, or names and controls would overlap or drift apart.
    const int indent = juce::jmin (10, rowWidth / 10);
    const int textW = juce::jmin (190, rowWidth / 2);
    return { indent, 0, juce::jmax (1, textW - 5 - indent), rowHeight };
}
} // namespace

// Lays a name out without painting it. Font, wrapping and width must stay equal to those in
// drawPropertyComponentLabel, or the lines measured here would differ from the lines drawn there.
juce::TextLayout AppLookAndFeel::layoutPropertyName (const juce::String& name, int rowWidth, int preferredHeight)
{
    juce::AttributedString text (name);
    text.setFont ((float) juce::jlimit (1, 24, preferredHeight) * 0.65f);
    text.setWordWrap (juce::AttributedString::byWord);
    text.setJustification (juce::Justification::centredLeft);
    juce::TextLayout layout;
    layout.createLayout (text, (float) propertyNameColumn (rowWidth, 0).getWidth());
    return layout;
}

void AppLookAndFeel::drawPropertyComponentLabel (juce::Graphics& g, int w, int h, juce::PropertyComponent& c)
{
    // Wrapped by words over as many lines as the row's height holds (the settings rows grow for
    // long names), never squeezed or cut.
    const auto column = propertyNameColumn (w, h);
    juce::AttributedString text (c.getName());
    // Clamping at 24 stops the font at 15.6, so a row that grows beyond that gains room for more
    // lines instead of larger letters.
    text.setFont ((float) juce::jlimit (1, 24, c.getPreferredHeight()) * 0.65f);
    text.setColour (c.findColour (juce::PropertyComponent::labelTextColourId).withMultipliedAlpha (c.isEnabled() ? 1.0f : 0.6f));
    text.setWordWrap (juce::AttributedString::byWord);
    text.setJustification (juce::Justification::centredLeft);
    text.draw (g, column.toFloat());
}

juce::Rectangle<int> AppLookAndFeel::getPropertyComponentContentPosition (juce::PropertyComponent& c)
{
    const int textW = juce::jmin (190, c.getWidth() / 2);
    // The control stops one pixel short of the row's bottom, which leaves a line of the row
    // background showing between controls.
    return { textW, 0, c.getWidth() - textW, c.getHeight() - 1 };
}

void AppLookAndFeel::drawGroupComponentOutline (juce::Graphics& g, int w, int h, const juce::String& text,
                                                const juce::Justification&, juce::GroupComponent& group)
{
    fillPanelGradient (g, { 0, 0, w, h }, h < 80 ? 2.0f : 1.0f);
    // withAlpha replaces whatever alpha the text colour had, rather than scaling it.
    g.setColour (group.findColour (juce::GroupComponent::textColourId).withAlpha (group.isEnabled() ? 1.0f : 0.38f));
    g.setFont (juce::Font (16.0f, juce::Font::bold));
    // The title keeps 8 pixels clear on each side, and the last argument shortens a title that is
    // too long with an ellipsis.
    g.drawText (text, 8, 8, juce::jmax (0, w - 16), 16, juce::Justification::left, true);
}

// Returns a new button that nothing here keeps, so the caller owns it. Its arrow colours are read
// from the default look-and-feel at this moment and stay fixed in the images when the theme
// changes later.
juce::DrawableButton* AppLookAndFeel::createDropDownButton()
{
    juce::Path chevron;
    chevron.startNewSubPath (0.0f, 0.0f);
    chevron.lineTo (6.0f, 6.0f);
    chevron.lineTo (12.0f, 0.0f);
    const auto draw = [&chevron] (juce::Colour colour)
    {
        auto d = std::make_unique<juce::DrawablePath>();
        d->setPath (chevron);
        // A path is filled as well as stroked, and an open chevron would fill as a triangle, so
        // the fill is made transparent.
        d->setFill (juce::FillType (juce::Colours::transparentBlack));
        d->setStrokeFill (juce::FillType (colour));
        d->setStrokeType (juce::PathStrokeType (2.0f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
        return d;
    };
    auto* button = new juce::DrawableButton ("dwn", juce::DrawableButton::ImageOnButtonBackground);
    const auto& laf = juce::LookAndFeel::getDefaultLookAndFeel();
    auto normal = draw (laf.findColour (juce::TextButton::textColourOffId));
    auto over = draw (laf.findColour (juce::TextButton::textColourOffId).brighter (0.3f));
    // setImages copies the drawables, so the two local ones may be destroyed on return.
    button->setImages (normal.get(), over.get());
    return button;
}
