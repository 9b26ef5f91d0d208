/*
 * Keeps one colour in two forms, as ARGB and as hue, saturation and brightness, and holds several
 * views in step with it. User input ends in setCurrentColour, setHue or setSaturationBrightness;
 * these update both forms, refresh the views through updateParts and queue a change message. The
 * flags decide which parts are shown and how much room they get: ShowComponents makes and shows
 * them, resized places them. Swatch buttons differ, being made in resized when their number does
 * not match getNumSwatches.
 */
#include "ui/tracks/ColorPicker.h"

namespace
{
// An 18 px swatch with 2 px above and below it.
constexpr int kSwatchRowHeight = 22;
// The framework colour selector's background and label colour ids (its look-and-feel sets them).
constexpr int kSelectorBackgroundId = 0x1007000;
constexpr int kSelectorLabelId = 0x1007001;
constexpr int kSwatchesPerRow = 8;

/** A span minus the two inner edges, never below one pixel: a square or strip of 14 px or less
    must not divide by zero. */
float innerSpan (int size, int edge)
{
    return (float) juce::jmax (1, size - 2 * edge);
}

void fillCheckerboard (juce::Graphics& g, juce::Rectangle<int> area, int cell, juce::Colour over)
{
    g.fillCheckerBoard (area.toFloat(), (float) cell, (float) cell, juce::Colour (0xffdddddd).overlaidWith (over),
                        juce::Colours::white.overlaidWith (over));
}
} // namespace

//==============================================================================
class ColorPicker::ColourComponentSlider : public juce::Slider
{
public:
    explicit ColourComponentSlider (const juce::String& name) : juce::Slider (name)
    {
        setRange (0.0, 255.0, 1.0);
    }

    juce::String getTextFromValue (double value) override
    {
        // Two hexadecimal digits, so 10 reads 0A. getValueFromText uses the same notation: typing
        // 80 means 128.
        return juce::String::toHexString ((int) value).toUpperCase().paddedLeft ('0', 2);
    }

    double getValueFromText (const juce::String& text) override
    {
        return (double) text.getHexValue32();
    }
};

//==============================================================================
class ColorPicker::SwatchComponent : public juce::Button
{
public:
    SwatchComponent (ColorPicker& p, int i) : juce::Button ("cp"), owner (p), index (i) {}

    void paintButton (juce::Graphics& g, bool, bool) override
    {
        fillCheckerboard (g, getLocalBounds(), 6, owner.getSwatchColour (index));
    }

    void mouseDown (const juce::MouseEvent& e) override
    {
        // Tested before the menu, so in this mode a right click picks the swatch too.
        if ((owner.flags & pickOnSingleClick) != 0)
        {
            owner.swatchPicked (index, true);
            return;
        }
        if (e.mods.isPopupMenu())
        {
            juce::PopupMenu m;
            m.addItem (1, "Use this swatch as the current colour");
            m.addSeparator();
            m.addItem (2, "Set this swatch to the current colour");
            // The swatch can be deleted while the menu is open, by deleteSwatches or a layout with
            // a new swatch count; the callback then does nothing.
            juce::Component::SafePointer<SwatchComponent> safe (this);
            m.showMenuAsync (juce::PopupMenu::Options().withTargetComponent (this),
                             [safe] (int result)
                             {
                                 if (safe != nullptr)
                                     safe->menuChosen (result);
                             });
            return;
        }
        owner.swatchPicked (index, false);
    }

    // Without single-click picking, the presses of a left double click have already set the
    // colour, so this call adds the report to onSwatchChosen.
    void mouseDoubleClick (const juce::MouseEvent&) override { owner.swatchPicked (index, true); }

    void menuChosen (int result)
    {
        // A menu closed without a choice gives 0, which matches neither branch.
        if (result == 1)
            owner.swatchPicked (index, false);
        else if (result == 2 && owner.getCurrentColour() != owner.getSwatchColour (index))
        {
            owner.setSwatchColour (index, owner.getCurrentColour());
            repaint();
        }
    }

    ColorPicker& owner;
    const int index;
};

//==============================================================================
ColorPicker::ColorSpaceView::ColorSpaceView (ColorPicker& o) : owner (o)
{
    addAndMakeVisible (marker);
}

