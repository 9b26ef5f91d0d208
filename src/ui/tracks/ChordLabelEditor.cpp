/*
 * Edits a chord label through groups of buttons. parseLabel() splits the text value into root,
 * base, extended form, extensions, variant and bass and sets the buttons to match; a button's
 * onChange stores its part, and updateChordText() joins the parts into a new value. The value
 * holds untransposed chords while the parts and buttons hold transposed ones, so the two methods
 * shift in opposite directions. The parsing flag keeps a parse from writing its half-finished
 * parts back. Previews go out through playChord, and an empty label ends them.
 */
#include "ui/tracks/ChordLabelEditor.h"

#include "app/AppSettings.h"
#include "app/Identifiers.h"
#include "music/ChordLabels.h"
#include "music/ChordSymbolFormat.h"
#include "music/KeyNames.h"
#include "music/NoteNames.h"
#include "ui/tracks/GenericMarker.h"
#include "ui/tracks/MarkerEditControl.h"
#include "ui/tracks/MarkerTrack.h"

namespace
{
// The constructor passes the lengths of these tables as plain numbers (14, 14, 8, 12, 8), so a new
// entry needs its count changed there. Note buttons are looked up by their sharp names, whatever
// spelling they show.
const char* const kRoots[] = { "C", "C#", "D", "D#", "E", "x", "F", "F#", "G", "G#", "A", "A#", "B", "%" };
const char* const kBasses[] = { "C", "C#", "D", "D#", "E", "x", "F", "F#", "G", "G#", "A", "A#", "B", "x" };
const char* const kBases[] = { "maj", "min", "dim", "aug", "sus2", "sus4", "5", "1" };
const char* const kExtended[] = { "7", "9", "11", "13", "maj7", "maj9", "maj11", "maj13", "6", "69", "7b5", "alt7" };
const char* const kExtensions[] = { "b5", "b9", "b13", "add2", "#5", "#9", "#11", "add4" };
constexpr int kPreviewMs = 1200;

std::string str (const juce::String& s) { return s.toStdString(); }
juce::String jstr (const std::string& s) { return juce::String (s); }

bool autoPlaySetting()
{
    auto* settings = AppSettings::getInstance();
    return settings != nullptr && settings->getBool (IDs::AppSettings, IDs::ChordEdAutoPlay);
}
} // namespace

