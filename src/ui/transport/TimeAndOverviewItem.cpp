/*
 * Shows the song position, tempo, time signature and key, and turns edits of them into model
 * changes. Model callbacks and the playhead time lead to refresh, showTempo or keyChanged, which
 * write the fields without notification so that showing a value never counts as an edit. Edits go
 * the other way, through labelTextChanged, applyTypedTempo and comboBoxChanged. Tempos in the
 * beats model are at recorded speed, so speedFactor multiplies them for display and divides a
 * typed one.
 */
#include "ui/transport/TimeAndOverviewItem.h"

#include "app/CoreServices.h"
#include "app/DataModelStore.h"
#include "app/Identifiers.h"
#include "app/SongDocumentDialogs.h"
#include "model/SongDocument.h"
#include "music/BeatTimings.h"
#include "ui/ProgramAccess.h"
#include "ui/settings/AppLookAndFeel.h"
#include "ui/settings/ThemeColours.h"
#include "ui/tracks/LaneHost.h"
#include "ui/tracks/TimeSigMarkerTrack.h"
#include "ui/transport/TempoText.h"
#include "ui/transport/TransportUiSettings.h"

#include <cmath>

namespace
{
namespace TC = ThemeColours;
// Both settings default to false, which means bar and beat, and the tempo at the playhead.
const juce::Identifier kShowTime { "CB.ShowTime" };
const juce::Identifier kShowBpm { "CB.ShowBpm" };

juce::Colour theme (int id) { return AppLookAndFeel::getThemeColour (id); }

// Falls back to a plain font of the same height when the default look-and-feel is not the
// application's own.
juce::Font largeCondensedFont (float height)
{
    if (auto* lf = dynamic_cast<AppLookAndFeel*> (&juce::LookAndFeel::getDefaultLookAndFeel()))
        return lf->getLargeCondensedFont ((int) height);
    return juce::Font (height);
}

// The editing colours are set too, so that a field keeps the display's look while its text editor
// is open.
void setDisplayColours (juce::Label& label)
{
    label.setColour (juce::Label::textColourId, theme (TC::onDisplayScreen));
    label.setColour (juce::Label::backgroundColourId, juce::Colours::transparentBlack);
    label.setColour (juce::Label::outlineColourId, juce::Colours::transparentBlack);
    label.setColour (juce::Label::backgroundWhenEditingColourId, theme (TC::displayScreen));
    label.setColour (juce::Label::textWhenEditingColourId, theme (TC::onDisplayScreen));
    label.setColour (juce::Label::outlineWhenEditingColourId, juce::Colours::transparentBlack);
}

/** A leading integer of the text ("12abc" gives 12, "" and "x" give 0). */
int leadingInt (const juce::String& text)
{
    return text.trimStart().getIntValue();
}
} // namespace

//==============================================================================
NumTextEditor::NumTextEditor (const juce::String& name, const juce::String& initialText, float fontHeight,
                              int maximumLength, bool decimalPointAllowed)
    : juce::Label (name, initialText), maxLength (maximumLength), allowDecimal (decimalPointAllowed)
{
    // The height is cut to whole pixels, so the fallback font gets the same size as the condensed
    // one.
    setFont (largeCondensedFont ((float) (int) fontHeight));
    setJustificationType (juce::Justification::centred);
    // One click opens the editor, and losing focus keeps the typed text instead of discarding it.
    setEditable (true, true, false);
    applyColours();
}

void NumTextEditor::applyColours() { setDisplayColours (*this); }

// The colours are stored on the label itself, so a theme change reaches them only by setting them
// again.
void NumTextEditor::lookAndFeelChanged()
{
    juce::Label::lookAndFeelChanged();
    applyColours();
}

juce::TextEditor* NumTextEditor::createEditorComponent()
{
    auto* textEditor = juce::Label::createEditorComponent();
    textEditor->setInputRestrictions (maxLength, allowDecimal ? "-0123456789." : "-0123456789");
    return textEditor;
}

// The base call commits the text and informs the listeners, who might delete this label; hence the
// safe pointer. onReturnKey runs after that, so its handler reads the committed text from the
// label.
void NumTextEditor::textEditorReturnKeyPressed (juce::TextEditor& textEditor)
{
    juce::Component::SafePointer<NumTextEditor> self (this);
    juce::Label::textEditorReturnKeyPressed (textEditor);
    if (self != nullptr && onReturnKey)
        onReturnKey();
}

