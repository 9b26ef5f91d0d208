/*
 * Builds the theme editor's colour rows and carries each edit straight into the AppTheme. A row's
 * chip writes to its Value, ThemeColourText normalises the text and passes it to the theme's tree,
 * and changes in the tree travel back to the chip the same way. Beside the live theme the panel
 * keeps a snapshot of font and colours, which hasChanges() compares with, revertChanges() writes
 * back and a successful save replaces. Snapshot entries are matched by position, so the order of
 * the tree's colours must not change in between.
 */
#include "ui/settings/AppThemeEditPanel.h"

#include "app/AppSettings.h"
#include "ui/settings/AppTheme.h"
#include "ui/settings/LabelPropertyComponent.h"
#include "ui/settings/ThemeColours.h"

namespace
{
// Colour indices before which a spacer row separates the groups of the standard colour order.
constexpr int kSpacerBefore[] = { 4, 7, 13, 16, 18, 20, 22 };

juce::PropertyComponent* spacerRow()
{
    return new LabelPropertyComponent ("<empty>", 20, false, juce::Font (16.0f, juce::Font::bold),
                                       juce::Justification::centredLeft);
}
}

//==============================================================================
ContentViewHeader::ContentViewHeader (const juce::String& t) : title (t) {}

void ContentViewHeader::paint (juce::Graphics& g)
{
    g.fillAll (findColour (ThemeColours::controlPrimary).darker (0.4f));
    g.setColour (findColour (ThemeColours::onPrimary));
    g.setFont (18.0f);
    // The title keeps 20 pixels clear on each side; a strip narrower than 40 gets width zero
    // instead of a negative one.
    g.drawFittedText (title, 20, 0, juce::jmax (0, getWidth() - 40), getHeight(), juce::Justification::centredLeft, 1);
}

//==============================================================================
ColorPickerWithSwatches::ColorPickerWithSwatches()
    : ColorPicker (showAlpha | showPreview | showSliders | showColourSpace, 4, 7)
{
}

juce::Array<juce::Colour>& ColorPickerWithSwatches::getSwatches()
{
    if (auto* settings = AppSettings::getInstance())
        return settings->getColourSwatches();
    // Lives until the process ends, so the returned reference stays valid. Its swatches are not
    // carried over once a settings object exists, as the next call then returns that object's
    // list.
    static juce::Array<juce::Colour> withoutSettings;
    return withoutSettings;
}

int ColorPickerWithSwatches::getNumSwatches() const { return getSwatches().size(); }

juce::Colour ColorPickerWithSwatches::getSwatchColour (int index) const
{
    return juce::isPositiveAndBelow (index, getSwatches().size()) ? getSwatches()[index] : juce::Colours::transparentBlack;
}

void ColorPickerWithSwatches::setSwatchColour (int index, juce::Colour newColour)
{
    auto& shared = getSwatches();
    if (index < 0)
        return;
    // Appending ignores how far past the end the index lies, so no gaps arise: with 3 swatches,
    // index 9 stores the colour at index 3.
    if (index < shared.size())
        shared.set (index, newColour);
    else
        shared.add (newColour);
}

//==============================================================================
namespace
{
/** A theme colour's value as the chip sees it: reads through, and writes what the chip sets as
    the theme's lower-case "aarrggbb" text. */
class ThemeColourText : public juce::Value::ValueSource, private juce::Value::Listener
{
public:
    explicit ThemeColourText (juce::Value themeValue)
    {
        // Shares the theme value's source instead of copying its content, so later assignments to
        // target reach the theme.
        target.referTo (themeValue);
        target.addListener (this);
    }
    ~ThemeColourText() override { target.removeListener (this); }

    juce::var getValue() const override { return target.getValue(); }
    void setValue (const juce::var& newValue) override
    {
        // Empty text becomes a void value and is not parsed as a colour. Other text is parsed and
        // formatted again, so the theme receives one uniform spelling.
        const auto text = newValue.toString();
        target = text.isEmpty() ? juce::var() : juce::var (ThemeColours::toText (ThemeColours::parseColour (text)));
    }

private:
    // Passes on changes made outside the chip, such as revertChanges() writing the snapshot. The
    // true sends the message synchronously.
    void valueChanged (juce::Value&) override { sendChangeMessage (true); }
    juce::Value target;
};

juce::Value themeColourText (juce::Value themeValue)
{
    // The source is reference-counted: it is deleted, and stops listening, when the last Value
    // referring to it goes.
    return juce::Value (new ThemeColourText (std::move (themeValue)));
}
} // namespace

// value must be initialised before editor, which is built from it. Their declaration order in the
// class decides that, not the order written here.
ColourPropertyComponent::ColourPropertyComponent (const juce::String& name, juce::Value colourValue,
                                                  std::unique_ptr<ColorPickerWithSwatches> picker)
    : juce::PropertyComponent (name, 25),
      value (themeColourText (std::move (colourValue))),
      editor (value, std::move (picker), juce::Colours::white)
{
    // Each call-out shows the picker's own parts, not the swatch palette.
    editor.setPaletteOnOpen (false);
    addAndMakeVisible (editor);
}

ColourPropertyComponent::~ColourPropertyComponent() = default;

