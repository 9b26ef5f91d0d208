/*
 * Draws and edits the timeline of a scrub slider: section blocks behind the track, a loop band
 * along its top and a fine drag mode. The slider owns the lane renderer and the band, and gives
 * both the same song length and horizontal extent. Section changes pass from the observed tree
 * into a block list and then into a cached image, while loop drags pass through the band into the
 * transport. Renderer and band listen to models they don't own from constructor to destructor, so
 * those models must outlive them.
 */
#include "ui/video/VideoTimelineWidgets.h"

#include "app/Identifiers.h"
#include "model/BeatsDataModel.h"
#include "ui/settings/AppLookAndFeel.h"

#include <cmath>

namespace video
{
//==============================================================================
VideoSectionLaneRenderer::VideoSectionLaneRenderer (SectionsDataModel* s, std::function<void()> changed)
    : sections (s), onChange (std::move (changed))
{
    if (sections != nullptr)
    {
        sections->addListener (this);
        observe (sections->getSectionTimings());
    }
    // Runs without a model too, and calls onChange during construction. In VideoScrubSlider the
    // loopBand member doesn't exist yet at that point, so the callback must not touch it.
    rebuild();
}

VideoSectionLaneRenderer::~VideoSectionLaneRenderer()
{
    observed.removeListener (this);
    if (sections != nullptr)
        sections->removeListener (this);
}

// A JUCE tree listener belongs to the ValueTree object it was added to, so the list is held in a
// member. Removing the listener before the assignment keeps it from being carried over to the new
// tree and told of a redirect.
void VideoSectionLaneRenderer::observe (juce::ValueTree list)
{
    observed.removeListener (this);
    observed = list;
    observed.addListener (this);
}

void VideoSectionLaneRenderer::sectionsChanged (juce::ValueTree newList, juce::UndoManager*)
{
    observe (newList);
    rebuild();
}

juce::Colour VideoSectionLaneRenderer::blockColour (const juce::String& text)
{
    // The text is read as hex ARGB, so six digits such as "ff0000" have alpha 0 and get the
    // fallback colour.
    const auto colour = juce::Colour ((juce::uint32) text.getHexValue64());
    return colour.isTransparent() ? juce::Colour (0xff526d82) : colour;
}

juce::Colour VideoSectionLaneRenderer::textColourOn (juce::Colour block)
{
    return (block.getPerceivedBrightness() > 0.55f ? juce::Colours::black : juce::Colours::white).withAlpha (0.9f);
}

void VideoSectionLaneRenderer::rebuild()
{
    blocks.clear();
    for (const auto& marker : observed)
        if (marker.hasType (IDs::Marker))
            blocks.push_back ({ (double) marker.getProperty (IDs::startTime), (double) marker.getProperty (IDs::endTime),
                                marker.getProperty (IDs::markerText).toString(),
                                blockColour (marker.getProperty (IDs::markerColor).toString()) });
    // Set before the callback, so that a paint it leads to draws the new blocks and not the old
    // image.
    dirty = true;
    if (onChange)
        onChange();
}

// Needs a positive duration, which paintLane checks. On a lane 600 wide and 20 high over 120 s, a
// block from 30 to 45 s gets x 150, width 75 and height 16. One from 30 to 30.2 s still gets one
// pixel, but one starting at 120 s gets width 0 and is skipped by draw.
VideoSectionLaneRenderer::Placed VideoSectionLaneRenderer::place (const Block& b, int width, int height, double duration)
{
    const double scale = width / duration;
    const double s = juce::jlimit (0.0, duration, b.start);
    // The lower limit is the clamped start, so an end before the start gives a block of minimum
    // width, not a negative one.
    const double e = juce::jlimit (s, duration, b.end);
    const int x0 = juce::roundToInt (s * scale);
    const int x1 = juce::roundToInt (e * scale);
    const int right = std::min (x1 - x0 < 2 ? x0 + 1 : x1, width);
    const int left = std::max (x0, 0);
    const int h = height < 5 ? 0 : height - 4;
    Placed placed;
    placed.area = { left, 2, right - left, h };
    placed.withText = placed.area.getWidth() > 11 && b.text.isNotEmpty();
    return placed;
}

void VideoSectionLaneRenderer::draw (juce::Graphics& g, int width, int height, double duration) const
{
    for (const auto& b : blocks)
    {
        const auto placed = place (b, width, height, duration);
        const auto area = placed.area;
        if (area.getWidth() <= 0 || area.getHeight() <= 0)
            continue;
        g.setColour (b.colour.withAlpha (0.55f));
        g.fillRect (area);
        g.setColour (b.colour.darker (0.45f).withAlpha (0.9f));
        g.drawRect (area, 1);
        if (placed.withText)
        {
            g.setColour (textColourOn (b.colour));
            g.setFont (juce::jlimit (9.0f, 14.0f, 0.55f * (float) area.getHeight()));
            g.drawFittedText (b.text, area.reduced (3, 1), juce::Justification::centred, 1, 0.5f);
        }
    }
}

void VideoSectionLaneRenderer::paintLane (juce::Graphics& g, juce::Rectangle<int> lane, double duration)
{
    if (lane.getWidth() <= 0 || lane.getHeight() <= 0 || ! std::isfinite (duration) || duration <= 0.0 || blocks.empty())
        return;
    // The lane's position isn't compared: the image is drawn from its own origin, so a lane that
    // only moves reuses it.
    if (dirty || ! cache.isValid() || cache.getWidth() != lane.getWidth() || cache.getHeight() != lane.getHeight()
        || cachedDuration != duration)
    {
        cache = juce::Image (juce::Image::ARGB, lane.getWidth(), lane.getHeight(), true);
        juce::Graphics ig (cache);
        draw (ig, lane.getWidth(), lane.getHeight(), duration);
        cachedDuration = duration;
        dirty = false;
    }
    g.drawImageAt (cache, lane.getX(), lane.getY());
}

//==============================================================================
VideoLoopBandOverlay::VideoLoopBandOverlay (TransportModel* t, BeatsDataModel* b, std::function<void()> edited)
    : transport (t), beats (b), onLoopEdited (std::move (edited))
{
    if (transport != nullptr)
        transport->addListener (this);
}

VideoLoopBandOverlay::~VideoLoopBandOverlay()
{
    if (transport != nullptr)
        transport->removeListener (this);
}

void VideoLoopBandOverlay::setDuration (double seconds)
{
    // Replaced before the comparison, because NaN never equals itself and would otherwise cause a
    // repaint on every call.
    const double d = std::isfinite (seconds) && seconds > 0.0 ? seconds : 1.0;
    if (d == duration)
        return;
    duration = d;
    repaint();
}

// With width 500 and duration 200, x 125 gives 50 s; x 600 would give 240 s and is held to 200 s.
double VideoLoopBandOverlay::timeForX (float x) const
{
    const double length = duration > 0.0 ? duration : 1.0;
    const double t = getWidth() > 0 ? (double) x * length / getWidth() : 0.0;
    if (! std::isfinite (t) || t < 0.0)
        return 0.0;
    return std::min (t, std::max (duration, 1.0));
}

float VideoLoopBandOverlay::xForTime (double t) const
{
    const double length = duration > 0.0 ? duration : 1.0;
    return (float) (t * getWidth() / length);
}

// The component reaches down over the whole track, so only the band's strip takes the mouse;
// clicks below it go to the slider.
bool VideoLoopBandOverlay::hitTest (int x, int y)
{
    return x >= 0 && y >= 0 && x < getWidth() && y < std::min (getHeight(), kBandHeight);
}

void VideoLoopBandOverlay::paint (juce::Graphics& g)
{
    const int band = std::min (getHeight(), kBandHeight);
    if (band <= 2 || getWidth() <= 2)
        return;
    const float corner = (float) (band - 2) / 2.0f;
    g.setColour (AppLookAndFeel::getThemeColour (AppLookAndFeel::loopRegionDark).withAlpha (isEnabled() ? 0.22f : 0.11f));
    g.fillRoundedRectangle (1.0f, 1.0f, (float) getWidth() - 2.0f, (float) band - 2.0f, corner);

    auto drawRange = [&] (double from, double to, juce::Colour colour)
    {
        const float x0 = xForTime (from), x1 = xForTime (to);
        g.setColour (colour);
        g.fillRect (x0, 0.0f, std::max (1.0f, x1 - x0), (float) band);
    };
    // The loop in force is hidden during a drag, so that only the range being drawn shows.
    if (transport != nullptr && transport->isLooping() && ! dragging)
    {
        const auto loop = transport->getLoopRegion();
        if (loop.getLength() > 0.0f)
            drawRange (loop.getStart(), loop.getEnd(), AppLookAndFeel::getThemeColour (AppLookAndFeel::loopRegion).withAlpha (0.8f));
    }
    if (dragging && dragStart != dragEnd)
        drawRange (dragStart, dragEnd, AppLookAndFeel::getThemeColour (AppLookAndFeel::loopOverlayFill).withAlpha (0.5f));
}

double VideoLoopBandOverlay::snap (double t) const
{
    return beats != nullptr ? (double) beats->snapTime (t, SnappingValue::songSetting, 0.0) : t;
}

void VideoLoopBandOverlay::mouseDown (const juce::MouseEvent& e)
{
    if (! e.mods.isLeftButtonDown())
        return;
    dragging = true;
    // The press is snapped even with Shift held; only dragTo looks at Shift.
    anchor = dragStart = dragEnd = snap (timeForX (e.position.x));
    if (transport != nullptr)
        transport->setSelectedRange ({ (float) dragStart, (float) dragEnd }, nullptr);
    repaint();
}

void VideoLoopBandOverlay::dragTo (const juce::MouseEvent& e)
{
    double t = timeForX (e.position.x);
    if (beats != nullptr && beats->getSnapping() != SnappingValue::none && ! e.mods.isShiftDown())
        t = snap (t);
    // The anchor stays fixed, so dragging left works too: anchor 40 s and pointer 25 s give 25 to
    // 40 s.
    dragStart = std::min (t, anchor);
    dragEnd = std::max (t, anchor);
    if (transport != nullptr)
        transport->setSelectedRange ({ (float) dragStart, (float) dragEnd }, nullptr);
    repaint();
}

void VideoLoopBandOverlay::mouseDrag (const juce::MouseEvent& e)
{
    if (dragging)
        dragTo (e);
}

void VideoLoopBandOverlay::mouseUp (const juce::MouseEvent& e)
{
    if (! dragging)
        return;
    dragTo (e);
    // Cleared before the model calls below, so that selectedRangeChanged ignores the selection
    // being emptied.
    dragging = false;
    if (transport != nullptr)
    {
        // A plain click, or a drag whose ends snap to the same time, leaves the existing loop as
        // it was.
        if (juce::roundToInt (e.position.x - e.mouseDownPosition.x) != 0 && dragEnd - dragStart > 0.01)
        {
            const juce::Range<float> loop ((float) dragStart, (float) dragEnd);
            transport->setLoopRegion (loop, nullptr);
            transport->setLoopInnerRegion (loop, nullptr);
            transport->setLooping (true, nullptr);
            if (onLoopEdited)
                onLoopEdited();
        }
        transport->setSelectedRange ({ (float) dragStart, (float) dragStart }, nullptr);
    }
    repaint();
}

// During a drag the transport's range replaces the local one, so the band shows what the model
// holds, in float precision.
void VideoLoopBandOverlay::selectedRangeChanged (juce::Range<float> range)
{
    if (! dragging)
        return;
    dragStart = range.getStart();
    dragEnd = range.getEnd();
    repaint();
}

//==============================================================================
VideoScrubSlider::VideoScrubSlider (const VideoTimelineModels& models, std::function<void()> refreshCommands)
    : lane (models.sections, [this] { repaint(); }),
      loopBand (models.transport, models.beats, std::move (refreshCommands))
{
    addAndMakeVisible (loopBand);
}

VideoScrubSlider::~VideoScrubSlider() = default;

void VideoScrubSlider::setTimelineDuration (double seconds)
{
    if (seconds == timelineDuration)
        return;
    timelineDuration = seconds;
    loopBand.setDuration (seconds);
    repaint();
}

juce::Rectangle<int> VideoScrubSlider::getLaneArea() const
{
    auto track = getLookAndFeel().getSliderLayout (const_cast<VideoScrubSlider&> (*this)).sliderBounds;
    return track.withTrimmedTop (VideoLoopBandOverlay::kBandHeight);
}

void VideoScrubSlider::resized()
{
    juce::Slider::resized();
    const auto track = getLookAndFeel().getSliderLayout (*this).sliderBounds;
    // Sharing the track's left edge and width with the lane puts a given time at the same x in
    // both.
    loopBand.setBounds (track.withHeight (getHeight() - track.getY()));
}

void VideoScrubSlider::paint (juce::Graphics& g)
{
    // Painted first, so that the slider's track and thumb lie over the blocks.
    lane.paintLane (g, getLaneArea(), timelineDuration);
    juce::Slider::paint (g);
}

double VideoScrubSlider::frameLength() const
{
    if (frameLengthSource)
        if (const double f = frameLengthSource(); std::isfinite (f) && f > 0.0)
            return f;
    return 1.0 / 30.0;
}

void VideoScrubSlider::mouseDown (const juce::MouseEvent& e)
{
    fineScrubbing = false;
    if (e.mods.isShiftDown() && e.mods.isLeftButtonDown() && isEnabled())
    {
        // The base class never sees this press, so the drag callbacks have to be called by hand
        // here and in mouseUp.
        fineScrubbing = true;
        fineStartValue = getValue();
        fineStartX = e.x;
        if (onDragStart)
            onDragStart();
        return;
    }
    juce::Slider::mouseDown (e);
}

void VideoScrubSlider::mouseDrag (const juce::MouseEvent& e)
{
    if (! fineScrubbing)
        return juce::Slider::mouseDrag (e);
    // Measured from the press, not the previous event, so rounding doesn't add up: 12 pixels at
    // 1/30 s move the value 0.4 s from where it started.
    setValue (fineStartValue + (e.x - fineStartX) * frameLength(), juce::sendNotificationSync);
}

void VideoScrubSlider::mouseUp (const juce::MouseEvent& e)
{
    if (! fineScrubbing)
        return juce::Slider::mouseUp (e);
    // Sent synchronously, so listeners have the final value before onDragEnd runs.
    setValue (fineStartValue + (e.x - fineStartX) * frameLength(), juce::sendNotificationSync);
    fineScrubbing = false;
    if (onDragEnd)
        onDragEnd();
}
} // namespace video