//==============================================================================
TimeAndOverviewItem::TimeAndOverviewItem (BeatsDataModel& beatsModel, TransportModel& transportModel,
                                          ChordsDataModel& chordsModel, DspDataModel& dspModel)
    : beats (beatsModel), transport (transportModel), chords (chordsModel), dsp (dspModel)
{
    setName ("TimeComponent");
    // Read before the first refresh, which multiplies the tempo by it.
    speedFactor = dsp.speed.get();

    timeSigButton.setButtonText ({});
    keyBox.addItemList (keyNames(), 1);
    keyBox.setTextWhenNothingSelected ("C");
    keyBox.setTextWhenNoChoicesAvailable ("(no choices)");
    keyBox.setTooltip ("The key of the song");
    keyBox.setSelectedId (1, juce::dontSendNotification);
    keyBox.setWantsKeyboardFocus (false);

    timeButton.setButtonText ("TIME");
    timeButton.setTooltip ("Display the current song position as mins:secs:ms");
    barButton.setButtonText ("BAR");
    barButton.setTooltip ("Display the current song position as bar and beat");
    globalButton.setButtonText ("GLB");
    globalButton.setTooltip ("Display the Global (average over entire song) Bpm");
    instantButton.setButtonText ("INST");
    instantButton.setTooltip ("Display the Instantaneous Bpm (estimated bpm for current bar)");
    for (auto* b : { &timeButton, &barButton, &globalButton, &instantButton })
        b->setWantsKeyboardFocus (false);

    for (juce::Component* c : std::initializer_list<juce::Component*> {
             &timeButton, &barButton, &positionField, &barField, &beatField, &globalButton, &instantButton, &tempoField,
             &numeratorLabel, &denominatorLabel, &timeSigButton, &keyBox, &timeCaption, &barCaption, &beatCaption,
             &timeSigCaption, &keyCaption, &bpmCaption })
        addAndMakeVisible (c);
    // The fraction labels and captions show through to the button and fields under them.
    for (auto* l : { &numeratorLabel, &denominatorLabel, &timeCaption, &barCaption, &beatCaption, &timeSigCaption,
                     &keyCaption, &bpmCaption })
        l->setInterceptsMouseClicks (false, false);

    styleButtons();
    for (auto* l : { &positionField, &barField, &beatField, &tempoField })
        l->addListener (this);
    numeratorLabel.addListener (this);
    // Return alone applies a typed tempo; labelTextChanged, which also runs when focus moves away,
    // only restores the display.
    tempoField.onReturnKey = [this] { applyTypedTempo(); };

    timeButton.onClick = [this] { setShowTime (true); };
    barButton.onClick = [this] { setShowTime (false); };
    globalButton.onClick = [this] { setShowBpm (true); };
    instantButton.onClick = [this] { setShowBpm (false); };
    timeSigButton.onClick = [this] { selectTimeSignatureMarker(); };
    keyBox.addListener (this);

    // The setters do more than store the flag: they set visibility and button colours, and fill
    // the tempo field. They also write the value back to the settings.
    setShowTime (TransportUiSettings::getBool (IDs::UiState, kShowTime, false));
    setShowBpm (TransportUiSettings::getBool (IDs::UiState, kShowBpm, false));

    beats.addListener (this);
    transport.addListener (this);
    chords.addListener (this);
    dsp.addListener (this);
    // The key trainer is optional. While it is on, the key is not the user's to choose, so the box
    // starts disabled.
    keyTrainer = DataModelStore::TryGet<KeyTrainerDataModel>();
    if (keyTrainer != nullptr)
    {
        keyTrainer->addListener (this);
        keyBox.setEnabled (! keyTrainer->isEnabled());
    }

    // Fills the display from the models' present state, since the listeners report only later
    // changes.
    keyChanged (chords.getRealKey(), 0, chords.getKey());
    refresh (transport.getPlayheadTime());
    setEnabled (false);
    setSize (280, 66);
}

TimeAndOverviewItem::~TimeAndOverviewItem()
{
    // This pointer is kept from construction, so the key trainer model must outlive the item, as
    // must the four models held by reference.
    if (keyTrainer != nullptr)
        keyTrainer->removeListener (this);
    beats.removeListener (this);
    transport.removeListener (this);
    chords.removeListener (this);
    dsp.removeListener (this);
}

