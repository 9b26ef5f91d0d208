#pragma once

#include "model/AudioThumbnailDataModel.h"
#include "model/SectionsDataModel.h"
#include "model/ViewAreaDataModel.h"
#include "model/practice/TransportModel.h"
#include "ui/PlayheadIndicator.h"
#include "ui/tracks/GenericMarker.h"
#include "ui/tracks/MarkerTrackBase.h"
#include "ui/tracks/RegionMarker.h"

class BeatsDataModel;
class WaveformView;

/** A main section drawn as a block in the overview strip. */
class OverViewSectionMarker : public GenericMarker
{
public:
    OverViewSectionMarker (juce::ValueTree markerState, MarkerTrackBase* owner);

    void paint (juce::Graphics& g, float visibleLeft, int visibleWidth, int colourIdBase) override;
    juce::Justification getLabelJustification() const override { return juce::Justification::topLeft; }
};

/** The narrow strip above the work area that always shows the whole song: its waveform in
    miniature, the main sections as labelled blocks, the loop, the playhead and the lens around the
    part the work area shows. A click or drag moves the playhead, the lens scrolls and zooms the
    work area, a right click offers the display options. Everything but the playhead is rendered
    once into a cached image; the sections are drawn from their trees into it, with no object kept
    per section (a song may hold a million). Message thread only. */
class OverviewWaveformComponent : public MarkerTrackBase,
                                  private juce::ChangeListener,
                                  private SectionsDataModel::Listener,
                                  private ViewAreaDataModel::Listener,
                                  private TransportModel::Listener,
                                  private AudioThumbnailDataModel::Listener,
                                  private juce::ValueTree::Listener
{
public:
    /** Menu ids of the options menu. */
    enum MenuItem { menuShowWaveform = 1, menuShowSections = 2, menuLargeText = 3 };

    /** None of the models is owned; each must outlive the strip. waveformView (may be null) gets
        the strip's mouse-wheel events. */
    OverviewWaveformComponent (TransportModel* transport, SectionsDataModel* sections, ViewAreaDataModel* viewArea,
                               BeatsDataModel* beats, AudioThumbnailDataModel* thumbnails, WaveformView* waveformView);
    ~OverviewWaveformComponent() override;

    void setShowWaveform (bool show);
    void setShowSections (bool show);
    void setLargeSectionText (bool large);
    bool isShowingWaveform() const noexcept { return showWaveform; }
    bool isShowingSections() const noexcept { return showSections; }
    bool hasLargeSectionText() const noexcept { return largeText; }
    void setLensVisible (bool visible);

    /** Where the miniature waveform is drawn. */
    juce::Rectangle<int> getWaveformArea() const;
    /** True while song audio is present (play state not "no audio"). */
    bool isSongLoaded() const;

    juce::PopupMenu createOptionsMenu() const;
    void handleMenuResult (int itemId);

    RegionMarker& getLensMarker() noexcept { return lens; }
    const PlayheadIndicator& getPlayheadIndicator() const noexcept { return playhead; }
    /** The number of main sections drawn. */
    int getNumSectionMarkers() const;
    /** Where a section's block is drawn (strip pixels; empty for an index out of range). */
    juce::Rectangle<float> getSectionBounds (int index);

    // MarkerTrackBase: the whole song across the strip, 10 px margins on each side
    double timeToX (double seconds) const override;
    double xToTime (int x) const override;
    double durationToWidth (double seconds) const override { return timeToX (seconds); }
    double widthToDuration (int pixels) const override { return xToTime (pixels); }
    juce::Font getMarkerFont (int height) override;
    juce::Font getCurrentMarkerFont() override { return markerFont; }

    // juce::ApplicationCommandTarget: no commands of its own
    juce::ApplicationCommandTarget* getNextCommandTarget() override;
    void getAllCommands (juce::Array<juce::CommandID>&) override {}
    void getCommandInfo (juce::CommandID, juce::ApplicationCommandInfo&) override {}
    bool perform (const InvocationInfo&) override { return false; }

    // juce::Component
    void paint (juce::Graphics& g) override;
    void resized() override;
    void mouseDown (const juce::MouseEvent& e) override;
    void mouseDrag (const juce::MouseEvent& e) override;
    void mouseWheelMove (const juce::MouseEvent& e, const juce::MouseWheelDetails& wheel) override;

    static constexpr int kMargin = 10;
    static constexpr int kMaxLargeLabelHeight = 28;
    static constexpr int kMaxLabelHeight = 18;

private:
    // juce::ChangeListener (the kept thumbnail)
    void changeListenerCallback (juce::ChangeBroadcaster* source) override;
    // SectionsDataModel::Listener
    void sectionsChanged (juce::ValueTree newList, juce::UndoManager* source) override;
    // ViewAreaDataModel::Listener
    void totalRangeChanged (juce::Range<double> range) override;
    // TransportModel::Listener
    void transportStateLoaded (juce::ValueTree) override;
    void playheadTimeChanged (double t) override;
    void loopInnerRegionChanged (juce::Range<float>) override;
    void loopRegionChanged (juce::Range<float>) override;
    void loopingChanged (bool) override;
    // AudioThumbnailDataModel::Listener
    void smallThumbnailChanged (std::shared_ptr<WaveformDisplay> display) override;
    // juce::ValueTree::Listener (the section list): any change draws the sections again
    void valueTreePropertyChanged (juce::ValueTree&, const juce::Identifier&) override { invalidate (true); }
    void valueTreeChildAdded (juce::ValueTree&, juce::ValueTree&) override { invalidate (true); }
    void valueTreeChildRemoved (juce::ValueTree&, juce::ValueTree&, int) override { invalidate (true); }
    void valueTreeChildOrderChanged (juce::ValueTree&, int, int) override { invalidate (true); }
    static bool isSection (const juce::ValueTree& v);
    /** The area the section blocks are laid out in. */
    juce::Rectangle<int> sectionArea() const;

    int usableWidth() const;
    void placePlayhead (double t);
    void renderBackground (juce::Graphics& g);
    void invalidate (bool relayout);
    void moveHeadTo (const juce::MouseEvent& e, bool snap);
    void storeFlag (const char* key, bool on) const;

    ViewAreaDataModel* viewArea;
    SectionsDataModel* sections;
    BeatsDataModel* beats;
    TransportModel* transport;
    AudioThumbnailDataModel* thumbnailModel;
    PlayheadIndicator playhead;
    RegionMarker lens;
    juce::Range<double> totalRange;
    WaveformView* waveformView;
    juce::ValueTree sectionList;
    std::shared_ptr<WaveformDisplay> thumbnail;
    juce::Font markerFont;
    juce::Image background;
    bool backgroundDirty = true;
    bool layoutPending = false;
    bool showWaveform = true, showSections = true, largeText = true;

    friend class OverViewSectionMarker;
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (OverviewWaveformComponent)
};
