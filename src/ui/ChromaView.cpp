#include "ui/ChromaView.h"

#include "analysis/chords/ChordRecognizer.h"
#include "app/AppSettings.h"
#include "app/Identifiers.h"
#include "ui/ColorMap.h"
#include "ui/ProgramAccess.h"

#include <juce_opengl/juce_opengl.h>

#include <algorithm>
#include <cmath>

namespace
{
constexpr int kPitchClasses = 12;
constexpr int kStripGap = 10;
const juce::Colour kBackground (120, 120, 120);

std::shared_ptr<juce::Image> imageOf (const FeatureMatrix& matrix)
{
    auto image = std::make_shared<juce::Image> (juce::Image::RGB, matrix.rows, kPitchClasses, true);
    const int pitchClasses = std::min (matrix.cols, kPitchClasses);
    for (int frame = 0; frame < matrix.rows; ++frame)
        for (int c = 0; c < pitchClasses; ++c)
            image->setPixelAt (frame, kPitchClasses - 1 - c, infernoColour (matrix.at (frame, c)));
    return image;
}
} // namespace

ChromaView::ChromaView (ViewAreaDataModel* viewAreaToFollow) : viewArea (viewAreaToFollow)
{
    if (viewArea != nullptr)
        viewArea->addListener (this);
}

ChromaView::~ChromaView()
{
    if (viewArea != nullptr)
        viewArea->removeListener (this);
}

void ChromaView::setRecognizer (std::shared_ptr<ChordRecognizer> newRecognizer)
{
    recognizer = std::move (newRecognizer);
    rebuildImages();
}

void ChromaView::rebuildImages()
{
    images.clear();
    framePeriod = 0.0;
    if (recognizer != nullptr)
        for (const auto& band : recognizer->extractor.frameBands)
            if (band != nullptr && ! band->isEmpty())
            {
                images.push_back (imageOf (*band));
                framePeriod = band->framePeriod;
            }
    repaint();
}

void ChromaView::paintChroma (juce::Graphics& g, juce::Rectangle<int> area)
{
    g.setColour (kBackground);
    g.fillRect (area);
    if (images.empty() || viewArea == nullptr)
        return;
    const auto visible = viewArea->visibleRange.get();
    auto* context = programOpenGLContext();
    // Only a paint through the context itself, on its renderer's thread, may switch the context's
    // flag: a paint on the message thread (a snapshot, a software repaint) would write it while
    // the renderer reads it.
    if (context == nullptr || juce::OpenGLContext::getCurrentContext() != context)
    {
        drawStrips (g, visible.getStart(), visible.getEnd(), area);
        return;
    }
    // Under the program's OpenGL renderer its component painting is switched off while the
    // strips' images are drawn, and on again afterwards (as the program always keeps it).
    context->setComponentPaintingEnabled (false);
    drawStrips (g, visible.getStart(), visible.getEnd(), area);
    context->setComponentPaintingEnabled (true);
}

juce::OpenGLContext* ChromaView::programOpenGLContext()
{
    const auto* settings = AppSettings::getInstance();
    if (settings == nullptr || ! (bool) settings->getAppSettingsTree().getProperty (IDs::UseOpenGL, false))
        return nullptr;
    auto* program = getProgramAccess();
    return program != nullptr ? program->getOpenGLContext() : nullptr;
}

void ChromaView::drawStrips (juce::Graphics& g, double visibleStart, double visibleEnd, juce::Rectangle<int> area)
{
    const int n = static_cast<int> (images.size());
    // Too low for the gaps between the strips, or nothing to place them by: draw nothing.
    if (n == 0 || area.getHeight() < kStripGap * (n - 1) || ! (framePeriod > 0.0))
        return;
    const int stripHeight = (area.getHeight() - kStripGap * n + kStripGap) / n;
    if (stripHeight <= 0)
        return;
    const float rowHeight = static_cast<float> (stripHeight) / kPitchClasses;
    const double visibleLength = visibleEnd - visibleStart;
    const double x0 = area.getX();
    const double width = area.getWidth();

    g.setImageResamplingQuality (juce::Graphics::lowResamplingQuality);
    for (int i = 0; i < n; ++i)
    {
        const auto& image = *images[static_cast<size_t> (i)];
        const int y = area.getY() + i * (stripHeight + kStripGap);
        // A visible range before the song start still counts its frames from the first.
        const int f0 = std::max (0, static_cast<int> (visibleStart / framePeriod));
        const int f1 = static_cast<int> (std::min<double> (image.getWidth() - 1, std::trunc (visibleEnd / framePeriod + 1.0)));
        // The range lies beyond the last frame or within one frame: nothing to scale.
        if (f1 - f0 <= 0)
            continue;
        double xStart = x0, xEnd = x0;
        if (visibleLength > 0.0)
        {
            xStart = x0 + (f0 * framePeriod - visibleStart) * width / visibleLength;
            xEnd = x0 + (f1 * framePeriod - visibleStart) * width / visibleLength;
        }
        const auto part = image.getClippedImage ({ f0, 0, f1 - f0, kPitchClasses });
        g.setColour (juce::Colours::black);
        g.drawImageTransformed (part, juce::AffineTransform::scale (static_cast<float> ((xEnd - xStart) / (f1 - f0)), rowHeight)
                                          .translated (static_cast<float> (xStart), static_cast<float> (y)));
        g.setColour (juce::Colours::greenyellow.withAlpha (0.6f));
        // Counted in pitch classes: summing 2r in floats can land a seventh line on the strip's last row.
        for (int pitchClass = 0; pitchClass < kPitchClasses; pitchClass += 2)
            g.drawHorizontalLine (y + static_cast<int> (static_cast<float> (pitchClass) * rowHeight), static_cast<float> (x0), static_cast<float> (x0 + width));
    }
}
