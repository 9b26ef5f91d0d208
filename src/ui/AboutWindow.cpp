/*
 * Builds the content of the About box and the dialog around it. The constructor fills the child
 * components and ends with setSize, which calls resized to lay them out. show raises the dialog it
 * is given or wraps a new AboutWindow in one. paint and resized rely on the same fixed pixel
 * positions and have to be changed together.
 */
#include "ui/AboutWindow.h"

#include "ui/FloatingToolWindow.h"
#include "ui/settings/ThemeColours.h"

namespace
{
const juce::Colour kTitleOrange (255, 143, 19);
const char* const kMakerSite = "https://www.orvanix.com/lyrovant";

// Computed from the theme's surface colour on each call; the labels store the result, so it has to
// be set again when the theme changes.
juce::Colour secondaryTextColour (const juce::Component& c)
{
    return c.findColour (ThemeColours::surface2).contrasting (0.9f);
}

// Sizes the text to the link's height, so the bounds must be set first: a height of 24 gives 18,
// and 10 is the smallest. The false stops the button from choosing its own font size.
void scaleLinkFont (juce::HyperlinkButton& link)
{
    link.setFont (juce::Font ((float) juce::jmax (10, link.getHeight() - 6)), false, juce::Justification::centred);
}
}

AboutWindow::AboutWindow (const juce::String& version, juce::Time buildDate)
    : link ("www.orvanix.com", juce::URL (kMakerSite))
{
    logo.setImage (createLogo (220), juce::RectanglePlacement::centred);
    addAndMakeVisible (logo);

    title.setText ("Lyrovant 5", juce::dontSendNotification);
    title.setFont (juce::Font (46.0f, juce::Font::bold));
    title.setColour (juce::Label::textColourId, kTitleOrange);
    title.setJustificationType (juce::Justification::centred);
    addAndMakeVisible (title);

    versionLabel.setText (makeVersionText (version, buildDate), juce::dontSendNotification);
    versionLabel.setJustificationType (juce::Justification::centred);
    versionLabel.setColour (juce::Label::textColourId, secondaryTextColour (*this));
    addAndMakeVisible (versionLabel);

    addAndMakeVisible (link);

    credits.setText ("Time stretching and pitch shifting: the Rubber Band Library.\n"
                     "Constant-Q analysis after the Gaborator library.\n"
                     "Tags and cover art: TagLib.\n"
                     "Built with JUCE, FFmpeg, FFTW, Eigen, xtensor and ONNX Runtime.",
                     juce::dontSendNotification);
    credits.setJustificationType (juce::Justification::centredBottom);
    credits.setColour (juce::Label::textColourId, secondaryTextColour (*this));
    addAndMakeVisible (credits);

    setSize (600, 330);
}

AboutWindow::~AboutWindow() = default;

void AboutWindow::show (juce::Component::SafePointer<juce::DialogWindow>& aboutWindow, const juce::String& version)
{
    // The SafePointer turns null once the dialog is deleted, so a closed dialog leads to a new one
    // here and not to a dangling pointer.
    if (auto* existing = aboutWindow.getComponent())
    {
        existing->toFront (true);
        return;
    }

    auto* content = new AboutWindow (version, getCompileDate());
    content->setSize (300, 200);

    juce::DialogWindow::LaunchOptions options;
    // The dialog now owns the content and deletes it with itself, so content must not be deleted
    // here.
    options.content.setOwned (content);
    options.dialogTitle = "About";
    options.dialogBackgroundColour = juce::Colour (0x0e, 0x34, 0x5a);
    options.escapeKeyTriggersCloseButton = true;
    options.useNativeTitleBar = false;
    options.resizable = false;
    aboutWindow = options.launchAsync();

    if (auto* window = aboutWindow.getComponent())
    {
        // Stays null when there is no main window or it is not a ResizableWindow; JUCE then
        // chooses what to centre on.
        juce::Component* around = nullptr;
        if (auto* main = dynamic_cast<juce::ResizableWindow*> (FloatingToolWindow::findMainWindow()))
            around = main;
        window->centreAroundComponent (around, 550, 350);
        window->setAlwaysOnTop (true);
    }
}

