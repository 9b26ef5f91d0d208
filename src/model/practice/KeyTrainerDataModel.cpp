/*
 * Steps playback through a list of keys by writing semitone shifts to the DSP model. The sequence
 * text in the state tree is parsed against the song key into keyList, stepKey moves keyIndex and
 * the two repeat counters, and applyKey sends the offset at that index. The chords model delivers
 * the song key through keyChanged, which rebuilds the list while the trainer is on. initialise
 * must run before the tuning can be reached, since dsp and chords are null until then.
 */
#include "model/practice/KeyTrainerDataModel.h"

#include "app/DataModelStore.h"
#include "model/DspDataModel.h"
#include "music/KeyNames.h"
#include "music/NoteNames.h"

namespace
{
const char* const kPatternNames[] = { "Circle of 5ths", "Circle of 4ths", "Chromatic Ascent",
                                      "Chromatic Descent", "Whole-step Ascent", "Whole-step Descent" };

// Semitones above the start key, in the order of kPatternNames, so pattern n is entry n - 1 in
// both tables. Each row visits all twelve pitch classes once; the first adds 7 and wraps at 12, so
// 7 + 7 = 14 becomes 2.
const std::vector<int> kPatterns[] = {
    { 0, 7, 2, 9, 4, 11, 6, 1, 8, 3, 10, 5 },
    { 0, 5, 10, 3, 8, 1, 6, 11, 4, 9, 2, 7 },
    { 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11 },
    { 0, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1 },
    { 0, 2, 4, 6, 8, 10, 1, 3, 5, 7, 9, 11 },
    { 0, 10, 8, 6, 4, 2, 11, 9, 7, 5, 3, 1 },
};

juce::StringArray tokensOf (const juce::String& text)
{
    juce::StringArray tokens;
    tokens.addTokens (text, " \t\r\n", "");
    tokens.removeEmptyStrings();
    return tokens;
}

bool isValidKeyName (const juce::String& key) { return KeyTrainerDataModel::keyRoot (key) >= 0; }
} // namespace

const char* KeyTrainerDataModel::patternName (int pattern)
{
    return kPatternNames[juce::jlimit (1, kNumPatterns, pattern) - 1];
}

const std::vector<int>& KeyTrainerDataModel::patternOffsets (int pattern)
{
    // 0 (a typed sequence) and 7 build as the first pattern.
    return kPatterns[(pattern >= 1 && pattern <= kNumPatterns ? pattern : 1) - 1];
}

KeyTrainerDataModel::KeyTrainerDataModel (juce::ValueTree tree)
    : TrainerDataModel (std::move (tree), IDs::KeyTrainerEnabled)
{
}

// chords is a raw pointer that is not owned here, so the chords model must still exist when this
// runs.
KeyTrainerDataModel::~KeyTrainerDataModel()
{
    if (chords != nullptr)
        chords->removeListener (this);
}

void KeyTrainerDataModel::initialise()
{
    dsp = DataModelStore::Get<DspDataModel>();
    auto* model = DataModelStore::Get<ChordsDataModel>();
    if (model != chords)
    {
        if (chords != nullptr)
            chords->removeListener (this);
        chords = model;
        chords->addListener (this);
    }
}

// ---- key names

int KeyTrainerDataModel::keyNamePitchClass (const juce::String& token)
{
    if (token.isEmpty() || token.length() > 2)
        return -1;
    static const int naturals[] = { 9, 11, 0, 2, 4, 5, 7 }; // A B C D E F G
    const auto letter = juce::CharacterFunctions::toUpperCase (token[0]);
    if (letter < 'A' || letter > 'G')
        return -1;
    int pc = naturals[letter - 'A'];
    if (token.length() == 2)
    {
        // Adding 11 lowers by a semitone without going negative: Cb is (0 + 11) % 12 = 11, while
        // B# wraps to 0. The flat sign must be a lower-case b, so "bb" is B flat.
        if (token[1] == '#')
            pc = (pc + 1) % 12;
        else if (token[1] == 'b')
            pc = (pc + 11) % 12;
        else
            return -1;
    }
    return pc;
}

int KeyTrainerDataModel::keyRoot (const juce::String& key)
{
    if (key.isEmpty() || key == "-")
        return -1;
    auto root = key;
    if (root.endsWith ("m"))
        root = root.dropLastCharacters (1);
    return keyNamePitchClass (root);
}