void ColorPicker::ColorSpaceView::paint (juce::Graphics& g)
{
    // Rendering waits until painting: resized and update just drop the image, so several changes
    // between two paints cost one rendering.
    if (cachedImage.isNull() && getWidth() > 1 && getHeight() > 1)
    {
        cachedImage = renderColourSpace (owner.hue, getWidth(), getHeight());
        lastHue = owner.hue;
    }
    if (cachedImage.isValid())
    {
        g.setOpacity (1.0f);
        g.drawImage (cachedImage, getLocalBounds().reduced (edge).toFloat(), juce::RectanglePlacement::stretchToFit);
    }
}

void ColorPicker::ColorSpaceView::resized()
{
    cachedImage = {};
    placeMarker();
}

void ColorPicker::ColorSpaceView::mouseDrag (const juce::MouseEvent& e)
{
    // The inner edge is taken off before scaling: in a square 214 px wide the span is 200, so x =
    // 107 gives (107 - 7) / 200 = 0.5. Drags beyond the edges are clamped to 0 or 1.
    const float s = juce::jlimit (0.0f, 1.0f, (float) (e.x - edge) / innerSpan (getWidth(), edge));
    // Flipped because y grows downwards while full brightness is at the top.
    const float b = 1.0f - juce::jlimit (0.0f, 1.0f, (float) (e.y - edge) / innerSpan (getHeight(), edge));
    owner.setSaturationBrightness (s, b);
}

void ColorPicker::ColorSpaceView::update()
{
    // Saturation and brightness only move the marker; the image depends on the hue alone. lastHue
    // starts at -1, outside the hue range, so the first update always counts as a change.
    if (! juce::approximatelyEqual (lastHue, owner.hue))
    {
        lastHue = owner.hue;
        cachedImage = {};
        repaint();
    }
    placeMarker();
}

void ColorPicker::ColorSpaceView::placeMarker()
{
    const int size = juce::jmax (14, 2 * edge);
    // The inverse of mouseDrag: at a width of 214 a saturation of 0.5 gives cx = 107, and the 14
    // px marker starts at x = 100. The marker's half size equals the inner edge, so it stays
    // inside the square at both extremes.
    const float cx = (float) edge + owner.saturation * innerSpan (getWidth(), edge);
    const float cy = (float) edge + (1.0f - owner.brightness) * innerSpan (getHeight(), edge);
    marker.setBounds (juce::roundToInt (cx - (float) size * 0.5f), juce::roundToInt (cy - (float) size * 0.5f), size, size);
}

void ColorPicker::ColorSpaceView::ColourSpaceMarker::paint (juce::Graphics& g)
{
    // A dark ring around a light one keeps the marker visible on both bright and dark colours.
    g.setColour (juce::Colour::greyLevel (0.1f));
    g.drawEllipse (getLocalBounds().toFloat().reduced (1.0f), 1.0f);
    g.setColour (juce::Colour::greyLevel (0.9f));
    g.drawEllipse (getLocalBounds().toFloat().reduced (2.0f), 1.0f);
}

juce::Image ColorPicker::renderColourSpace (float hue, int width, int height)
{
    // Half the size in each direction means a quarter of the pixels to compute; paint stretches
    // the result. The lower limit of 1 keeps the image valid and the divisions below defined.
    const int w = juce::jmax (1, width / 2), h = juce::jmax (1, height / 2);
    // The image need not be cleared, since the loops write every pixel.
    juce::Image image (juce::Image::ARGB, w, h, false);
    juce::Image::BitmapData data (image, juce::Image::BitmapData::writeOnly);
    for (int y = 0; y < h; ++y)
    {
        // The top row has brightness 1 and the last one 1 / h, not 0: with h = 100 it is 0.01.
        const float b = 1.0f - (float) y / (float) h;
        for (int x = 0; x < w; ++x)
            data.setPixelColour (x, y, juce::Colour (hue, (float) x / (float) w, b, 1.0f));
    }
    return image;
}

//==============================================================================
ColorPicker::HuePickerComp::HuePickerComp (ColorPicker& o) : owner (o)
{
    addAndMakeVisible (marker);
}

