// lyrovant-views: one window that shows the views no window of the program creates, each on its
// own tab, fed with generated signals.
//
//     lyrovant-views [--page NAME]    (NAME: a tab to show first, e.g. Chroma)

#include "ViewPages.h"

#include "ui/ColorMap.h"

#include <iostream>

namespace
{
class ViewsWindow : public juce::DocumentWindow
{
public:
    explicit ViewsWindow (const juce::String& firstPage)
        : juce::DocumentWindow ("Lyrovant views", juce::Colours::darkgrey, juce::DocumentWindow::closeButton)
    {
        auto tabs = std::make_unique<juce::TabbedComponent> (juce::TabbedButtonBar::TabsAtTop);
        for (const auto& page : viewPages())
            tabs->addTab (page.name, juce::Colours::darkgrey, page.make().release(), true);
        const int first = tabs->getTabNames().indexOf (firstPage);
        if (first >= 0)
            tabs->setCurrentTabIndex (first);
        setUsingNativeTitleBar (true);
        setContentOwned (tabs.release(), false);
        setResizable (true, false);
        centreWithSize (1000, 640);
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
        const auto args = getCommandLineParameterArray();
        const int at = args.indexOf ("--page");
        juce::String page;
        if (at >= 0)
        {
            page = args[at + 1];
            juce::StringArray names;
            for (const auto& p : viewPages())
                names.add (p.name);
            // A misspelt page would silently show the first tab, and a test of that page would
            // look at the wrong view.
            if (! names.contains (page))
            {
                std::cerr << "lyrovant-views: no page \"" << page << "\"; the pages are: "
                          << names.joinIntoString (", ") << "\n";
                setApplicationReturnValue (2);
                quit();
                return;
            }
        }
        window = std::make_unique<ViewsWindow> (page);
    }

    void shutdown() override
    {
        window.reset();
        ColorMap::releaseShared();
    }

    void systemRequestedQuit() override { quit(); }

private:
    std::unique_ptr<ViewsWindow> window;
};

juce::JUCEApplicationBase* createApplication() { return new ViewsApplication(); }
} // namespace

int main (int argc, char* argv[])
{
    // Without a display the window cannot be placed: say so instead of crashing.
    if (juce::SystemStats::getEnvironmentVariable ("DISPLAY", {}).isEmpty())
    {
        std::cerr << "lyrovant-views needs a graphical display (X11): DISPLAY is not set.\n";
        return 1;
    }
    juce::JUCEApplicationBase::createInstance = &createApplication;
    return juce::JUCEApplicationBase::main (argc, (const char**) argv);
}