// Twelve major keys from C upwards, then twelve minor keys from Cm. Item IDs are the index plus 1,
// so "Am" at index 21 has ID 22.
const juce::StringArray& TimeAndOverviewItem::keyNames()
{
    static const juce::StringArray names { "C", "Db", "D", "Eb", "E", "F", "Gb", "G", "Ab", "A", "Bb", "B",
                                           "Cm", "C#m", "Dm", "Ebm", "Em", "Fm", "F#m", "Gm", "G#m", "Am", "Bbm", "Bm" };
    return names;
}

//==============================================================================
juce::String TimeAndOverviewItem::formatPosition (double seconds)
{
    // Rounding to whole milliseconds comes first so that it carries over: 59.9996 becomes 60000 ms
    // and reads 001:00.000, never 60 seconds. The sign is dropped, so -1.5 reads 000:01.500.
    const auto ms = (juce::int64) std::llround (std::abs (seconds) * 1000.0);
    // Total minutes: a song over an hour long reads 062:05.500, not 002:05.500.
    const auto minutes = ms / 60000;
    const auto secs = (ms / 1000) % 60;
    const auto millis = ms % 1000;
    return juce::String::formatted ("%03d:%02d.%03d", (int) minutes, (int) secs, (int) millis);
}

// Reads back what formatPosition writes: "001:02.500" gives 60 + 2 + 0.5 = 62.5. Without a colon
// the number is seconds, so "75" gives 75.0. The part after the point is taken as a count of
// milliseconds, and parts that hold no number count as 0.
double TimeAndOverviewItem::parsePosition (const juce::String& text)
{
    juce::String rest = text;
    int minutes = 0;
    if (rest.contains (":"))
    {
        minutes = leadingInt (rest.upToFirstOccurrenceOf (":", false, false));
        rest = rest.fromFirstOccurrenceOf (":", false, false);
    }
    const int secs = leadingInt (rest.upToFirstOccurrenceOf (".", false, false));
    const int millis = rest.contains (".") ? leadingInt (rest.fromFirstOccurrenceOf (".", false, false)) : 0;
    return minutes * 60.0 + secs + millis * 0.001;
}

void TimeAndOverviewItem::refresh (double t)
{
    // Kept for selectTimeSignatureMarker, which picks the marker at the time last shown.
    currentTime = t;
    // Setting a label's text closes its open editor, so a position being typed is left alone; the
    // bar and beat fields are guarded the same way.
    if (! positionField.isBeingEdited())
        positionField.setText (formatPosition (t), juce::dontSendNotification);

    const auto ts = beats.getTimeSignatureAtTime (t);
    numeratorLabel.setText (juce::String (ts.numerator), juce::dontSendNotification);
    denominatorLabel.setText (juce::String (ts.denominator), juce::dontSendNotification);

    int bar = 0, beat = 0;
    float bpmAtTime = 0.0f;
    beats.getBarBeatShownAtTime (t, bar, beat, bpmAtTime);
    // A tempo of 0 means there is none to show at this time, and the field keeps its text. In
    // global mode the field belongs to showTempo.
    if (! showGlobalBpm && bpmAtTime != 0.0f)
        tempoField.setText (tempo_text::whole (bpmAtTime * speedFactor), juce::dontSendNotification);
    if (! barField.isBeingEdited())
        barField.setText (juce::String (bar), juce::dontSendNotification);
    if (! beatField.isBeingEdited())
        beatField.setText (juce::String (beat), juce::dontSendNotification);
}

// Takes a tempo at recorded speed and shows the one heard: 120 at speed 0.75 reads 90.
void TimeAndOverviewItem::showTempo (float bpm)
{
    // A song without beats has a stand-in tempo in its model, not one to show.
    const auto timings = beats.getBeatTimings();
    const bool haveBeats = timings != nullptr && timings->size() >= 2;
    tempoField.setText (haveBeats ? tempo_text::whole (bpm * speedFactor) : juce::String ("-"), juce::dontSendNotification);
}