juce::String AboutWindow::makeVersionText (const juce::String& version, juce::Time buildDate)
{
    return "Version " + version + "    Build date: " + juce::String (buildDate.getYear()) + " "
           + buildDate.getMonthName (true) + " " + juce::String (buildDate.getDayOfMonth());
}

juce::Time AboutWindow::getCompileDate()
{
    return juce::Time::getCompilationDate();
}

juce::Image AboutWindow::createLogo (int size)
{
    juce::Image image (juce::Image::ARGB, size, size, true);
    juce::Graphics g (image);
    const auto s = (float) size;
    // Leaves a margin of 4 percent on each side: at size 220 the disc is 202.4 wide. The shapes
    // below are fractions of it or of the size, so the logo scales as a whole.
    const auto area = juce::Rectangle<float> (s, s).reduced (s * 0.04f);

    g.setGradientFill (juce::ColourGradient (kTitleOrange.brighter (0.3f), area.getX(), area.getY(),
                                             kTitleOrange.darker (0.6f), area.getRight(), area.getBottom(), false));
    g.fillEllipse (area);

    // A waveform band across the disc with a note head and stem.
    g.setColour (juce::Colours::white.withAlpha (0.9f));
    const int bars = 15;
    // The 15 bars share 60 percent of the disc's width and start 20 percent in, which centres the
    // band.
    const float barW = area.getWidth() * 0.6f / (float) bars;
    for (int i = 0; i < bars; ++i)
    {
        // The sine varies the heights and the last factor tapers them towards the sides: it is 1
        // at the middle bar 7 and 2/9 at bars 0 and 14. The 0.08 keeps a bar visible where the
        // sine is 0, as at bar 0.
        const auto h = area.getHeight() * (0.08f + 0.3f * std::abs (std::sin ((float) i * 0.9f)) * (1.0f - std::abs ((float) i - 7.0f) / 9.0f));
        const auto x = area.getX() + area.getWidth() * 0.2f + (float) i * barW;
        g.fillRoundedRectangle (x, area.getCentreY() - h * 0.5f, barW * 0.6f, h, barW * 0.3f);
    }

    g.setColour (juce::Colour (0xff1b1b1b));
    const auto headW = s * 0.2f, headH = s * 0.15f;
    const auto headX = area.getX() + area.getWidth() * 0.52f, headY = area.getY() + area.getHeight() * 0.62f;
    g.fillEllipse (headX, headY, headW, headH);
    // The stem's right edge meets the right edge of the head, and its height is worked out to end
    // at the head's vertical middle so that no gap shows.
    g.fillRect (headX + headW - s * 0.03f, area.getY() + area.getHeight() * 0.22f, s * 0.03f, headY - area.getY() - area.getHeight() * 0.22f + headH * 0.5f);
    return image;
}

void AboutWindow::lookAndFeelChanged()
{
    // The secondary texts contrast with the theme's surface, so they follow a theme change.
    versionLabel.setColour (juce::Label::textColourId, secondaryTextColour (*this));
    credits.setColour (juce::Label::textColourId, secondaryTextColour (*this));
}

void AboutWindow::paint (juce::Graphics& g)
{
    g.fillAll (findColour (ThemeColours::surface1));
    g.setColour (findColour (ThemeColours::controlPrimary));
    // The rule lies just above the lower edge of the 150 pixel band that resized cuts off for logo
    // and title. The jmax keeps the width from going negative in a very narrow component.
    g.fillRect (20, 145, juce::jmax (0, getWidth() - 40), 1);
}

void AboutWindow::resized()
{
    auto r = getLocalBounds().withTrimmedBottom (10);
    // The column beside the logo uses 10 + 60 + 24 + 10 + 30 = 134 of the 150 pixels, which leaves
    // room for the rule at 145. Each removeFromTop shortens the band, so the order of the calls is
    // the order on screen.
    auto band = r.removeFromTop (150);
    logo.setBounds (band.removeFromLeft (110).withSizeKeepingCentre (110, 110));
    band.removeFromTop (10);
    title.setBounds (band.removeFromTop (60));
    link.setBounds (band.removeFromTop (24));
    scaleLinkFont (link);
    band.removeFromTop (10);
    versionLabel.setBounds (band.removeFromTop (30));
    credits.setBounds (r.reduced (10, 0));
}
