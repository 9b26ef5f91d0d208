/*
 * Draws the whole song in one strip: waveform, section blocks and loop go into a cached image, and
 * the playhead is drawn over it on each paint. Changes to the models or display options call
 * invalidate, which marks the image stale, and the next paint renders it again through
 * renderBackground. Playhead updates leave the image alone. Clicks and drags turn an x into a time
 * and hand it to the transport. Sections are read straight from sectionList, with a short-lived
 * marker built for each one while drawing.
 */
#include "ui/tracks/OverviewWaveformComponent.h"

#include "app/AppSettings.h"
#include "app/Identifiers.h"
#include "model/BeatsDataModel.h"
#include "ui/WaveformView.h"
#include "ui/settings/AppLookAndFeel.h"
#include "ui/settings/ThemeColours.h"

namespace
{
// These keys are stored with the user's UI state. Renaming one drops the saved choice, and
// readFlag then falls back to on.
constexpr const char* kShowWaveformKey = "OVR.ShowWaveform";
constexpr const char* kShowSectionsKey = "OVR.ShowSections";
constexpr const char* kLargeTextKey = "OVR.LargeText";

// The strip's own colour wins, then the look-and-feel's, then the theme's. The check comes first
// because JUCE's findColour has no useful answer for an id nobody registered.
juce::Colour stripColour (const juce::Component& c, int id)
{
    return c.isColourSpecified (id) || c.getLookAndFeel().isColourSpecified (id) ? c.findColour (id)
                                                                                 : AppLookAndFeel::getThemeColour (id);
}

/** A stored option: missing means on, 0 off, any other integer on. */
bool readFlag (const char* key)
{
    if (const auto* settings = AppSettings::getInstance())
    {
        const auto ui = settings->getUiStateTree();
        // An absent property would convert to 0 and read as off, so presence is tested before the
        // value.
        if (ui.hasProperty (key))
            return (int) ui[key] != 0;
    }
    return true;
}
} // namespace

//==============================================================================
OverViewSectionMarker::OverViewSectionMarker (juce::ValueTree markerState, MarkerTrackBase* ownerTrack)
    : GenericMarker (markerState, ownerTrack, nullptr)
{
    fillAlpha = 0.8f;
}

void OverViewSectionMarker::paint (juce::Graphics& g, float visibleLeft, int visibleWidth, int colourIdBase)
{
    if (! shown)
        return;
    // A section ending far past the song's end reaches far past the strip: only its visible part is drawn.
    const juce::Rectangle<float> whole (x, y, width, height);
    if (! isVisible (whole, visibleLeft, visibleWidth))
        return;
    const auto body = visiblePart (whole, visibleLeft, visibleWidth);
    const auto* strip = dynamic_cast<OverviewWaveformComponent*> (owner);
    const bool large = strip != nullptr && strip->largeText;
    const auto justification = large ? juce::Justification::centred : getLabelJustification();
    const float maxHeight = (float) (large ? OverviewWaveformComponent::kMaxLargeLabelHeight
                                          : OverviewWaveformComponent::kMaxLabelHeight);
    fontScale = 1.0f;
    // Sections are drawn over the waveform, so the fill lets it show through; without it the block
    // can be opaque.
    fillAlpha = strip != nullptr && strip->showWaveform ? 0.7f : 1.0f;

    juce::Colour fill = getMarkerColour();
    switch (displayState)
    {
        case displayNormal:     fill = fill.withAlpha (fillAlpha); break;
        case displayDragCopy:   fill = fill.withAlpha (0.3f); break;
        case displayDragSource: fill = fill.darker (0.4f).withAlpha (0.3f); break;
        default:                break;
    }
    g.setColour (fill);
    g.fillRect (body);

    const int outlineId = colourIdBase + (selected ? 3 : 2);
    auto& lf = owner != nullptr ? owner->getTrackLookAndFeel() : juce::LookAndFeel::getDefaultLookAndFeel();
    g.setColour (lf.isColourSpecified (outlineId) ? lf.findColour (outlineId) : juce::Colours::grey);
    g.drawRect (body, 1.0f);

    // The fill is made opaque first, so the label colour depends on the fill's own colour and not
    // on how translucent the block is drawn.
    g.setColour (getLabelColour (juce::Colours::white.overlaidWith (fill.withAlpha (1.0f))));
    // A block 52 px high asks for 52 and gets 28 with large text or 18 without; a very low one
    // still gets 9.
    if (owner != nullptr)
        g.setFont (owner->getMarkerFont ((int) std::round (juce::jlimit (9.0f, maxHeight, height * fontScale))));
    // The text box is based on the visible part, so a long section keeps its label inside the
    // strip. A body at x = 100 and 60 px wide gives left 104 and w 52. With y = 2 the top is 4 for
    // large text and 2 for small.
    const int left = (int) (body.getX() + 2.0f) + 2;
    const int top = (large ? (int) y : (int) (y - 2.0f)) + 2;
    const int w = juce::jmax ((int) juce::jmax (body.getWidth() - 4.0f, 0.0f) - 4, 0);
    const int h = juce::jmax ((int) height - 4, 0);
    g.drawFittedText (getMarkerText(), left, top, w, h, justification, 3, 0.3f);
}

