#pragma once

#include "model/MarkerLayout.h"
#include "ui/tracks/FittedTextCache.h"
#include "ui/tracks/MarkerHit.h"
#include "ui/tracks/ValueTreePropertyChangeListener.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdint>

class MarkerTrackBase;

/** One marker of a lane: a live view of one "Marker" child tree ("startTime", "endTime",
    "markerText", "markerColor"). Not a component: its lane positions, hit-tests and paints it.
    Bounds are in song pixels (x measured from time 0 at the current zoom). Message thread only. */
class GenericMarker : public ValueTreePropertyChangeListener
{
public:
    /** Binds to a marker tree; writes through the cached values go through the undo manager (may be null). */
    GenericMarker (juce::ValueTree markerState, MarkerTrackBase* owner, juce::UndoManager* undoManager);
    /** A scratch marker on a new empty "Marker" tree, without undo. */
    explicit GenericMarker (MarkerTrackBase* owner);
    /** A copy on a new tree (the lane's drag copy): display settings and times, text and colour are copied
        (written without undo); the selection and label measurement are not. */
    GenericMarker (const GenericMarker& other);
    ~GenericMarker() override;

    GenericMarker& operator= (const GenericMarker&) = delete;

    // Own virtual operations
    void valueTreePropertyChanged (juce::ValueTree& tree, const juce::Identifier& property) override;
    virtual void setMarkerText (const juce::String& text, juce::UndoManager* undoManager);
    virtual juce::String getMarkerText() const;
    virtual void setLabelPlacement (int placement);
    /** Hit zone of a point in song pixels. */
    virtual MarkerHit getHitZone (juce::Point<float> songPixels);
    /** Paints with the context already shifted to song pixels. */
    virtual void paint (juce::Graphics& g, float visibleLeft, int visibleWidth, int colourIdBase);
    virtual void paintLabel (juce::Graphics& g, const juce::String& text, juce::Rectangle<float> area,
                             juce::Justification justification);
    /** Something the lane shows changed: asks for a full re-layout and a repaint of the lane. */
    virtual void markerChanged();
    /** Recomputes bounds (positions) and/or the label measurement (labels) for the lane's bounds. */
    virtual void updateBounds (juce::Rectangle<int> trackBounds, bool positions, bool labels);
    virtual juce::Justification getLabelJustification() const { return juce::Justification::centred; }
    /** height x fontScale, clamped to 10..100. */
    virtual float getFontHeight() const;

    // Used by the lane and by subclasses
    /** Writes both times (swapped when reversed) when either differs; null undo manager: no undo. */
    void setTimeRange (float start, float end, juce::UndoManager* undoManager);
    /** Start and the larger of start and end. */
    juce::Range<float> getTimeRange() const;
    void setShown (bool shouldShow);
    void setSelected (bool shouldBeSelected);
    juce::Colour getFillColour() const;
    /** Fills and outlines the part of the body within the visible area (song pixels). */
    void drawBody (juce::Graphics& g, int colourIdBase, float visibleLeft, int visibleWidth);
    void drawLabel (juce::Graphics& g, float visibleLeft, int visibleWidth);
    /** The part of r (song pixels) that reaches the renderer: cut to the visible area widened by
        MarkerLayout::kVisibleMargin (see MarkerLayout::visibleSpan). Every shape a marker draws
        goes through this first. */
    static juce::Rectangle<float> visiblePart (juce::Rectangle<float> r, float visibleLeft, int visibleWidth);
    /** Whether any of r (song pixels, possibly of no width) is within the widened visible area. */
    static bool isVisible (juce::Rectangle<float> r, float visibleLeft, int visibleWidth)
    {
        return MarkerLayout::isVisible (r.getX(), r.getRight(), visibleLeft, visibleWidth);
    }
    static constexpr float kVisibleMargin = MarkerLayout::kVisibleMargin;
    static juce::Colour getLabelColour (juce::Colour fill);
    float getScaledFontFactor() const;

    /** The stored colour, read back from the hexadecimal digits of its text (white when there are none). */
    juce::Colour getMarkerColour() const;
    /** Writes the colour as lower-case ARGB digits through the undo manager. */
    void setMarkerColour (juce::Colour colour, juce::UndoManager* undoManager);
    /** The colour of a text by collecting every hexadecimal digit ("0xFFD8D8D8", "ffd8d8d8", "FFD8D8D8"). */
    static juce::Colour colourFromText (const juce::String& text, juce::Colour fallback = juce::Colours::white);

    juce::ValueTree& getState() noexcept { return state; }
    const juce::ValueTree& getState() const noexcept { return state; }
    juce::UndoManager* getUndoManager() const noexcept { return undoManager; }
    MarkerTrackBase* getOwner() const noexcept { return owner; }
    juce::Rectangle<float> getBounds() const noexcept { return { x, y, width, height }; }
    float getStartTime() const;
    float getEndTime() const;
    bool isSelected() const noexcept { return selected; }
    bool isShown() const noexcept { return shown; }
    int getLabelWidth() const noexcept { return labelWidth; }
    /** The edge grab width for the current width. */
    int getEdgeGrabWidth() const noexcept;

    /** 0 left, 1 centred, 2 right. */
    enum LabelPlacement { labelLeft = 0, labelCentred = 1, labelRight = 2 };
    /** 0 normal, 1 drag copy, 2 source left in place, 3 cannot be dropped here. */
    enum DisplayState { displayNormal = 0, displayDragCopy = 1, displayDragSource = 2, displayRefused = 3 };

protected:
    /** The laid-out label of paintLabel, kept between paints. */
    FittedTextCache labelText;

    // The times, label and colour are read from the tree whenever they are wanted: a lane may hold
    // a million markers, and a cached copy of each (four tree listeners per marker) made a marker
    // cost several times its tree.
    juce::ValueTree state;
    juce::UndoManager* undoManager = nullptr;
    /** The label as stored ("markerText"; empty when absent). */
    juce::String getStoredText() const;
    /** The colour text as stored ("markerColor"; "ffffffff" when absent). */
    juce::String getStoredColourText() const;

    /** Tells two fonts apart for the label measurement without keeping a copy of the font (a
        copy of a font made for one marker holds a font record of its own). */
    static std::uint64_t fontKey (const juce::Font& font);

public:
    // Display settings; lanes' marker factories change them for their own kinds.
    float fontScale = 0.9f;
    MarkerTrackBase* owner = nullptr;
    float x = 0.0f, y = 0.0f, width = 50.0f, height = 40.0f;
    int labelPlacement = labelCentred;
    int displayState = displayNormal;
    float fillAlpha = 1.0f;
    float outlineThickness = 1.0f;
    int labelWidth = 0;
    /** fontKey of the font labelWidth was measured with. */
    std::uint64_t labelFontKey = 0;
    juce::String labelTextMeasured;
    bool labelWidthValid = false;
    bool rounded = true;
    bool shown = true;
    bool selected = false;
    bool draggable = true;
    bool widthFromLabel = false;
    bool stickyLabel = true;

private:
    void bindTo (juce::ValueTree tree, juce::UndoManager* um);

    // The colour read back from markerColor, kept while that text stays the same: lanes read it
    // for every marker on every paint.
    mutable juce::String parsedColourText;
    mutable juce::Colour parsedColour;
    mutable bool colourParsed = false;

    JUCE_LEAK_DETECTOR (GenericMarker)
};
