#pragma once

#include "ui/tracks/ColorEditorComponent.h"
#include "ui/tracks/ColorPicker.h"

#include <juce_gui_extra/juce_gui_extra.h>

class AppTheme;

/** A title strip: the title in "On Primary" on a darkened "Control Primary". */
class ContentViewHeader : public juce::Component
{
public:
    explicit ContentViewHeader (const juce::String& title);
    void paint (juce::Graphics&) override;

private:
    juce::String title;
};

/** The colour picker of the theme editor (alpha, preview, sliders and the colour square), with
    the swatches every picker of the run shares: the settings keep them (in memory only). */
class ColorPickerWithSwatches : public ColorPicker
{
public:
    ColorPickerWithSwatches();

    int getNumSwatches() const override;
    juce::Colour getSwatchColour (int index) const override;
    /** Nothing for a negative index; replaces inside the list; appends for any larger index. */
    void setSwatchColour (int index, juce::Colour colour) override;

    /** The shared swatch list: the settings' own, or one of this process while there are no
        settings (tools and tests). Message thread. */
    static juce::Array<juce::Colour>& getSwatches();
};

/** A property row with the program's colour chip (ColorEditorComponent) bound to a theme colour's
    text value; a click opens the row's ColorPickerWithSwatches in a call-out box, and every change
    is written into the value at once, as lower-case "aarrggbb" text. A void value shows white. */
class ColourPropertyComponent : public juce::PropertyComponent
{
public:
    ColourPropertyComponent (const juce::String& name, juce::Value colourValue,
                             std::unique_ptr<ColorPickerWithSwatches> picker);
    ~ColourPropertyComponent() override;

    void refresh() override { editor.repaint(); }
    void resized() override;

    juce::Colour getColour() const;
    void setColour (juce::Colour colour);
    /** Opens the picker (the chip's click). */
    void openPicker() { editor.showPopup(); }
    ColorEditorComponent& getEditor() noexcept { return editor; }

private:
    juce::Value value;
    ColorEditorComponent editor;
};

/** The content of the "Theme Editor" window: a "Colors" header above one row per theme colour,
    spacer rows between the colour groups. Edits go into the theme at once (and so into the
    program's colours); revertChanges() puts back the state the panel saw when it opened.
    Message thread only. */
class AppThemeEditPanel : public juce::Component
{
public:
    explicit AppThemeEditPanel (AppTheme& theme);
    ~AppThemeEditPanel() override;

    /** (Re)builds one row per theme colour, with spacers between the colour groups. */
    void buildColourList();
    /** Records the theme's font and colours as the state revertChanges() goes back to. */
    void takeSnapshot();
    /** Puts the snapshot back into the theme (and so into the program's colours). */
    void revertChanges();
    /** Whether the theme differs from the snapshot. */
    bool hasChanges() const;

    /** Asks for a file and saves the theme; a failed save is reported through onSaveFailed and
        keeps the snapshot, so Cancel still reverts. Returns whether the theme was saved. */
    bool saveThemeToFile (bool revertWhenCancelled);

    /** The save dialog (a native chooser when empty); returns an empty File when cancelled. */
    std::function<juce::File (const juce::File& initial)> chooseSaveFile;
    /** Reports a failed save (an alert window when empty). */
    std::function<void (const juce::String& title, const juce::String& message)> onSaveFailed;

    juce::PropertyPanel& getPropertyList() noexcept { return propertyList; }

    void resized() override;

private:
    AppTheme& theme;
    ContentViewHeader header { "Colors" };
    juce::PropertyPanel propertyList;
    juce::Font snapshotFont;
    juce::Array<juce::var> snapshotColours;
};

/** The content of the "Theme Editor" window: one AppThemeEditPanel filling it. */
class EditorColorSchemeWindowComponent : public juce::Component
{
public:
    explicit EditorColorSchemeWindowComponent (AppTheme& theme);
    AppThemeEditPanel& getPanel() noexcept { return panel; }
    void resized() override { panel.setBounds (getLocalBounds()); }

private:
    AppThemeEditPanel panel;
};
