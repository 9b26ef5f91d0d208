#pragma once

#include "model/ViewAreaDataModel.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>
#include <vector>

class ChordRecognizer;

namespace juce
{
class OpenGLContext;
}

/** The frame-level chroma of a chord recognition as stacked strips, one per sub-band, each twelve
    rows high (C at the bottom) in the inferno colours, with a line every two pitch classes. The
    strips follow the visible range of the waveform views and repaint when it moves.
    Message thread only. */
class ChromaView : public juce::Component,
                   private ViewAreaDataModel::Listener
{
public:
    /** viewArea gives the visible time range; it may be null (nothing but the background is
        drawn) and must outlive the view. */
    explicit ChromaView (ViewAreaDataModel* viewArea);
    ~ChromaView() override;

    /** Shows the chroma of recognizer (may be empty), rebuilding the strips' images. */
    void setRecognizer (std::shared_ptr<ChordRecognizer> recognizer);

    /** One image per non-empty frame-level chroma matrix of the recognizer's extractor (frames
        wide, 12 high), in sub-band order; none without a recognizer. */
    void rebuildImages();

    /** The strips' images and their seconds per frame (for tests and tools). */
    const std::vector<std::shared_ptr<juce::Image>>& getImages() const noexcept { return images; }
    double getFramePeriod() const noexcept { return framePeriod; }

    /** A grey background and, with images and a view area, the strips of the visible range.
        While the program renders through OpenGL ("UseOpenGL" on and the main window's context
        attached), the context's component painting is off while the strips are drawn. */
    void paintChroma (juce::Graphics& g, juce::Rectangle<int> area);

    /** The strips of the visible range [visibleStart, visibleEnd] (seconds) in area, 10 pixels
        apart. Draws nothing when area is too low for them; a strip whose range holds no whole
        frame stays empty. */
    void drawStrips (juce::Graphics& g, double visibleStart, double visibleEnd, juce::Rectangle<int> area);

    void paint (juce::Graphics& g) override { paintChroma (g, getLocalBounds()); }

private:
    void visibleRangeChanged (juce::Range<double>) override { repaint(); }
    /** The program's OpenGL context when "UseOpenGL" is on and the context is attached; else null. */
    static juce::OpenGLContext* programOpenGLContext();

    ViewAreaDataModel* viewArea = nullptr;
    std::shared_ptr<ChordRecognizer> recognizer;
    std::vector<std::shared_ptr<juce::Image>> images;
    double framePeriod = 0.0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ChromaView)
};
