#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>
#include <vector>

class GenericMarker;
class MarkerEditControl;
class MarkerLabelSet;

/** The text part of the marker property editor. Lanes supply their own (chords, lyrics, time
    signatures); the default is LabelTextEditor. Message thread only. */
class LabelTextEditorInterface
{
public:
    virtual ~LabelTextEditorInterface() = default;
    /** The value object holding the edited text; the property editor's text value refers to it. */
    virtual juce::Value& getLabelText() = 0;
    /** Height of the text field in pixels. */
    virtual int getEditorHeight() = 0;
    /** Size wanted inside the property editor; width -1 means as wide as there is room. */
    virtual juce::Point<int> getPreferredEditorSize() = 0;
    /** Room left of the text field for its caption. */
    virtual int getCaptionWidth() = 0;
    virtual void selectAllText (bool grabFocus) = 0;
    virtual void setNumLines (int numLines) = 0;
    /** Told whenever the property editor's markers change (index of the shown marker, passThrough). */
    virtual void setMarkers (MarkerEditControl* editor, const std::vector<GenericMarker*>& markers, int passThrough)
    {
        juce::ignoreUnused (editor, markers, passThrough);
    }
    /** The property editor closes; false keeps the lane's edit as it was (the editor undid it). */
    virtual bool finishEdit (bool cancelled) { juce::ignoreUnused (cancelled); return true; }
    /** Just before finishEdit, with the index of the current marker. */
    virtual void prepareFinish (int index) { juce::ignoreUnused (index); }
};

/** The default text part: a "Text:" caption, a text field and, with a label set, a drop-down
    button that picks one of the lane's defined labels (its text and colour). */
class LabelTextEditor : public juce::Component,
                        public LabelTextEditorInterface
{
public:
    /** labelSet may be null (no chooser button). */
    LabelTextEditor (std::shared_ptr<MarkerLabelSet> labelSet, int numLines);
    ~LabelTextEditor() override;

    juce::Value& getLabelText() override { return textField.getTextValue(); }
    int getEditorHeight() override { return (numLines == 1 ? 26 : 20) * numLines; }
    juce::Point<int> getPreferredEditorSize() override { return { -1, getEditorHeight() }; }
    int getCaptionWidth() override { return caption.getText().length() < 7 ? 40 : 70; }
    void selectAllText (bool grabFocus) override;
    void setNumLines (int numLines) override;

    void resized() override;

    /** The property editor that owns this text part (its colour value takes chosen labels' colours). */
    void setPropertyEditor (MarkerEditControl* owner) { propertyEditor = owner; }

    juce::TextEditor& getTextField() noexcept { return textField; }
    juce::Label& getCaption() noexcept { return caption; }
    juce::DrawableButton* getChooserButton() const noexcept { return chooserButton.get(); }

    /** The chooser's items: (item id, display name) for every label with a shown name. */
    juce::PopupMenu createChooserMenu() const;
    /** Applies the label chosen with item id n (from 1); 0 (dismissed) changes nothing. */
    void labelChosen (int itemId);

    static constexpr const char* chooserTooltip =
        "Select from the list of defined marker labels. When selected, the marker will be updated to use the selected Text and Color values.";

protected:
    /** Puts a chosen label's name into the text (the text field by default). */
    virtual void setChosenText (const juce::String& name) { textField.setText (name, true); }

    int numLines = 1;
    std::shared_ptr<MarkerLabelSet> labelSet;
    MarkerEditControl* propertyEditor = nullptr;
    juce::Label caption;
    juce::TextEditor textField;
    std::unique_ptr<juce::DrawableButton> chooserButton;

private:
    void showChooser();

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LabelTextEditor)
};
