#include "ui/settings/WidgetGallery.h"

#include "ui/settings/AppLookAndFeel.h"
#include "ui/settings/ThemeColours.h"

WidgetGallery::WidgetGallery()
{
    setName ("WidgetGallery");
    setOpaque (true);

    knob.setRange (0.0, 10.0, 0.1);
    knob.setValue (6.5, juce::dontSendNotification);
    linear.setRange (0.0, 100.0, 1.0);
    linear.setValue (40.0, juce::dontSendNotification);
    bar.setRange (0.0, 1.0);
    bar.setValue (0.3, juce::dontSendNotification);
    vertical.setRange (-60.0, 6.0, 0.1);
    vertical.setValue (-12.0, juce::dontSendNotification);
    fader.setValue (0.7, juce::dontSendNotification);
    for (auto* c : std::initializer_list<juce::Component*> { &tempo, &knob, &linear, &bar, &vertical, &fader })
        addAndMakeVisible (c);

    // The text-button styles the look-and-feel picks by component name.
    for (const char* style : { "Text", "xText", "Outlined", "xOutlined", "OnDlg" })
    {
        auto* b = buttons.add (new juce::TextButton (juce::String (style) + " button"));
        b->setName (style);
        addAndMakeVisible (b);
    }
    auto* toggled = buttons.add (new juce::TextButton ("Toggled"));
    toggled->setName ("Text");
    toggled->setClickingTogglesState (true);
    toggled->setToggleState (true, juce::dontSendNotification);
    addAndMakeVisible (toggled);
    auto* disabled = buttons.add (new juce::TextButton ("Disabled"));
    disabled->setName ("Outlined");
    disabled->setEnabled (false);
    addAndMakeVisible (disabled);

    toggleOn.setToggleState (true, juce::dontSendNotification);
    for (auto* box : { &combo, static_cast<juce::ComboBox*> (&comboNoButton) })
    {
        box->addItemList ({ "None", "Bar", "Beat", "1/8" }, 1);
        box->setSelectedId (3, juce::dontSendNotification);
    }
    editor.setText ("Typed text", false);
    for (auto* c : std::initializer_list<juce::Component*> { &toggleOn, &toggleOff, &combo, &comboNoButton, &editor, &label, &group })
        addAndMakeVisible (c);

    for (const char* name : { "Tools", "Mixer/Stems", "Analyzers" })
        tabs.addTab (name, juce::Colours::transparentBlack, tabPages.add (new juce::Component()), false);
    addAndMakeVisible (tabs);
    addAndMakeVisible (progress);
    scrollBar.setRangeLimits (0.0, 100.0);
    scrollBar.setCurrentRange (30.0, 25.0);
    addAndMakeVisible (scrollBar);
    setSize (1280, 800);
}

WidgetGallery::~WidgetGallery()
{
    tabs.clearTabs();
}

void WidgetGallery::paint (juce::Graphics& g)
{
    g.fillAll (AppLookAndFeel::getThemeColour (ThemeColours::surface0));
}

void WidgetGallery::resized()
{
    // Three columns of cells; each widget sits in a cell of its own.
    tempo.setBounds (20, 20, 400, 60);
    knob.setBounds (20, 100, 120, 140);
    vertical.setBounds (160, 100, 60, 200);
    fader.setBounds (240, 100, 40, 200);
    linear.setBounds (20, 320, 400, 30);
    bar.setBounds (20, 370, 400, 24);

    int y = 20;
    for (auto* b : buttons)
    {
        b->setBounds (460, y, 160, 28);
        y += 40;
    }
    toggleOn.setBounds (460, y, 160, 24);
    toggleOff.setBounds (460, y + 34, 160, 24);

    combo.setBounds (680, 20, 200, 26);
    comboNoButton.setBounds (680, 60, 200, 26);
    editor.setBounds (680, 100, 200, 26);
    label.setBounds (680, 140, 200, 26);
    group.setBounds (680, 180, 260, 150);
    progress.setBounds (680, 350, 260, 24);
    scrollBar.setBounds (680, 390, 260, 12);
    tabs.setBounds (960, 20, 300, 200);
}
