/*
 * Supplies colours, fonts, file icons and window decorations to the framework's widgets.
 * setThemeColours stores a theme's base colours and then derives the widget colours from them, so
 * a theme change has to go through it. Fonts are made from typefaces embedded in the program, with
 * a plain font of the same height when a face is missing. Marker colours take two steps:
 * generateMarkerColours fills a palette, and getNextMarkerColour then hands it out in turn.
 * getThemeColour asks the installed default look-and-feel, not a particular instance.
 */
#include "ui/settings/AppLookAndFeel.h"

#include <juce_gui_extra/juce_gui_extra.h>

#include <cmath>
#include <cstdlib>

#include "FontData.h"
#include "ui/MainWindowLookup.h"
#include "ui/settings/ThemeColours.h"

namespace
{
namespace TC = ThemeColours;

// One value for the whole program, not one per look-and-feel; changing it repaints nothing by
// itself.
float markerTracksScaleFactor = 1.0f;

juce::Typeface::Ptr makeTypeface (const char* data, int size)
{
    // The null result is an expected answer: the font getters below test for it and fall back to a
    // font given by height alone.
    if (data == nullptr || size <= 0)
        return {};
    return juce::Typeface::createSystemTypefaceFor (data, (size_t) size);
}

/** Title bar buttons: a filled shape, with the colours of "Surface 1" and "Control Primary"
    swapped outside the main window. */
class AppLnF_DocWindowButton final : public juce::Button
{
public:
    // The toggled shape is drawn while the toggle state is on; a button without a second look gets
    // the same shape twice.
    AppLnF_DocWindowButton (const juce::String& name, juce::Path normal, juce::Path toggled)
        : juce::Button (name), normalShape (std::move (normal)), toggledShape (std::move (toggled))
    {
    }

    void paintButton (juce::Graphics& g, bool mouseOver, bool down) override
    {
        auto background = findColour (TC::surface1);
        auto foreground = findColour (TC::controlPrimary);

        // Looked up at each paint, because the button has no parent window yet when it is
        // constructed.
        isInMainWindow = MainWindowLookup::isMainWindow (findParentComponentOfClass<juce::DocumentWindow>());
        if (! isInMainWindow)
            std::swap (background, foreground);

        // The background is tinted with 8 % of the foreground under the mouse and 14 % while
        // pressed; at 0 it stays as it is. A disabled button instead has its shape greyed.
        if (isEnabled())
            background = background.overlaidWith (foreground.withAlpha (down ? 0.14f : (mouseOver ? 0.08f : 0.0f)));
        else
            foreground = foreground.overlaidWith (juce::Colour (0xff808080).withAlpha (0.6f));

        // Without the mouse nothing is filled, so the title bar behind the button shows through.
        if (mouseOver || down)
            g.fillAll (background);

        const auto& shape = getToggleState() ? toggledShape : normalShape;
        // The symbol takes 40 % of the height: a button 30 pixels high gets a centred square of
        // 12.
        const float side = (float) getHeight() * 0.4f;
        const auto area = juce::Rectangle<float> (side, side).withCentre (getLocalBounds().toFloat().getCentre());
        g.setColour (foreground);
        // Scaling to fit with kept proportions lets shapes be given in units of their own, be it 0
        // to 1 or 0 to 145.
        g.fillPath (shape, shape.getTransformToScaleToFit (area, true));
    }

private:
    juce::Path normalShape, toggledShape;
    bool isInMainWindow = false;
};

juce::Path strokedLine (float x1, float y1, float x2, float y2, float thickness)
{
    juce::Path p;
    // Adds the line as a thin closed outline, since paintButton fills its shapes and a bare line
    // has no area to fill.
    p.addLineSegment ({ x1, y1, x2, y2 }, thickness);
    return p;
}
}

void setMarkerTracksScaleFactorGlobal (float factor)
{
    markerTracksScaleFactor = factor;
}

float getMarkerTracksScaleFactorGlobal()
{
    return markerTracksScaleFactor;
}

//==============================================================================
AppLookAndFeel::AppLookAndFeel()
{
    // A null theme means the defaults. It also sets the two error colours, which a real theme
    // leaves alone, so this call has to come before any theme is applied.
    setThemeColours (nullptr);
    makeMarkerHeadPath (markerHeadPath, 14, 12);

    mediumTypeface = makeTypeface (FontData::RobotoMedium_ttf, FontData::RobotoMedium_ttfSize);
    condensedTypeface = makeTypeface (FontData::RobotoCondensedRegular_ttf, FontData::RobotoCondensedRegular_ttfSize);
    defaultTypeface = mediumTypeface;
    // One script face for every instance (each property label row has its own look-and-feel).
    static const juce::Typeface::Ptr script = makeTypeface (FontData::Breip_ttf, FontData::Breip_ttfSize);
    scriptTypeface = script;

    drawFileIcons();

    // Every font given by height only (no typeface name) then uses the medium face.
    if (defaultTypeface != nullptr)
        setDefaultSansSerifTypeface (defaultTypeface);
}