juce::String KeyTrainerDataModel::validateSequence (const juce::String& text)
{
    const auto tokens = tokensOf (text);
    if (tokens.isEmpty())
        return TRANS ("Must enter at least ONE Key");
    for (const auto& t : tokens)
        if (keyNamePitchClass (t) < 0)
            return t;
    return {};
}

juce::String KeyTrainerDataModel::keySequenceText (const std::vector<int>& offsets, const juce::String& startKey)
{
    const int root = juce::jmax (0, keyRoot (startKey));
    // Each entry names a key, so it is spelled as that key is written (Ab, not the G# a scale of
    // the start key would give); the start key's side of the circle decides between C# and Db.
    const auto key = startKey.toStdString();
    const bool minor = keyNameToIndex (key) >= 12;
    const bool flats = isFlatKey (key);
    juce::String text;
    // Adding 12 keeps the sum from going negative for offsets folded down to -5. From D, offset 7
    // gives (7 + 2 + 12) % 12 = 9, which is A.
    for (int offset : offsets)
        text << keyTonicName ((offset + root + 12) % 12, minor, flats) << " ";
    return text;
}

juce::String KeyTrainerDataModel::makePredefinedSequence (int pattern, const juce::String& startKey) const
{
    return keySequenceText (patternOffsets (pattern), startKey.isEmpty() ? songKey : startKey);
}

// Names that do not parse are skipped, so list positions match the text's tokens only for text
// that validateSequence accepts. With the key D, the token C gives (0 - 2 + 12) % 12 = 10; an
// unreadable key counts as C.
std::vector<int> KeyTrainerDataModel::parseKeySequence (const juce::String& text, const juce::String& key)
{
    const int root = juce::jmax (0, keyRoot (key));
    std::vector<int> offsets;
    for (const auto& t : tokensOf (text))
        if (const int pc = keyNamePitchClass (t); pc >= 0)
            offsets.push_back ((pc - root + 12) % 12);
    return offsets;
}

// ---- settings

void KeyTrainerDataModel::setSequence (const juce::String& text)
{
    if (text == getSequence() || validateSequence (text).isNotEmpty())
        return;
    // The list is replaced before the property is written, so listeners called by that write
    // already see the new offsets.
    if (songKey.isNotEmpty())
    {
        keyIndex = 0;
        keyList = parseKeySequence (text, songKey);
    }
    state.setProperty (IDs::KeyTrainerSequence, text, nullptr);
    sendStateChanged();
}

void KeyTrainerDataModel::setRepeatKey (int repeats)
{
    state.setProperty (IDs::KeyTrainerRepeatKey, repeats, nullptr);
    // A lower count pulls the running counter down with it: on pass 3 of 5, a change to 2 leaves
    // the counter at 2, so the next finished pass moves to another key.
    keyRepeatCounter = repeats != 0 ? juce::jmin (keyRepeatCounter, repeats) : 0;
}

void KeyTrainerDataModel::setRepeatSequence (int repeats)
{
    state.setProperty (IDs::KeyTrainerRepeatSequence, repeats, nullptr);
}

void KeyTrainerDataModel::setPredefinedPattern (int pattern)
{
    writeIfChanged (IDs::KeyTrainerPredefinedSeq, pattern);
}

// ---- running

void KeyTrainerDataModel::setEnabled (bool on)
{
    if (on == isEnabled())
        return;
    if (on)
    {
        // The shift in force is saved before the trainer applies a key, because switching off must
        // bring back this value and not a trained one.
        if (dsp != nullptr)
            writeIfChanged (IDs::KeyTrainerPreSemitones, dsp->tuningSemitones.get());
        finished = false;
        keyRepeatCounter = sequenceRepeatCounter = 1;
        keyIndex = 0;
        rebuildKeys();
    }
    else if (dsp != nullptr)
    {
        // Octaves and cents are read now, so changes made to them during training survive; only
        // the semitones go back.
        dsp->setTuning (dsp->tuningOctaves.get(), getPreSemitones(), dsp->tuningCents.get());
    }
    state.setProperty (IDs::KeyTrainerEnabled, on, nullptr);
    sendStateChanged();
}

void KeyTrainerDataModel::restart()
{
    finished = false;
    keyRepeatCounter = sequenceRepeatCounter = 1;
    keyIndex = 0;
    applyKey();
    sendStateChanged();
}