//==============================================================================
OverviewWaveformComponent::OverviewWaveformComponent (TransportModel* transportModel, SectionsDataModel* sectionsModel,
                                                      ViewAreaDataModel* viewAreaModel, BeatsDataModel* beatsModel,
                                                      AudioThumbnailDataModel* thumbnails, WaveformView* view)
    : viewArea (viewAreaModel), sections (sectionsModel), beats (beatsModel), transport (transportModel),
      thumbnailModel (thumbnails),
      lens (viewAreaModel, beatsModel, transportModel, AppLookAndFeel::getThemeColour (AppLookAndFeel::overviewHighlight),
            nullptr),
      waveformView (view),
      sectionList (sectionsModel != nullptr ? sectionsModel->getSectionTimings() : juce::ValueTree())
{
    setName ("OverviewWaveformComponent");
    playhead.owner = this;
    playhead.line = { 0.0f, 2.0f, 2.0f, 0.0f };
    showWaveform = readFlag (kShowWaveformKey);
    showSections = readFlag (kShowSectionsKey);
    largeText = readFlag (kLargeTextKey);
    if (viewArea != nullptr)
        totalRange = viewArea->totalRange.get();

    if (thumbnailModel != nullptr)
    {
        thumbnailModel->addListener (this);
        thumbnail = thumbnailModel->getSmallThumbnail();
        if (thumbnail != nullptr)
            thumbnail->addChangeListener (this);
    }
    if (viewArea != nullptr)
        viewArea->addListener (this);
    if (transport != nullptr)
        transport->addListener (this);
    if (sections != nullptr)
        sections->addListener (this);

    addAndMakeVisible (lens);
    // The strip has no width yet, so this puts the line at 9.25 px, the left margin less 0.75;
    // resized places it again.
    if (transport != nullptr)
        placePlayhead (transport->getPlayheadTime());
    // JUCE ties a listener to this ValueTree object rather than to the data it shares, so the
    // member itself must be registered, and later removed.
    sectionList.addListener (this);
    layoutPending = true;
}

OverviewWaveformComponent::~OverviewWaveformComponent()
{
    sectionList.removeListener (this);
    // The thumbnail is shared and may live on after the strip, so it must not keep a pointer to
    // it.
    if (thumbnail != nullptr)
        thumbnail->removeChangeListener (this);
    if (thumbnailModel != nullptr)
        thumbnailModel->removeListener (this);
    if (viewArea != nullptr)
        viewArea->removeListener (this);
    if (transport != nullptr)
        transport->removeListener (this);
    if (sections != nullptr)
        sections->removeListener (this);
}

//==============================================================================
int OverviewWaveformComponent::usableWidth() const
{
    // Equals the width less the 10 px margins on both sides, never below 0: a 1020 px strip leaves
    // 1000.
    return juce::jmax (juce::jmax (getWidth() - 4, 0) - 16, 0);
}

// Scales by the length of the total range. With 1000 usable pixels and a 200 s song, 50 s lands at
// 10 + 50 * 1000 / 200 = 260. Times past the end are not clamped and map beyond the right margin.
double OverviewWaveformComponent::timeToX (double seconds) const
{
    // A song without length (or a strip without room) puts everything at the left margin.
    const double L = totalRange.getLength();
    if (! (L > 0.0))
        return kMargin;
    return (double) (float) (kMargin + seconds * usableWidth() / L);
}

