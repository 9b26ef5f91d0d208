#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** The About box's content: logo, program title, version and build date, a link to the maker's web
    site and the credits of the libraries the program uses. Message thread only. */
class AboutWindow : public juce::Component
{
public:
    /** version e.g. "5.2.00"; buildDate the date the program was built. */
    AboutWindow (const juce::String& version, juce::Time buildDate);
    ~AboutWindow() override;

    /** The About dialog: an AboutWindow in a non-native, fixed-size dialog titled "About" with a
        dark blue background, Escape closes, launched asynchronously, then centred on the main
        window at 550 x 350 and kept on top. aboutWindow is set to it; an open one is raised instead. */
    static void show (juce::Component::SafePointer<juce::DialogWindow>& aboutWindow, const juce::String& version);

    void paint (juce::Graphics& g) override;
    void resized() override;
    void lookAndFeelChanged() override;

    /** "Version 5.2.00    Build date: 2026 Dec 14". */
    static juce::String makeVersionText (const juce::String& version, juce::Time buildDate);

    /** The date this file was compiled (__DATE__). */
    static juce::Time getCompileDate();

    /** The program logo, drawn in code at the given square size. */
    static juce::Image createLogo (int size);

private:
    juce::ImageComponent logo;
    juce::Label title, versionLabel, credits;
    juce::HyperlinkButton link;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (AboutWindow)
};
