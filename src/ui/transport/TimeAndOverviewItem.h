#pragma once

#include <functional>

#include "model/BeatsDataModel.h"
#include "model/ChordsDataModel.h"
#include "model/DspDataModel.h"
#include "model/practice/KeyTrainerDataModel.h"
#include "model/practice/TransportModel.h"
#include "ui/transport/ComboBoxNoButton.h"

#include <juce_gui_basics/juce_gui_basics.h>

/** An editable number on the readout's screen: a label edited by a click, whose editor accepts
    only digits and "-" (and "." when decimals are allowed) up to a maximum length. Return first
    commits the text, then calls onReturnKey. */
class NumTextEditor : public juce::Label
{
public:
    NumTextEditor (const juce::String& componentName, const juce::String& initialText, float fontHeight,
                   int maximumLength, bool decimalPointAllowed);

    std::function<void()> onReturnKey;

    void lookAndFeelChanged() override;
    void textEditorReturnKeyPressed (juce::TextEditor&) override;

protected:
    juce::TextEditor* createEditorComponent() override;

private:
    void applyColours();

    int maxLength;
    bool allowDecimal;
};

/** The readout in the middle of the control bar: a dark screen with the playback position (as
    minutes:seconds.milliseconds or as bar and beat), the tempo (the song's average or the current
    bar's, scaled by the playback speed), the time signature and the key. Typing a position, bar
    or beat moves the playhead; typing a tempo re-times the song as one undo step; choosing a key
    changes the song's key after a question, as one undo step.

    The two display modes are kept in the "UiState" settings "CB.ShowTime" and "CB.ShowBpm".
    Disabled while no song is loaded (the control bar enables it). Message thread only; the
    models must outlive the readout. */
class MarkerTrack;

class TimeAndOverviewItem : public juce::Component,
                            private juce::Label::Listener,
                            private juce::ComboBox::Listener,
                            private BeatsDataModel::Listener,
                            private TransportModel::Listener,
                            private ChordsDataModel::Listener,
                            private KeyTrainerDataModel::Listener,
                            private DspDataModel::Listener
{
public:
    TimeAndOverviewItem (BeatsDataModel& beats, TransportModel& transport, ChordsDataModel& chords, DspDataModel& dsp);
    ~TimeAndOverviewItem() override;

    /** Position as time (true) or as bar and beat (false); stored in "CB.ShowTime". */
    void setShowTime (bool shouldShowTime);
    /** Tempo as the song's average (true) or the current bar's (false); stored in "CB.ShowBpm". */
    void setShowBpm (bool shouldShowGlobal);
    bool isShowingTime() const noexcept { return showTime; }
    bool isShowingGlobalBpm() const noexcept { return showGlobalBpm; }

    /** The tempo field's Return: re-times the song to the typed tempo (divided by the playback
        speed) after the model's question. Text that is no positive number restores the field. */
    void applyTypedTempo();

    /** Refreshes every field from a playhead time in seconds. */
    void refresh (double seconds);

    /** The position text of a time: total minutes, seconds and milliseconds ("062:05.500" for
        3725.5 s); negative times show their absolute value. */
    static juce::String formatPosition (double seconds);
    /** Reads "[minutes:]seconds[.milliseconds]" (each a leading integer, missing parts 0). */
    static double parsePosition (const juce::String& text);

    /** The time-signature button: selects the time-signature lane's marker in force at the
        readout's time, when the lane exists. */
    void selectTimeSignatureMarker();
    /** Where the button finds the lane (default: the program's work area); null means none. */
    std::function<MarkerTrack*()> findTimeSignatureLane;

    /** The undo manager of typed tempos and chosen keys (default: the current song's). */
    void setUndoManager (juce::UndoManager* undo) { undoManager = undo; }

    // Children, for the control bar's tests and the GUI test's probes.
    juce::TextButton& getTimeSignatureButton() noexcept { return timeSigButton; }
    NumTextEditor& getPositionField() noexcept { return positionField; }
    NumTextEditor& getBarField() noexcept { return barField; }
    NumTextEditor& getBeatField() noexcept { return beatField; }
    NumTextEditor& getTempoField() noexcept { return tempoField; }
    juce::Label& getNumeratorLabel() noexcept { return numeratorLabel; }
    juce::Label& getDenominatorLabel() noexcept { return denominatorLabel; }
    ComboBoxNoButton& getKeyBox() noexcept { return keyBox; }
    juce::TextButton& getTimeButton() noexcept { return timeButton; }
    juce::TextButton& getBarButton() noexcept { return barButton; }
    juce::TextButton& getGlobalButton() noexcept { return globalButton; }
    juce::TextButton& getInstantButton() noexcept { return instantButton; }

    void paint (juce::Graphics&) override;
    void resized() override;
    void lookAndFeelChanged() override;

    /** The key box's entries, id = index + 1. */
    static const juce::StringArray& keyNames();

private:
    void labelTextChanged (juce::Label*) override;
    void comboBoxChanged (juce::ComboBox*) override;
    void beatTimingsChanged (std::shared_ptr<const BeatTimings>, bool, bool) override;
    void bpmChanged (float bpm) override;
    void avgBpmChanged (float bpm) override;
    void playheadTimeChanged (double seconds) override { refresh (seconds); }
    void playheadJumped (double seconds, bool) override { refresh (seconds); }
    void keyChanged (const juce::String& realKey, int totalTranspose, const juce::String& key) override;
    void keyTrainerEnabledChanged (bool keyTrainerOn) override { keyBox.setEnabled (! keyTrainerOn); }
    void dspPropertyChanged (juce::ValueTree& tree, const juce::Identifier& property) override;

    void styleCaption (juce::Label& label, int height);
    void styleButtons();
    void showTempo (float bpm);
    void changeKey (const juce::String& key);
    juce::UndoManager* findUndoManager() const;

    BeatsDataModel& beats;
    TransportModel& transport;
    ChordsDataModel& chords;
    DspDataModel& dsp;
    KeyTrainerDataModel* keyTrainer = nullptr;
    juce::UndoManager* undoManager = nullptr;

    NumTextEditor positionField { "playTime", {}, 20.0f, 5, false };
    NumTextEditor barField { "bar", {}, 25.0f, 4, false };
    NumTextEditor beatField { "beat", {}, 25.0f, 2, false };
    NumTextEditor tempoField { "song tempo", {}, 22.0f, 5, true };
    juce::TextButton timeSigButton { "xOutlined" };
    juce::Label numeratorLabel { "l", "4" };
    juce::Label denominatorLabel { "l", "4" };
    ComboBoxNoButton keyBox { "key" };
    juce::TextButton timeButton { "Text" }, barButton { "Text" }, globalButton { "Text" }, instantButton { "Text" };
    juce::Label timeCaption { "l", "TIME" }, barCaption { "l", "BAR" }, beatCaption { "l", "BEAT" },
        timeSigCaption { "l", "TIME SIG" }, keyCaption { "l", "KEY" }, bpmCaption { "l", "BPM" };

    double currentTime = 0.0;
    float speedFactor = 1.0f;
    bool showTime = false;
    bool showGlobalBpm = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TimeAndOverviewItem)
};