// The inverse of timeToX: x = 260 gives 250 * 200 / 1000 = 50 s. An x in the left margin gives a
// negative time. Without usable width the answer is 0, which also avoids a division by zero.
double OverviewWaveformComponent::xToTime (int x) const
{
    const int U = usableWidth();
    return U > 0 ? (x - kMargin) * totalRange.getLength() / U : 0.0;
}

// Also remembers the font, since getCurrentMarkerFont returns the last one made here.
juce::Font OverviewWaveformComponent::getMarkerFont (int height)
{
    if (auto* lf = dynamic_cast<AppLookAndFeel*> (&getLookAndFeel()))
        markerFont = lf->getCondensedFont (height);
    else
        markerFont = juce::Font ((float) height);
    return markerFont;
}

juce::ApplicationCommandTarget* OverviewWaveformComponent::getNextCommandTarget()
{
    return findFirstTargetParentComponent();
}

juce::Rectangle<int> OverviewWaveformComponent::getWaveformArea() const
{
    return { 10, 2, juce::jmax (getWidth() - 20, 0), juce::jmax (getHeight() - 4, 0) };
}

// Also the null check for the transport: the mouse handlers call this before they use the pointer.
bool OverviewWaveformComponent::isSongLoaded() const
{
    return transport != nullptr && transport->getPlayState() != TransportModel::NoAudio;
}

//==============================================================================
void OverviewWaveformComponent::storeFlag (const char* key, bool on) const
{
    // Written without an undo manager, so a display option never becomes an undo step.
    if (auto* settings = AppSettings::getInstance())
        settings->getUiStateTree().setProperty (key, on ? 1 : 0, nullptr);
}

// Only marks the work, so several changes before the next paint cost one rendering.
void OverviewWaveformComponent::invalidate (bool relayout)
{
    backgroundDirty = true;
    if (relayout)
        layoutPending = true;
    repaint();
}

void OverviewWaveformComponent::setShowWaveform (bool show)
{
    if (show == showWaveform)
        return;
    showWaveform = show;
    invalidate (false);
    storeFlag (kShowWaveformKey, show);
}

void OverviewWaveformComponent::setShowSections (bool show)
{
    if (show == showSections)
        return;
    showSections = show;
    invalidate (true);
    storeFlag (kShowSectionsKey, show);
}

void OverviewWaveformComponent::setLargeSectionText (bool large)
{
    if (large == largeText)
        return;
    largeText = large;
    invalidate (true);
    storeFlag (kLargeTextKey, large);
}

void OverviewWaveformComponent::setLensVisible (bool visible)
{
    lens.setVisible (visible);
}

juce::PopupMenu OverviewWaveformComponent::createOptionsMenu() const
{
    juce::PopupMenu menu;
    menu.addItem (menuShowWaveform, "Show Waveform", true, showWaveform);
    menu.addItem (menuShowSections, "Show Sections", true, showSections);
    menu.addSeparator();
    menu.addItem (menuLargeText, "Large Section Text", true, largeText);
    return menu;
}

void OverviewWaveformComponent::handleMenuResult (int itemId)
{
    switch (itemId)
    {
        case menuShowWaveform: setShowWaveform (! showWaveform); break;
        case menuShowSections: setShowSections (! showSections); break;
        case menuLargeText:    setLargeSectionText (! largeText); break;
        default:               break;
    }
}

//==============================================================================
void OverviewWaveformComponent::placePlayhead (double t)
{
    const double L = totalRange.getLength();
    // The same mapping as timeToX, moved 0.75 px left: 50 s of a 200 s song on 1000 usable pixels
    // gives 259.25. Zero length keeps the line at the left margin.
    const double x = kMargin + (L > 0.0 ? (double) (float) (usableWidth() * t / L) : 0.0) - 0.75;
    playhead.moveTo (x, 0.0f);
}

juce::Rectangle<int> OverviewWaveformComponent::sectionArea() const
{
    return { 2, 2, juce::jmax (getWidth() - 4, 0), juce::jmax (getHeight() - 4, 0) };
}

// Other child types are skipped for counting, bounds and drawing alike, so the three agree on what
// a section is.
bool OverviewWaveformComponent::isSection (const juce::ValueTree& v)
{
    return v.hasType (IDs::Marker);
}

int OverviewWaveformComponent::getNumSectionMarkers() const
{
    int count = 0;
    for (const auto& child : sectionList)
        count += isSection (child) ? 1 : 0;
    return count;
}