void ColorPicker::HuePickerComp::paint (juce::Graphics& g)
{
    auto area = getLocalBounds().reduced (edge);
    if (area.isEmpty())
        return;
    juce::ColourGradient grad;
    grad.isRadial = false;
    grad.point1 = { 0.0f, (float) edge };
    grad.point2 = { 0.0f, (float) getHeight() };
    // The hues need stops of their own: hue 0 and hue 1 are the same red, so a gradient with just
    // those two ends would be plain red.
    for (float stop = 0.0f; stop <= 1.0f; stop += 0.02f)
        grad.addColour ((double) stop, juce::Colour (stop, 1.0f, 1.0f, 1.0f));
    g.setGradientFill (grad);
    g.fillRect (area);
}

void ColorPicker::HuePickerComp::mouseDrag (const juce::MouseEvent& e)
{
    owner.setHue (juce::jlimit (0.0f, 1.0f, (float) (e.y - edge) / innerSpan (getHeight(), edge)));
}

void ColorPicker::HuePickerComp::update()
{
    const float cy = (float) edge + owner.hue * innerSpan (getHeight(), edge);
    // The marker is 14 px high and centred on the hue's position: in a strip 214 px high a hue of
    // 0.25 gives cy = 57 and a top of 50.
    marker.setBounds (0, juce::roundToInt (cy - 7.0f), getWidth(), 14);
}

void ColorPicker::HuePickerComp::HueSelectorMarker::paint (juce::Graphics& g)
{
    const float w = (float) getWidth(), h = (float) getHeight();
    juce::Path p;
    // Two arrowheads point inwards from the sides, leaving the middle of the strip clear so the
    // chosen hue can be seen.
    p.addTriangle (1.0f, 1.0f, w * 0.3f, h * 0.5f, 1.0f, h - 1.0f);
    p.addTriangle (w - 1.0f, 1.0f, w * 0.7f, h * 0.5f, w - 1.0f, h - 1.0f);
    g.setColour (juce::Colours::white.withAlpha (0.75f));
    g.fillPath (p);
    g.setColour (juce::Colours::black.withAlpha (0.75f));
    g.strokePath (p, juce::PathStrokeType (1.2f));
}

//==============================================================================
ColorPicker::ColorPreviewComp::ColorPreviewComp (ColorPicker& o, bool editable) : owner (o)
{
    colourLabel.setFont (font);
    colourLabel.setJustificationType (juce::Justification::centred);
    // The final false means that text typed into the label is kept, not discarded, when the editor
    // loses focus.
    colourLabel.setEditable (editable, editable, false);
    // The limit is set each time an editor opens, as the alpha flag may have changed since: eight
    // digits with alpha, six without.
    colourLabel.onEditorShow = [this]
    {
        if (auto* ed = colourLabel.getCurrentTextEditor())
            ed->setInputRestrictions ((owner.flags & showAlpha) != 0 ? 8 : 6, "1234567890ABCDEFabcdef");
    };
    colourLabel.onTextChange = [this]
    {
        const auto value = (juce::uint32) colourLabel.getText().getHexValue32();
        // Six digits parse with an alpha of zero, FF8000 becoming 0x00FF8000, so without the alpha
        // flag the colour has to be made opaque here.
        auto c = (owner.flags & showAlpha) != 0 ? juce::Colour (value) : juce::Colour (value).withAlpha ((juce::uint8) 255);
        if (c != owner.colour)
            owner.setCurrentColour (c, juce::sendNotificationAsync);
    };
    addAndMakeVisible (colourLabel);
    update();
}

void ColorPicker::ColorPreviewComp::update()
{
    currentColour = owner.getCurrentColour();
    const auto text = (owner.flags & showAlpha) != 0 ? currentColour.toDisplayString (true)
                                                     : currentColour.toDisplayString (false);
    colourLabel.setText (text, juce::dontSendNotification);
    colourLabel.setColour (juce::Label::textColourId, juce::Colours::white.overlaidWith (currentColour).contrasting());
    // The width follows the new text and must be known before resized, which is called directly
    // because the component's own size has not changed.
    labelWidth = font.getStringWidth (text) + 10;
    resized();
    repaint();
}

void ColorPicker::ColorPreviewComp::paint (juce::Graphics& g)
{
    fillCheckerboard (g, getLocalBounds(), 10, currentColour);
}

void ColorPicker::ColorPreviewComp::resized()
{
    const int h = (int) font.getHeight() + 10;
    colourLabel.setBounds (getLocalBounds().withSizeKeepingCentre (labelWidth, h));
}

