// The OpenGL waveform view's share of lyrovant-bench-practice: one frame of a 10-minute stereo song
// shown whole at 1920 px, through the view's own GL context (Mesa's software renderer under
// xvfb-run). Each frame is timed on the GL thread from the start of the view's render to
// glFinish(): after a range change (vertices rebuilt from the summaries), after the samples
// changed (summaries rebuilt too: every sample is read), and drawing the lists it has.
#include "BenchSupport.h"
#include "views/GlWaveformPage.h"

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

    enum class Change
    {
        range,
        samples,
        none
    };
    auto timeFrames = [&] (Change change)
    {
        std::vector<double> ms;
        for (int i = 0; i < (quick ? 10 : 60); ++i)
        {
            // The GL thread waits inside the job while the change is made, so no frame of the
            // view's own (a range change repaints) can take the rebuild before the timed one.
            juce::WaitableEvent changed, rendered;
            context->executeOnGLThread ([&] (juce::OpenGLContext&)
            {
                changed.wait (5000);
                const auto start = std::chrono::steady_clock::now();
                view.renderOpenGL();
                glFinish();
                ms.push_back (bench::msSince (start));
                rendered.signal();
            }, false);
            if (change == Change::range)
                view.setVisibleRange (0.0, i % 2 == 0 ? 599.0 : 600.0);
            else if (change == Change::samples)
                view.markDirty();
            changed.signal();
            rendered.wait (20000);
        }
        return ms;
    };
    timeFrames (Change::samples); // warm-up: first uploads, caches
    bench::reportTimes ("OpenGL frame, 10-minute song at 1920 px, after a range change", timeFrames (Change::range), 16.0);
    bench::reportTimes ("  after the samples changed (every sample read)", timeFrames (Change::samples), 16.0);
    bench::reportTimes ("  without a vertex rebuild", timeFrames (Change::none), 16.0);
}