AppLookAndFeel::~AppLookAndFeel() = default;

//==============================================================================
juce::Font AppLookAndFeel::getDefaultFont()
{
    // The default sans-serif name is a placeholder resolved by the look-and-feel in use, so this
    // becomes the medium face once the constructor's setDefaultSansSerifTypeface has run on that
    // instance.
    return juce::Font (juce::Font::getDefaultSansSerifFontName(), "Regular", 16.0f);
}

juce::Font AppLookAndFeel::getCondensedFont (int height) const
{
    if (condensedTypeface == nullptr)
        return juce::Font ((float) height);
    return juce::Font (condensedTypeface).withHeight ((float) height);
}

juce::Font AppLookAndFeel::getMediumFont (int height) const
{
    if (mediumTypeface == nullptr)
        return juce::Font ((float) height);
    return juce::Font (mediumTypeface).withHeight ((float) height);
}

juce::Font AppLookAndFeel::getLargeCondensedFont (int height) const
{
    // The enlarged height is cut to a whole number: 15 gives 19.5 and so 19.
    return getCondensedFont ((int) ((float) height * 1.3f));
}

juce::Font AppLookAndFeel::getMarkerFont (int height)
{
    // 90 % of the height, kept within 12 to 100: a height of 20 gives 18, a height of 10 would
    // give 9 and is raised to 12.
    return juce::Font (juce::jlimit (12.0f, 100.0f, (float) height * 0.9f));
}

juce::Typeface::Ptr AppLookAndFeel::getChordSymbolTypeface()
{
    // Shared by every look-and-feel instance and by lanes drawn before one is installed.
    static const juce::Typeface::Ptr face = makeTypeface (FontData::ChordSymbols_ttf, FontData::ChordSymbols_ttfSize);
    return face;
}

juce::Font AppLookAndFeel::getChordSymbolFont (float height)
{
    const auto face = getChordSymbolTypeface();
    // Without the face, chord symbols are drawn with the default font at the same height.
    if (face == nullptr)
        return juce::Font (height);
    return juce::Font (face).withHeight (height);
}

juce::Font AppLookAndFeel::getScriptFont (int height) const
{
    // A third larger than asked, cut to a whole number and then limited: 30 gives 40, while 8
    // gives 10 and is raised to 12.
    const auto h = (float) juce::jlimit (12, 100, (int) ((float) height * 1.3333334f));
    if (scriptTypeface == nullptr)
        return juce::Font (h);
    return juce::Font (scriptTypeface).withHeight (h);
}

int AppLookAndFeel::getTextWidth (const juce::Font& font, const juce::String& text)
{
    juce::GlyphArrangement glyphs;
    // Lays the text out as one line starting at 0, so its bounding box gives the width.
    glyphs.addLineOfText (font, text, 0.0f, 0.0f);
    // The -1 takes in the whole arrangement and the flag counts white space, so trailing blanks
    // widen the result. Rounding up keeps the last fraction of a pixel from being cut.
    return (int) std::ceil (glyphs.getBoundingBox (0, -1, true).getWidth());
}

int AppLookAndFeel::getMarkerTextWidth (const juce::String& text, int height)
{
    // Measures with the font getMarkerFont gives for this height; text drawn in another font would
    // not fit the result.
    return getTextWidth (getMarkerFont (height), text);
}

//==============================================================================
void AppLookAndFeel::setThemeColours (const juce::Colour* themeColours)
{
    // The array is indexed by slotOf, not by colour id, and must reach the highest slot that the
    // entries use.
    for (const auto& e : TC::getEntries())
        setColour (e.id, themeColours != nullptr ? themeColours[TC::slotOf (e.id)] : juce::Colour (e.defaultArgb));

    if (themeColours == nullptr)
    {
        // Set for the defaults only, so a theme applied later keeps these two values.
        setColour (errorColour, juce::Colour (0xffcf6679));
        setColour (errorTextColour, juce::Colours::black);
    }

    // Has to follow the loop above, because it reads the base colours back through findColour.
    setDerivedColours();
}

