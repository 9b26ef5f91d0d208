#pragma once

#include "model/BeatsDataModel.h"
#include "model/practice/PhraseTrainerDataModel.h"
#include "model/practice/TransportModel.h"
#include "ui/transport/NumericTextEditor.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <functional>
#include <memory>

class SvgButton;

/** The Tools tab's "Phrase Trainer" panel (220 x 220): the trainer's start and end tempo and its
    increment, each in BPM and as a percentage of the song's tempo (the increment also as a number
    of loops), the repeats at each tempo, the on/off switch, and "Reset", "Prev Tempo" and "Next
    Tempo", which call the playroom controller's callbacks. Usable only while the transport loops
    over a song with beats. Without a song tempo the percentages show "-" and typing one changes
    nothing. Message thread only; the models must outlive the panel. */
class PhraseTrainerComponent : public juce::Component,
                               private TransportModel::Listener,
                               private PhraseTrainerDataModel::Listener,
                               private BeatsDataModel::Listener,
                               private juce::Label::Listener
{
public:
    PhraseTrainerComponent (BeatsDataModel& beats, PhraseTrainerDataModel& trainer, TransportModel& transport);
    ~PhraseTrainerComponent() override;

    /** "Reset". */
    std::function<void()> onRestart;
    /** -1 "Prev Tempo", +1 "Next Tempo". */
    std::function<void (int)> onStep;

    enum Field
    {
        startBpm,
        endBpm,
        numRep,
        inc,
        startPct,
        endPct,
        incPct,
        incLoops,
        numFields
    };

    /** Applies a typed or dragged number of one field to the trainer, then shows the model again. */
    void applyFieldValue (Field field, float value);
    /** Shows every field from the model. */
    void update();

    NumericTextEditor& getField (Field f) noexcept { return *fields[(size_t) f]; }
    juce::Button& getPowerButton() noexcept;
    juce::TextButton& getResetButton() noexcept { return resetButton; }
    juce::TextButton& getClearButton() noexcept { return clearButton; }
    juce::TextButton& getPrevButton() noexcept { return prevButton; }
    juce::TextButton& getNextButton() noexcept { return nextButton; }
    double getSongTempo() const noexcept { return songTempo; }

private:
    void loopingChanged (bool) override { updateEnabledState(); }
    void beatTimingsChanged (std::shared_ptr<const BeatTimings>, bool, bool) override { updateEnabledState(); }
    void avgBpmChanged (float bpm) override;
    void phraseTrainerEnabledChanged (bool on) override;
    void phraseTrainerPropertyChanged (juce::ValueTree, const juce::Identifier& property) override;
    void phraseTrainerStateLoaded() override;
    void labelTextChanged (juce::Label*) override {}
    void editorHidden (juce::Label* label, juce::TextEditor& editor) override;

    void updateEnabledState();
    void showPercent (Field f, double value);
    Field fieldOf (const juce::Label* label) const;

    BeatsDataModel& beats;
    TransportModel& transport;
    PhraseTrainerDataModel& trainer;
    double songTempo = 0.0;
    juce::GroupComponent group { "new group", TRANS ("Phrase Trainer") };
    std::unique_ptr<SvgButton> powerButton;
    juce::Label startLabel { "l", TRANS ("Start tempo:") }, endLabel { "l", TRANS ("End tempo:") },
        repeatLabel { "l", TRANS ("Repeat at tempo:") }, incLabel { "l", TRANS ("Inc tempo:") };
    std::array<std::unique_ptr<NumericTextEditor>, numFields> fields;
    juce::TextButton prevButton { "Outlined" }, nextButton { "Outlined" }, clearButton { "Outlined" },
        resetButton { "Outlined" };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PhraseTrainerComponent)
};