//==============================================================================
ColorPicker::ColorPicker (int initialFlags, int gapAtEdge, int gap) : edgeGap (gapAtEdge)
{
    juce::ignoreUnused (gap);
    customColourButton.onClick = [this]
    {
        // customFlags lacks the custom button's bit, so the button hides itself. The new size
        // equals getPreferredSize for these flags.
        ShowComponents (customFlags);
        setSize (300, 400);
    };
    ShowComponents (initialFlags);
}

ColorPicker::~ColorPicker()
{
    // A colour picked just before deletion would otherwise be lost to the listeners, since the
    // base class drops a message still pending.
    dispatchPendingMessages();
    swatches.clear();
}

void ColorPicker::ShowComponents (int newFlags)
{
    // Brings the hue, saturation and brightness in line with the colour before the new parts read
    // them.
    colour.getHSB (hue, saturation, brightness);
    // XOR leaves the bits that differ: going from paletteFlags 0xE0 to customFlags 0x3A gives
    // 0xDA, so the preview, sliders and colour space are touched, while the swatch bit 0x20 counts
    // as unchanged.
    const auto changed = [&] (int bit) { return ((newFlags ^ flags) & bit) != 0; };
    const auto wants = [&] (int bit) { return (newFlags & bit) != 0; };

    if (changed (showPreview))
    {
        if (wants (showPreview) && preview == nullptr)
        {
            preview = std::make_unique<ColorPreviewComp> (*this, wants (editablePreview));
            addChildComponent (*preview);
        }
        if (preview != nullptr)
            preview->setVisible (wants (showPreview));
    }
    if (changed (showSliders))
    {
        // The four sliders are made together, so testing the first one stands for all of them,
        // here and in the other methods.
        if (wants (showSliders) && sliders[0] == nullptr)
        {
            const char* names[] = { "red", "green", "blue", "alpha" };
            for (int i = 0; i < 4; ++i)
            {
                sliders[i] = std::make_unique<ColourComponentSlider> (names[i]);
                sliders[i]->onValueChange = [this] { changeColourFromSliders(); };
                addChildComponent (*sliders[i]);
            }
        }
        if (sliders[0] != nullptr)
        {
            for (auto& s : sliders)
                s->setVisible (wants (showSliders));
            sliders[3]->setVisible (wants (showSliders) && wants (showAlpha));
        }
    }
    if (changed (showColourSpace))
    {
        if (wants (showColourSpace) && colourSquare == nullptr)
        {
            colourSquare = std::make_unique<ColorSpaceView> (*this);
            hueStrip = std::make_unique<HuePickerComp> (*this);
            addChildComponent (*colourSquare);
            addChildComponent (*hueStrip);
        }
        if (colourSquare != nullptr)
        {
            colourSquare->setVisible (wants (showColourSpace));
            hueStrip->setVisible (wants (showColourSpace));
        }
    }
    if (wants (showCustomButton) && (flags & showCustomButton) == 0 && customColourButton.getParentComponent() == nullptr)
        addChildComponent (customColourButton);
    customColourButton.setVisible (wants (showCustomButton));

    // Stored after the comparisons with the old flags and before updateParts and resized, which
    // read the new ones.
    flags = newFlags;
    // The stored colour itself becomes opaque, so setting the alpha flag again later does not
    // bring the old transparency back. No change message is sent for this.
    if ((flags & showAlpha) == 0)
        colour = colour.withAlpha ((juce::uint8) 255);
    updateParts (true);
    resized();
}

void ColorPicker::deleteSwatches()
{
    swatches.clear();
}

juce::Slider* ColorPicker::getSlider (int index) const noexcept
{
    return sliders[index].get();
}

juce::Button* ColorPicker::getSwatchButton (int index) const noexcept
{
    return swatches[index];
}

juce::Colour ColorPicker::getCurrentColour() const
{
    return (flags & showAlpha) != 0 ? colour : colour.withAlpha ((juce::uint8) 255);
}

