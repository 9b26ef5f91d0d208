// The look-and-feel's drawing of menus, labels, tooltips, bubbles, call-out boxes, progress bars,
// resizer bars, tab texts and the file browsers.
#include "ui/settings/AppLookAndFeel.h"

#include "ui/settings/ThemeColours.h"
#include "ui/transport/ComboBoxNoButton.h"

#include <juce_gui_extra/juce_gui_extra.h>

namespace
{
namespace TC = ThemeColours;

// The list interface is not itself a Component, so the cast reaches the concrete widget, whose own
// colours then take precedence. A list that is no component gets the look-and-feel's colour.
juce::Colour rowColour (juce::DirectoryContentsDisplayComponent& list, const juce::LookAndFeel& lf, int id)
{
    if (auto* c = dynamic_cast<juce::Component*> (&list))
        return c->findColour (id);
    return lf.findColour (id);
}
} // namespace

//==============================================================================
// Menus

void AppLookAndFeel::drawPopupMenuBackground (juce::Graphics& g, int w, int h)
{
    g.fillAll (findColour (juce::PopupMenu::backgroundColourId));
    g.setColour (findColour (TC::outline));
    g.drawRect (0, 0, w, h, 1);
}

void AppLookAndFeel::drawMenuBarBackground (juce::Graphics& g, int w, int h, bool, juce::MenuBarComponent&)
{
    g.setColour (findColour (TC::surface1).brighter (0.03f));
    g.fillRect (0, 0, w, h);
}

int AppLookAndFeel::getMenuBarItemWidth (juce::MenuBarComponent& bar, int itemIndex, const juce::String& text)
{
    // Since drawMenuBarItem() centres the text, the added space splits evenly: in a bar 24 px
    // high, a 40 px text gives 24 + 40 + 6 = 70, or 15 px on each side. Both methods must use the
    // same font, or the text may no longer fit.
    return bar.getHeight() + getTextWidth (getMenuBarFont (bar, itemIndex, text), text) + 6;
}

void AppLookAndFeel::drawMenuBarItem (juce::Graphics& g, int w, int h, int itemIndex, const juce::String& text,
                                      bool mouseOverItem, bool menuOpen, bool, juce::MenuBarComponent& bar)
{
    // Tested first so that a disabled bar never shows the highlight, even with the mouse over it.
    if (! bar.isEnabled())
        g.setColour (bar.findColour (juce::TextButton::textColourOffId).withMultipliedAlpha (0.5f));
    else if (menuOpen || mouseOverItem)
    {
        const auto on = bar.findColour (juce::TextButton::buttonOnColourId);
        g.fillAll (on);
        // Derived from the highlight itself, so the text stays legible whatever colour the theme
        // gives it.
        g.setColour (on.contrasting (1.0f));
    }
    else
        g.setColour (bar.findColour (juce::TextButton::textColourOffId));

    g.setFont (getMenuBarFont (bar, itemIndex, text));
    g.drawFittedText (text, 0, 0, w, h, juce::Justification::centred, 1);
}

juce::PopupMenu::Options AppLookAndFeel::getOptionsForComboBoxPopupMenu (juce::ComboBox& box, juce::Label& label)
{
    // Boxes with an arrow keep the stock menu; the options below are for the arrowless type only.
    if (dynamic_cast<ComboBoxNoButton*> (&box) == nullptr)
        return juce::LookAndFeel_V4::getOptionsForComboBoxPopupMenu (box, label);
    // The menu is at least as wide as the box, has one column and opens with the current choice in
    // view. Row height follows the label between 16 and 22 px, so a label 30 px high still gives
    // rows of 22.
    return juce::PopupMenu::Options()
        .withTargetComponent (&box)
        .withItemThatMustBeVisible (box.getSelectedId())
        .withMinimumWidth (box.getWidth())
        .withMaximumNumColumns (1)
        .withStandardItemHeight (juce::jlimit (16, 22, label.getHeight()));
}

//==============================================================================
// Labels