juce::Rectangle<float> OverviewWaveformComponent::getSectionBounds (int index)
{
    // The index drops only on section children, because the type test comes first. For index 1 and
    // children section, other, section, the third child is taken. A negative index finds nothing.
    for (const auto& child : sectionList)
        if (isSection (child) && index-- == 0)
        {
            OverViewSectionMarker marker (child, this);
            // Same area and flags as in renderBackground; the two must match for the reported
            // bounds to be those drawn.
            marker.updateBounds (sectionArea(), true, true);
            return marker.getBounds();
        }
    return {};
}

void OverviewWaveformComponent::resized()
{
    playhead.line.setY (2.0f);
    playhead.line.setHeight ((float) juce::jmax (getHeight() - 4, 0));
    // Forces the line to its new place even when the pixel did not change.
    playhead.lastX = -1.0e9;
    if (transport != nullptr)
        placePlayhead (transport->getPlayheadTime());
    lens.setBounds (getLocalBounds());
    backgroundDirty = true;
    layoutPending = true;
}

void OverviewWaveformComponent::paint (juce::Graphics& g)
{
    // Section layout happens during rendering, so a pending layout simply means a stale image.
    if (layoutPending)
    {
        layoutPending = false;
        backgroundDirty = true;
    }
    if (backgroundDirty || ! background.isValid())
    {
        backgroundDirty = false;
        if (background.getWidth() != getWidth() || background.getHeight() != getHeight())
            background = juce::Image (juce::Image::ARGB, juce::jmax (1, getWidth()), juce::jmax (1, getHeight()), true);
        juce::Graphics bg (background);
        renderBackground (bg);
    }
    g.drawImageAt (background, 0, 0);

    // The playhead, snapped to whole pixels.
    const float fraction = (float) (playhead.lastX - std::floor (playhead.lastX));
    // A lastX of 259.25 leaves a fraction of 0.25, so everything drawn below moves 0.25 px left.
    juce::Graphics::ScopedSaveState saved (g);
    g.addTransform (juce::AffineTransform::translation (-fraction, 0.0f));
    const auto& line = playhead.line;
    g.setColour (juce::Colours::black.withAlpha (0.7f));
    g.fillRect (line.getX() - 0.5f, line.getY(), 3.0f, line.getHeight());
    g.setColour (stripColour (*this, ThemeColours::playhead));
    g.fillRect (line);
}

// Paints from back to front: surface, waveform, sections, loop. Changing the order changes what
// covers what, and the translucent section fill counts on the waveform being there already.
void OverviewWaveformComponent::renderBackground (juce::Graphics& g)
{
    const int H = getHeight();
    const auto surface = stripColour (*this, ThemeColours::surface0);
    g.fillAll (surface);
    g.setColour (stripColour (*this, AppLookAndFeel::overviewWaveform));

    if (showWaveform)
    {
        // A thumbnail without samples yet counts as no audio and shows the message instead.
        if (thumbnail != nullptr && thumbnail->getSamplesAdded() > 0)
        {
            thumbnail->drawAllChannels (g, { kMargin, 2, usableWidth(), juce::jmax (H - 4, 0) }, totalRange.getStart(),
                                        totalRange.getEnd(), 1.0f);
        }
        else
        {
            g.setColour (surface.contrasting (1.0f).withAlpha (0.2f));
            g.setFont (juce::Font (14.0f));
            g.drawFittedText ("No audio file loaded", getLocalBounds().reduced (2), juce::Justification::centred, 2);
        }
    }

    if (showSections)
    {
        // One passing marker per section: laid out and drawn, then let go.
        const auto inner = sectionArea();
        for (const auto& child : sectionList)
            if (isSection (child))
            {
                OverViewSectionMarker marker (child, this);
                marker.updateBounds (inner, true, true);
                marker.paint (g, 0.0f, getWidth(), AppLookAndFeel::sectionLaneGroup);
            }
    }

    if (transport != nullptr && transport->isLooping())
    {
        const auto loop = transport->getLoopRegion();
        // For a loop of 50 to 60 s in a 200 s song on 1000 usable pixels, x runs from 260 to 310,
        // so width is 50.
        const int x1 = (int) timeToX (loop.getStart()), x2 = (int) timeToX (loop.getEnd());
        const int left = juce::jmin (x1, x2), width = x2 - left;
        const int fillHeight = juce::jmax (H - 8, 0);
        const auto loopColour = stripColour (*this, AppLookAndFeel::loopRegion);
        g.setColour (loopColour.withAlpha (0.5f));
        g.fillRect (left, 4, width, fillHeight);
        g.setColour (loopColour);
        g.drawRect (left, 3, juce::jmax (width, 0), fillHeight + 2, 2);
    }
}

