#pragma once

#include "model/practice/KeyTrainerDataModel.h"
#include "ui/transport/NumericTextEditor.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

/** The content of the "Key Trainer Settings" dialog (350 x 90): the key sequence (typed, or built
    from one of the six patterns from the song's key), the passes per key and the passes through
    the whole sequence. ShowDialog puts it in a DialogPanelWithOkClose whose OK refuses to close
    while the sequence holds a text that is no key name ("Invalid Key Entered"). Message thread
    only. */
class KeyTrainerDialog : public juce::Component,
                         private juce::ComboBox::Listener
{
public:
    /** result 1 for OK, 0 for Cancel; the counts, the sequence text and the pattern id shown last. */
    using Completion = std::function<void (int result, int keyRepeats, int sequenceRepeats, juce::String sequence, int patternId)>;

    KeyTrainerDialog (KeyTrainerDataModel& model, int keyRepeats, int sequenceRepeats, const juce::String& sequence,
                      int patternId);
    ~KeyTrainerDialog() override;

    /** Opens the dialog window, modal without a nested loop, centred on the main window. */
    static juce::DialogWindow* ShowDialog (KeyTrainerDataModel& model, const juce::String& title, int keyRepeats,
                                          int sequenceRepeats, const juce::String& sequence, int patternId,
                                          Completion onDone);

    /** The OK check: the error text of the sequence box, empty when it is valid. */
    juce::String validate() const;
    /** The warning's message for an error text. */
    static juce::String invalidKeyMessage (const juce::String& error);

    juce::ComboBox& getSequenceBox() noexcept { return sequenceBox; }
    NumericTextEditor& getKeyRepeats() noexcept { return keyRepeats; }
    NumericTextEditor& getSequenceRepeats() noexcept { return sequenceRepeats; }
    int getPatternId() const noexcept { return patternId; }
    juce::TextButton& getKeyClear() noexcept { return keyClear; }
    juce::TextButton& getSequenceClear() noexcept { return sequenceClear; }

private:
    void comboBoxChanged (juce::ComboBox*) override;

    KeyTrainerDataModel& model;
    int patternId = 0;
    juce::Label sequenceRepeatsLabel { "l", "Sequence repeats:" }, keyRepeatsLabel { "l", "Key repeats:" },
        sequenceLabel { "l", "Key Sequence:" };
    NumericTextEditor keyRepeats { "keyReps", 0, 20, "", 3, 500, false };
    NumericTextEditor sequenceRepeats { "seqReps", 0, 20, "", 1, 500, false };
    juce::ComboBox sequenceBox { "sequence" };
    juce::TextButton keyClear { "Outlined" }, sequenceClear { "Outlined" };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (KeyTrainerDialog)
};
