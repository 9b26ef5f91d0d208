// A window rendered through OpenGL while "UseOpenGL" is on (Mesa's software renderer under Xvfb),
// switched off again when the context cannot be attached; the chroma view painted under that
// renderer leaves the window's component painting on.

#include "ui/StandaloneApplication.h"
#include "ui/WindowOpenGLRenderer.h"

#include "analysis/chords/ChordRecognizer.h"
#include "app/AppSettings.h"
#include "app/Identifiers.h"
#include "model/TimeRangeVar.h"
#include "support/PumpUntil.h"
#include "support/TempFolder.h"
#include "support/TestProgramAccess.h"
#include "ui/ChromaView.h"

#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>

namespace
{
/** Counts its paints; under OpenGL they come from the renderer's thread. */
struct PaintCounter final : juce::Component
{
    void paint (juce::Graphics& g) override
    {
        g.fillAll (juce::Colours::darkgreen);
        onRendererThread = ! juce::MessageManager::getInstance()->isThisTheMessageThread();
        ++paints;
    }
    std::atomic<int> paints { 0 };
    std::atomic<bool> onRendererThread { false }; // the last paint came from the OpenGL renderer's thread
};

/** A window on the desktop holding one component that fills it. */
struct TestWindow final : juce::DocumentWindow
{
    explicit TestWindow (juce::Component& content) : juce::DocumentWindow ("OpenGL test", juce::Colours::black, 0)
    {
        setUsingNativeTitleBar (true);
        setContentNonOwned (&content, false);
        setBounds (40, 40, 320, 200);
        setVisible (true);
    }
};

/** Log lines written while it exists. */
struct LogRecorder final : juce::Logger
{
    LogRecorder() : previous (juce::Logger::getCurrentLogger()) { juce::Logger::setCurrentLogger (this); }
    ~LogRecorder() override { juce::Logger::setCurrentLogger (previous); }
    void logMessage (const juce::String& message) override { lines.add (message); }
    juce::Logger* previous;
    juce::StringArray lines;
};

bool paintsAgain (PaintCounter& counter)
{
    const int before = counter.paints.load();
    counter.repaint();
    return testing_support::pumpUntil ([&] { return counter.paints.load() > before; }, 5000);
}

/** The context makes its native part on its own thread after attaching; until then the window
    still paints in software. True once a paint came from the renderer's thread. */
template <typename Counted>
bool paintsThroughOpenGL (Counted& counter)
{
    return testing_support::pumpUntil ([&]
                                       {
                                           if (counter.onRendererThread)
                                               return true;
                                           counter.repaint();
                                           return false;
                                       },
                                       5000);
}
} // namespace

TEST (WindowOpenGLRendererTest, FollowsTheSettingAndPaintsThroughTheContext)
{
    PaintCounter content;
    TestWindow window (content);
    juce::ValueTree settings (IDs::AppSettings);
    WindowOpenGLRenderer renderer (window, settings);
    EXPECT_EQ (renderer.getAttachedContext(), nullptr); // off by default

    settings.setProperty (IDs::UseOpenGL, true, nullptr);
    ASSERT_NE (renderer.getAttachedContext(), nullptr);
    EXPECT_TRUE (paintsThroughOpenGL (content));

    settings.setProperty (IDs::UseOpenGL, false, nullptr);
    EXPECT_EQ (renderer.getAttachedContext(), nullptr);
    EXPECT_TRUE (paintsAgain (content)); // in software again
    EXPECT_FALSE (content.onRendererThread);

    settings.setProperty (IDs::UseOpenGL, true, nullptr);
    EXPECT_NE (renderer.getAttachedContext(), nullptr);
    EXPECT_TRUE ((bool) settings[IDs::UseOpenGL]);
}