bool KeyTrainerDataModel::stepKey (int step)
{
    const int size = (int) keyList.size();
    // A finished pass first uses up the key's repeats: with 2 repeats, the first pass raises the
    // counter from 1 to 2 and the second moves on. Manual steps skip this block, so they also work
    // when the repeat count is 0.
    if (step == 0)
    {
        const int repeats = getRepeatKey();
        if (repeats == 0)
            return false;
        if (keyRepeatCounter < repeats)
        {
            ++keyRepeatCounter;
            sendStateChanged();
            return false;
        }
    }

    if (step == -1 || keyIndex + 1 < size)
    {
        keyRepeatCounter = 1;
        keyIndex = juce::jlimit (0, juce::jmax (0, size - 1), keyIndex + (step == -1 ? -1 : 1));
        applyKey();
        sendStateChanged();
        return false;
    }

    // Reached from the last key, by a finished pass or a manual step, and also with an empty list.
    // With one sequence repeat the counter goes from 1 to 2, which exceeds 1, so the run is done.
    ++sequenceRepeatCounter;
    const int sequences = getRepeatSequence();
    const bool done = sequences != 0 && sequenceRepeatCounter > sequences;
    if (done)
        finished = true;
    keyRepeatCounter = 1;
    keyIndex = 0;
    applyKey();
    sendStateChanged();
    return done;
}

int KeyTrainerDataModel::getCurrentKeyOffset() const
{
    return isKeyIndexOutOfRange() ? 0 : keyList[(size_t) keyIndex];
}

bool KeyTrainerDataModel::isKeyIndexOutOfRange() const
{
    return keyIndex < 0 || keyIndex >= (int) keyList.size();
}

juce::String KeyTrainerDataModel::getCurrentKeyName() const
{
    // The token is returned as typed, which keeps the user's spelling; this relies on the list and
    // the tokens sharing the same positions.
    const auto tokens = tokensOf (getSequence());
    if (juce::isPositiveAndBelow (keyIndex, tokens.size()))
        return tokens[keyIndex];
    // Without a token the name is worked out from the offset. Adding 24 keeps the sum positive: A
    // with offset -5 gives (9 - 5 + 24) % 12 = 4, which is E.
    const int root = keyRoot (songKey);
    return root < 0 ? juce::String() : juce::String (pitchClassName ((root + getCurrentKeyOffset() + 24) % 12, false));
}

void KeyTrainerDataModel::writeSemitones (int semitones)
{
    if (dsp == nullptr)
        return;
    // The DSP model folds the new semitones into "pitch_scale" with its octaves and cents.
    if (! dsp->getState().hasProperty (IDs::tuning_semitones) || dsp->tuningSemitones.get() != semitones)
        dsp->tuningSemitones = semitones;
}

void KeyTrainerDataModel::applyKey()
{
    if (isEnabled())
        writeSemitones (getCurrentKeyOffset());
}

void KeyTrainerDataModel::rebuildKeys()
{
    // Without a song key the offsets have nothing to count from, so the old list and index stay.
    if (songKey.isEmpty())
        return;
    if (getPredefinedPattern() > 0)
        state.setProperty (IDs::KeyTrainerSequence, makePredefinedSequence (getPredefinedPattern(), songKey), nullptr);
    keyIndex = 0;
    // The parsed offsets run from 0 to 11; the loop after this turns 7 into -5 and 11 into -1,
    // while 6 stays.
    keyList = parseKeySequence (getSequence(), songKey);
    // Each key by the smaller shift: up to a tritone up, else down.
    for (auto& offset : keyList)
        if (offset >= 7)
            offset -= 12;
}

juce::String KeyTrainerDataModel::keyWithoutPitchShift (const juce::String& shownKey) const
{
    const int pitch = chords != nullptr ? chords->getPitchTransposeIfEnabled() : 0;
    if (pitch == 0 || ! isValidKeyName (shownKey))
        return shownKey;
    // When the real key is known, only the user's transposition is added to it. Otherwise the
    // pitch shift is taken off the shown name, so a D shown at +2 goes back to C.
    if (isValidKeyName (realKey))
        return juce::String (transposeKeyName (realKey.toStdString(), chords->getUserTranspose()));
    return juce::String (transposeKeyName (shownKey.toStdString(), -pitch));
}