// Stores computed values, not links to the base colours: changing a base colour later has no
// effect on the widgets until this runs again. Some lines read back colours set further up, so the
// order of the groups matters.
void AppLookAndFeel::setDerivedColours()
{
    using juce::Colour;
    const auto c = [this] (int id) { return findColour (id); };
    const auto CP = c (TC::controlPrimary), CS = c (TC::controlSurface), OS = c (TC::onSurface), OC = c (TC::onControl),
               OP = c (TC::onPrimary), GT = c (TC::groupTitle);
    // As an outline colour this leaves the widget without a visible border.
    const auto transparent = juce::Colours::transparentBlack;
    const auto orange = Colour (0xffffa500), white = juce::Colours::white, black = juce::Colours::black;

    // The on-screen keyboard's key overlays.
    setColour (0x1005003, Colour (0xffd097f7));
    setColour (0x1005004, Colour (0xffbd73ef));

    // The program's own component colours.
    const Colour appColours[] = {
        c (TC::audioWaveform), Colour (0xff00ff00), transparent, c (TC::audioWaveform), Colour (0xffffd700), black,
        Colour (0xffff0000), black.brighter (0.4f).withAlpha (0.4f), Colour (0xffffd700).darker (0.3f), white,
        orange, Colour (0xffff4500)
    };
    // Entry i goes to the id overviewWaveform + i, so the twelve entries and the ids have to stay
    // in the same order.
    for (int i = 0; i < (int) std::size (appColours); ++i)
        setColour (overviewWaveform + i, appColours[i]);

    const Colour laneColours[] = {
        c (TC::surface0), white, black, orange, black,                                      // sections
        c (TC::surface0), Colour (0xffe1dfdf), black, orange, white,                        // chords
        c (TC::surface0), Colour (0xfff2f3eb), Colour (0xfff2f3eb), orange, black,          // time signatures
        c (TC::surface0), Colour (0xffb8d6eb), Colour (0xff224863), Colour (0xffe3e754), white // notes
    };
    // Five ids per lane, in the order of the rows above: the third chord colour has index 5 + 2
    // and goes to sectionLaneGroup + 7.
    for (int i = 0; i < (int) std::size (laneColours); ++i)
        setColour (sectionLaneGroup + i, laneColours[i]);

    setColour (timeDisplayText, c (TC::onDisplayScreen));
    setColour (onSurfaceCopy, OS);
    setColour (surface2Copy, c (TC::surface2));

    // Framework widgets.
    setColour (juce::SidePanel::backgroundColour, c (TC::surface2));
    setColour (juce::SidePanel::titleTextColour, OS);
    setColour (juce::SidePanel::shadowBaseColour, transparent);
    setColour (juce::SidePanel::dismissButtonNormalColour, OS.darker (0.2f));
    setColour (juce::SidePanel::dismissButtonOverColour, OS.darker (0.6f));

    setColour (juce::ResizableWindow::backgroundColourId, c (TC::surface0));
    setColour (juce::DocumentWindow::textColourId, white);

    setColour (juce::Label::textColourId, OS);
    setColour (juce::Label::textWhenEditingColourId, OS);
    setColour (juce::HyperlinkButton::textColourId, CP);

    setColour (juce::TextEditor::backgroundColourId, CS);
    setColour (juce::TextEditor::textColourId, OC);
    setColour (juce::TextEditor::outlineColourId, transparent);
    setColour (juce::TextEditor::focusedOutlineColourId, GT);
    setColour (juce::TextEditor::highlightColourId, CP.withAlpha (0.75f));
    setColour (juce::TextEditor::highlightedTextColourId, OP);
    setColour (juce::CaretComponent::caretColourId, CP);

    setColour (juce::TextButton::buttonColourId, CP.withAlpha (0.4f));
    setColour (juce::TextButton::buttonOnColourId, CP);
    setColour (juce::TextButton::textColourOffId, OS);
    setColour (juce::TextButton::textColourOnId, OS);

    // Reads the label colour back, so toggle buttons follow labels; the label colours have to be
    // set first.
    setColour (juce::ToggleButton::textColourId, findColour (juce::Label::textColourId));
    setColour (juce::ToggleButton::tickColourId, CP);
    setColour (juce::ToggleButton::tickDisabledColourId, Colour::greyLevel (0.5f));

    setColour (juce::ComboBox::backgroundColourId, CS);
    setColour (juce::ComboBox::textColourId, OS);
    setColour (juce::ComboBox::outlineColourId, transparent);
    setColour (juce::ComboBox::focusedOutlineColourId, GT);
    setColour (juce::ComboBox::buttonColourId, CP);
    setColour (juce::ComboBox::arrowColourId, OS);

    setColour (juce::Slider::backgroundColourId, c (TC::surface1).darker (0.4f));
    setColour (juce::Slider::thumbColourId, CP.brighter (0.2f));
    setColour (juce::Slider::trackColourId, CP.darker (0.5f));
    setColour (juce::Slider::rotarySliderFillColourId, CP);
    setColour (juce::Slider::rotarySliderOutlineColourId, CP.darker (0.5f));
    setColour (juce::Slider::textBoxTextColourId, OC);
    setColour (juce::Slider::textBoxHighlightColourId, CP.withAlpha (0.75f));
    setColour (juce::Slider::textBoxBackgroundColourId, CS);
    setColour (juce::Slider::textBoxOutlineColourId, transparent);

    setColour (juce::PopupMenu::backgroundColourId, c (TC::menuSurface));
    setColour (juce::PopupMenu::textColourId, c (TC::onMenu));
    setColour (juce::PopupMenu::headerTextColourId, OP.withAlpha (0.75f));
    setColour (juce::PopupMenu::highlightedBackgroundColourId, CP.withAlpha (0.75f));
    setColour (juce::PopupMenu::highlightedTextColourId, OP);

    setColour (juce::GroupComponent::outlineColourId, GT);
    setColour (juce::GroupComponent::textColourId, GT);

    setColour (juce::TooltipWindow::backgroundColourId, c (TC::tooltipSurface));
    setColour (juce::TooltipWindow::textColourId, c (TC::onTooltip).withAlpha (0.8f));
    setColour (juce::TooltipWindow::outlineColourId, CP.withAlpha (0.5f));
    setColour (juce::BubbleComponent::backgroundColourId, c (TC::tooltipSurface));
    setColour (juce::BubbleComponent::outlineColourId, c (TC::outline));

    setColour (juce::PropertyComponent::backgroundColourId, CS);
    // Follows the label text colour in the same way as the toggle button does.
    setColour (juce::PropertyComponent::labelTextColourId, findColour (juce::Label::textColourId));
    setColour (juce::TextPropertyComponent::backgroundColourId, CS);
    setColour (juce::TextPropertyComponent::textColourId, OC);
    setColour (juce::TextPropertyComponent::outlineColourId, transparent);
    setColour (juce::BooleanPropertyComponent::backgroundColourId, CS);
    setColour (juce::BooleanPropertyComponent::outlineColourId, transparent);

    setColour (juce::TreeView::backgroundColourId, CS);
    setColour (juce::TreeView::linesColourId, OP);
    setColour (juce::TreeView::dragAndDropIndicatorColourId, CP);
    setColour (juce::TreeView::selectedItemBackgroundColourId, CP.withAlpha (0.3f));
    setColour (juce::TreeView::oddItemsColourId, CS);
    setColour (juce::TreeView::evenItemsColourId, CS);

    setColour (juce::ListBox::backgroundColourId, CS);
    setColour (juce::ListBox::textColourId, OC);
    setColour (juce::ListBox::outlineColourId, transparent);

    setColour (juce::ScrollBar::backgroundColourId, c (TC::surface1).darker (0.4f));
    setColour (juce::ScrollBar::thumbColourId, CP);
    setColour (juce::ScrollBar::trackColourId, CP.darker (0.5f));

    setColour (juce::TabbedComponent::backgroundColourId, c (TC::surface0));
    setColour (juce::TabbedComponent::outlineColourId, transparent);

    setColour (juce::DirectoryContentsDisplayComponent::textColourId, OC);
    setColour (juce::DirectoryContentsDisplayComponent::highlightColourId, CP.withAlpha (0.75f));
    setColour (juce::DirectoryContentsDisplayComponent::highlightedTextColourId, OP);

    setColour (juce::ProgressBar::backgroundColourId, c (TC::surface1));
    setColour (juce::ProgressBar::foregroundColourId, CP);

    setColour (juce::KeyMappingEditorComponent::backgroundColourId, CS);
    setColour (juce::KeyMappingEditorComponent::textColourId, OC);

    setColour (juce::AlertWindow::backgroundColourId, c (TC::surface1));
    setColour (juce::AlertWindow::textColourId, CP);
    setColour (juce::AlertWindow::outlineColourId, c (TC::outline));

    // The path and file name boxes copy the text editor's colours, which therefore have to be set
    // above.
    setColour (juce::FileBrowserComponent::currentPathBoxBackgroundColourId, findColour (juce::TextEditor::backgroundColourId));
    setColour (juce::FileBrowserComponent::filenameBoxBackgroundColourId, findColour (juce::TextEditor::backgroundColourId));
    setColour (juce::FileBrowserComponent::currentPathBoxTextColourId, findColour (juce::TextEditor::textColourId));
    setColour (juce::FileBrowserComponent::filenameBoxTextColourId, findColour (juce::TextEditor::textColourId));
    setColour (juce::FileBrowserComponent::currentPathBoxArrowColourId, CP);
    // The file chooser's title sits on the window background: a light theme needs dark text.
    setColour (juce::FileChooserDialogBox::titleTextColourId, OS);

    setColour (0x1000440 /* juce::LassoComponent<>::lassoFillColourId */, CP.withAlpha (0.3f));
}

