/*
 * Turns one marker's value tree into lane geometry, hit zones and pixels. Times, text and colour
 * stay in the tree and are read on demand. updateBounds derives the pixel bounds and label width
 * from them, and hit-testing and painting then work from those stored numbers, so it must run
 * after a change and before either. A property change on the tree returns through
 * valueTreePropertyChanged to markerChanged, which asks the owning lane for a new layout and a
 * repaint. A marker without an owner can still hold data, but its bounds are never recomputed.
 */
#include "ui/tracks/GenericMarker.h"

#include "app/Identifiers.h"
#include "ui/tracks/MarkerTrackBase.h"
#include "ui/settings/AppLookAndFeel.h"

namespace
{
/** Exact comparison of stored times (a written value reads back unchanged). */
bool sameTime (float a, float b) { return ! (a < b) && ! (b < a); }

constexpr float kCornerSize = 8.0f;
constexpr int kEdgeGrabPixels = 5;
} // namespace

GenericMarker::GenericMarker (juce::ValueTree markerState, MarkerTrackBase* trackOwner, juce::UndoManager* um)
    : owner (trackOwner)
{
    bindTo (markerState, um);
}

GenericMarker::GenericMarker (MarkerTrackBase* trackOwner)
    : owner (trackOwner)
{
    bindTo (juce::ValueTree (IDs::Marker), nullptr);
}

// The copy gets a tree of its own, so moving or recolouring it leaves the source marker's tree
// untouched.
GenericMarker::GenericMarker (const GenericMarker& other)
    : ValueTreePropertyChangeListener(),
      owner (other.owner),
      x (other.x), y (other.y), width (other.width), height (other.height),
      labelPlacement (other.labelPlacement), displayState (other.displayState), fillAlpha (other.fillAlpha),
      outlineThickness (other.outlineThickness), rounded (other.rounded), shown (other.shown),
      draggable (other.draggable), widthFromLabel (other.widthFromLabel), stickyLabel (other.stickyLabel)
{
    bindTo (juce::ValueTree (IDs::Marker), other.undoManager);
    // The listener is already attached, so these writes also make the owner lay out and repaint.
    // The null undo manager keeps the making of a copy out of the undo history.
    state.setProperty (IDs::startTime, other.getStartTime(), nullptr);
    state.setProperty (IDs::endTime, other.getEndTime(), nullptr);
    state.setProperty (IDs::markerText, other.getStoredText(), nullptr);
    state.setProperty (IDs::markerColor, other.getStoredColourText(), nullptr);
}

GenericMarker::~GenericMarker()
{
    state.removeListener (this);
}

void GenericMarker::bindTo (juce::ValueTree tree, juce::UndoManager* um)
{
    state = tree;
    undoManager = um;
    // Attached after the assignment, so the registration belongs to the tree just bound. The
    // destructor takes it off again.
    state.addListener (this);
}

float GenericMarker::getStartTime() const
{
    const auto* v = state.getPropertyPointer (IDs::startTime);
    return v != nullptr ? (float) *v : 0.0f;
}

float GenericMarker::getEndTime() const
{
    const auto* v = state.getPropertyPointer (IDs::endTime);
    return v != nullptr ? (float) *v : 0.0f;
}

juce::String GenericMarker::getStoredText() const
{
    const auto* v = state.getPropertyPointer (IDs::markerText);
    return v != nullptr ? v->toString() : juce::String();
}

juce::String GenericMarker::getStoredColourText() const
{
    const auto* v = state.getPropertyPointer (IDs::markerColor);
    return v != nullptr ? v->toString() : juce::String ("ffffffff");
}

// Folds each attribute into the hash of the typeface name, where the order of the steps counts.
// Sizes are rounded to 1/1024 steps first: a height of 14.4 enters as 14746.
std::uint64_t GenericMarker::fontKey (const juce::Font& font)
{
    auto key = (std::uint64_t) font.getTypefaceName().hashCode64();
    const auto mix = [&key] (std::uint64_t v) { key = (key ^ v) * 0x100000001b3ull; };
    mix ((std::uint64_t) font.getTypefaceStyle().hashCode64());
    mix ((std::uint64_t) juce::roundToInt (font.getHeight() * 1024.0f));
    mix ((std::uint64_t) juce::roundToInt (font.getHorizontalScale() * 1024.0f));
    mix ((std::uint64_t) juce::roundToInt (font.getExtraKerningFactor() * 1024.0f));
    mix (font.isUnderlined() ? 1u : 0u);
    return key | 1u; // never 0, the key of nothing measured
}