void KeyTrainerDataModel::keyChanged (const juce::String& newRealKey, int, const juce::String& shownKey)
{
    // Stored first because keyWithoutPitchShift reads it.
    realKey = newRealKey;
    // With "Pitch Transposes" on, the shown key follows the playback pitch, which is what this
    // trainer sets: counted from the shown key, every key it applied would look like a new song
    // key and send the list back to its first key. Its keys count from the song's key as shown
    // without the pitch shift.
    const auto key = keyWithoutPitchShift (shownKey);
    // Returning on an unchanged key is what keeps the trainer's position through the pitch changes
    // it makes itself.
    if (key == songKey)
        return;
    if (key == "-" || key.isEmpty())
    {
        songKey = {};
    }
    else
    {
        songKey = key;
        // This runs with the trainer off as well, so the stored text follows the song key before
        // training starts.
        if (getPredefinedPattern() > 0 && isValidKeyName (key))
            state.setProperty (IDs::KeyTrainerSequence, makePredefinedSequence (getPredefinedPattern(), songKey), nullptr);
    }
    listeners.call ([this] (Listener& l) { l.keyTrainerSongKeyChanged (songKey); });
    if (isEnabled())
        rebuildKeys();
    sendStateChanged();
}

void KeyTrainerDataModel::loadState (const juce::ValueTree& saved, juce::UndoManager*)
{
    keyList.clear();
    keyIndex = 0;
    realKey = {};
    keyRepeatCounter = sequenceRepeatCounter = 1;
    finished = false;
    // The flag is set to false first, also when it is missing, so that writing a saved true
    // further down is a real change that the tree reports.
    if (isEnabled() || ! state.hasProperty (IDs::KeyTrainerEnabled))
        state.setProperty (IDs::KeyTrainerEnabled, false, nullptr);

    const bool on = (bool) saved.getProperty (IDs::KeyTrainerEnabled, false);
    const int pattern = juce::jlimit (0, 7, (int) saved.getProperty (IDs::KeyTrainerPredefinedSeq, 1));
    writeIfChanged (IDs::KeyTrainerRepeatKey, juce::jlimit (0, 1000, (int) saved.getProperty (IDs::KeyTrainerRepeatKey, 1)));
    writeIfChanged (IDs::KeyTrainerRepeatSequence,
                    juce::jlimit (0, 1000, (int) saved.getProperty (IDs::KeyTrainerRepeatSequence, 1)));
    // The shift comes from the saved state and not from the DSP model, whose present value may be
    // a trained key.
    writeIfChanged (IDs::KeyTrainerPreSemitones, juce::jlimit (-12, 12, (int) saved.getProperty (IDs::KeyTrainerPreSemitones, 0)));
    writeIfChanged (IDs::KeyTrainerPredefinedSeq, pattern);

    juce::String text = saved[IDs::KeyTrainerSequence].toString();
    // Without a usable song key the text is emptied and so fails the validation that follows: the
    // list stays empty and the stored sequence is left alone. A blank or invalid saved text is
    // replaced by the pattern's keys.
    if (! isValidKeyName (songKey))
        text = {};
    else if (text.isEmpty() || validateSequence (text).isNotEmpty())
        text = makePredefinedSequence (pattern, songKey);

    const bool valid = validateSequence (text).isEmpty();
    if (valid && songKey.isNotEmpty())
    {
        keyIndex = 0;
        keyList = parseKeySequence (text, songKey);
    }
    if (valid && text != getSequence())
        state.setProperty (IDs::KeyTrainerSequence, text, nullptr);

    state.setProperty (IDs::KeyTrainerEnabled, on, nullptr);
    keyRepeatCounter = sequenceRepeatCounter = 1;
    keyIndex = 0;
    finished = false;
    if (on)
        writeSemitones (keyList.empty() ? 0 : keyList.front());

    // ValueTree reports only values that change, so each property is announced again here to let
    // listeners refresh fully after a load.
    for (int i = 0; i < state.getNumProperties(); ++i)
    {
        const auto name = state.getPropertyName (i);
        valueTreePropertyChanged (state, name);
    }
    sendStateChanged();
}

void KeyTrainerDataModel::sendStateChanged()
{
    listeners.call ([] (Listener& l) { l.keyTrainerStateChanged(); });
}

void KeyTrainerDataModel::valueTreePropertyChanged (juce::ValueTree& tree, const juce::Identifier& property)
{
    if (tree != state)
        return;
    if (property == IDs::KeyTrainerEnabled)
    {
        const bool on = isEnabled();
        listeners.call ([on] (Listener& l) { l.keyTrainerEnabledChanged (on); });
    }
    listeners.call ([&tree, &property] (Listener& l) { l.keyTrainerPropertyChanged (tree, property); });
}
