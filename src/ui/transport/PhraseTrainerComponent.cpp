/*
 * Shows a practice loop's tempo settings as number fields and writes edits back to the trainer
 * model. Typed text arrives when the inline editor closes and dragged numbers through a callback;
 * both end in applyFieldValue, which converts to BPM where needed, sets the model and refreshes
 * the fields from it. The model holds the tempos in BPM, so percentages are worked out from
 * songTempo, a copy of the song's average tempo. When that average changes, the percentages on
 * show are carried over to the new tempo, which makes the field texts an input there and not just
 * a display.
 */
#include "ui/transport/PhraseTrainerComponent.h"

#include "ui/transport/TempoText.h"

#include "app/Identifiers.h"
#include "music/BeatTimings.h"
#include "ui/AssetManager.h"
#include "ui/SvgButton.h"
#include "ui/settings/AppLookAndFeel.h"

#include <cmath>

namespace
{
// The fixed limits, text, drag speed and place of one number field. dragPixels sets the speed: the
// start tempo's 240 BPM over 2000 pixels move by 0.12 BPM per pixel, while the 19 steps of the
// loop count over 100 pixels move by one in about five pixels.
struct FieldSpec
{
    const char* name;
    double minimum, maximum;
    const char* suffix;
    int maxChars, dragPixels;
    juce::Rectangle<int> bounds;
    const char* tooltip;
};

// In the order of PhraseTrainerComponent::Field.
const FieldSpec kFields[] = {
    { "startBpm", 10, 250, "", 3, 2000, { 100, 28, 35, 24 }, "The start tempo as BPM" },
    { "endBpm", 10, 250, "", 3, 2000, { 100, 48, 35, 24 }, "The end tempo in Bpm" },
    { "numRep", 0, 20, "", 3, 500, { 120, 92, 35, 24 },
      "The number of times to repeat the loop at the SAME tempo before advancing to the next tempo" },
    { "inc", 0.5, 20, "", 3, 500, { 100, 68, 35, 24 }, "How much to increment the tempo by in Bpm" },
    { "startPct", 10, 250, "%", 4, 2000, { 140, 28, 35, 24 }, "The start tempo as Percent of Song tempo" },
    { "endPct", 10, 250, "%", 4, 2000, { 140, 48, 35, 24 }, "The end tempo as Percent of Song tempo" },
    { "incPct", 1, 50, "%", 4, 2000, { 140, 68, 35, 24 }, "How much to increment the tempo by as Percent of Song tempo" },
    { "incLoops", 1, 20, " Lps", 3, 100, { 173, 68, 45, 24 }, "Set increment to allow a specified number of Loops" },
};

const juce::Colour kLimeGreen (0xff32cd32);
} // namespace