// The change handlers are set before the first parseLabel(), and the listeners are added after it.
ChordLabelEditor::ChordLabelEditor (std::shared_ptr<MarkerLabelSet> set, ChordsDataModel* chords, PlayChord player)
    : LabelTextEditor (std::move (set), 1),
      rootGroup ("Root", kRoots, 14, true, 30, 2, false, true),
      bassGroup ("Bass", kBasses, 14, true, 30, 2, false, true),
      baseGroup ("Base", kBases, 8, false, 50, 1, false, true),
      extendedGroup ("Extended Form", kExtended, 12, true, 40, 4, false, true),
      extensionsGroup ("Extensions", kExtensions, 8, false, 40, 4, true, false),
      chordsModel (chords),
      playChord (std::move (player))
{
    // The base's caption, text field and chooser stay without bounds: the buttons replace them.
    chordLabel.setText ("Chord:", juce::dontSendNotification);
    chordLabel.attachToComponent (&chordText, true);
    addChildComponent (chordText);
    chordText.setBounds (40, 10, 100, 24);

    // The groups are placed from left to right, as each position is worked out from the
    // neighbours' sizes. The "Other" field comes later because it hangs on the final height of the
    // extensions group.
    const int H = rootGroup.getHeight() + 22;
    addAndMakeVisible (rootGroup);
    addAndMakeVisible (baseGroup);
    addAndMakeVisible (extendedGroup);
    addAndMakeVisible (extensionsGroup);
    addAndMakeVisible (bassGroup);
    rootGroup.setBounds (10, 10, rootGroup.getWidth(), H);
    baseGroup.setBounds (rootGroup.getWidth() + 25, 10, baseGroup.getWidth(), H);
    extendedGroup.setBounds (baseGroup.getRight() + 15, 10, extendedGroup.getWidth(), 150);
    extensionsGroup.setBounds (extendedGroup.getX(), 166, extendedGroup.getWidth(), H - 156);
    bassGroup.setBounds (extendedGroup.getRight() + 15, 10, bassGroup.getWidth(), H);

    otherLabel.setText ("Other:", juce::dontSendNotification);
    extensionsGroup.addAndMakeVisible (otherText);
    otherText.setBounds (40, extensionsGroup.getHeight() - 30, extensionsGroup.getWidth() - 46, 24);
    otherLabel.attachToComponent (&otherText, true);
    otherText.setInputRestrictions (100, "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ1234567890_+#()*,");
    otherText.addListener (this);

    const int W = rootGroup.getWidth() + baseGroup.getWidth() + extendedGroup.getWidth() + bassGroup.getWidth();
    addAndMakeVisible (playButton);
    addAndMakeVisible (autoPlay);
    playButton.setBounds (50, H + 26, 200, 28);
    autoPlay.setBounds ((W + 45) / 2 + 50, H + 30, 200, 20);
    // The 65 are a margin of 10 on both sides and three gaps of 15 between the four columns.
    setSize (W + 65, H + 42);

    rootGroup.onChange = [this] (const juce::String& id)
    {
        // An empty id is stored as "N", which updateChordText() writes alone, without quality or
        // bass.
        root = id.isEmpty() ? juce::String ("N") : id;
        updateChordText();
    };
    baseGroup.onChange = [this] (const juce::String& id)
    {
        auto q = str (id);
        abbreviateChordQuality (q);
        base = jstr (q);
        updateChordText();
    };
    extendedGroup.onChange = [this] (const juce::String& id)
    {
        extendedForm = id;
        updateChordText();
    };
    extensionsGroup.onChange = [this] (const juce::String&)
    {
        // Several extensions can be on at once, so the list is rebuilt from all the toggle states
        // and the id is ignored.
        std::vector<std::string> on;
        for (int i = 0; i < extensionsGroup.getNumButtons(); ++i)
            if (auto* b = extensionsGroup.getButton (i); b->getToggleState())
                on.push_back (str (b->getButtonText()));
        extensions = jstr (formatExtensionList (&on));
        updateChordText();
    };
    bassGroup.onChange = [this] (const juce::String& id)
    {
        bass = id;
        updateChordText();
    };

    autoPlay.setToggleState (autoPlaySetting(), juce::dontSendNotification);
    autoPlay.onStateChange = [this]
    {
        // onStateChange also fires when the mouse enters or presses the button, hence the
        // comparison before the setting is written.
        if (auto* settings = AppSettings::getInstance())
            if (settings->getBool (IDs::AppSettings, IDs::ChordEdAutoPlay) != autoPlay.getToggleState())
                settings->setSetting (IDs::AppSettings, IDs::ChordEdAutoPlay, autoPlay.getToggleState());
    };
    // Called on press and on release alike; playSelectedChord() tells them apart by isDown().
    playButton.onStateChange = [this] { playSelectedChord(); };

    parseLabel();
    chordText.getTextValue().addListener (this);
    if (chordsModel != nullptr)
        chordsModel->addListener (this);
}

ChordLabelEditor::~ChordLabelEditor()
{
    // The timer and a sounding preview end first; then this object leaves the model and the
    // values, which must not call it once it is gone.
    stopTimer();
    play ({});
    if (chordsModel != nullptr)
        chordsModel->removeListener (this);
    chordText.getTextValue().removeListener (this);
    otherText.removeListener (this);
    otherLabel.attachToComponent (nullptr, false);
    chordLabel.attachToComponent (nullptr, false);
}

void ChordLabelEditor::selectAllText (bool grabFocus)
{
    // The field is added hidden, so this does nothing until something shows it.
    if (! chordText.isVisible())
        return;
    chordText.selectAll();
    if (grabFocus && chordText.isShowing())
        chordText.grabKeyboardFocus();
}

void ChordLabelEditor::setNumLines (int lines)
{
    numLines = lines;
    chordText.setMultiLine (lines > 1);
}

int ChordLabelEditor::totalTranspose() const
{
    return chordsModel != nullptr ? chordsModel->getTotalTranspose() : 0;
}