TEST (WindowOpenGLRendererTest, AContextThatCannotBeAttachedSwitchesTheSettingOff)
{
    struct Case
    {
        const char* name;
        WindowOpenGLRenderer::Attach attach;
        juce::StringArray log;
    };
    const Case cases[] = {
        { "refused", [] (juce::OpenGLContext&, juce::Component&) { return false; },
          { "Attempted to use OpenGL but failed to initialize properly" } },
        { "throws", [] (juce::OpenGLContext&, juce::Component&) -> bool { throw std::runtime_error ("no GL"); },
          { "Exception caught attempting initialize OpenGL", "Attempted to use OpenGL but failed to initialize properly" } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        PaintCounter content;
        TestWindow window (content);
        juce::ValueTree settings (IDs::AppSettings);
        settings.setProperty (IDs::UseOpenGL, true, nullptr);
        LogRecorder log;
        WindowOpenGLRenderer renderer (window, settings, c.attach);
        EXPECT_EQ (renderer.getAttachedContext(), nullptr);
        EXPECT_FALSE ((bool) settings[IDs::UseOpenGL]);
        EXPECT_EQ (log.lines, c.log);
        EXPECT_TRUE (paintsAgain (content)); // the window still paints, in software
    }
}

TEST (WindowOpenGLRendererTest, TheChromaViewUnderTheProgramsRendererLeavesComponentPaintingOn)
{
    testing_support::ScopedAppPaths paths;
    AppSettings appSettings (AppSettings::makeFileOptions());
    auto settings = appSettings.getAppSettingsTree();
    settings.setProperty (IDs::UseOpenGL, true, nullptr);

    juce::ValueTree saved (IDs::WaveView);
    saved.setProperty (IDs::totalRange, rangeToVar ({ 0.0, 100.0 }), nullptr);
    saved.setProperty (IDs::visibleRange, rangeToVar ({ 0.0, 10.0 }), nullptr);
    ViewAreaDataModel viewArea { juce::ValueTree (IDs::WaveView) };
    viewArea.setViewState (saved, {});

    struct CountingChromaView final : ChromaView
    {
        using ChromaView::ChromaView;
        void paint (juce::Graphics& g) override
        {
            ChromaView::paint (g);
            onRendererThread = ! juce::MessageManager::getInstance()->isThisTheMessageThread();
            ++paints;
        }
        std::atomic<int> paints { 0 };
        std::atomic<bool> onRendererThread { false };
    };
    struct Content final : juce::Component
    {
        explicit Content (ViewAreaDataModel& area) : chroma (&area)
        {
            addAndMakeVisible (chroma);
            addAndMakeVisible (sibling);
        }
        void resized() override
        {
            auto r = getLocalBounds();
            chroma.setBounds (r.removeFromTop (150));
            sibling.setBounds (r);
        }
        CountingChromaView chroma;
        PaintCounter sibling;
    } content (viewArea);

    auto recognizer = std::make_shared<ChordRecognizer> (ChordFeatureSettings(), 440.0, 0.0f);
    recognizer->extractor.frameBands.clear();
    for (int band = 0; band < 2; ++band)
    {
        auto matrix = std::make_unique<FeatureMatrix> (200, 12);
        std::fill (matrix->data.begin(), matrix->data.end(), 0.5f);
        matrix->framePeriod = 0.1;
        recognizer->extractor.frameBands.push_back (std::move (matrix));
    }
    content.chroma.setRecognizer (recognizer);

    TestWindow window (content);
    WindowOpenGLRenderer renderer (window, settings);
    struct Access final : testing_support::TestProgramAccess
    {
        explicit Access (WindowOpenGLRenderer& r) : renderer (r) {}
        juce::OpenGLContext* getOpenGLContext() override { return renderer.getAttachedContext(); }
        WindowOpenGLRenderer& renderer;
    } access (renderer);
    ASSERT_NE (access.getOpenGLContext(), nullptr);

    ASSERT_TRUE (paintsThroughOpenGL (content.sibling));

    // The strips are painted through the context, and afterwards the window's other components
    // still paint through it: the flag switched off around the strips is on again.
    ASSERT_TRUE (paintsThroughOpenGL (content.chroma));
    for (int i = 0; i < 3; ++i)
        EXPECT_TRUE (paintsAgain (content.sibling)) << "paint " << i;
}
