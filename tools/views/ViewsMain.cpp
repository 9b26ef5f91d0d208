// lyrovant-views: one window that shows the views no window of the program creates, each on its
// own tab, fed with generated signals.
//
//     lyrovant-views [--page NAME] [--seconds N] [--range START END] [--size WIDTHxHEIGHT]
//
// --page     the tab shown first (Spectrogram, Chroma, "OpenGL waveform"): the first unless given
// --seconds  length of the OpenGL waveform page's signal (a stereo sine sweep with noise,
//            44.1 kHz): 60 unless given
// --range    the part of it shown, in seconds: the whole signal unless given
// --size     the window's content size in pixels, tabs included: 1000x640 unless given
// The OpenGL view's context status line ("GLSL: v..." or the shader error) goes to the standard
// error.

#include "ViewPages.h"

#include "ui/ColorMap.h"

#include <iostream>

namespace
{
class ViewsWindow : public juce::DocumentWindow
{
public:
    explicit ViewsWindow (const ViewsOptions& options)
        : juce::DocumentWindow ("Lyrovant views", juce::Colours::darkgrey, juce::DocumentWindow::closeButton)
    {
        auto tabs = std::make_unique<juce::TabbedComponent> (juce::TabbedButtonBar::TabsAtTop);
        for (const auto& page : viewPages())
            tabs->addTab (page.name, juce::Colours::darkgrey, page.make (options).release(), true);
        const int first = tabs->getTabNames().indexOf (options.page);
        if (first >= 0)
            tabs->setCurrentTabIndex (first);
        setUsingNativeTitleBar (true);
        setContentOwned (tabs.release(), false);
        setResizable (true, false);
        centreWithSize (options.width, options.height);
        setVisible (true);
    }

    void closeButtonPressed() override { juce::JUCEApplication::quit(); }
};

class ViewsApplication : public juce::JUCEApplication
{
public:
    const juce::String getApplicationName() override { return "lyrovant-views"; }
    const juce::String getApplicationVersion() override { return "1"; }
    bool moreThanOneInstanceAllowed() override { return true; }

    void initialise (const juce::String&) override
    {
        juce::String error;
        const auto options = parseViewsOptions (getCommandLineParameterArray(), viewPageNames(), error);
        if (! options)
            return refuse (error, 2);
        // Without a display the window cannot be placed: say so instead of crashing.
        if (juce::Desktop::getInstance().getDisplays().getPrimaryDisplay() == nullptr)
            return refuse ("needs a graphical display (X11; run under xvfb-run)", 1);
        window = std::make_unique<ViewsWindow> (*options);
    }

    void shutdown() override
    {
        window.reset();
        ColorMap::releaseShared();
    }

    void systemRequestedQuit() override { quit(); }

private:
    void refuse (const juce::String& reason, int exitCode)
    {
        std::cerr << "lyrovant-views: " << reason << "\n";
        setApplicationReturnValue (exitCode);
        quit();
    }

    std::unique_ptr<ViewsWindow> window;
};
} // namespace

START_JUCE_APPLICATION (ViewsApplication)