void AppLookAndFeel::drawLabel (juce::Graphics& g, juce::Label& label)
{
    // Either mark is enough; createSliderTextBox() sets both on the tempo slider's text box.
    const bool tempoBox = label.getComponentID() == "xxTempo" || label.getName() == "xxTempo";
    auto* parent = label.getParentComponent();
    // A disabled label is drawn at half strength, except inside a parent named "key", where it
    // keeps full strength.
    const float alpha = label.isEnabled() || (parent != nullptr && parent->getName() == "key") ? 1.0f : 0.5f;

    juce::Colour outline;
    // During editing the text editor shows the text, so only the outline is drawn here; a disabled
    // label in that state gets nothing at all.
    if (! label.isBeingEdited())
    {
        const auto font = getLabelFont (label);
        g.setColour (label.findColour (juce::Label::textColourId).withMultipliedAlpha (alpha));
        g.setFont (font);
        const auto area = getLabelBorderSize (label).subtractedFrom (label.getLocalBounds());
        // Allows as many lines as whole font heights fit, at least one: an area of 40 px with a 15
        // px font takes 2 lines.
        g.drawFittedText (label.getText(), area, label.getJustificationType(),
                          juce::jmax (1, (int) ((float) area.getHeight() / font.getHeight())),
                          label.getMinimumHorizontalScale());
        outline = label.findColour (juce::Label::outlineColourId).withMultipliedAlpha (alpha);
    }
    else if (label.isEnabled())
        outline = label.findColour (juce::Label::outlineColourId);
    else
        return;

    g.setColour (outline);
    if (tempoBox)
        g.drawRoundedRectangle (label.getLocalBounds().toFloat().reduced (1.0f), 10.0f, 2.0f);
    else
        g.drawRect (label.getLocalBounds());
}

juce::Font AppLookAndFeel::getLabelFont (juce::Label& label)
{
    return label.getFont();
}

//==============================================================================
// Tooltips, bubbles and call-out boxes

juce::TextLayout AppLookAndFeel::layoutTooltipText (const juce::String& text, juce::Colour colour)
{
    // getTooltipBounds() and drawTooltip() both come through here, so the window is measured with
    // the same font and wrapping that later paint it. The colour has no influence on the size.
    constexpr float maxWidth = 400.0f;
    juce::AttributedString s;
    s.setJustification (juce::Justification::centredLeft);
    s.append (text, juce::Font (17.0f, juce::Font::bold), colour);

    juce::TextLayout layout;
    // Text with its own line breaks is wrapped plainly to keep the given structure. Balanced line
    // lengths are used for a single paragraph, which avoids a long line followed by one short
    // word.
    if (text.containsAnyOf ("\r\n"))
        layout.createLayout (s, maxWidth);
    else
        layout.createLayoutWithBalancedLineLengths (s, maxWidth);
    return layout;
}

juce::Rectangle<int> AppLookAndFeel::getTooltipBounds (const juce::String& text, juce::Point<int> position,
                                                       juce::Rectangle<int> parentArea)
{
    const auto layout = layoutTooltipText (text, juce::Colours::black);
    // The 18 and 8 px are the margins drawTooltip() takes off again, 9 at each side and 4 above
    // and below. Change them in both places.
    const int w = (int) (layout.getWidth() + 18.0f);
    const int h = (int) (layout.getHeight() + 8.0f);
    // The tip opens towards the middle of the parent area. In an area from 0 to 1000, a 200 px tip
    // for a pointer at x = 800 starts at 800 - 200 - 12 = 588, while a pointer at 100 puts it at
    // 124. The final constraint catches tips that would still stick out.
    return juce::Rectangle<int> (position.x > parentArea.getCentreX() ? position.x - w - 12 : position.x + 24,
                                 position.y > parentArea.getCentreY() ? position.y - h - 6 : position.y + 6, w, h)
        .constrainedWithin (parentArea);
}

