#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include "model/SectionsDataModel.h"
#include "model/practice/TransportModel.h"

#include <functional>
#include <vector>

class BeatsDataModel;
class PhraseTrainerDataModel;
class KeyTrainerDataModel;

namespace video
{
/** The song models the video window's timeline shows (not owned; any may be null). */
struct VideoTimelineModels
{
    SectionsDataModel* sections = nullptr;
    TransportModel* transport = nullptr;
    BeatsDataModel* beats = nullptr;
    PhraseTrainerDataModel* phraseTrainer = nullptr;
    KeyTrainerDataModel* keyTrainer = nullptr;
};

/** The song's sections as coloured blocks on a lane over [0, duration], cached in an image that
    is drawn again only after a change of the sections, the lane's size or the duration. */
class VideoSectionLaneRenderer final : private SectionsDataModel::Listener,
                                       private juce::ValueTree::Listener
{
public:
    struct Block
    {
        double start = 0.0, end = 0.0;
        juce::String text;
        juce::Colour colour;
    };

    /** One block as drawn: its rectangle and whether its text shows. */
    struct Placed
    {
        juce::Rectangle<int> area;
        bool withText = false;
    };

    VideoSectionLaneRenderer (SectionsDataModel* sections, std::function<void()> onChange);
    ~VideoSectionLaneRenderer() override;

    void paintLane (juce::Graphics& g, juce::Rectangle<int> lane, double duration);

    const std::vector<Block>& getBlocks() const noexcept { return blocks; }

    /** Where a block lands on a lane of width × height over [0, duration]. */
    static Placed place (const Block& block, int width, int height, double duration);
    /** The colour of a "markerColor" text; fully transparent (or empty) gives ff526d82. */
    static juce::Colour blockColour (const juce::String& text);
    /** Black on a light block, white on a dark one (both at alpha 0.9). */
    static juce::Colour textColourOn (juce::Colour block);

private:
    void observe (juce::ValueTree list);
    void rebuild();
    void draw (juce::Graphics& g, int width, int height, double duration) const;

    void sectionsChanged (juce::ValueTree newList, juce::UndoManager*) override;
    void valueTreePropertyChanged (juce::ValueTree&, const juce::Identifier&) override { rebuild(); }
    void valueTreeChildAdded (juce::ValueTree&, juce::ValueTree&) override { rebuild(); }
    void valueTreeChildRemoved (juce::ValueTree&, juce::ValueTree&, int) override { rebuild(); }
    void valueTreeChildOrderChanged (juce::ValueTree&, int, int) override { rebuild(); }

    SectionsDataModel* sections;
    std::function<void()> onChange;
    juce::ValueTree observed;
    std::vector<Block> blocks;
    juce::Image cache;
    double cachedDuration = -1.0;
    bool dirty = true;
};

/** The band along the top of the scrub bar: dragging in it sets a new loop (snapped with the
    song's snapping, Shift bypassing it while dragging); the loop in force shows as a band. */
class VideoLoopBandOverlay final : public juce::Component,
                                   private TransportModel::Listener
{
public:
    static constexpr int kBandHeight = 10;

    VideoLoopBandOverlay (TransportModel* transport, BeatsDataModel* beats, std::function<void()> onLoopEdited);
    ~VideoLoopBandOverlay() override;

    /** A non-finite or non-positive duration counts as 1. */
    void setDuration (double seconds);
    double getDuration() const noexcept { return duration; }

    double timeForX (float x) const;
    float xForTime (double t) const;

    bool hitTest (int x, int y) override;
    void paint (juce::Graphics& g) override;
    void mouseDown (const juce::MouseEvent& e) override;
    void mouseDrag (const juce::MouseEvent& e) override;
    void mouseUp (const juce::MouseEvent& e) override;

private:
    double snap (double t) const;
    void dragTo (const juce::MouseEvent& e);
    void selectedRangeChanged (juce::Range<float>) override;
    void loopingChanged (bool) override { repaint(); }
    void loopRegionChanged (juce::Range<float>) override { repaint(); }

    TransportModel* transport;
    BeatsDataModel* beats;
    std::function<void()> onLoopEdited;
    double duration = 0.0;
    bool dragging = false;
    double anchor = 0.0, dragStart = 0.0, dragEnd = 0.0;
};

/** The video window's position slider: the section lane drawn behind its track, the loop band
    above it, and Shift-drag for fine scrubbing (one pixel per video frame). */
class VideoScrubSlider final : public juce::Slider
{
public:
    VideoScrubSlider (const VideoTimelineModels& models, std::function<void()> refreshCommands);
    ~VideoScrubSlider() override;

    /** The song length the lane and the loop band show. */
    void setTimelineDuration (double seconds);
    /** Where the length of one frame comes from (1/30 s without one). */
    std::function<double()> frameLengthSource;

    bool isFineScrubbing() const noexcept { return fineScrubbing; }
    VideoLoopBandOverlay& getLoopBand() noexcept { return loopBand; }
    VideoSectionLaneRenderer& getLaneRenderer() noexcept { return lane; }

    void paint (juce::Graphics& g) override;
    void resized() override;
    void mouseDown (const juce::MouseEvent& e) override;
    void mouseDrag (const juce::MouseEvent& e) override;
    void mouseUp (const juce::MouseEvent& e) override;

    /** The lane's area: the slider's track area below the loop band. */
    juce::Rectangle<int> getLaneArea() const;

private:
    double frameLength() const;

    VideoSectionLaneRenderer lane;
    VideoLoopBandOverlay loopBand;
    double timelineDuration = 0.0;
    bool fineScrubbing = false;
    double fineStartValue = 0.0;
    int fineStartX = 0;
};
} // namespace video
