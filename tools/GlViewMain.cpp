// lyrovant-glview: a window showing a generated stereo signal in the OpenGL waveform view.
//
//   lyrovant-glview [--seconds N] [--range START END] [--size WIDTHxHEIGHT]
//
// --seconds  length of the signal (a sine sweep with noise, 44.1 kHz): 600 unless given
// --range    the shown part in seconds: the whole signal unless given
// --size     the window's content size in pixels: 1000x400 unless given
// The view's context status line ("GLSL: v..." or the shader error) goes to the standard error.
#include "GlWaveformPage.h"

#include <cstdio>
#include <optional>

namespace
{
constexpr double kSampleRate = 44100.0;

struct Options
{
    double seconds = 600.0;
    double rangeStart = 0.0, rangeEnd = -1.0;
    int width = 1000, height = 400;
};

/** The options, or an error text. */
std::optional<Options> parse (const juce::StringArray& args, juce::String& error)
{
    Options options;
    for (int i = 0; i < args.size(); ++i)
    {
        const auto& arg = args[i];
        auto number = [&] (int offset) { return args[i + offset].getDoubleValue(); };
        if (arg == "--seconds" && i + 1 < args.size() && number (1) > 0.0)
        {
            options.seconds = number (1);
            i += 1;
        }
        else if (arg == "--range" && i + 2 < args.size() && number (2) > number (1))
        {
            options.rangeStart = number (1);
            options.rangeEnd = number (2);
            i += 2;
        }
        else if (arg == "--size" && i + 1 < args.size() && args[i + 1].containsChar ('x'))
        {
            options.width = args[i + 1].upToFirstOccurrenceOf ("x", false, false).getIntValue();
            options.height = args[i + 1].fromFirstOccurrenceOf ("x", false, false).getIntValue();
            if (options.width <= 0 || options.height <= 0)
            {
                error = "bad --size: " + args[i + 1];
                return std::nullopt;
            }
            i += 1;
        }
        else
        {
            error = "bad argument: " + arg + " (usage: lyrovant-glview [--seconds N] [--range START END] [--size WxH])";
            return std::nullopt;
        }
    }
    if (options.rangeEnd < 0.0)
        options.rangeEnd = options.seconds;
    return options;
}

class GlViewWindow : public juce::DocumentWindow
{
public:
    explicit GlViewWindow (const Options& options)
        : DocumentWindow ("Lyrovant GL waveform", juce::Colours::black, allButtons)
    {
        auto page = std::make_unique<GlWaveformPage> (makeSweepAndNoise (options.seconds, kSampleRate), kSampleRate);
        page->setSize (options.width, options.height);
        page->setVisibleRange (options.rangeStart, options.rangeEnd);
        setUsingNativeTitleBar (true);
        setContentOwned (page.release(), true);
        setResizable (true, false);
        centreWithSize (getWidth(), getHeight());
        setVisible (true);
    }

    void closeButtonPressed() override { juce::JUCEApplication::getInstance()->systemRequestedQuit(); }
};

class GlViewApplication : public juce::JUCEApplication
{
public:
    const juce::String getApplicationName() override { return "lyrovant-glview"; }
    const juce::String getApplicationVersion() override { return "1"; }
    bool moreThanOneInstanceAllowed() override { return true; }

    void initialise (const juce::String&) override
    {
        juce::String error;
        const auto options = parse (getCommandLineParameterArray(), error);
        if (! options)
        {
            std::fprintf (stderr, "lyrovant-glview: %s\n", error.toRawUTF8());
            setApplicationReturnValue (2);
            quit();
            return;
        }
        if (juce::Desktop::getInstance().getDisplays().getPrimaryDisplay() == nullptr)
        {
            std::fprintf (stderr, "lyrovant-glview: needs an X display (run under xvfb-run)\n");
            setApplicationReturnValue (1);
            quit();
            return;
        }
        window = std::make_unique<GlViewWindow> (*options);
    }

    void shutdown() override { window.reset(); }

private:
    std::unique_ptr<GlViewWindow> window;
};
} // namespace

START_JUCE_APPLICATION (GlViewApplication)