juce::Colour AppLookAndFeel::getThemeColour (int colourId)
{
    auto& lf = juce::LookAndFeel::getDefaultLookAndFeel();
    // Asked first because another look-and-feel may be installed that does not know the program's
    // ids; the entry's default colour answers then.
    if (lf.isColourSpecified (colourId))
        return lf.findColour (colourId);
    return TC::getDefaultColour (colourId);
}

//==============================================================================
void AppLookAndFeel::setMarkerPalette (const std::vector<juce::Colour>& source)
{
    // Takes effect at the next generateMarkerColours; colours already given out do not change.
    sourcePalette = source;
}

void AppLookAndFeel::generateMarkerColours (bool strongOverlay, std::vector<juce::Colour>& out, int /*count*/)
{
    // The caller gets an adjusted copy of the source palette. getNextMarkerColour does not draw on
    // it, but on displayPalette, which is filled separately below.
    out = sourcePalette;
    // Filled while empty only, so later calls keep these 16 colours, whatever their strongOverlay.
    if (displayPalette.empty())
        fillRandomPalette (strongOverlay, 16);

    const auto whiteVeil = juce::Colours::white.withAlpha (0.4f);
    for (auto& colour : out)
    {
        // Colours that are at least half saturated pass through unchanged.
        if (colour.getSaturation() >= 0.5f)
            continue;
        // Pale colours are strengthened before they are veiled: a saturation of 0.3 becomes 0.42,
        // then 40 % white is laid over the result.
        colour = colour.withMultipliedSaturation (1.4f).withMultipliedBrightness (1.5f).overlaidWith (whiteVeil);
        // A second veil leaves 0.6 * 0.6 = 36 % of the strengthened colour.
        if (strongOverlay)
            colour = colour.overlaidWith (whiteVeil);
    }
}