int ChordLabelEditor::keyIndex() const
{
    return chordsModel != nullptr ? keyNameToIndex (str (chordsModel->getKey())) : -1;
}

// The label goes out untransposed with the transposition beside it, so callers must not shift it
// themselves.
void ChordLabelEditor::play (const juce::String& label)
{
    if (playChord)
        playChord (label, totalTranspose());
}

//==============================================================================
void ChordLabelEditor::parseLabel()
{
    // While this is set, updateChordText() returns at once, so the buttons can be pressed below
    // without changing the label. It is reset on leaving the method.
    const juce::ScopedValueSetter<bool> guard (parsing, true);
    // The value, not the field: the field catches up with a re-targeted value only asynchronously.
    auto text = chordText.getTextValue().toString();
    if (text == "N.C." || text == "N.C" || text == "NC")
        text = "N";
    // From here on everything is at the transposed pitch. With a total of 2, a stored C becomes D
    // on the buttons, and updateChordText() takes the 2 off again.
    text = jstr (transposeChordName (str (text), totalTranspose()));

    std::string r, quality, var, b;
    std::vector<std::string> exts;
    splitChordLabel (str (text), r, quality, var, b, &exts);
    splitChordAlteration (quality, exts);

    const int pitchClass = noteNameToPitchClass (r.c_str(), true, true);
    const bool isNote = pitchClass >= 0;
    root = jstr (r);
    // A root that is neither a note nor one of the three signs counts as no chord.
    if (! (isNote || root == "N" || root == "X" || root == "%"))
        root = "N";

    // All parts are emptied first, or a part missing from the new label would survive from the old
    // one.
    bass = base = extendedForm = extensions = variant = {};
    juce::String rootButton, baseButton = "maj", extendedButton, bassButton;
    for (auto* g : { &baseGroup, &extendedGroup, &extensionsGroup, &bassGroup })
        g->setButtonsEnabled (isNote);
    std::vector<std::string> on;

    if (root == "%")
    {
        rootButton = "%";
        variant = jstr (var);
    }
    else if (isNote)
    {
        rootButton = pitchClassName (pitchClass, true);
        if (! quality.empty())
        {
            std::string triad, extended;
            splitChordQuality (quality, triad, extended);
            // The stored part and the button's name differ for two triads: "maj" is stored as
            // nothing and "min" as "m".
            base = triad == "maj" ? juce::String() : triad == "min" ? juce::String ("m") : jstr (triad);
            baseButton = base.isEmpty() ? juce::String ("maj") : base == "m" ? juce::String ("min") : base;
            extendedForm = jstr (extended);
            extendedButton = extendedForm;
        }
        variant = jstr (var);
        // A free-text variant and the extension buttons exclude each other: with a variant the
        // buttons are disabled and none is lit.
        extensionsGroup.setButtonsEnabled (variant.isEmpty());
        if (variant.isEmpty())
            on = exts;
        extensions = jstr (formatExtensionList (&on));
        if (! b.empty())
        {
            int bassPc = noteNameToPitchClass (b.c_str(), true, true);
            if (bassPc < 0)
            {
                // A bass that is no note name is tried as a scale degree above the root. For a
                // root of 9 (A) and a degree of 7 semitones, (9 + 7) % 12 gives 4, an E. An
                // unreadable degree falls back to the root.
                const int degree = scaleDegreeToSemitones (b.c_str(), false);
                bassPc = degree >= 0 ? (pitchClass + degree) % 12 : pitchClass;
            }
            // A bass equal to the root adds nothing and is dropped.
            if (bassPc != pitchClass)
            {
                bass = pitchClassName (bassPc, true);
                bassButton = bass;
            }
        }
    }

    rootGroup.pressButton (rootButton);
    baseGroup.pressButton (baseButton);
    extendedGroup.pressButton (extendedButton);
    bassGroup.pressButton (bassButton);
    for (int i = 0; i < extensionsGroup.getNumButtons(); ++i)
    {
        auto* button = extensionsGroup.getButton (i);
        const bool isOn = std::find (on.begin(), on.end(), str (button->getButtonText())) != on.end();
        button->setToggleState (isOn, juce::dontSendNotification);
    }
    // No change message is sent, so textEditorTextChanged() doesn't take this for typing.
    otherText.setText (variant, false);
    if (isNote)
        respellNoteButtons();
}