//==============================================================================
void TimeAndOverviewItem::setShowTime (bool shouldShowTime)
{
    // The position field and the bar and beat fields occupy the same place, so one set is hidden
    // whenever the other is shown.
    showTime = shouldShowTime;
    positionField.setVisible (showTime);
    timeCaption.setVisible (showTime);
    barField.setVisible (! showTime);
    beatField.setVisible (! showTime);
    barCaption.setVisible (! showTime);
    beatCaption.setVisible (! showTime);
    const auto on = theme (TC::onDisplayScreen);
    (showTime ? timeButton : barButton).setColour (juce::TextButton::textColourOffId, on);
    (showTime ? barButton : timeButton).setColour (juce::TextButton::textColourOffId, on.darker (0.4f));
    TransportUiSettings::set (IDs::UiState, kShowTime, showTime);
}

void TimeAndOverviewItem::setShowBpm (bool shouldShowGlobal)
{
    showGlobalBpm = shouldShowGlobal;
    const auto on = theme (TC::onDisplayScreen);
    (showGlobalBpm ? globalButton : instantButton).setColour (juce::TextButton::textColourOffId, on);
    (showGlobalBpm ? instantButton : globalButton).setColour (juce::TextButton::textColourOffId, on.darker (0.4f));
    TransportUiSettings::set (IDs::UiState, kShowBpm, showGlobalBpm);
    // In global mode refresh leaves the tempo field alone, so taking this branch during an edit
    // keeps the typed text.
    if (! showGlobalBpm || tempoField.isBeingEdited())
        refresh (transport.getPlayheadTime());
    else
        showTempo (beats.getAverageBpm());
}

//==============================================================================
juce::UndoManager* TimeAndOverviewItem::findUndoManager() const
{
    // A manager set on this item comes before the current document's. With neither, callers get
    // null and make their changes without undo.
    if (undoManager != nullptr)
        return undoManager;
    if (auto* document = coreServices().currentDocument())
        return &document->getUndoManager();
    return nullptr;
}

void TimeAndOverviewItem::selectTimeSignatureMarker()
{
    MarkerTrack* lane = nullptr;
    // When the lookup function is set, its answer is final: a null from it does not lead to the
    // program's lane host.
    if (findTimeSignatureLane)
        lane = findTimeSignatureLane();
    else if (auto* app = getProgramAccess())
        if (auto* area = app->getLaneHost())
            lane = area->getTimeSignatureLane();
    if (lane != nullptr)
        lane->selectMarkerAt (currentTime);
}

void TimeAndOverviewItem::applyTypedTempo()
{
    const auto text = tempoField.getText().trim();
    const float typed = text.getFloatValue();
    // An empty field or a text that is no positive number would re-grid the song at the model's
    // lowest tempo: show the song's tempo again instead.
    if (! text.containsAnyOf ("0123456789") || ! std::isfinite (typed) || typed <= 0.0f || speedFactor <= 0.0f)
    {
        showTempo (beats.getAverageBpm());
        return;
    }

    // The user types the tempo as heard, so the speed is taken out again: 90 typed at speed 0.75
    // asks the model for 120.
    const float requested = typed / speedFactor;
    auto* undo = findUndoManager();
    if (undo != nullptr)
        undo->beginNewTransaction ("Change BPM");
    beats.setBpm (requested, undo, true);
    // Opens a fresh transaction, so that the next edit is not undone together with this one.
    if (undo != nullptr)
        undo->beginNewTransaction();
    // The model may settle on another tempo than the one asked for; the field then shows the
    // model's.
    if (! juce::approximatelyEqual (beats.getAverageBpm(), requested))
        showTempo (beats.getAverageBpm());
}

void TimeAndOverviewItem::labelTextChanged (juce::Label* label)
{
    // Without timings the bar and beat edits do nothing, and the next refresh replaces the typed
    // text.
    const auto timings = beats.getBeatTimings();
    if (label == &positionField)
    {
        transport.setPlayheadTime (parsePosition (positionField.getText()), nullptr, false);
    }
    else if (label == &barField && timings != nullptr)
    {
        // A typed bar goes to its first beat, whatever the beat field shows.
        const auto t = BeatTimings::getBeatTime (*timings, beats.getTimeSignatureDataModel(), leadingInt (barField.getText()), 1);
        // A bar before the start of the song can give a negative time, which is held at 0.
        transport.setPlayheadTime (juce::jmax (0.0, t), nullptr, false);
    }
    else if (label == &beatField && timings != nullptr)
    {
        // The beat counts within the bar that the bar field shows at this moment.
        const auto t = BeatTimings::getBeatTime (*timings, beats.getTimeSignatureDataModel(), leadingInt (barField.getText()),
                                                 leadingInt (beatField.getText()));
        transport.setPlayheadTime (juce::jmax (0.0, t), nullptr, false);
    }
    else if (label == &tempoField)
    {
        // Left without Return (focus moved away): nothing was applied, so the field shows the
        // tempo in force again once the edit has closed.
        juce::Component::SafePointer<TimeAndOverviewItem> self (this);
        // Put off until the current event is done, because the editor can still be open here.
        // After Return, applyTypedTempo has already run by then, so this shows the new tempo. The
        // item may be gone by that time, hence the safe pointer.
        juce::MessageManager::callAsync ([self]
        {
            if (self == nullptr || self->tempoField.isBeingEdited())
                return;
            if (self->showGlobalBpm)
                self->showTempo (self->beats.getAverageBpm());
            else
                self->refresh (self->transport.getPlayheadTime());
        });
    }
}

