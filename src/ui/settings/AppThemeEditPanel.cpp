#include "ui/settings/AppThemeEditPanel.h"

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
    g.drawFittedText (title, 20, 0, juce::jmax (0, getWidth() - 40), getHeight(), juce::Justification::centredLeft, 1);
}

//==============================================================================
ColorPickerWithSwatches::ColorPickerWithSwatches()
    : juce::ColourSelector (27, 4, 7)
{
}

juce::Array<juce::Colour>& ColorPickerWithSwatches::getSwatches()
{
    static juce::Array<juce::Colour> swatches;
    return swatches;
}

int ColorPickerWithSwatches::getNumSwatches() const { return getSwatches().size(); }

juce::Colour ColorPickerWithSwatches::getSwatchColour (int index) const
{
    return juce::isPositiveAndBelow (index, getSwatches().size()) ? getSwatches()[index] : juce::Colours::transparentBlack;
}

void ColorPickerWithSwatches::setSwatchColour (int index, const juce::Colour& newColour)
{
    auto& swatches = getSwatches();
    if (index < 0)
        return;
    if (index < swatches.size())
        swatches.set (index, newColour);
    else
        swatches.add (newColour);
}

//==============================================================================
class ColourPropertyComponent::Chip : public juce::Component
{
public:
    explicit Chip (ColourPropertyComponent& o) : owner (o) {}
    void paint (juce::Graphics& g) override
    {
        const auto r = getLocalBounds().toFloat().reduced (2.0f);
        g.setColour (owner.getColour());
        g.fillRoundedRectangle (r, 3.0f);
        g.setColour (owner.getColour().contrasting (0.5f));
        g.drawRoundedRectangle (r, 3.0f, 1.0f);
        g.setColour (owner.getColour().contrasting (0.9f));
        g.setFont (13.0f);
        g.drawText (owner.getColour().toDisplayString (true), r, juce::Justification::centred, false);
    }
    void mouseUp (const juce::MouseEvent& e) override
    {
        if (! e.mouseWasDraggedSinceMouseDown())
            owner.openPicker();
    }

private:
    ColourPropertyComponent& owner;
};

namespace
{
/** The picker in its call-out: writes every change into the row. */
class PickerContent : public ColorPickerWithSwatches, private juce::ChangeListener
{
public:
    explicit PickerContent (juce::Component::SafePointer<ColourPropertyComponent> r) : row (r)
    {
        if (auto* target = row.getComponent())
            setCurrentColour (target->getColour(), juce::dontSendNotification);
        addChangeListener (this);
        setSize (300, 400);
    }
    ~PickerContent() override { removeChangeListener (this); }

private:
    void changeListenerCallback (juce::ChangeBroadcaster*) override
    {
        if (auto* target = row.getComponent())
            target->setColour (getCurrentColour());
    }
    juce::Component::SafePointer<ColourPropertyComponent> row;
};
}

ColourPropertyComponent::ColourPropertyComponent (const juce::String& name, juce::Value colourValue)
    : juce::PropertyComponent (name, 25)
{
    value.referTo (colourValue);
    value.addListener (this);
    chip = std::make_unique<Chip> (*this);
    addAndMakeVisible (*chip);
}

ColourPropertyComponent::~ColourPropertyComponent()
{
    value.removeListener (this);
}

void ColourPropertyComponent::resized()
{
    chip->setBounds (getLookAndFeel().getPropertyComponentContentPosition (*this));
}

juce::Colour ColourPropertyComponent::getColour() const
{
    const auto text = value.toString();
    return text.isEmpty() ? juce::Colours::white : ThemeColours::parseColour (text);
}

void ColourPropertyComponent::setColour (juce::Colour colour)
{
    value = ThemeColours::toText (colour);
}

void ColourPropertyComponent::openPicker()
{
    juce::CallOutBox::launchAsynchronously (std::make_unique<PickerContent> (juce::Component::SafePointer<ColourPropertyComponent> (this)),
                                            chip->getScreenBounds(), nullptr);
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

void AppThemeEditPanel::buildColourList()
{
    juce::Array<juce::PropertyComponent*> rows;
    const auto names = theme.getColourNames();
    for (int i = 0; i < names.size(); ++i)
    {
        if (std::find (std::begin (kSpacerBefore), std::end (kSpacerBefore), i) != std::end (kSpacerBefore))
            rows.add (spacerRow());
        rows.add (new ColourPropertyComponent (names[i], theme.getColourValue (names[i])));
    }
    rows.add (spacerRow());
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
    theme.getUiFontNameValue() = snapshotFont.toString();
    const auto names = theme.getColourNames();
    for (int i = 0; i < names.size(); ++i)
    {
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

    if (file == juce::File())
    {
        if (revertWhenCancelled)
            revertChanges();
        return false;
    }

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
