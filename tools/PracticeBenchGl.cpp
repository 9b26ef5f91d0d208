// The OpenGL waveform view's share of lyrovant-bench-practice: one frame of a 10-minute stereo song
// shown whole at 1920 px, through the view's own GL context (Mesa's software renderer under
// xvfb-run). Each frame is timed on the GL thread from the start of the view's render to
// glFinish(), once with the vertices rebuilt (after a range change: every sample is read) and
// once drawing the lists it has.
#include "BenchSupport.h"
#include "GlWaveformPage.h"

#include <cstdio>

void benchOpenGlFrame (bool quick)
{
    using namespace juce::gl;
    if (juce::Desktop::getInstance().getDisplays().getPrimaryDisplay() == nullptr)
    {
        std::printf ("  skipped: needs an X display (run under xvfb-run)\n");
        return;
    }
    constexpr double kRate = 44100.0;
    GlWaveformPage page (makeSweepAndNoise (600.0, kRate), kRate);
    page.setSize (1920, 400);
    page.addToDesktop (juce::ComponentPeer::windowIsTemporary);
    page.setVisible (true);
    auto& view = page.getView();

    const auto deadline = juce::Time::getMillisecondCounter() + 20000;
    while (view.getStatusText().isEmpty() && juce::Time::getMillisecondCounter() < deadline)
        juce::MessageManager::getInstance()->runDispatchLoopUntil (20);
    auto* context = juce::OpenGLContext::getContextAttachedTo (view);
    if (context == nullptr || ! view.getStatusText().startsWith ("GLSL: v"))
    {
        std::printf ("  no OpenGL context: %s\n", view.getStatusText().toRawUTF8());
        return;
    }
    juce::String renderer;
    context->executeOnGLThread ([&] (juce::OpenGLContext&)
    {
        if (const auto* name = glGetString (GL_RENDERER))
            renderer = (const char*) name;
    }, true);
    std::printf ("  %s, %s\n", view.getStatusText().toRawUTF8(), renderer.toRawUTF8());

    auto timeFrames = [&] (bool rebuild)
    {
        std::vector<double> ms;
        for (int i = 0; i < (quick ? 10 : 60); ++i)
            context->executeOnGLThread ([&] (juce::OpenGLContext&)
            {
                if (rebuild)
                    view.markDirty();
                const auto start = std::chrono::steady_clock::now();
                view.renderOpenGL();
                glFinish();
                ms.push_back (bench::msSince (start));
            }, true);
        return ms;
    };
    timeFrames (true); // warm-up: first uploads, caches
    bench::reportTimes ("OpenGL frame, 10-minute song at 1920 px", timeFrames (true), 16.0);
    bench::reportTimes ("  the same without a vertex rebuild", timeFrames (false), 16.0);
}