void TimeAndOverviewItem::comboBoxChanged (juce::ComboBox* box)
{
    if (box != &keyBox)
        return;
    // Read before the question is asked, because keyChanged rewrites the box's text.
    const auto key = keyBox.getText();
    const int answer = coreServices().getDialogs().askChoice (
        "Change Key",
        "Would you like to change the Pitch of the AUDIO to correspond to the new key?\n\n"
        "Select 'No' if you want to use a different Key than Lyrovant chose.",
        { "Yes", "No", "Cancel" });
    // The answer is the button's index. "Yes" and "No" both change the key, and only "Yes" passes
    // true for the audio's pitch; other answers change nothing.
    if (answer == 0 || answer == 1)
    {
        auto* undo = findUndoManager();
        if (undo != nullptr)
            undo->beginNewTransaction ("Change Key");
        chords.changeKey (key, true, answer == 0, undo);
        if (undo != nullptr)
            undo->beginNewTransaction();
    }
    // The box shows the model's key: the chosen one once applied, the old one after "Cancel".
    keyChanged (chords.getRealKey(), 0, chords.getKey());
}

// Moved beats can change the bar, beat and tempo under a playhead that stands still. The global
// tempo is not touched here; it follows avgBpmChanged.
void TimeAndOverviewItem::beatTimingsChanged (std::shared_ptr<const BeatTimings>, bool, bool)
{
    refresh (transport.getPlayheadTime());
}

void TimeAndOverviewItem::bpmChanged (float bpm)
{
    // Acts only in the playhead's tempo mode, as avgBpmChanged does only in the global one, so the
    // two never compete for the field. A tempo of 0 is ignored in both.
    if (! showGlobalBpm && bpm != 0.0f)
        showTempo (bpm);
}

void TimeAndOverviewItem::avgBpmChanged (float bpm)
{
    if (showGlobalBpm && bpm != 0.0f && ! tempoField.isBeingEdited())
        showTempo (bpm);
}

void TimeAndOverviewItem::keyChanged (const juce::String& realKey, int, const juce::String& key)
{
    // Set without notification: otherwise every key change from the model would reach
    // comboBoxChanged and put the question to the user. An empty key shows as C.
    keyBox.setText (key.isNotEmpty() ? key : juce::String ("C"), juce::dontSendNotification);
    // The playhead colour marks a key that differs from the song's real key.
    keyBox.setColour (juce::ComboBox::textColourId, key == realKey ? theme (TC::onDisplayScreen) : theme (TC::playhead));
}

void TimeAndOverviewItem::dspPropertyChanged (juce::ValueTree&, const juce::Identifier& property)
{
    if (property != IDs::speed)
        return;
    // Updated before the tempo is shown again, since both paths below multiply by it.
    speedFactor = dsp.speed.get();
    // A speed other than 1 puts the tempo in the playhead colour, as a sign that it is not the
    // recorded one.
    tempoField.setColour (juce::Label::textColourId, speedFactor != 1.0f ? theme (TC::playhead) : theme (TC::onDisplayScreen));
    if (showGlobalBpm)
        showTempo (beats.getAverageBpm());
    else
        refresh (transport.getPlayheadTime());
}

//==============================================================================
void TimeAndOverviewItem::styleCaption (juce::Label& label, int height)
{
    label.setFont (juce::Font ((float) height, juce::Font::plain));
    label.setJustificationType (juce::Justification::centred);
    label.setEditable (false, false, false);
    setDisplayColours (label);
}