// Changes only the texts of the root and bass buttons, to suit the key and the current chord. It
// reads root and base, so parseLabel() calls it after setting them.
void ChordLabelEditor::respellNoteButtons()
{
    int key = keyIndex();
    // No key, or an index outside 0 to 23, is treated as key 0.
    if (key < 0 || key >= 24)
        key = 0;
    const int r = noteNameToPitchClass (root.toRawUTF8(), true, true);
    if (r < 0)
        return;
    const bool major = isMajorQuality (base.toRawUTF8());
    // A chord that isn't major is looked up by its relative major, three semitones up: A minor
    // gives (9 + 3) % 12 = 0, which is C. G minor is fixed to Bb below, whatever the key would
    // say.
    juce::String name = pitchClassNameInKey (major ? r : (r + 3) % 12, key);
    if (root == "G" && ! major)
        name = "Bb";

    const auto& sharpNames = sharpPitchClassNames();
    const auto& rootRow = notationRow (key);
    const auto bassRowIndex = keySpellingRow (str (name));
    // If that name has no spelling row, the root's pitch class serves as the row index.
    const auto& bassRow = notationRow (bassRowIndex.has_value() ? *bassRowIndex : r);
    for (int pc = 0; pc < 12; ++pc)
    {
        if (auto* b = rootGroup.findButton (sharpNames[(size_t) pc]))
            b->setButtonText (rootRow[(size_t) pc]);
        // The bass buttons follow the root's own sharps or flats (G#m over F#, never Gb).
        if (auto* b = bassGroup.findButton (sharpNames[(size_t) pc]))
            b->setButtonText (spellLikeRoot (rootRow[(size_t) r], pc, bassRow[(size_t) pc]));
    }
}

void ChordLabelEditor::updateChordText()
{
    if (parsing)
        return;
    const auto old = chordText.getTextValue().toString();
    juce::String label;
    if (root == "N" || root == "%")
        label = root;
    else
    {
        const int t = totalTranspose();
        // With a total of 2, root D, base "m" and extended form "7" this gives "C:m7"; a bass of A
        // then adds "/G".
        label = jstr (transposeChordName (str (root), -t)) + ":" + base + extendedForm + extensions;
        if (variant.isNotEmpty())
            label << "~" << variant;
        if (bass.isNotEmpty())
        {
            label << "/" << jstr (transposeChordName (str (bass), -t));
            // Only a label with a bass is respelled as a whole, so that both notes suit the key.
            label = jstr (respellChordLabel (str (label), true, keyIndex()));
        }
    }
    // An unchanged label causes neither a write nor a preview.
    if (label == old)
        return;
    if (autoPlay.getToggleState())
    {
        play (label);
        // Starting a running timer again restarts its interval, so quick clicks prolong the
        // preview and don't cut off the newest chord.
        startTimer (kPreviewMs);
    }
    chordText.getTextValue() = label;
}

void ChordLabelEditor::textEditorTextChanged (juce::TextEditor& editor)
{
    if (&editor != &otherText || parsing)
        return;
    // Typing a variant locks the extension buttons; emptying the field frees them.
    extensionsGroup.setButtonsEnabled (otherText.isEmpty());
    variant = otherText.getText();
    updateChordText();
}

void ChordLabelEditor::timerCallback()
{
    // A JUCE timer repeats until stopped, and the preview needs a single end.
    stopTimer();
    play ({});
}

void ChordLabelEditor::playSelectedChord()
{
    // Otherwise the timeout of an earlier automatic preview would silence the chord while the
    // button is held.
    stopTimer();
    auto* lane = propertyEditor != nullptr ? propertyEditor->getTrack() : nullptr;
    if (lane == nullptr || lane->getSelectedMarkers().empty())
        return;
    // Plays the text stored in the first selected marker, not the parts held here, for as long as
    // the button is down.
    if (playButton.isDown())
        play (lane->getSelectedMarkers().front()->getState()[IDs::markerText].toString());
    else
        play ({});
}