void AppLookAndFeel::drawTooltip (juce::Graphics& g, const juce::String& text, int w, int h)
{
    // Alpha is forced to full, so a translucent theme colour cannot let what is behind the tip
    // show through.
    g.fillAll (findColour (juce::TooltipWindow::backgroundColourId).withAlpha (1.0f));
    g.setColour (findColour (juce::TooltipWindow::outlineColourId));
    g.drawRect (0, 0, w, h, 1);
    layoutTooltipText (text, findColour (juce::TooltipWindow::textColourId))
        .draw (g, juce::Rectangle<int> (9, 4, juce::jmax (0, w - 18), juce::jmax (0, h - 8)).toFloat());
}

void AppLookAndFeel::drawBubble (juce::Graphics& g, juce::BubbleComponent& bubble, const juce::Point<float>& tip,
                                 const juce::Rectangle<float>& body)
{
    juce::Path p;
    // The permitted area is the body joined with the tip's pixel, because the arrow has to leave
    // the body to reach its target. The arrow's base is at most 15 px and at most a fifth of
    // either side, which keeps it in proportion on small bubbles.
    p.addBubble (body.reduced (0.5f), body.getUnion (juce::Rectangle<float> (tip.x, tip.y, 1.0f, 1.0f)), tip, 5.0f,
                 juce::jmin (15.0f, body.getWidth() * 0.2f, body.getHeight() * 0.2f));
    g.setColour (bubble.findColour (juce::BubbleComponent::backgroundColourId));
    g.fillPath (p);
    g.setColour (bubble.findColour (juce::BubbleComponent::outlineColourId));
    g.strokePath (p, juce::PathStrokeType (1.0f));
}

// Paints the shadow, then the opaque body over it, then the outline. The shadow image belongs to
// the caller and is changed through the reference, which is what keeps it between paints.
void AppLookAndFeel::drawCallOutBoxBackground (juce::CallOutBox& box, juce::Graphics& g, const juce::Path& path,
                                               juce::Image& cachedShadow)
{
    // The shadow is rendered once per box into the box's own image.
    if (cachedShadow.isNull())
    {
        // A non-null image is drawn as it is, without comparing it to the path, so a new outline
        // gets a new shadow only if the image has been reset. Sides of at least 1 px keep the
        // image valid for an empty box.
        cachedShadow = juce::Image (juce::Image::ARGB, juce::jmax (1, box.getWidth()), juce::jmax (1, box.getHeight()), true);
        juce::Graphics shadow (cachedShadow);
        juce::DropShadow (juce::Colours::black.withAlpha (0.7f), 8, { 0, 2 }).drawForPath (shadow, path);
    }
    // Images are drawn with the opacity of the current colour, so an opaque one is set before the
    // shadow.
    g.setColour (juce::Colours::black);
    g.drawImageAt (cachedShadow, 0, 0);

    g.setColour (findColour (TC::tooltipSurface).withAlpha (1.0f));
    g.fillPath (path);
    g.setColour (findColour (juce::TooltipWindow::outlineColourId));
    g.strokePath (path, juce::PathStrokeType (1.0f));
}

//==============================================================================
// Progress bars and resizer bars