void ColorPicker::setCurrentColour (juce::Colour newColour, juce::NotificationType notification)
{
    auto c = newColour;
    // Done before the comparison, so a translucent version of the current opaque colour counts as
    // no change.
    if ((flags & showAlpha) == 0)
        c = c.withAlpha ((juce::uint8) 255);
    if (c == colour)
        return;
    const float oldHue = hue;
    colour = c;
    colour.getHSB (hue, saturation, brightness);
    updateParts (! juce::approximatelyEqual (oldHue, hue));
    if (notification != juce::dontSendNotification)
    {
        sendChangeMessage();
        // sendChangeMessage merely queues the message; this delivers it before returning.
        if (notification == juce::sendNotificationSync)
            dispatchPendingMessages();
    }
}

void ColorPicker::setHue (float newHue)
{
    if (juce::approximatelyEqual (newHue, hue))
        return;
    // The hue is stored as given, not read back from the colour. A grey has no hue to read back,
    // and 1.0 gives the same red as 0.0, which would throw the marker from the bottom of the strip
    // to the top.
    hue = newHue;
    colour = juce::Colour (hue, saturation, brightness, colour.getFloatAlpha());
    updateParts (true);
    sendChangeMessage();
}

void ColorPicker::setSaturationBrightness (float s, float b)
{
    if (juce::approximatelyEqual (s, saturation) && juce::approximatelyEqual (b, brightness))
        return;
    saturation = s;
    brightness = b;
    // Built from the stored hue, so dragging through grey or black does not lose it; the alpha is
    // carried over.
    colour = juce::Colour (hue, saturation, brightness, colour.getFloatAlpha());
    updateParts (false);
    sendChangeMessage();
}

void ColorPicker::changeColourFromSliders()
{
    if (sliders[0] == nullptr)
        return;
    // One moved slider causes all four to be read. A hidden alpha slider still takes part, holding
    // the alpha that updateParts last gave it.
    const auto byte = [this] (int i) { return (juce::uint8) juce::jlimit (0, 255, (int) sliders[i]->getValue()); };
    setCurrentColour (juce::Colour (byte (0), byte (1), byte (2), byte (3)), juce::sendNotificationAsync);
}

void ColorPicker::updateParts (bool hueChanged)
{
    if (sliders[0] != nullptr)
    {
        // Set without notification: otherwise the new red would call changeColourFromSliders while
        // green and blue still held the old colour, and overwrite the colour being shown.
        sliders[0]->setValue ((double) colour.getRed(), juce::dontSendNotification);
        sliders[1]->setValue ((double) colour.getGreen(), juce::dontSendNotification);
        sliders[2]->setValue ((double) colour.getBlue(), juce::dontSendNotification);
        sliders[3]->setValue ((double) colour.getAlpha(), juce::dontSendNotification);
    }
    if (colourSquare != nullptr)
    {
        juce::ignoreUnused (hueChanged); // the square compares hues itself
        colourSquare->update();
        hueStrip->update();
    }
    if (preview != nullptr)
        preview->update();
}

void ColorPicker::swatchPicked (int index, bool report)
{
    // The change message is queued, so onSwatchChosen runs before listeners hear of the pick, but
    // getCurrentColour already returns the new colour.
    setCurrentColour (getSwatchColour (index), juce::sendNotificationAsync);
    if (report && onSwatchChosen)
        onSwatchChosen (*this);
}

juce::Point<int> ColorPicker::getPreferredSize() const
{
    if ((flags & (showPreview | showSliders | showColourSpace)) != 0)
        return { 300, 400 };
    const int n = getNumSwatches();
    // Rounds up to whole rows. With 20 swatches, an edge gap of 4 and paletteFlags: 27 / 8 = 3
    // rows, so h = 8 + 66 + 4 = 78, plus 28 for the button, 106 in all.
    const int rows = (n + kSwatchesPerRow - 1) / kSwatchesPerRow;
    int h = 2 * edgeGap;
    if (n >= 1)
        h += rows * kSwatchRowHeight + edgeGap;
    if ((flags & showCustomButton) != 0)
        h += edgeGap + 24;
    return { 324, h };
}

void ColorPicker::paint (juce::Graphics& g)
{
    g.fillAll (findColour (kSelectorBackgroundId));
    if ((flags & showSliders) == 0 || sliders[0] == nullptr)
        return;
    g.setColour (findColour (kSelectorLabelId));
    g.setFont (11.0f);
    for (auto& s : sliders)
        if (s->isVisible())
            g.drawText (s->getName() + ":", 0, s->getY(), s->getX() - 8, s->getHeight(),
                        juce::Justification::centredRight, false);
}

