#pragma once

#include "model/ChordsDataModel.h"
#include "ui/tracks/GroupToggleButtons.h"
#include "ui/tracks/LabelTextEditor.h"

#include <functional>
#include <memory>

/** The chord lane's text part of the marker property editor: the chord as five groups of toggle
    buttons (root, triad, extended form, extensions, bass) and a free "Other:" field. Buttons show
    the chord as heard (transposed, spelled for the key); the label written is in the stored key.

    Opening the editor only parses the label into buttons; the label is rewritten only when the
    user changes a button or the "Other:" text. Message thread only. */
class ChordLabelEditor : public LabelTextEditor,
                         private juce::Value::Listener,
                         private juce::TextEditor::Listener,
                         private ChordsDataModel::Listener,
                         private juce::Timer
{
public:
    /** Sounds a chord label at a transposition (an empty label releases the previewed chord). The
        piano bar plays it in the program; tests record the calls. */
    using PlayChord = std::function<void (const juce::String& label, int totalTranspose)>;

    /** chords may be null (no transposition, no key). */
    ChordLabelEditor (std::shared_ptr<MarkerLabelSet> labelSet, ChordsDataModel* chords, PlayChord playChord = {});
    ~ChordLabelEditor() override;

    // LabelTextEditorInterface
    juce::Value& getLabelText() override { return chordText.getTextValue(); }
    int getEditorHeight() override { return getHeight(); }
    juce::Point<int> getPreferredEditorSize() override { return { getWidth(), getHeight() + 10 }; }
    int getCaptionWidth() override { return 40; }
    void selectAllText (bool grabFocus) override;
    void setNumLines (int lines) override;

    /** The layout is fixed at construction. */
    void resized() override {}

    /** Parses a label into the buttons without writing anything. */
    void parseLabel();
    /** Builds the label from the buttons and writes it when it changed. */
    void updateChordText();

    GroupToggleButtons rootGroup, bassGroup, baseGroup, extendedGroup, extensionsGroup;
    juce::Label otherLabel;
    juce::TextEditor otherText;
    juce::ToggleButton autoPlay { "Play Chord when edited" };
    juce::TextButton playButton { "Play Chord" };

    const juce::String& getRoot() const noexcept { return root; }
    const juce::String& getBass() const noexcept { return bass; }
    const juce::String& getBase() const noexcept { return base; }
    const juce::String& getExtendedForm() const noexcept { return extendedForm; }
    const juce::String& getExtensions() const noexcept { return extensions; }

private:
    void valueChanged (juce::Value&) override { parseLabel(); }
    void textEditorTextChanged (juce::TextEditor&) override;
    void keyChanged (const juce::String&, int, const juce::String&) override { parseLabel(); }
    void timerCallback() override;
    void respellNoteButtons();
    void playSelectedChord();
    int totalTranspose() const;
    int keyIndex() const;
    void play (const juce::String& label);

    juce::String root { "N" }, bass, base, extendedForm, extensions, variant;
    juce::Label chordLabel;
    juce::TextEditor chordText;
    ChordsDataModel* chordsModel = nullptr;
    PlayChord playChord;
    bool parsing = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ChordLabelEditor)
};
