// Measures the settings window with the software renderer: opening it until its first full paint,
// loading and applying a colour theme with the window repainted in it, and opening the theme
// editor until its first paint. Works on settings and themes in a temporary folder, never on the
// user's own. Also paints the widget gallery at 1280 x 800 in one frame. Needs an X display (run
// under xvfb-run). Targets: window < 300 ms, theme < 100 ms, editor < 150 ms, gallery < 8 ms.

#include "app/AppPaths.h"
#include "app/AppSettings.h"
#include "ui/DialogPanelWithOkClose.h"
#include "ui/settings/AppLookAndFeel.h"
#include "ui/settings/AppTheme.h"
#include "ui/settings/AppThemeEditPanel.h"
#include "ui/settings/SettingsDialog.h"
#include "ui/settings/WidgetGallery.h"

#include <juce_gui_extra/juce_gui_extra.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <vector>

namespace
{
using Clock = std::chrono::steady_clock;

double millisecondsOf (const std::function<void()>& work)
{
    const auto start = Clock::now();
    work();
    return std::chrono::duration<double, std::milli> (Clock::now() - start).count();
}

void printStats (const char* what, std::vector<double> values, double targetMs)
{
    std::sort (values.begin(), values.end());
    const auto at = [&] (double q) { return values[(size_t) (q * (double) (values.size() - 1))]; };
    std::printf ("%-52s median %7.2f ms   p95 %7.2f ms   max %7.2f ms   (target < %.0f ms: %s)\n", what, at (0.5),
                 at (0.95), values.back(), targetMs, at (0.95) < targetMs ? "ok" : "MISSED");
}

/** Paints the whole component into an image, as a first frame would be drawn. */
void paintOnce (juce::Component& c)
{
    juce::Image frame (juce::Image::ARGB, juce::jmax (1, c.getWidth()), juce::jmax (1, c.getHeight()), true,
                       juce::SoftwareImageType());
    juce::Graphics g (frame);
    c.paintEntireComponent (g, true);
}

class QuietLogger : public juce::Logger
{
    void logMessage (const juce::String&) override {}
};

juce::JUCEApplicationBase* noApplication() { return nullptr; }
} // namespace

int main()
{
    // Without an application object JUCE installs no X error handlers, and Xlib's default one ends
    // the process on the harmless errors of a bare X server; marking the program as stand-alone
    // makes JUCE install them, as in the program.
    juce::JUCEApplicationBase::createInstance = &noApplication;
    juce::ScopedJuceInitialiser_GUI juce;
    if (juce::Desktop::getInstance().getDisplays().getPrimaryDisplay() == nullptr)
    {
        std::fprintf (stderr, "needs an X display (run under xvfb-run)\n");
        return 1;
    }
    QuietLogger quiet;
    juce::Logger::setCurrentLogger (&quiet);
    const auto temp = juce::File::createTempFile ("lyrovant-bench-settings-window");
    temp.createDirectory();
    AppPaths::setRootForTesting (temp);
    AppTheme::setThemesFolder (temp.getChildFile ("themes"));

    {
        AppLookAndFeel lookAndFeel;
        juce::LookAndFeel::setDefaultLookAndFeel (&lookAndFeel);
        AppSettings settings (AppSettings::makeFileOptions());
        AppTheme theme (true);
        AppTheme::installDefaultThemes (AppTheme::getThemesFolder());
        theme.refreshThemeFileList();
        juce::ApplicationCommandManager commands;

        SettingsDialog::Context context;
        context.settings = &settings;
        context.theme = &theme;
        context.commandManager = &commands;

        constexpr int kRuns = 20;
        std::vector<double> open, themeLoad, editor;
        for (int i = 0; i < kRuns; ++i)
        {
            juce::Component::SafePointer<juce::DialogWindow> window;
            open.push_back (millisecondsOf ([&]
            {
                window = SettingsDialog::show (context);
                paintOnce (*window);
            }));

            const int themeIndex = i % juce::jmax (1, theme.getThemeFiles().size());
            themeLoad.push_back (millisecondsOf ([&]
            {
                theme.loadThemeAt (themeIndex);
                paintOnce (*window);
            }));

            editor.push_back (millisecondsOf ([&]
            {
                EditorColorSchemeWindowComponent content (theme);
                content.setSize (500, 600);
                paintOnce (content);
            }));

            if (auto* panel = dynamic_cast<DialogPanelWithOkClose*> (window->getContentComponent()))
                panel->close (false);
            for (int k = 0; k < 200 && window != nullptr; ++k)
                juce::MessageManager::getInstance()->runDispatchLoopUntil (5);
        }

        std::printf ("settings window 500 x 600, %d runs, software renderer\n", kRuns);
        printStats ("settings window opened to first paint:", open, 300.0);
        printStats ("theme load, apply and window repaint:", themeLoad, 100.0);
        printStats ("theme editor opened to first paint:", editor, 150.0);

        // The gallery is built once; each run paints a whole frame of it (the first one warms the
        // glyph caches, as the window's first frame would have).
        WidgetGallery gallery;
        paintOnce (gallery);
        std::vector<double> galleryPaint;
        for (int i = 0; i < 50; ++i)
            galleryPaint.push_back (millisecondsOf ([&] { paintOnce (gallery); }));
        printStats ("widget gallery paint, 1280 x 800:", galleryPaint, 8.0);
        juce::LookAndFeel::setDefaultLookAndFeel (nullptr);
    }

    AppTheme::setThemesFolder ({});
    AppPaths::setRootForTesting ({});
    juce::Logger::setCurrentLogger (nullptr);
    temp.deleteRecursively();
    return 0;
}