PhraseTrainerComponent::PhraseTrainerComponent (BeatsDataModel& beatsModel, PhraseTrainerDataModel& trainerModel,
                                                TransportModel& transportModel)
    : beats (beatsModel), transport (transportModel), trainer (trainerModel)
{
    setName ("PhraseTrainer");
    setSize (220, 220);
    setMouseClickGrabsKeyboardFocus (false);
    // Has to be set before the first update() below, or the percentages would show as "-".
    songTempo = beats.getAverageBpm();
    addAndMakeVisible (group);
    group.setBounds (0, 0, 220, 220);

    powerButton = AssetManager::createPowerButton (TRANS ("Enable Phrase Trainer. A loop must be defined before this is enabled."));
    powerButton->setName ("phrasePower");
    powerButton->setWantsKeyboardFocus (false);
    group.addAndMakeVisible (*powerButton);
    powerButton->setTopRightPosition (group.getWidth() - 4, 4);
    // The button has already toggled when this runs. Reset then follows the model's own answer,
    // not the button's state.
    powerButton->onClick = [this]
    {
        trainer.setEnabled (powerButton->getToggleState());
        resetButton.setEnabled (trainer.isEnabled());
    };

    resetButton.setButtonText (TRANS ("Reset"));
    resetButton.setWantsKeyboardFocus (false);
    resetButton.setTooltip (TRANS ("Reset to the starting tempo"));
    resetButton.setBounds (150, 4, 40, 18);
    resetButton.onClick = [this] { if (onRestart) onRestart(); };
    group.addAndMakeVisible (resetButton);

    const std::pair<juce::Label*, int> labels[] = { { &startLabel, 27 }, { &endLabel, 48 }, { &incLabel, 68 }, { &repeatLabel, 91 } };
    for (auto [label, y] : labels)
    {
        AppLookAndFeel::configureLabel (*label, nullptr, false);
        label->setBounds (10, y, 127, 24);
        group.addAndMakeVisible (label);
    }

    for (int i = 0; i < numFields; ++i)
    {
        const auto& spec = kFields[i];
        auto field = std::make_unique<NumericTextEditor> (spec.name, spec.minimum, spec.maximum, spec.suffix, spec.maxChars,
                                                          spec.dragPixels, false);
        field->setTooltip (TRANS (spec.tooltip));
        field->setBounds (spec.bounds);
        field->addListener (this);
        const auto which = (Field) i;
        // Drags are applied here and typed text in editorHidden. labelTextChanged stays empty
        // because a drag step also sends a label change and would otherwise be applied twice.
        field->onValueDragged = [this, which] (juce::Label*, float v) { applyFieldValue (which, v); };
        group.addAndMakeVisible (*field);
        fields[(size_t) i] = std::move (field);
    }
    getField (numRep).setJustificationType (juce::Justification::centredLeft);
    // The end tempo can change at any time, so the upper limit is fetched as the drag begins. With
    // an end of 120 BPM the start can be dragged within 10..120; typing is not limited by this
    // range.
    getField (startBpm).onDragStarted = [this] (const juce::MouseEvent&)
    { getField (startBpm).setRange (getField (startBpm).getRange().start, trainer.getEndBpm()); };

    clearButton.setButtonText (TRANS ("clear"));
    clearButton.setWantsKeyboardFocus (false);
    clearButton.setTooltip (TRANS ("Clear to loop continuously at current loop settings, then, when ready, click 'Next Tempo' to continue"));
    clearButton.setBounds (157, 92, 45, 22);
    clearButton.onClick = [this]
    {
        trainer.setNumRepeats (0);
        update();
    };
    group.addAndMakeVisible (clearButton);

    prevButton.setButtonText (TRANS ("Prev Tempo"));
    nextButton.setButtonText (TRANS ("Next Tempo"));
    prevButton.setBounds (20, 113, 92, 22);
    nextButton.setBounds (114, 113, 92, 22);
    for (auto* b : { &prevButton, &nextButton })
    {
        b->setWantsKeyboardFocus (false);
        b->setColour (juce::TextButton::buttonColourId, juce::Colours::transparentBlack);
        b->setColour (juce::TextButton::textColourOffId, kLimeGreen);
        group.addAndMakeVisible (b);
    }
    prevButton.onClick = [this] { if (onStep) onStep (-1); };
    nextButton.onClick = [this] { if (onStep) onStep (1); };

    // Listening starts after the children exist, since the handlers write to the buttons and
    // fields. Listeners hear of changes, not of the present state, so the three calls after this
    // fetch it by hand.
    transport.addListener (this);
    trainer.addListener (this);
    beats.addListener (this);
    phraseTrainerEnabledChanged (trainer.isEnabled());
    update();
    updateEnabledState();
}

// The models outlive the panel and would otherwise keep pointers to it.
PhraseTrainerComponent::~PhraseTrainerComponent()
{
    transport.removeListener (this);
    trainer.removeListener (this);
    beats.removeListener (this);
}

juce::Button& PhraseTrainerComponent::getPowerButton() noexcept { return *powerButton; }

// Switches the whole panel, children included. The timings may be null, and fewer than two beats
// leave no interval between beats to work with.
void PhraseTrainerComponent::updateEnabledState()
{
    const auto timings = beats.getBeatTimings();
    setEnabled (transport.isLooping() && timings != nullptr && timings->size() >= 2);
}