void AppLookAndFeel::drawProgressBar (juce::Graphics& g, juce::ProgressBar& bar, int w, int h, double progress,
                                      const juce::String& text)
{
    const auto background = bar.findColour (juce::ProgressBar::backgroundColourId);
    const auto foreground = bar.findColour (juce::ProgressBar::foregroundColourId);

    g.setColour (background);
    // The corner radius is half the height cut to whole pixels: 7 for a height of 15.
    g.fillRoundedRectangle (bar.getLocalBounds().toFloat(), (float) (int) ((float) h * 0.5f));

    // A value from 0 to 1 fills that share of the width: 0.25 of 200 px gives 50. A value outside
    // this range means the progress is unknown and selects the animation.
    if (progress >= 0.0 && progress <= 1.0)
    {
        g.setColour (foreground);
        g.fillRect (juce::Rectangle<float> (0.0f, 0.0f, (float) (progress * w), (float) h));
    }
    else if (w > 0 && h > 0)
    {
        // The busy animation: stripes of the foreground moving right.
        const int stripe = 2 * h;
        // The offset advances 1 px every 15 ms and wraps after one stripe period, where the
        // pattern looks the same again, so no jump is visible. For h = 20 the period is 40 px, or
        // 600 ms. The check for a positive height above matters here: a zero period would divide
        // by zero.
        const int offset = (int) (juce::Time::getMillisecondCounter() / 15) % stripe;
        juce::Path stripes;
        // Each stripe is h wide with a gap of h, and its lower edge lies h further left than its
        // upper one. The loop therefore runs past w, or the bottom right corner would stay empty.
        for (float x = (float) -offset; x < (float) (w + stripe); x += (float) stripe)
            stripes.addQuadrilateral (x, 0.0f, x + (float) h, 0.0f, x, (float) h, x - (float) h, (float) h);

        // The image is a plain block of the foreground colour; the path cuts the stripes out of
        // it, and the fill's opacity lets some background through.
        juce::Image tile (juce::Image::ARGB, w, h, true);
        tile.clear (tile.getBounds(), foreground);
        g.setTiledImageFill (tile, 0, 0, 0.85f);
        g.fillPath (stripes);
    }

    if (text.isNotEmpty())
    {
        // The text can lie on the filled and the unfilled part at once, so its colour must stand
        // out from both.
        g.setColour (juce::Colour::contrasting (background, foreground));
        g.setFont ((float) h * 0.8f);
        g.drawText (text, 0, 0, w, h, juce::Justification::centred, false);
    }
}

void AppLookAndFeel::drawStretchableLayoutResizerBar (juce::Graphics& g, int w, int h, bool vertical, bool mouseOver,
                                                      bool dragging)
{
    g.setColour (findColour (TC::surface1));
    g.fillRect (0, 0, w, h);
    // The resting bar is only the surface colour; the highlight is added on hover or drag, inset
    // by 1 px on both long edges.
    if (! (mouseOver || dragging))
        return;
    g.setColour (findColour (TC::controlPrimary).darker (0.4f).withAlpha (0.5f));
    if (vertical)
        g.fillRect (1, 0, juce::jmax (0, w - 2), h);
    else
        g.fillRect (0, 1, w, juce::jmax (0, h - 2));
}

//==============================================================================
// Tabs

juce::TextLayout AppLookAndFeel::createTabTextLayout (const juce::TabBarButton& tab, float length, float depth,
                                                      juce::Colour colour)
{
    auto font = getDefaultFont();
    // Only tabs deeper than 24 px scale their font, to half the depth, so 30 gives 15, and only
    // these show keyboard focus by underlining. Passing false counts focus on the tab itself, not
    // on a child.
    if (depth > 24.0f)
    {
        font = font.withHeight (depth * 0.5f);
        font.setUnderline (tab.hasKeyboardFocus (false));
    }
    juce::AttributedString s;
    s.setJustification (juce::Justification::centred);
    s.append (tab.getButtonText().trim(), font, colour);
    juce::TextLayout layout;
    // The text wraps at the tab's length, while the depth only affects the font.
    layout.createLayout (s, length);
    return layout;
}

//==============================================================================
// File browsers

void AppLookAndFeel::layoutFileBrowserComponent (juce::FileBrowserComponent& browser,
                                                 juce::DirectoryContentsDisplayComponent* list,
                                                 juce::FilePreviewComponent* preview, juce::ComboBox* pathBox,
                                                 juce::TextEditor* filenameBox, juce::Button* goUpButton)
{
    int w = browser.getWidth();
    const int h = browser.getHeight();
    // The preview takes the right third, and the width is then reduced so that the rest is laid
    // out beside it. At 603 px the preview covers 402 to 603 and 398 px remain, leaving a gap of
    // 4. This has to come before the other bounds are set.
    if (preview != nullptr)
    {
        preview->setBounds (w - w / 3, 0, w / 3, h);
        w = w - w / 3 - 4;
    }
    // The 39 px are the 35 px button and a 4 px gap; they stay free even if there is no button.
    if (pathBox != nullptr)
        pathBox->setBounds (0, 0, juce::jmax (0, w - 39), 22);
    if (goUpButton != nullptr)
        goUpButton->setBounds (w - 35, 0, 35, 22);

    const bool nameBoxShown = filenameBox != nullptr && filenameBox->isVisible();
    // The list starts below the 22 px top row and a 4 px gap. A visible name box reserves 30 px:
    // gap 4, box 22, margin 4. With h = 300 the list covers 26 to 270 and the name box 274 to 296.
    juce::Rectangle<int> listArea (0, 26, juce::jmax (0, w), juce::jmax (0, h - 26 - (nameBoxShown ? 30 : 0)));
    // The list is only known by its interface, so the cast finds the component to move; a null
    // list gives null and is skipped.
    if (auto* listComponent = dynamic_cast<juce::Component*> (list))
        listComponent->setBounds (listArea);
    if (nameBoxShown)
        filenameBox->setBounds (50, listArea.getBottom() + 4, juce::jmax (0, w - 50), 22);
}