void ColourPropertyComponent::resized()
{
    editor.setBounds (getLookAndFeel().getPropertyComponentContentPosition (*this));
}

juce::Colour ColourPropertyComponent::getColour() const
{
    return editor.getColour();
}

void ColourPropertyComponent::setColour (juce::Colour colour)
{
    // Assigning to a Value writes to its source, so this goes through ThemeColourText::setValue()
    // into the theme, as an edit on the chip does.
    value = ThemeColours::toText (colour);
}

//==============================================================================
AppThemeEditPanel::AppThemeEditPanel (AppTheme& t) : theme (t), snapshotFont (juce::Font())
{
    addAndMakeVisible (header);
    buildColourList();
    addAndMakeVisible (propertyList);
    takeSnapshot();
}

AppThemeEditPanel::~AppThemeEditPanel() = default;

// Spacers go by index, not by name. With the 26 standard colours, seven inner spacers and the
// closing one make 34 rows, the first group being indices 0 to 3.
void AppThemeEditPanel::buildColourList()
{
    juce::Array<juce::PropertyComponent*> rows;
    const auto names = theme.getColourNames();
    for (int i = 0; i < names.size(); ++i)
    {
        if (std::find (std::begin (kSpacerBefore), std::end (kSpacerBefore), i) != std::end (kSpacerBefore))
            rows.add (spacerRow());
        rows.add (new ColourPropertyComponent (names[i], theme.getColourValue (names[i]),
                                               std::make_unique<ColorPickerWithSwatches>()));
    }
    rows.add (spacerRow());
    // Deletes the old rows; without this a rebuild would add a second set below the first. The
    // panel owns the new rows too.
    propertyList.clear();
    propertyList.addProperties (rows, 0);
}

void AppThemeEditPanel::takeSnapshot()
{
    snapshotFont = theme.getUiFont();
    snapshotColours.clearQuick();
    for (const auto& name : theme.getColourNames())
        snapshotColours.add (theme.getColourValue (name).getValue());
}

void AppThemeEditPanel::revertChanges()
{
    // The snapshot holds the font, not the text, so a name that was empty comes back as the
    // description of the default font.
    theme.getUiFontNameValue() = snapshotFont.toString();
    const auto names = theme.getColourNames();
    for (int i = 0; i < names.size(); ++i)
    {
        // v shares the source of the theme's value, so the assignment below changes the tree and
        // not a local copy. A colour with no snapshot entry becomes void.
        auto v = theme.getColourValue (names[i]);
        v = i < snapshotColours.size() ? snapshotColours[i] : juce::var();
    }
}

bool AppThemeEditPanel::hasChanges() const
{
    auto& t = const_cast<AppTheme&> (theme);
    if (snapshotFont != t.getUiFont())
        return true;
    const auto names = t.getColourNames();
    // The names come from the tree itself, so getColourValue() finds an existing child and this
    // check adds none. Values are compared as stored, not as parsed colours.
    for (int i = 0; i < names.size(); ++i)
        if (t.getColourValue (names[i]).getValue() != (i < snapshotColours.size() ? snapshotColours[i] : juce::var()))
            return true;
    return false;
}

bool AppThemeEditPanel::saveThemeToFile (bool revertWhenCancelled)
{
    const auto initial = AppTheme::getThemesFolder().getNonexistentChildFile ("theme", ".theme", true);
    juce::File file;
    if (chooseSaveFile)
        file = chooseSaveFile (initial);
    else
    {
        juce::FileChooser chooser ("Select the file to save the theme to", initial, "*.theme", true);
        if (chooser.browseForFileToSave (true))
            file = chooser.getResult();
    }

    // An empty File means cancelled. The result is false as for a failed write, so the return
    // value alone does not tell the two apart.
    if (file == juce::File())
    {
        if (revertWhenCancelled)
            revertChanges();
        return false;
    }

    // Replaces whatever extension was chosen: "night.txt" is saved as "night.theme", which the
    // "*.theme" rescan below can find.
    file = file.withFileExtension (".theme");
    if (! theme.saveToFile (file))
    {
        // Keep the snapshot: the edits are still unsaved, and Cancel must still be able to undo them.
        if (onSaveFailed)
            onSaveFailed ("Couldn't write to the file",
                          "The theme could not be saved to " + file.getFullPathName() + ".\n\n" + theme.getLastError());
        else
            juce::AlertWindow::showMessageBoxAsync (juce::MessageBoxIconType::WarningIcon, "Couldn't write to the file",
                                                    "The theme could not be saved to " + file.getFullPathName() + ".\n\n"
                                                        + theme.getLastError());
        return false;
    }
    theme.refreshThemeFileList();
    // From here on the saved state is what hasChanges() compares with and revertChanges() returns
    // to.
    takeSnapshot();
    return true;
}

void AppThemeEditPanel::resized()
{
    auto area = getLocalBounds();
    header.setBounds (area.removeFromTop (juce::jmin (30, area.getHeight())));
    propertyList.setBounds (area);
}

//==============================================================================
EditorColorSchemeWindowComponent::EditorColorSchemeWindowComponent (AppTheme& theme) : panel (theme)
{
    addAndMakeVisible (panel);
}