// Shows a tempo as a share of the song's: 60 BPM in a 120 BPM song is 50 %. The text is written
// without a notification.
void PhraseTrainerComponent::showPercent (Field f, double bpm)
{
    // Without a song tempo there is no percentage to show.
    auto& field = getField (f);
    if (! (songTempo > 0.0))
        field.setText ("-", juce::dontSendNotification);
    else
        field.setText (juce::String ((int) std::lround (tempo_text::toTenths (bpm * 100.0 / songTempo))) + field.getSuffix(),
                       juce::dontSendNotification);
}

// Copies the model into the controls. Nothing here sends a notification, so a refresh cannot come
// back as an edit or a click.
void PhraseTrainerComponent::update()
{
    powerButton->setToggleState (trainer.isEnabled(), juce::dontSendNotification);
    const auto whole = [] (double v) { return juce::String (juce::roundToInt (v)); };
    getField (startBpm).setText (tempo_text::whole (trainer.getStartBpm()), juce::dontSendNotification);
    showPercent (startPct, trainer.getStartBpm());
    getField (endBpm).setText (tempo_text::whole (trainer.getEndBpm()), juce::dontSendNotification);
    showPercent (endPct, trainer.getEndBpm());
    getField (numRep).setText (whole (trainer.getNumRepeats()), juce::dontSendNotification);
    // The name depends on whether a repeat count is set. Changing a name does not redraw a button,
    // hence the repaint.
    nextButton.setName (trainer.getNumRepeats() != 0 ? "Outlined" : "xOutlined");
    nextButton.repaint();
    getField (inc).setText (whole (trainer.getIncBpm()), juce::dontSendNotification);
    showPercent (incPct, trainer.getIncBpm());
    getField (incLoops).setText (juce::String (trainer.getNumSteps()) + getField (incLoops).getSuffix(), juce::dontSendNotification);
}

// Percentages become BPM before they reach the model: 50 in a 120 BPM song sets 60. Without a song
// tempo they are dropped, while the BPM fields and the repeats still work.
void PhraseTrainerComponent::applyFieldValue (Field field, float x)
{
    if (std::isfinite (x))
    {
        const bool haveTempo = songTempo > 0.0;
        switch (field)
        {
            case startBpm: trainer.setStartBpm (x); break;
            case endBpm: trainer.setEndBpm (x); break;
            case inc: trainer.setIncBpm (x); break;
            case numRep: trainer.setNumRepeats (juce::roundToInt (x)); break;
            case startPct: if (haveTempo) trainer.setStartBpm ((float) (x / 100.0 * songTempo)); break;
            case endPct: if (haveTempo) trainer.setEndBpm ((float) (x / 100.0 * songTempo)); break;
            case incPct: if (haveTempo) trainer.setIncBpm ((float) (x / 100.0 * songTempo)); break;
            case incLoops:
            {
                // The loop count includes the loops at both the first and the last tempo, so there
                // is one step fewer than loops: 60 to 100 BPM in 5 loops gives 40 / 4 = 10 BPM.
                // With the end above the start, a count of 1 is raised to 2, which makes one step
                // of the full 40.
                const double start = trainer.getStartBpm(), end = trainer.getEndBpm();
                const int m = end > start ? 2 : 1;
                const int loops = juce::jmax ((int) x, m) - 1;
                // One loop over an empty range has no increment to give.
                if (loops > 0)
                    trainer.setIncBpm ((float) ((end - start) / loops));
                break;
            }
            case numFields: break;
        }
    }
    // Also runs when the number was refused. After a drag it replaces the bare whole number with
    // the model's value and puts the suffix back.
    update();
}

// Returns numFields when the label is none of the fields, so a caller has to check for that before
// using it as an index.
PhraseTrainerComponent::Field PhraseTrainerComponent::fieldOf (const juce::Label* label) const
{
    for (int i = 0; i < numFields; ++i)
        if (fields[(size_t) i].get() == label)
            return (Field) i;
    return numFields;
}