void ColorPicker::resized()
{
    const int n = getNumSwatches();
    const int E = edgeGap, W = getWidth(), H = getHeight();
    const int rows = (n + kSwatchesPerRow - 1) / kSwatchesPerRow;
    // Each part reserves its height first and the colour square gets the rest. For 300 x 400 with
    // customFlags, an edge gap of 4 and 20 swatches: swatches 70, button 0, sliders 70, top 38, so
    // the square is 400 - 4 - 38 - 70 - 70 = 218 high.
    const int swatchSpace = ((flags & showSwatches) != 0 && n > 0) ? rows * kSwatchRowHeight + E : 0;
    const int buttonSpace = (flags & showCustomButton) != 0 ? E + 24 : 0;
    const int numSliders = (flags & showAlpha) != 0 ? 4 : 3;
    // The share of the height caps the sliders in a low picker; at 400 px the cap is 120 and the
    // 70 they need wins.
    const int sliderSpace = (flags & showSliders) != 0 ? juce::jmin (juce::roundToInt (0.3 * H), numSliders * 22 + E) : 0;
    const int topSpace = (flags & showPreview) != 0 ? juce::jmin (juce::roundToInt (0.2 * H), 2 * E + 30) : E;

    if (preview != nullptr)
        preview->setBounds (E, E, W - 2 * E, topSpace - 2 * E);

    int y = topSpace;
    if ((flags & showColourSpace) != 0 && colourSquare != nullptr)
    {
        const int hueWidth = juce::jmin (juce::roundToInt (0.15 * W), 50);
        const int h = H - E - topSpace - sliderSpace - swatchSpace - buttonSpace;
        colourSquare->setBounds (E, topSpace, W - hueWidth - E - 4, h);
        hueStrip->setBounds (colourSquare->getRight() + 4, topSpace, W - E - (colourSquare->getRight() + 4), h);
        // The sliders start right below the square: in the example above at 256, which is 38 +
        // 218.
        y = H - E - sliderSpace - swatchSpace - buttonSpace;
    }
    if ((flags & showSliders) != 0 && sliders[0] != nullptr)
    {
        const int sliderHeight = juce::jmax (4, sliderSpace / numSliders);
        for (int i = 0; i < numSliders; ++i)
        {
            sliders[i]->setBounds (juce::roundToInt (0.2 * W), y, juce::roundToInt (0.72 * W), sliderHeight - 2);
            y += sliderHeight;
        }
    }
    if ((flags & showSwatches) != 0 && n > 0)
    {
        // Only the number is compared. New colours under the same count show at the next repaint,
        // as each button asks for its colour while painting, but tooltips are read here once and
        // need deleteSwatches to be renewed.
        if (swatches.size() != n)
        {
            swatches.clear();
            for (int i = 0; i < n; ++i)
            {
                auto* s = swatches.add (new SwatchComponent (*this, i));
                s->setTooltip (getSwatchTooltip (i));
                addAndMakeVisible (s);
            }
        }
        y += E;
        // Whole pixels per cell: a width of 300 gives 292 / 8 = 36, so each swatch is 32 wide and
        // the remaining 4 px stay empty at the right.
        const int cellWidth = (W - 8) / kSwatchesPerRow;
        int x = 4, sy = y;
        for (int i = 0; i < n; ++i)
        {
            swatches[i]->setVisible (true);
            swatches[i]->setBounds (x + 2, sy + 2, cellWidth - 4, 18);
            x += cellWidth;
            if ((i + 1) % kSwatchesPerRow == 0)
            {
                x = 4;
                sy += kSwatchRowHeight;
            }
        }
        // Agrees with getPreferredSize: in a palette 106 px high with 3 rows y is 8, so the button
        // starts at 8 + 4 + 66 = 78, ends at 102 and leaves the edge gap of 4.
        if ((flags & showCustomButton) != 0)
            customColourButton.setBounds (4, y + E + rows * kSwatchRowHeight, W - 2 * E - 4, 24);
    }
    else
    {
        // The buttons are hidden, not deleted, so a palette shown again with the same count reuses
        // them.
        for (auto* s : swatches)
            s->setVisible (false);
        // Without a palette the button sits at the bottom edge.
        if ((flags & showCustomButton) != 0)
            customColourButton.setBounds (4, H - E - 24, W - 2 * E - 4, 24);
    }
}
