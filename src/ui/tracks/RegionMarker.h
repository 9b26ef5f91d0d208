#pragma once

#include "model/ViewAreaDataModel.h"
#include "model/practice/TransportModel.h"
#include "ui/tracks/BaseMarker.h"

class BeatsDataModel;

/** What the lens's handles report their gestures to. */
class RegionMarkerBase
{
public:
    virtual ~RegionMarkerBase() = default;
    virtual void handleMouseDown (BaseMarker& handle, const juce::MouseEvent& e) = 0;
    virtual void handleMouseUp (BaseMarker& handle, const juce::MouseEvent& e) = 0;
    virtual void handleDrag (BaseMarker& handle, const juce::MouseEvent& e) = 0;
};

/** An edge handle of the lens: a 2 px bar on the body side with a tapered wing in the middle third. */
class RegionPointMarker : public BaseMarker
{
public:
    RegionPointMarker (bool isLeft, juce::Colour colour, Callback onDown, Callback onDrag, Callback onUp);

    bool isLeftEdge() const noexcept { return isLeft; }

    void mouseEnter (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;
    void paint (juce::Graphics& g) override;

protected:
    juce::Path createShape (juce::Rectangle<float> bounds) override;

private:
    bool isLeft;
    bool hovered = false;
    juce::Colour colour;
};

/** The lens body: its top and bottom edges; only its upper half takes clicks, so the lower half
    leaves clicks to the strip below. */
class RegionCenterMarker : public BaseMarker
{
public:
    RegionCenterMarker (juce::Colour colour, Callback onDown, Callback onDrag, Callback onUp);

    void mouseMove (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;
    bool hitTest (int x, int y) override;
    void paint (juce::Graphics& g) override;

protected:
    juce::Path createShape (juce::Rectangle<float> bounds) override;

private:
    bool hovered = false;
    juce::Colour colour;
};

/** Holds the lens's three handles and forwards their gestures; paints nothing itself. */
class OverviewLens : public juce::Component
{
public:
    OverviewLens (juce::Colour colour, RegionMarkerBase& owner);

    RegionPointMarker leftHandle, rightHandle;
    RegionCenterMarker body;
};

/** The frame the overview strip draws around the part of the song the work area shows: it shades
    the rest, follows the visible range, and lets the body drag the range and the edges stretch it.
    A drag switches the view's automatic scrolling off; it comes back once the playhead is visible
    again (or playback stops or starts). Covers its parent; clicks outside the handles reach the
    parent. Message thread only. */
class RegionMarker : public juce::Component,
                     public RegionMarkerBase,
                     private ViewAreaDataModel::Listener,
                     private TransportModel::Listener
{
public:
    /** None of the models is owned; the beats model may be null (unused). undoManager may be null. */
    RegionMarker (ViewAreaDataModel* viewArea, BeatsDataModel* beats, TransportModel* transport, juce::Colour colour,
                  juce::UndoManager* undoManager);
    ~RegionMarker() override;

    /** Places the three handles for a visible range. */
    void layoutLens (juce::Range<double> visible);
    /** x in this component of a time; 8 when the song has no length. */
    double timeToLensX (double t) const;

    OverviewLens& getLens() noexcept { return lens; }
    bool isDragging() const noexcept { return dragging; }
    bool isRestorePending() const noexcept { return restorePending; }

    void paint (juce::Graphics& g) override;
    void resized() override;

    // RegionMarkerBase
    void handleMouseDown (BaseMarker& handle, const juce::MouseEvent& e) override;
    void handleMouseUp (BaseMarker& handle, const juce::MouseEvent& e) override;
    void handleDrag (BaseMarker& handle, const juce::MouseEvent& e) override;

    /** Margin left of time 0 and half the margins' sum right of the song end. */
    static constexpr int kMargin = 8;

private:
    // ViewAreaDataModel::Listener
    void totalRangeChanged (juce::Range<double>) override;
    void visibleRangeChanged (juce::Range<double> range) override;
    void autoScrollTypeChanged (ViewAreaDataModel::AutoScrollType type) override;
    // TransportModel::Listener
    void playheadTimeChanged (double t) override;
    void playStateChanged (TransportModel::PlayState) override;

    double totalLength() const;
    /** Time of an x; 0 when there is no usable width. */
    double xToLensTime (double x) const;
    void restoreAutoScroll();

    ViewAreaDataModel* viewArea;
    BeatsDataModel* beats;
    TransportModel* transport;
    OverviewLens lens;
    int usableWidth = 0;
    bool dragging = false;
    bool restorePending = false;
    int savedAutoScroll = 0;
    juce::Colour colour;
    juce::Range<double> rangeAtPress;
    float pressX = 0.0f;
    juce::UndoManager* undoManager;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (RegionMarker)
};