// Shared by both kinds of file row, which differ in the icon they pass, the font factor for size
// and time, and the colour of those details.
void AppLookAndFeel::drawBrowserRow (juce::Graphics& g, int w, int h, const juce::String& filename, const juce::Image* icon,
                                     const juce::String& sizeText, const juce::String& timeText, bool isDirectory,
                                     bool selected, juce::DirectoryContentsDisplayComponent& list, float detailFontFactor,
                                     bool detailInTextColour)
{
    using DC = juce::DirectoryContentsDisplayComponent;
    // An unselected row paints no background, so whatever the list drew stays visible.
    if (selected)
        g.fillAll (rowColour (list, *this, DC::highlightColourId));

    // The text starts at this x with or without an icon, so the names line up.
    constexpr int x = 32;
    // A null or invalid icon falls back to the default folder or document drawing, and if that is
    // null too the space stays empty. Small pictures are centred but never enlarged.
    if (icon != nullptr && icon->isValid())
        g.drawImageWithin (*icon, 2, 2, x - 4, h - 4,
                           juce::RectanglePlacement::centred | juce::RectanglePlacement::onlyReduceInSize, false);
    else if (auto* d = isDirectory ? getDefaultFolderImage() : getDefaultDocumentFileImage())
        d->drawWithin (g, juce::Rectangle<float> (2.0f, 2.0f, x - 4.0f, (float) h - 4.0f),
                       juce::RectanglePlacement::centred | juce::RectanglePlacement::onlyReduceInSize, 1.0f);

    const auto textColour = rowColour (list, *this, selected ? DC::highlightedTextColourId : DC::textColourId);
    g.setColour (textColour);
    g.setFont ((float) h * 0.7f);

    if (w > 450 && ! isDirectory)
    {
        // At w = 500 the size column starts at 350 and the date at 400. The name gets 350 - 32 =
        // 318 px, the size ends at 392 and the date at 492, 8 px short of the edge. Directories
        // and rows up to 450 px wide show the name alone.
        const int sizeX = juce::roundToInt ((float) w * 0.7f), dateX = juce::roundToInt ((float) w * 0.8f);
        g.drawFittedText (filename, x, 0, juce::jmax (5, sizeX - x), h, juce::Justification::centredLeft, 1);
        g.setFont ((float) h * detailFontFactor);
        g.setColour (detailInTextColour ? textColour : juce::Colours::darkgrey);
        g.drawFittedText (sizeText, sizeX, 0, juce::jmax (0, dateX - sizeX - 8), h, juce::Justification::centredRight, 1);
        g.drawFittedText (timeText, dateX, 0, juce::jmax (0, w - 8 - dateX), h, juce::Justification::centredRight, 1);
    }
    else
        g.drawFittedText (filename, x, 0, juce::jmax (5, w - x), h, juce::Justification::centredLeft, 1);
}

void AppLookAndFeel::drawFileBrowserRow (juce::Graphics& g, int w, int h, const juce::File&, const juce::String& filename,
                                         juce::Image* icon, const juce::String& sizeText, const juce::String& timeText,
                                         bool isDirectory, bool selected, int, juce::DirectoryContentsDisplayComponent& list)
{
    drawBrowserRow (g, w, h, filename, icon, sizeText, timeText, isDirectory, selected, list, 0.5f, false);
}

