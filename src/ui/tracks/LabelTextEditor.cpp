/*
 * Edits a marker's text in a field with its caption at the left and, when a label set is given,
 * offers a menu whose choice fills in text and colour. Menu ids are list positions plus one; the
 * menu runs asynchronously, and its result is looked up in a fresh read of the list. The text goes
 * into the field and the colour into the property editor's colour value, so colours are taken over
 * only once setPropertyEditor has supplied an owner.
 */
#include "ui/tracks/LabelTextEditor.h"

#include "model/MarkerLabelSet.h"
#include "ui/settings/AppLookAndFeel.h"
#include "ui/tracks/GenericMarker.h"
#include "ui/tracks/LimitedNumLinesFilter.h"
#include "ui/tracks/MarkerEditControl.h"

LabelTextEditor::LabelTextEditor (std::shared_ptr<MarkerLabelSet> set, int lines) : labelSet (std::move (set))
{
    caption.setText ("Text:", juce::dontSendNotification);
    caption.attachToComponent (&textField, true);
    addAndMakeVisible (textField);
    addAndMakeVisible (caption);
    setNumLines (lines);
    if (textField.getFont().getHeight() < 16.0f)
        textField.applyFontToAllText (textField.getFont().withHeight (16.0f));

    if (labelSet != nullptr)
    {
        chooserButton.reset (AppLookAndFeel::createDropDownButton());
        chooserButton->setTooltip (chooserTooltip);
        chooserButton->onClick = [this] { showChooser(); };
        addAndMakeVisible (*chooserButton);
    }
}

LabelTextEditor::~LabelTextEditor()
{
    // Members are destroyed in reverse order, textField before caption, so the attachment is ended
    // here while both still exist.
    caption.attachToComponent (nullptr, false);
}

void LabelTextEditor::selectAllText (bool grabFocus)
{
    textField.selectAll();
    if (grabFocus && textField.isShowing())
        textField.grabKeyboardFocus();
}

void LabelTextEditor::setNumLines (int lines)
{
    // Zero and negative counts become one line, which keeps the editor height above zero.
    numLines = juce::jmax (1, lines);
    const bool multi = numLines > 1;
    textField.setMultiLine (multi, multi);
    textField.setReturnKeyStartsNewLine (multi);
    if (multi)
        textField.setInputFilter (new LimitedNumLinesFilter (numLines), true);
    else
        textField.setInputFilter (nullptr, false);
}

void LabelTextEditor::resized()
{
    auto r = getLocalBounds();
    const int c = getCaptionWidth();
    const int x = r.getX(), y = r.getY(), width = r.getWidth();
    // The 27 px at the right hold the 24 px button and a 3 px gap. With width 300 and a 40 px
    // caption the field spans 40 to 273 and the button 276 to 300.
    textField.setBounds (x + c, y, (x + width) - (x + c) - 27, getEditorHeight());
    if (chooserButton != nullptr)
        chooserButton->setBounds (x + width - 24, y, 24, 26);
}

juce::PopupMenu LabelTextEditor::createChooserMenu() const
{
    juce::PopupMenu menu;
    if (labelSet == nullptr)
        return menu;
    const auto names = labelSet->getLabelNames (false);
    // Blank names are skipped but still use up their id, so "A", "", "C" get ids 1 and 3 and
    // labelChosen finds the right entry.
    for (int i = 0; i < names.size(); ++i)
        if (names[i].isNotEmpty())
            menu.addItem (i + 1, names[i]);
    return menu;
}

void LabelTextEditor::showChooser()
{
    auto menu = createChooserMenu();
    // The result arrives after this method has returned, when the editor may already be deleted.
    juce::Component::SafePointer<LabelTextEditor> safe (this);
    auto options = juce::PopupMenu::Options().withTargetComponent (chooserButton.get());
    menu.setLookAndFeel (&getLookAndFeel());
    menu.showMenuAsync (options, [safe] (int result)
                        {
                            if (safe != nullptr)
                                safe->labelChosen (result);
                        });
}

void LabelTextEditor::labelChosen (int itemId)
{
    if (itemId <= 0 || labelSet == nullptr)
        return;
    const auto names = labelSet->getLabelNames (false);
    const int index = itemId - 1;
    // The list may have shrunk while the menu was open, so an id past its end is ignored.
    if (! juce::isPositiveAndBelow (index, names.size()))
        return;
    // A default label leaves the text alone, but its colour is still applied below.
    if (! MarkerLabelSet::isDefaultLabel (names[index]))
        setChosenText (names[index]);

    if (propertyEditor == nullptr)
        return;
    const auto labelColour = labelSet->getLabelColours()[index];
    auto& colourValue = propertyEditor->getColourValue();
    const auto text = colourValue.toString();
    // An empty colour value counts as the marker colour, so the comparison uses the colour in
    // effect.
    const auto current = text.isEmpty() ? propertyEditor->getMarkerColour() : GenericMarker::colourFromText (text);
    if (labelColour == current)
        return;
    // Choosing the marker colour itself clears the value instead of storing a copy, which keeps
    // "empty" as the one form for it.
    if (labelColour == propertyEditor->getMarkerColour())
        colourValue = juce::var();
    else
        colourValue = labelColour.toDisplayString (true);
}
