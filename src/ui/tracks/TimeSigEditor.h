#pragma once

#include "music/TimeSignatureInfo.h"
#include "ui/tracks/LabelTextEditor.h"

class BeatsDataModel;
class MarkerTrack;
class TimeSignatureDataModel;

/** The text part of the time-signature lane's property editor: a numerator and a denominator
    list, how the beats and bar lines around the signature are re-laid (keep the bars, keep the
    beats, a fixed tempo or a number of bars) and the label chooser.

    Nothing reaches the song while the user edits: the property editor's value handling is
    suspended, and "Ok" (or Return) commits the whole change as one undo step, "Add Time
    Signature" or "Change Time Signature". A signature the lane has just added (the integer given
    with the markers is above 0) is provisional: Cancel takes it out again by undoing its own
    transaction only, never anything else. The lane stays disabled while an edit runs.
    Message thread only. */
class TimeSigEditor : public LabelTextEditor,
                      private juce::Value::Listener,
                      private juce::Slider::Listener
{
public:
    /** model: the song's time signatures (null: the registered model). labelSet may be null. */
    TimeSigEditor (std::shared_ptr<MarkerLabelSet> labelSet, TimeSignatureDataModel* model = nullptr);
    ~TimeSigEditor() override;

    // LabelTextEditorInterface
    juce::Value& getLabelText() override { return textValue; }
    int getEditorHeight() override { return 194; }
    juce::Point<int> getPreferredEditorSize() override { return { 300, getEditorHeight() }; }
    int getCaptionWidth() override { return 40; }
    void selectAllText (bool grabFocus) override;
    void setMarkers (MarkerEditControl* editor, const std::vector<GenericMarker*>& markers, int passThrough) override;
    bool finishEdit (bool cancelled) override;
    void prepareFinish (int) override {}

    void resized() override;

    /** The bar count the next editor offers: 8 at start-up, then the last count committed. */
    static int getLastBarCount() noexcept;
    static void setLastBarCount (int count) noexcept;

    /** 0 keep the bars, 1 keep the beats, 2 fixed tempo, 3 number of bars. */
    int getDistributionMode() const noexcept { return distributionMode; }
    bool isEditing() const noexcept { return editing; }
    bool isNewSignature() const noexcept { return isNew; }
    const TimeSignatureInfo& getOldInfo() const noexcept { return oldInfo; }
    const TimeSignatureInfo& getNewInfo() const noexcept { return newInfo; }

    juce::Label timeSigCaption { {}, "Time Signature:" };
    juce::Label slashLabel { {}, "/" };
    /** A list that leaves Return to the dialog (which commits) instead of opening itself. */
    class ListBox : public juce::ComboBox
    {
    public:
        bool keyPressed (const juce::KeyPress& key) override;
    };

    ListBox numeratorBox, denominatorBox;
    juce::GroupComponent distributionGroup { "group", "How to distribute beats:" };
    juce::ToggleButton keepBarsToggle { "keep existing bars" };
    juce::ToggleButton keepBeatsToggle { "keep existing beats" };
    juce::ToggleButton fixedBpmToggle { "use fixed bpm:" };
    juce::Slider bpmSlider;
    juce::ToggleButton numBarsToggle { "use number of bars:" };
    juce::Slider barsSlider;

protected:
    void setChosenText (const juce::String& name) override { textValue = name; }

private:
    void valueChanged (juce::Value& value) override;
    void sliderValueChanged (juce::Slider* slider) override;
    void selectOption (int mode);
    void composeText();
    /** Takes out the provisional marker by undoing its own transaction; answers whether it went. */
    bool removeProvisionalMarker();
    void apply();
    juce::ValueTree findEditedTree() const;
    BeatsDataModel* getBeats() const;

    bool isNew = false;
    bool editing = false;
    TimeSignatureDataModel* timeSigModel = nullptr;
    juce::Value textValue;
    TimeSignatureInfo oldInfo, newInfo;
    int distributionMode = 1;
    // The edited marker's tree (not the marker object, which an undo may free) and a copy of it.
    juce::ValueTree editedTree, scratchTree;
    juce::Component::SafePointer<MarkerTrack> lane;
    juce::UndoManager* undoManager = nullptr;
    // The provisional marker's lane tree and where its transaction stood in the undo history.
    juce::ValueTree provisionalParent;
    int provisionalUndoCount = -1;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TimeSigEditor)
};