// Called while the inline editor is closing, with its text still readable. Text without a digit,
// such as "-" or nothing, leaves the trainer unchanged.
void PhraseTrainerComponent::editorHidden (juce::Label* label, juce::TextEditor& editor)
{
    const auto f = fieldOf (label);
    if (f == numFields)
        return;
    const auto text = editor.getText().trim();
    if (text.isEmpty() || ! text.containsAnyOf ("0123456789"))
    {
        update();
        return;
    }
    // Reads the leading number and ignores what follows, so "50%" gives 50 and "3 Lps" gives 3.
    applyFieldValue (f, text.getFloatValue());
}

// Follows the model without a notification, so the power button's click handler does not run and
// set the model again. The fields and "clear" stay usable while the trainer is off, so it can be
// set up first.
void PhraseTrainerComponent::phraseTrainerEnabledChanged (bool on)
{
    powerButton->setToggleState (on, juce::dontSendNotification);
    for (auto* b : { &resetButton, &nextButton, &prevButton })
        b->setEnabled (on);
}

void PhraseTrainerComponent::phraseTrainerPropertyChanged (juce::ValueTree, const juce::Identifier& property)
{
    if (property == IDs::PhraseTrainerEnabled || property == IDs::PhraseStartBpm || property == IDs::PhraseEndBpm
        || property == IDs::PhraseIncBpm || property == IDs::PhraseNumRepeats)
        update();
}

// A start and an end of exactly 1 BPM mark settings that were not made yet; other values are left
// alone. A 120 BPM song gets about 72 to 120 BPM.
void PhraseTrainerComponent::phraseTrainerStateLoaded()
{
    // A song that never used the trainer: 60 % to 100 % of its tempo (a hair below each).
    if (trainer.getStartBpm() != 1.0f || trainer.getEndBpm() != 1.0f || ! (songTempo > 0.0))
        return;
    getField (startPct).setText ("60%", juce::dontSendNotification);
    getField (endPct).setText ("100%", juce::dontSendNotification);
    // The share that 5 BPM has in the song's tempo: at 120 BPM, 500 / 120 rounds to 4 %.
    getField (incPct).setText (juce::String (juce::roundToInt (500.0 / songTempo)) + "%", juce::dontSendNotification);
    trainer.setBpmRange ((float) (songTempo * 0.5999999865889549), (float) (songTempo * 0.9999999776482582));
}

// Keeps the percentages and the BPM increment when the song's tempo changes: 50 % to 100 % with 5
// BPM steps at 120 is 60 to 120, and at 100 becomes 50 to 100, still in steps of 5.
void PhraseTrainerComponent::avgBpmChanged (float bpm)
{
    const bool changed = (double) bpm != songTempo;
    if (changed)
        songTempo = bpm;
    // A song without a tempo yet: nothing to scale the percentages by.
    if (! (bpm > 0.0f))
    {
        update();
        return;
    }
    // A start of 0 means no range yet. The defaults are written into the fields because the lines
    // below read the percentages from there, and this happens even when the tempo is the same as
    // before.
    if (trainer.getStartBpm() == 0.0f)
    {
        getField (startPct).setText ("50%", juce::dontSendNotification);
        getField (endPct).setText ("100%", juce::dontSendNotification);
        getField (incPct).setText (juce::String (juce::roundToInt (500.0 / bpm)) + "%", juce::dontSendNotification);
    }
    else if (! changed)
    {
        return;
    }
    // Read before the model is told: a property change it reports runs update(), which would
    // rewrite these texts using the new songTempo.
    const auto startPercent = getField (startPct).getText().getFloatValue();
    const auto endPercent = getField (endPct).getText().getFloatValue();
    const auto increment = getField (inc).getText().getFloatValue();
    trainer.avgBpmChanged (bpm);
    // A field showing "-" reads as 0, so when a song gets its first tempo the BPM range already in
    // the model is kept.
    if (startPercent > 0.0f && endPercent > 0.0f)
        trainer.setBpmRange ((float) (startPercent / 100.0 * songTempo), (float) (endPercent / 100.0 * songTempo));
    if (increment > 0.0f)
        trainer.setIncBpm (increment);
    update();
}