//==============================================================================
void GenericMarker::valueTreePropertyChanged (juce::ValueTree& tree, const juce::Identifier&)
{
    // A tree listener also hears changes in trees nested below; those do not alter what this
    // marker shows.
    if (tree == state)
        markerChanged();
}

void GenericMarker::setMarkerText (const juce::String& text, juce::UndoManager* um)
{
    state.setProperty (IDs::markerText, text, um);
    // The write above notifies only when the text differs. This call asks for layout and repaint
    // even when it is the same.
    markerChanged();
    if (owner != nullptr)
        owner->requestMarkerLayout (false, true);
}

juce::String GenericMarker::getMarkerText() const
{
    // updateBounds measures and drawLabel paints what this virtual returns, so an override changes
    // both together. The copy constructor takes the stored text instead.
    return getStoredText();
}

void GenericMarker::setLabelPlacement (int placement)
{
    // Only stores the value: it shows at the next paint, which the caller has to ask for.
    labelPlacement = placement;
}

int GenericMarker::getEdgeGrabWidth() const noexcept
{
    if (width > 10.0f)
        return kEdgeGrabPixels;
    // 3 px wide: 1 px, 8 px wide: 3 px; never 0.
    return juce::jmax (1, ((int) width + 1) / 2 - 1);
}

MarkerHit GenericMarker::getHitZone (juce::Point<float> p)
{
    const int grab = getEdgeGrabWidth();
    // Left and top count as inside, right and bottom as outside, so two markers that meet at one x
    // never both claim it. A marker of no width is never hit.
    if (! shown || p.x < x || p.x >= x + width || p.y < y || p.y >= y + height)
        return {};
    MarkerHit hit;
    hit.marker = this;
    // The start edge is tested first and wins where the zones overlap. At x 100 and width 20, 100
    // up to 105 is the start edge, 115 up to 120 the end edge; a marker 2 px wide has no body
    // zone.
    if (p.x < x + (float) grab)
        hit.zone = MarkerHitZone::startEdge;
    else if (p.x >= x + width - (float) grab)
        hit.zone = MarkerHitZone::endEdge;
    else
        hit.zone = MarkerHitZone::body;
    return hit;
}

juce::Colour GenericMarker::getFillColour() const
{
    const auto colour = getMarkerColour();
    switch (displayState)
    {
        case displayNormal:     return colour.withAlpha (fillAlpha);
        // Both drag states use a fixed opacity and ignore fillAlpha.
        case displayDragCopy:   return colour.withAlpha (0.3f);
        case displayDragSource:
        {
            // Darkens a channel by division: 210 becomes 150.
            auto dark = [] (juce::uint8 c) { return (juce::uint8) juce::roundToInt (c / 1.4f); };
            return juce::Colour (dark (colour.getRed()), dark (colour.getGreen()), dark (colour.getBlue()), 0.3f);
        }
        // A refused marker loses its fill, but its outline and label are still drawn.
        default:                return juce::Colours::transparentBlack;
    }
}

void GenericMarker::paint (juce::Graphics& g, float visibleLeft, int visibleWidth, int colourIdBase)
{
    if (! shown)
        return;
    drawBody (g, colourIdBase, visibleLeft, visibleWidth);
    drawLabel (g, visibleLeft, visibleWidth);
}

juce::Rectangle<float> GenericMarker::visiblePart (juce::Rectangle<float> r, float visibleLeft, int visibleWidth)
{
    const auto span = MarkerLayout::visibleSpan (r.getX(), r.getRight(), visibleLeft, visibleWidth);
    return { span.getStart(), r.getY(), span.getLength(), r.getHeight() };
}