void AppLookAndFeel::fillRandomPalette (bool overlay, int n)
{
    // The random colours scatter around a brighter waveform colour, so they depend on the theme in
    // force when the palette is filled.
    const auto base = findColour (TC::audioWaveform).brighter (0.4f);
    displayPalette = makeRandomColours (n, base, 0.5f);
    if (overlay)
        for (auto& colour : displayPalette)
            colour = colour.overlaidWith (juce::Colours::white.withAlpha (0.4f));
}

juce::Colour AppLookAndFeel::getNextMarkerColour()
{
    // The palette is empty until generateMarkerColours() ran; answer with the waveform colour
    // instead of dividing by zero.
    if (displayPalette.empty())
        return findColour (TC::audioWaveform);
    // Wrapping happens on reading: with 16 colours an index of 16 gives colour 0 and stores 1 for
    // the next call.
    const auto i = (size_t) paletteIndex % displayPalette.size();
    paletteIndex = (int) i + 1;
    return displayPalette[i];
}

std::vector<juce::Colour> AppLookAndFeel::makeRandomColours (int count, juce::Colour base, float spread)
{
    std::vector<juce::Colour> result;
    // The least distance between two colours, as a fraction of 256: 0.2 is about 51 channel steps.
    float minDistance = 0.2f;
    int candidates = 0;

    const auto channel = [spread] (juce::uint8 baseValue)
    {
        // The remainder limits r to 0 to 32767 on platforms whose rand goes higher, which the
        // factor in the next line relies on.
        const int r = std::rand() % 32768;
        // The factor stretches r to about 0 to 4, so the offset runs from -spread to about 3 *
        // spread and leans to the bright side. With base 128 and spread 0.5, r = 0 gives 0, r =
        // 8192 gives 128, and from about 16320 on the value is held at 255.
        const auto v = (int) (((float) r * 1.2207776e-4f * spread + (float) baseValue / 256.0f - spread) * 256.0f);
        // Limited before the conversion, as a value outside 0 to 255 would wrap around in eight
        // bits.
        return (juce::uint8) juce::jlimit (0, 255, v);
    };

    while ((int) result.size() < count)
    {
        // After 100 candidates the required distance is halved, so that the loop ends even when
        // count is large or the channels crowd at 255. The counter is not reset when a colour is
        // accepted; it counts the tries since the last halving.
        if (++candidates > 100)
        {
            minDistance *= 0.5f;
            candidates = 0;
        }

        // Separate statements fix the order of the random draws; as arguments of one call their
        // order would be up to the compiler.
        const auto b = channel (base.getBlue());
        const auto g = channel (base.getGreen());
        const auto r = channel (base.getRed());
        const juce::Colour candidate (r, g, b);

        bool farEnough = true;
        // The first candidate has nothing to be compared with and is always accepted.
        for (const auto& other : result)
        {
            const auto dr = (float) candidate.getRed() - (float) other.getRed();
            const auto dg = (float) candidate.getGreen() - (float) other.getGreen();
            const auto db = (float) candidate.getBlue() - (float) other.getBlue();
            // Differences of 30, 40 and 0 make a distance of 50, and 50 / 256 = 0.195 is below
            // 0.2: too close at the starting limit.
            if (std::sqrt (dr * dr + dg * dg + db * db) / 256.0f < minDistance)
            {
                farEnough = false;
                break;
            }
        }
        if (farEnough)
            result.push_back (candidate);
    }
    return result;
}