//==============================================================================
void OverviewWaveformComponent::moveHeadTo (const juce::MouseEvent& e, bool snap)
{
    // The transport is used unchecked in this method, so callers must have seen isSongLoaded
    // return true.
    double t = xToTime (e.x);
    if (snap && beats != nullptr)
        t = beats->snapTime (t, SnappingValue::songSetting, 0.0);
    // A click in the left margin can give a negative time: x = 0 maps to -2 s for a 200 s song on
    // 1000 usable pixels. Raising it to 0 comes after snapping, so a snapped time is covered too.
    transport->setPlayheadTime (juce::jmax (t, 0.0), nullptr, false);
}

void OverviewWaveformComponent::mouseDown (const juce::MouseEvent& e)
{
    if (e.mods.isRightButtonDown())
    {
        // The menu answers later, and the strip may be gone by then; the safe pointer turns null
        // in that case.
        juce::Component::SafePointer<OverviewWaveformComponent> safe (this);
        createOptionsMenu().showMenuAsync (juce::PopupMenu::Options().withTargetComponent (this).withMousePosition(),
                                           [safe] (int result)
                                           {
                                               if (safe != nullptr && result != 0)
                                                   safe->handleMenuResult (result);
                                           });
        return;
    }
    // A click asks for snapping in every play state, unlike a drag.
    if (isSongLoaded())
        moveHeadTo (e, true);
}

void OverviewWaveformComponent::mouseDrag (const juce::MouseEvent& e)
{
    if (e.mods.isRightButtonDown() || ! isSongLoaded())
        return;
    // While playing the playhead follows the mouse unsnapped.
    moveHeadTo (e, transport->getPlayState() != TransportModel::Playing);
}

void OverviewWaveformComponent::mouseWheelMove (const juce::MouseEvent& e, const juce::MouseWheelDetails& wheel)
{
    if (waveformView != nullptr)
        waveformView->forwardMouseWheel (e.getEventRelativeTo (waveformView), wheel);
}

//==============================================================================
void OverviewWaveformComponent::changeListenerCallback (juce::ChangeBroadcaster* source)
{
    if (source != nullptr && source == thumbnail.get())
        invalidate (false);
}

void OverviewWaveformComponent::sectionsChanged (juce::ValueTree newList, juce::UndoManager*)
{
    // The listener is taken off before the assignment and put on after it, so no callback arrives
    // from the swap itself.
    sectionList.removeListener (this);
    sectionList = newList;
    sectionList.addListener (this);
    invalidate (true);
}

void OverviewWaveformComponent::totalRangeChanged (juce::Range<double> range)
{
    // Must be stored before placePlayhead, which scales by its length. The playhead moves too, as
    // the same time now lies at another x.
    totalRange = range;
    if (transport != nullptr)
        placePlayhead (transport->getPlayheadTime());
    invalidate (true);
}

void OverviewWaveformComponent::transportStateLoaded (juce::ValueTree)
{
    if (transport != nullptr)
        transport->addListener (this); // the list ignores a listener it already has
}

void OverviewWaveformComponent::playheadTimeChanged (double t)
{
    // The cached image stays valid, which keeps playback from rendering the strip again.
    placePlayhead (t);
}

void OverviewWaveformComponent::loopInnerRegionChanged (juce::Range<float>)
{
    invalidate (false);
}

void OverviewWaveformComponent::loopRegionChanged (juce::Range<float>)
{
    invalidate (false);
}

void OverviewWaveformComponent::loopingChanged (bool)
{
    invalidate (false);
}

void OverviewWaveformComponent::smallThumbnailChanged (std::shared_ptr<WaveformDisplay> display)
{
    // The old thumbnail must lose its listener while the pointer still refers to it. The new one
    // may be null, and a shown waveform then gives way to the no-audio text.
    if (thumbnail != nullptr)
        thumbnail->removeChangeListener (this);
    thumbnail = std::move (display);
    if (thumbnail != nullptr)
        thumbnail->addChangeListener (this);
    invalidate (false);
}