void GenericMarker::drawBody (juce::Graphics& g, int colourIdBase, float visibleLeft, int visibleWidth)
{
    // One pixel wider than the marker, so one whose start and end fall together still shows as a
    // line. Hit-testing does not count this extra pixel.
    const juce::Rectangle<float> whole (x, y, juce::jmax (width + 1.0f, 0.0f), height);
    if (! isVisible (whole, visibleLeft, visibleWidth))
        return;
    const auto body = visiblePart (whole, visibleLeft, visibleWidth);
    g.setColour (getFillColour());
    if (rounded)
        g.fillRoundedRectangle (body, kCornerSize);
    else
        g.fillRect (body);

    const int outlineId = colourIdBase + (selected ? 3 : 2);
    auto& lf = owner != nullptr ? owner->getTrackLookAndFeel() : juce::LookAndFeel::getDefaultLookAndFeel();
    // An outline colour the look-and-feel does not define falls back to grey instead of being
    // looked up.
    g.setColour (lf.isColourSpecified (outlineId) ? lf.findColour (outlineId) : juce::Colours::grey);
    if (rounded)
    {
        g.drawRoundedRectangle (body, kCornerSize, outlineThickness);
    }
    else
    {
        g.drawRect (body, selected ? outlineThickness * 2.0f : 0.5f);
        // The black line marks the real start. When the body was cut on the left, its edge is not
        // the start and gets no line.
        if (! selected && body.getX() <= x)
        {
            g.setColour (juce::Colours::black);
            g.drawVerticalLine ((int) x, y, y + height);
        }
    }
}

void GenericMarker::drawLabel (juce::Graphics& g, float visibleLeft, int visibleWidth)
{
    if (width <= 4.0f)
        return;
    // With x 0, width 100 and a 40 px label, w is 96 and left becomes 3, 29 or 57 for left,
    // centred or right placement.
    const float w = juce::jmax (width - 2.0f, 0.0f) - 2.0f;
    const float top = y + 1.0f, labelHeight = juce::jmax (height - 2.0f, 0.0f);
    const float lw = (float) labelWidth;

    float left = labelPlacement == labelLeft      ? x + 3.0f
               : labelPlacement == labelCentred   ? (w - lw) * 0.5f + x + 1.0f
                                                  : w + x + 1.0f - lw;
    // A label longer than the marker keeps its beginning: 120 px centred in the same marker would
    // start at -11 and is moved to 1.
    left = juce::jmax (left, x + 1.0f);
    if (stickyLabel)
    {
        // Holds the label at the left of the view while the marker's start is scrolled out, until
        // under 4 px of room remains.
        left = juce::jmax (left, visibleLeft + 1.0f);
        if (left > x + 1.0f + w - 4.0f)
            return;
        const float visibleRight = visibleLeft + (float) visibleWidth;
        // A label that would cross the right of the view is pulled back, but not past the marker's
        // start. With the view ending at 50, the 40 px label at 57 moves to 9.
        if (left + lw >= visibleRight - 1.0f)
            left = juce::jmax (visibleRight - lw - 1.0f, x + 2.0f);
    }
    // A label wholly outside the visible area draws nothing; one area may be far wider than the
    // view, so it is cut at the visible right, never narrower than the text (the fitting stays).
    const float shownRight = visibleLeft + (float) visibleWidth;
    if (! (left + lw >= visibleLeft - kVisibleMargin && left <= shownRight + kVisibleMargin))
        return;
    const float areaWidth = juce::jmin (juce::jmax (x + w + 1.0f - left, 0.0f),
                                        juce::jmax (lw, shownRight - left) + kVisibleMargin);
    g.setColour (getLabelColour (getFillColour()));
    // left already contains the placement, so the text is simply set from the left of its area.
    paintLabel (g, getMarkerText(), { left, top, areaWidth, labelHeight }, juce::Justification::centredLeft);
}

void GenericMarker::paintLabel (juce::Graphics& g, const juce::String& text, juce::Rectangle<float> area,
                                juce::Justification justification)
{
    // Whole pixels keep the cached layout valid through tiny shifts: x 10.2 and 10.4 both give 10,
    // so the glyphs are not laid out again.
    const auto r = juce::Rectangle<float> (std::round (area.getX()), std::round (area.getY()),
                                           std::round (area.getWidth()), std::round (area.getHeight()))
                       .toNearestInt();
    labelText.draw (g, text, r, justification, 3, 0.2f);
}

juce::Colour GenericMarker::getLabelColour (juce::Colour fill)
{
    // Judges the fill as seen over white, so opacity counts: black at 0.3 looks light and gets
    // black text, opaque black gets white.
    const auto shown = juce::Colours::white.overlaidWith (fill);
    return shown.getPerceivedBrightness() > 0.5f ? juce::Colours::black : juce::Colours::white;
}