//==============================================================================
void AppLookAndFeel::drawFileIcons()
{
    // The image is cleared to transparent on creation, so whatever is not drawn lets the
    // background through.
    audioFileIcon = juce::Image (juce::Image::ARGB, 32, 32, true);
    {
        // The block ends the drawing context's life before the image is used elsewhere; the other
        // two icons do the same.
        juce::Graphics g (audioFileIcon);
        g.setColour (juce::Colour (0xffffb74d));
        g.fillRoundedRectangle (2.0f, 12.0f, 7.0f, 8.0f, 1.5f);
        juce::Path horn;
        // The two triangles share an edge and together form the four-sided horn, narrow on the
        // left.
        horn.addTriangle (8, 12, 16, 6, 16, 26);
        horn.addTriangle (8, 12, 16, 26, 8, 20);
        g.fillPath (horn);
        juce::Path waves;
        waves.startNewSubPath (21, 11);
        waves.cubicTo (24.5f, 13.5f, 24.5f, 18.5f, 21, 21);
        waves.startNewSubPath (25, 7);
        waves.cubicTo (31, 11.5f, 31, 20.5f, 25, 25);
        // The waves are open curves, so they are stroked, not filled.
        g.strokePath (waves, juce::PathStrokeType (2.3f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
    }

    videoFileIcon = juce::Image (juce::Image::ARGB, 32, 32, true);
    {
        juce::Graphics g (videoFileIcon);
        g.setColour (juce::Colour (0xff4fc3f7));
        g.fillRoundedRectangle (2.0f, 8.0f, 20.0f, 16.0f, 3.0f);
        juce::Path lens;
        // Two triangles make one four-sided shape here too, widening to the right.
        lens.addTriangle (24, 12, 30, 8, 30, 24);
        lens.addTriangle (24, 12, 30, 24, 24, 20);
        g.fillPath (lens);
        g.setColour (juce::Colours::white);
        juce::Path play;
        // Drawn after the camera body, as it lies on top of it.
        play.addTriangle (9, 12, 9, 20, 16, 16);
        g.fillPath (play);
    }

    // The song document icon: a sheet with a folded corner and a waveform band.
    songDocumentIcon = juce::Image (juce::Image::ARGB, 32, 32, true);
    {
        juce::Graphics g (songDocumentIcon);
        juce::Path sheet;
        sheet.startNewSubPath (6, 2);
        // The slanted edge from (20, 2) to (27, 9) cuts off the corner that the fold triangle then
        // partly covers.
        sheet.lineTo (20, 2);
        sheet.lineTo (27, 9);
        sheet.lineTo (27, 30);
        sheet.lineTo (6, 30);
        sheet.closeSubPath();
        g.setColour (juce::Colour (0xffceaf5a));
        g.fillPath (sheet);
        juce::Path fold;
        fold.addTriangle (20, 2, 27, 9, 20, 9);
        g.setColour (juce::Colour (0xff8c7635));
        g.fillPath (fold);
        g.setColour (juce::Colour (0xff1b1b1b));
        const int heights[] = { 3, 7, 11, 6, 9, 4, 10, 5 };
        // Bars one pixel wide, two apart, centred on row 20: a height of 7 starts at 20 - 3 = 17
        // and ends with row 23.
        for (int i = 0; i < 8; ++i)
            g.fillRect (9 + i * 2, 20 - heights[i] / 2, 1, heights[i]);
    }
}

//==============================================================================
void AppLookAndFeel::configureLabel (juce::Label& label, juce::Component* attachTo, bool onLeft)
{
    label.setFont (getDefaultFont());
    label.setJustificationType (juce::Justification::centredLeft);
    // Neither a single nor a double click opens an editor, so the text changes through code alone.
    label.setEditable (false, false, false);
    // An attached label follows its component, at its left or above it; with null the caller
    // positions the label.
    if (attachTo != nullptr)
        label.attachToComponent (attachTo, onLeft);
}

void AppLookAndFeel::centreGroupTitle (juce::GroupComponent& group)
{
    group.setTextLabelPosition (juce::Justification::centred);
}

void AppLookAndFeel::fillPanelGradient (juce::Graphics& g, juce::Rectangle<int> r, float lengthFactor)
{
    const auto surface = getThemeColour (TC::surface2);
    // The darker end lies lengthFactor times the height down: for a rectangle at the origin, 2
    // shows just the lighter half. The points come from the size of r, not its position.
    g.setGradientFill (juce::ColourGradient (surface.brighter (0.1f), (float) r.getWidth() * 0.5f, 0.0f,
                                             surface.darker (0.05f), (float) r.getWidth() * 0.55f,
                                             (float) r.getHeight() * lengthFactor, false));
    g.fillRect (r);
}

void AppLookAndFeel::drawControlBarBackground (juce::Graphics& g, int height)
{
    const auto surface = getThemeColour (TC::controlBarSurface);
    // The gradient ends on the last row, height - 1; beyond it the end colour continues, since
    // fillAll covers the whole clip region.
    g.setGradientFill (juce::ColourGradient::vertical (surface.brighter (0.4f), 0.0f, surface.darker (0.2f), (float) (height - 1)));
    g.fillAll();
}

void AppLookAndFeel::makeMarkerHeadPath (juce::Path& path, int w, int h)
{
    // For 14 x 12 the sides run down to 12 - 7.2 = 4.8 and meet in a tip at (7, 12). The outline
    // is added to path without clearing it, so a used path keeps its old shape as well.
    const auto fw = (float) w, fh = (float) h;
    path.startNewSubPath (0.0f, 0.0f);
    path.lineTo (fw, 0.0f);
    path.lineTo (fw, fh - 0.6f * fh);
    // The halving is done in whole numbers: a width of 15 puts the tip at 7.
    path.lineTo ((float) (w / 2), fh);
    path.lineTo (0.0f, fh - 0.6f * fh);
    path.closeSubPath();
}

//==============================================================================
juce::Button* AppLookAndFeel::createDocumentWindowButton (int buttonType)
{
    // Line thickness as a fraction of the unit square the symbols are drawn in.
    constexpr float t = 0.15f;
    if (buttonType == juce::DocumentWindow::closeButton)
    {
        auto shape = strokedLine (0, 0, 1, 1, t);
        shape.addPath (strokedLine (1, 0, 0, 1, t));
        // The button is created with new and handed over: the caller owns it.
        return new AppLnF_DocWindowButton ("close", shape, shape);
    }

    if (buttonType == juce::DocumentWindow::minimiseButton)
    {
        auto shape = strokedLine (0, 0.5f, 1, 0.5f, t);
        return new AppLnF_DocWindowButton ("minimise", shape, shape);
    }

    if (buttonType == juce::DocumentWindow::maximiseButton)
    {
        auto shape = strokedLine (0.5f, 0, 0.5f, 1, t);
        shape.addPath (strokedLine (0, 0.5f, 1, 0.5f, t));

        juce::Path outline;
        // An open L-shaped line stands for the window behind, and the rectangle added after it for
        // the one in front, reaching to 145 in both directions.
        outline.startNewSubPath (45, 100);
        outline.lineTo (0, 100);
        outline.lineTo (0, 0);
        outline.lineTo (100, 0);
        outline.lineTo (100, 45);
        outline.addRectangle (45, 45, 100, 100);
        juce::Path toggled;
        // Turns the lines into an area 30 units thick, because the button fills its shape and
        // would otherwise fill the whole rectangle.
        juce::PathStrokeType (30.0f).createStrokedPath (toggled, outline);
        return new AppLnF_DocWindowButton ("maximise", shape, toggled);
    }

    // Any other button type stops in a debug build and yields no button in a release build.
    jassertfalse;
    return nullptr;
}

void AppLookAndFeel::positionDocumentWindowButtons (juce::DocumentWindow& window, int titleBarX, int titleBarY, int titleBarW,
                                                    int titleBarH, juce::Button* minimiseButton, juce::Button* maximiseButton,
                                                    juce::Button* closeButton, bool onLeft)
{
    // A positive titleBarY is taken off the height, a negative one leaves it alone: 30 at 4
    // becomes 26, and the buttons are then 31 wide.
    titleBarH = juce::jmin (titleBarH, titleBarH - titleBarY);
    const int buttonW = (int) ((float) titleBarH * 1.2f);

    int x = onLeft ? titleBarX + 2 : titleBarX + titleBarW - buttonW;
    if (window.isResizable())
    {
        // On the right, buttons end 3 pixels inside the title bar for a resizable window and 1
        // pixel for a fixed one. On the left both cases start at titleBarX + 1.
        x += (onLeft ? 2 : 0) - 3;
        titleBarY += 1;
    }
    else
    {
        x -= 1;
    }

    // Each button is placed one width further from the edge, towards the middle.
    const int step = onLeft ? buttonW : -buttonW;
    // Goes inwards from the edge: close first, then maximise and minimise on the right, or
    // minimise and maximise on the left.
    for (auto* b : { closeButton, onLeft ? minimiseButton : maximiseButton, onLeft ? maximiseButton : minimiseButton })
    {
        // A missing button takes no room; the next one moves up into its place.
        if (b != nullptr)
        {
            b->setBounds (x, titleBarY, buttonW, titleBarH);
            x += step;
        }
    }
}

void AppLookAndFeel::drawDocumentWindowTitleBar (juce::DocumentWindow& window, juce::Graphics& g, int w, int h, int titleSpaceX,
                                                 int titleSpaceW, const juce::Image* icon, bool drawTitleTextOnLeft)
{
    if (w * h == 0)
        return;

    const bool isMain = MainWindowLookup::isMainWindow (&window);
    // Windows other than the main one swap the roles of the surface and primary colours, as their
    // title bar buttons do.
    const auto background = isMain ? findColour (TC::surface1) : findColour (TC::controlPrimary).darker (0.1f);
    const auto textColour = isMain ? findColour (TC::onSurface).withAlpha (0.7f) : findColour (TC::surface1);
    const bool textOnLeft = isMain || drawTitleTextOnLeft;
    const float factor = isMain ? 0.58f : 0.7f;

    g.fillAll (background);
    // Cut to a whole height: a main window's bar of 30 gives 17.4 and so a font of 17.
    const juce::Font font ((float) (int) ((float) h * factor), juce::Font::plain);
    g.setFont (font);

    int textW = getTextWidth (font, window.getName());
    int iconW = 0, iconH = 0;
    if (icon != nullptr && icon->isValid() && icon->getHeight() > 0)
    {
        iconH = h - 8;
        // Keeps the icon's proportions and adds a gap of 4: in a bar 30 high a square icon takes
        // 22 + 4 = 26.
        iconW = (h - 8) * icon->getWidth() / icon->getHeight() + 4;
    }

    // From here textW means icon and text together, limited to the room between the buttons.
    textW = juce::jmin (iconW + textW, titleSpaceW);
    // Centred on the whole window rather than on the free space, but never starting before that
    // space.
    int textX = textOnLeft ? titleSpaceX : juce::jmax (titleSpaceX, (w - textW) / 2);
    // Pulls a centred title back from the buttons. With w = 400, the space 10 to 310 and a width
    // of 300, it would start at 50 and end at 350, so it starts at 10.
    if (textX + textW > titleSpaceX + titleSpaceW)
        textX = titleSpaceX + titleSpaceW - textW;

    if (iconW > 0)
    {
        // Dims the icon of an inactive window; the setColour below replaces this opacity for the
        // text.
        g.setOpacity (window.isActiveWindow() ? 1.0f : 0.6f);
        g.drawImageWithin (*icon, textX, (h - iconH) / 2, iconW, iconH, juce::RectanglePlacement::centred, false);
        textX += iconW + 5;
        textW -= iconW;
    }

    g.setColour (textColour);
    // The last argument shortens a name that does not fit with an ellipsis.
    g.drawText (window.getName(), textX, 0, textW, h, juce::Justification::centredLeft, true);
}

void AppLookAndFeel::drawResizableWindowBorder (juce::Graphics& g, int w, int h, const juce::BorderSize<int>& border,
                                                juce::ResizableWindow&)
{
    g.setColour (findColour (TC::controlPrimary).darker (0.4f));
    // The line runs one pixel outside the content area: at width 200 with borders of 4, it starts
    // at 3 and is 194 wide around content of 192. The limits keep a window smaller than its
    // borders from giving a negative size.
    g.drawRect (border.getLeft() - 1, border.getTop() - 1,
                juce::jmax (0, w - border.getLeftAndRight() + 2),
                juce::jmax (0, h - border.getTopAndBottom() + 2), 1);
}