void TimeAndOverviewItem::styleButtons()
{
    for (auto* l : { &numeratorLabel, &denominatorLabel })
        styleCaption (*l, 15);
    for (auto* l : { &timeCaption, &barCaption, &beatCaption, &timeSigCaption, &keyCaption, &bpmCaption })
        styleCaption (*l, 10);
    // This gives the mode buttons the same text colour and resets the key box's, so setShowTime,
    // setShowBpm and keyChanged must run afterwards to mark the current state.
    const auto on = theme (TC::onDisplayScreen);
    for (auto* b : { &timeButton, &barButton, &globalButton, &instantButton, &timeSigButton })
    {
        b->setColour (juce::TextButton::buttonColourId, juce::Colours::transparentBlack);
        b->setColour (juce::TextButton::buttonOnColourId, on);
        b->setColour (juce::TextButton::textColourOffId, on);
        b->setColour (juce::TextButton::textColourOnId, on);
    }
    keyBox.setColour (juce::ComboBox::textColourId, on);
    keyBox.setColour (juce::ComboBox::backgroundColourId, juce::Colours::transparentBlack);
    keyBox.setColour (juce::ComboBox::outlineColourId, juce::Colours::transparentBlack);
    keyBox.setColour (juce::ComboBox::focusedOutlineColourId, juce::Colours::transparentBlack);
}

void TimeAndOverviewItem::lookAndFeelChanged()
{
    // Comes first because it overwrites colours that the three calls below set according to the
    // state.
    styleButtons();
    setShowTime (showTime);
    setShowBpm (showGlobalBpm);
    keyChanged (chords.getRealKey(), 0, chords.getKey());
}

void TimeAndOverviewItem::resized()
{
    // Fixed places for the 280 x 66 size set in the constructor. The position field overlaps the
    // bar and beat fields, and the two fraction labels lie within the time signature button.
    positionField.setBounds (2, 27, 112, 20);
    barField.setBounds (2, 15, 60, 40);
    beatField.setBounds (81, 15, 30, 40);
    tempoField.setBounds (122, 27, 40, 18);
    timeSigButton.setBounds (180, 11, 24, 46);
    numeratorLabel.setBounds (180, 11, 24, 16);
    denominatorLabel.setBounds (180, 30, 24, 16);
    keyBox.setBounds (224, 11, 50, 40);
    timeButton.setBounds (2, 2, 26, 14);
    barButton.setBounds (26, 2, 26, 14);
    globalButton.setBounds (117, 2, 26, 14);
    instantButton.setBounds (140, 2, 26, 14);
    timeCaption.setBounds (2, 50, 116, 14);
    barCaption.setBounds (2, 50, 64, 14);
    beatCaption.setBounds (80, 50, 32, 14);
    bpmCaption.setBounds (123, 50, 40, 14);
    timeSigCaption.setBounds (166, 50, 50, 14);
    keyCaption.setBounds (235, 50, 24, 14);
}

void TimeAndOverviewItem::paint (juce::Graphics& g)
{
    const auto bounds = getLocalBounds().toFloat();
    g.setColour (theme (TC::displayScreen));
    g.fillRoundedRectangle (bounds, 4.0f);

    g.setColour (theme (TC::onDisplayScreen).withAlpha (0.2f));
    const auto h = (float) getHeight();
    // Each divider stands midway between two captions: the beat caption ends at 112 and the tempo
    // caption starts at 123, so the first line is at x 117, and the others follow at 164 and 225.
    for (auto [left, right] : { std::pair { &beatCaption, &bpmCaption }, std::pair { &bpmCaption, &timeSigCaption },
                                std::pair { &timeSigCaption, &keyCaption } })
        g.fillRect ((float) ((left->getRight() + right->getX()) / 2), 0.0f, 1.0f, h);

    g.setColour (theme (TC::onDisplayScreen));
    // The fraction bar, in the space between the numerator, which ends at y 27, and the
    // denominator, which starts at 30; it is centred on the button at x 192.
    g.drawLine (188.0f, 28.0f, 196.0f, 28.0f);

    g.setColour (juce::Colour (128, 128, 128).withAlpha (0.3f));
    // Moved in by 1 pixel so that the 2 pixel stroke stays inside the bounds.
    g.drawRoundedRectangle (bounds.reduced (1.0f), 4.0f, 2.0f);
}