void AppLookAndFeel::drawFileListRow (juce::Graphics& g, int w, int h, const juce::File& file, const juce::String& filename,
                                      juce::Image* icon, const juce::String& sizeText, const juce::String& timeText,
                                      bool isDirectory, bool selected, int, juce::DirectoryContentsDisplayComponent& list)
{
    // Kept in a local variable because a pointer to it is passed on; it must live until the row is
    // drawn. If no icon matches the file's kind, the caller's icon is used, which may be null.
    const auto kind = getFileKindIcon (file, isDirectory);
    const juce::Image* shown = kind.isValid() ? &kind : icon;
    drawBrowserRow (g, w, h, filename, shown, sizeText, timeText, isDirectory, selected, list, 0.6f, true);
}

juce::Image AppLookAndFeel::getFileKindIcon (const juce::File& file, bool isDirectory) const
{
    const auto extension = file.getFileExtension().toLowerCase();
    // Tested before the directory flag, so a folder with one of these extensions also gets the
    // song icon, while the video test below excludes folders. The comparison is exact, which is
    // why the extension was put in lower case first.
    if (extension == ".song" || extension == ".lvsong")
        return songDocumentIcon;
    if (! isDirectory && file.hasFileExtension ("mp4;mov;m4v;avi;mkv;webm;wmv;mpeg;mpg"))
        return videoFileIcon;
    for (const char* audio : { ".wav", ".mp3", ".flac", ".m4a", ".ogg", ".aif", ".aiff" })
        if (extension == audio)
            return audioFileIcon;
    // The null image tells drawFileListRow() to use the icon it was given.
    return {};
}

void AppLookAndFeel::layoutSearchableFileBrowser (juce::Component& browser, juce::Component& list, juce::Component* preview,
                                                  juce::Component& pathBox, juce::Component& fileNameBox, juce::Component* goUpButton)
{
    const int w = browser.getWidth(), h = browser.getHeight();
    // The path box ends 2 px before the 25 px button, which itself keeps 2 px to the right edge.
    pathBox.setBounds (0, 0, juce::jmax (0, w - 29), 22);
    if (goUpButton != nullptr)
        goUpButton->setBounds (w - 27, 0, 25, 22);
    const bool nameBoxShown = fileNameBox.isVisible();
    // The 130 px cover the 26 px top row, the 100 px preview and a 4 px gap. With a preview, a
    // visible name box and h = 400, the list is 400 - 30 - 130 = 240 high and ends at 266, the
    // preview covers 270 to 370 and the name box 374 to 396.
    list.setBounds (0, 26, juce::jmax (0, w), juce::jmax (0, h + (preview == nullptr ? 100 : 0) - (nameBoxShown ? 30 : 0) - 130));
    int y = list.getBottom() + 4;
    if (preview != nullptr)
        preview->setBounds (0, y, juce::jmax (0, w), 100);
    y += 104;
    if (nameBoxShown)
        fileNameBox.setBounds (50, y, juce::jmax (0, w - 50), 22);
}

// The button is allocated here and returned as a raw pointer, so the caller has to take ownership.
juce::DrawableButton* AppLookAndFeel::createClearButton()
{
    juce::Path cross;
    cross.addLineSegment ({ 0.0f, 0.0f, 1.0f, 1.0f }, 0.15f);
    cross.addLineSegment ({ 1.0f, 0.0f, 0.0f, 1.0f }, 0.15f);
    juce::DrawablePath picture;
    picture.setPath (cross);
    // The colour comes from the default look-and-feel, not from this object, and is fixed when the
    // button is made, so a later theme change does not recolour an existing cross.
    picture.setFill (juce::LookAndFeel::getDefaultLookAndFeel().findColour (juce::TextButton::textColourOffId));
    auto* button = new juce::DrawableButton ("clear", juce::DrawableButton::ImageOnButtonBackground);
    // DrawableButton keeps its own copy of the picture, so the local one may go out of scope.
    button->setImages (&picture);
    return button;
}
