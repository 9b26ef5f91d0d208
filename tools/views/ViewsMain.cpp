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

#include <algorithm>
#include <iostream>

namespace
{
/** A tab's content: builds its page when the tab is first shown. */
class PageHolder : public juce::Component
{
public:
    PageHolder (const ViewPage& pageToMake, const ViewsOptions& options) : page (pageToMake), pageOptions (options) {}

    void build()
    {
        if (content != nullptr)
            return;
        content = page.make (pageOptions);
        addAndMakeVisible (*content);
        resized();
    }

    void resized() override
    {
        if (content != nullptr)
            content->setBounds (getLocalBounds());
    }

private:
    ViewPage page;
    ViewsOptions pageOptions;
    std::unique_ptr<juce::Component> content;
};

/** The pages, each built when its tab is first shown: a page may make a large signal, run a
    chord recognition or start a feeder thread, which no other tab needs. */
class ViewTabs : public juce::TabbedComponent
{
public:
    explicit ViewTabs (const ViewsOptions& options) : juce::TabbedComponent (juce::TabbedButtonBar::TabsAtTop)
    {
        for (const auto& page : viewPages())
            addTab (page.name, juce::Colours::darkgrey, new PageHolder (page, options), true);
        setCurrentTabIndex (std::max (0, getTabNames().indexOf (options.page)));
        // Adding the first tab showed it: only the tab chosen now is built.
        tabsAdded = true;
        currentTabChanged (getCurrentTabIndex(), getCurrentTabName());
    }

    void currentTabChanged (int index, const juce::String&) override
    {
        if (tabsAdded)
            if (auto* holder = dynamic_cast<PageHolder*> (getTabContentComponent (index)))
                holder->build();
    }

private:
    bool tabsAdded = false;
};

class ViewsWindow : public juce::DocumentWindow
{
public:
    explicit ViewsWindow (const ViewsOptions& options)
        : juce::DocumentWindow ("Lyrovant views", juce::Colours::darkgrey, juce::DocumentWindow::closeButton)
    {
        setUsingNativeTitleBar (true);
        setContentOwned (new ViewTabs (options), false);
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