void GenericMarker::markerChanged()
{
    if (owner != nullptr)
    {
        owner->requestMarkerLayout (true, true);
        owner->repaint();
    }
}

void GenericMarker::updateBounds (juce::Rectangle<int> trackBounds, bool positions, bool labels)
{
    if (owner == nullptr)
        return;
    // Must come before the label step, because getFontHeight depends on the height set here.
    if (positions)
    {
        x = (float) owner->durationToWidth (getStartTime());
        y = (float) trackBounds.getY();
        height = (float) trackBounds.getHeight();
    }
    if (labels)
    {
        const auto font = owner->getMarkerFont ((int) getFontHeight());
        const auto text = getMarkerText();
        const auto key = fontKey (font);
        // Measuring text is costly, so it is repeated only when the font or text differs from the
        // last measurement.
        if (! labelWidthValid || key != labelFontKey || text != labelTextMeasured)
        {
            labelWidth = font.getStringWidth (text);
            labelFontKey = key;
            labelTextMeasured = text;
            labelWidthValid = true;
        }
    }
    if (widthFromLabel)
    {
        // The end time plays no part here: a 40 px label gives a width of 52.
        width = (float) juce::jmax (labelWidth + 12, 2);
    }
    else if (positions)
    {
        const float endX = (float) owner->durationToWidth (getEndTime());
        // An end before the start gives no width, at the end's position: start 100 and end 80 give
        // x 80, width 0.
        x = juce::jmin (x, endX);
        width = endX - x;
    }
}

float GenericMarker::getFontHeight() const
{
    return juce::jlimit (10.0f, 100.0f, height * fontScale);
}

//==============================================================================
void GenericMarker::setTimeRange (float start, float end, juce::UndoManager* um)
{
    if (start > end)
        std::swap (start, end);
    // Unchanged times return before any write, so they leave no undo step and no repaint.
    if (sameTime (start, getStartTime()) && sameTime (end, getEndTime()))
        return;
    markerChanged();
    // Both writes join the undo manager's current transaction; each one that changes a value
    // notifies the lane again.
    state.setProperty (IDs::startTime, start, um);
    state.setProperty (IDs::endTime, end, um);
}

juce::Range<float> GenericMarker::getTimeRange() const
{
    const float s = getStartTime();
    return { s, juce::jmax (s, getEndTime()) };
}

void GenericMarker::setShown (bool shouldShow)
{
    if (shown == shouldShow)
        return;
    shown = shouldShow;
    markerChanged();
}

void GenericMarker::setSelected (bool shouldBeSelected)
{
    selected = shouldBeSelected;
    // Selection is not kept in the tree, so no listener would report it.
    markerChanged();
}

float GenericMarker::getScaledFontFactor() const
{
    return getMarkerTracksScaleFactorGlobal() * fontScale;
}

juce::Colour GenericMarker::colourFromText (const juce::String& text, juce::Colour fallback)
{
    // The digits are read as they come (no string of them is made: a marker drawn without an
    // object of its own reads its colour on every picture).
    juce::uint64 value = 0;
    bool anyDigit = false;
    for (auto c : text)
    {
        // Other characters are skipped, so the x of a "0x" prefix drops out and its 0 adds
        // nothing.
        if (! (juce::CharacterFunctions::isDigit (c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F')))
            continue;
        anyDigit = true;
        const int digit = juce::CharacterFunctions::getHexDigitValue (c);
        if (digit >= 0)
            value = (value << 4) | (juce::uint64) digit;
    }
    if (! anyDigit)
        return fallback;
    // Only the low 32 bits remain, so the last eight digits decide. Six digits leave the alpha at
    // 0, which the normal fill replaces with fillAlpha.
    return juce::Colour ((juce::uint32) value);
}

juce::Colour GenericMarker::getMarkerColour() const
{
    const auto text = getStoredColourText();
    // Comparing the text also catches changes made by undo. The flag is needed because an empty
    // stored text would otherwise match the cache before anything was parsed.
    if (! colourParsed || text != parsedColourText)
    {
        parsedColour = colourFromText (text);
        parsedColourText = text;
        colourParsed = true;
    }
    return parsedColour;
}

void GenericMarker::setMarkerColour (juce::Colour colour, juce::UndoManager* um)
{
    // The listener asks for the repaint; writing the same colour again does nothing.
    state.setProperty (IDs::markerColor, colour.toString(), um);
}
