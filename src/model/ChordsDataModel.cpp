/*
 * Holds a song's chords, key, tuning and transposition in one value tree and tells listeners when
 * they change. RealKey is the key before transposition, and Key is the shown one, derived from it
 * by the user transpose plus, if enabled, the pitch transpose. setChordsState swaps in a song's
 * tree, binds the cached values to it again and brings the key and chord bounds in line before
 * notifying. Transpose setters write their value first and then derive the shown key through
 * reapplyKey and changeKey. The tree callbacks follow undo and redo, which change the tree without
 * going through the setters.
 */
#include "model/ChordsDataModel.h"

#include "app/AppSettings.h"
#include "app/DataModelStore.h"
#include "app/Identifiers.h"
#include "model/ViewAreaDataModel.h"
#include "music/KeyNames.h"

namespace
{
// A trailing "m" marks a minor key, so "Am" is minor while "A" and the default "-" are not.
bool endsInMinor (const juce::String& key) { return key.endsWithChar ('m'); }
} // namespace

ChordsDataModel::ChordsDataModel()
    : ChordsDataModel (juce::ValueTree (IDs::Tonal))
{
}

// Binds with fixed defaults and reads no settings; setChordsState looks those up when a song
// arrives.
ChordsDataModel::ChordsDataModel (juce::ValueTree tonalTree)
    : state (std::move (tonalTree))
{
    bindAll (0, 3);
    // The analyzers panel's options belong to the application, not to a song: they stay bound
    // to this first tree when song trees come and go.
    BeatSync.referTo (state, IDs::BeatSync, nullptr, true);
    AnalyzeBassRoot.referTo (state, IDs::AnalyzeBassRoot, nullptr, false);

    chords = state.getChildWithName (IDs::Chords);
    if (! chords.isValid())
    {
        chords = juce::ValueTree (IDs::Chords);
        state.appendChild (chords, nullptr);
    }
    // Listening starts last, so adding the empty chord list above does not call back into a
    // half-built object.
    state.addListener (this);
}

// Leaves both the tree and the playback model, so neither can call an object that is gone.
ChordsDataModel::~ChordsDataModel()
{
    state.removeListener (this);
    if (dsp != nullptr)
        dsp->removeListener (this);
}

// Hooks take precedence over the data model store and the application settings. They are consulted
// at each lookup, so they must be set before setChordsState to count for that song.
void ChordsDataModel::setHooks (Hooks newHooks)
{
    hooks = std::move (newHooks);
}

// Points the cached values at the current state. It has to run again after state is replaced, or
// they would go on reading the previous song. A default applies only where the tree lacks the
// property.
void ChordsDataModel::bindAll (int notationDefault, int simplifyDefault)
{
    // Bound without an undo manager: each write names the manager it goes through.
    EstimatedTuning.referTo (state, IDs::EstimatedTuning, nullptr, 440.0f);
    EstimatedCentsOff.referTo (state, IDs::EstimatedCentsOff, nullptr, 0.0f);
    Key.referTo (state, IDs::Key, nullptr, "-");
    RealKey.referTo (state, IDs::RealKey, nullptr, "-");
    PitchTranspose.referTo (state, IDs::PitchTranspose, nullptr, 0);
    UserTranspose.referTo (state, IDs::UserTranspose, nullptr, 0);
    OctaveTranspose.referTo (state, IDs::OctaveTranspose, nullptr, 0);
    PitchChangesTranspose.referTo (state, IDs::PitchChangesTranspose, nullptr, true);
    ChordNotationFormat.referTo (state, IDs::ChordNotationFormat, nullptr, notationDefault);
    SimplifyTo.referTo (state, IDs::SimplifyTo, nullptr, simplifyDefault);
}

//==============================================================================
void ChordsDataModel::setChordsState (juce::ValueTree tonalTree, juce::UndoManager* undo)
{
    JUCE_ASSERT_MESSAGE_THREAD
    lastRecognizer.reset(); // it belongs to the song being replaced

    // The playback model is looked up on the first call only. The flag is cleared before the
    // attempt, so a failed lookup is not repeated for each song.
    if (dspListenerPending)
    {
        dspListenerPending = false;
        if (auto* store = DataModelStore::getActive())
        {
            try
            {
                dsp = store->find<DspDataModel>();
                dsp->addListener (this);
            }
            catch (const char*)
            {
                // No playback parameters registered (a reference-chord lane's own instance, a
                // test): the chords then simply do not follow the playback pitch.
                dsp = nullptr;
            }
        }
    }

    // The listener comes off before the handle is pointed at another tree and goes onto the new
    // one, so the old song's changes no longer arrive here.
    state.removeListener (this);
    state = std::move (tonalTree);
    state.addListener (this);
    // Kept so that valueTreePropertyChanged can tell an undo or redo from an ordinary write.
    songUndoManager = undo;
    chords = state.getChildWithName (IDs::Chords);

    int simplifyDefault = 3;
    // A song with no chords or just one takes its default from the settings, held to 0..3; a song
    // with more takes 3. A level already stored in the tree wins over both.
    if (! chords.isValid() || chords.getNumChildren() <= 1)
        simplifyDefault = juce::jlimit (0, 3, readSetting (IDs::SimplifyChords, 2));

    bindAll (readSetting (IDs::ChordNotationFormat, 0), simplifyDefault);

    if (! chords.isValid())
    {
        // A song without a chord list gets an empty one in its own tree, so chord edits made
        // before the next analysis are saved with the song rather than lost in a detached tree.
        chords = juce::ValueTree (IDs::Chords);
        // chords is set before the append, so valueTreeChildAdded sees its own list and does not
        // replace it.
        state.appendChild (chords, nullptr);
    }
    fixChordBounds (chords);

    // The shown key decides here: RealKey is worked out from it and the current transpose, so a
    // shown "D" with a total of 2 gives "C".
    changeKey (Key.get(), true, false, nullptr);

    // Listeners are called only now, when chords, bounds, key and transposition agree with each
    // other.
    listeners.call ([this, undo] (Listener& l) { l.chordsChanged (chords, undo); });
    notifyKeyChanged();
    listeners.call ([this] (Listener& l) { l.estimatedTuningChanged (EstimatedTuning.get(), EstimatedCentsOff.get()); });
    notifyTransposeChanged();
}

// Song length from the hook if there is one, else from the view area. An unknown or non-positive
// length becomes 1.0, which leaves a chord starting at 0 with a positive duration.
double ChordsDataModel::currentSongLength() const
{
    double length = 0.0;
    if (hooks.songLength)
    {
        length = hooks.songLength();
    }
    else if (auto* store = DataModelStore::getActive())
    {
        try
        {
            length = store->find<ViewAreaDataModel>()->totalRange.get().getEnd();
        }
        catch (const char*)
        {
            // No view area registered: the length is unknown.
        }
    }
    return length > 0.0 ? length : 1.0;
}

// Looks in the hook, then the application settings, then falls back to the default. A hook's
// answer is final, and a void value means the setting was not stored.
int ChordsDataModel::readSetting (const juce::Identifier& key, int defaultValue) const
{
    if (hooks.readIntSetting)
        return hooks.readIntSetting (key, defaultValue);

    if (auto* settings = AppSettings::getInstance())
    {
        const auto value = settings->getSetting (IDs::AppSettings, key);
        if (! value.isVoid())
            return static_cast<int> (value);
    }
    return defaultValue;
}

// Stretches the list over the whole song: the first chord starts at 0 and the last ends at the
// song length. A single chord gets both. An invalid list becomes a new empty one that the caller
// still has to attach.
void ChordsDataModel::fixChordBounds (juce::ValueTree& list) const
{
    if (! list.isValid())
    {
        list = juce::ValueTree (IDs::Chords);
        return;
    }
    if (list.getNumChildren() == 0)
        return;

    list.getChild (0).setProperty (IDs::startTime, 0.0, nullptr);
    list.getChild (list.getNumChildren() - 1).setProperty (IDs::endTime, currentSongLength(), nullptr);
}

void ChordsDataModel::replaceChords (juce::ValueTree newChords, juce::UndoManager* undo)
{
    JUCE_ASSERT_MESSAGE_THREAD

    fixChordBounds (newChords);
    // During an undo or redo the previous list has already left the tree, so there is nothing to
    // remove.
    if (chords.isValid() && chords.getParent() == state)
        state.removeChild (chords, undo);
    // Must come before the append: valueTreeChildAdded compares the added child with chords, and a
    // stale value would make it call this method again.
    chords = newChords;
    state.appendChild (chords, undo);
    listeners.call ([this, undo] (Listener& l) { l.chordsChanged (chords, undo); });
}

// Replaces the list with one "A" chord spanning the song, as a single starting point for edits.
void ChordsDataModel::resetToSingleChord (juce::UndoManager* undo)
{
    juce::ValueTree list (IDs::Chords);
    juce::ValueTree marker (IDs::Marker);
    marker.setProperty (IDs::startTime, 0.0, nullptr);
    marker.setProperty (IDs::endTime, currentSongLength(), nullptr);
    marker.setProperty (IDs::markerText, "A", nullptr);
    list.appendChild (marker, nullptr);
    replaceChords (list, undo);
}

//==============================================================================
void ChordsDataModel::changeKey (const juce::String& key, bool keyIsShown, bool viaPitchShift, juce::UndoManager* undo)
{
    // Sets the key in one of two ways. Through a pitch shift, RealKey keeps its pitch and the
    // transpose is changed to reach the wanted key. Otherwise the key is taken as shown or real,
    // as keyIsShown says, and the other one is derived. Listeners hear of it through the property
    // callback.
    JUCE_ASSERT_MESSAGE_THREAD

    // A transaction that was begun but holds no action yet shows no name of its own here (the
    // undo manager reports the previous one's), so such a transaction is named once the writes
    // below have opened it.
    const bool transactionPending = undo != nullptr && undo->getNumActionsInCurrentTransaction() == 0;
    const auto nameUnnamedTransaction = [undo]
    {
        // Leaves a name given by the caller alone and skips a transaction that is still empty.
        if (undo != nullptr && undo->getNumActionsInCurrentTransaction() > 0
            && undo->getCurrentTransactionName().isEmpty())
            undo->setCurrentTransactionName ("Change Key");
    };
    if (! transactionPending)
        nameUnnamedTransaction();

    Key.forceUpdateOfCachedValue();
    RealKey.forceUpdateOfCachedValue();

    if (viaPitchShift)
    {
        const auto real = RealKey.get();
        // Both keys must have the same mode before the interval is taken. With real key "C" and
        // "Bm" wanted, the real key first becomes its relative minor, "Am".
        if (endsInMinor (key) && ! endsInMinor (real))
            RealKey.setValue (juce::String (relativeMinorKeyName (real.toStdString())), undo);
        else if (endsInMinor (real) && ! endsInMinor (key))
            RealKey.setValue (juce::String (relativeMajorKeyName (real.toStdString())), undo);

        const int interval = keyTransposeInterval (RealKey.get().toStdString(), key.toStdString());

        PitchTranspose.forceUpdateOfCachedValue();
        // Checked before the call below, because afterwards the transpose equals the interval
        // either way.
        const bool transposeChanges = PitchTranspose.get() != interval;
        // This leads back into changeKey through reapplyKey, but with viaPitchShift false, so it
        // goes no deeper.
        setPitchTranspose (interval, undo);

        // With the transpose already in place setPitchTranspose does nothing, yet the real key may
        // just have switched mode: derive the shown key again so it does not keep the old name.
        if (! transposeChanges)
            Key.setValue (juce::String (transposeKeyName (RealKey.get().toStdString(), getTotalTranspose())), undo);
    }
    else
    {
        // The same total is used in both directions: with a total of 2, a shown "D" means a real
        // "C", and a real "C" is shown as "D".
        const int total = getTotalTranspose();
        juce::String shown, real;
        if (keyIsShown)
        {
            shown = key;
            real = transposeKeyName (key.toStdString(), -total);
        }
        else
        {
            real = key;
            shown = transposeKeyName (key.toStdString(), total);
        }
        RealKey.setValue (real, undo);
        Key.setValue (shown, undo);
    }

    if (transactionPending)
        nameUnnamedTransaction();

    // Closes the step, so that the next edit is undone separately from the key change.
    if (undo != nullptr)
        undo->beginNewTransaction();
}

// Based on the shown key, so the index moves with the transposition.
int ChordsDataModel::getKeyIndex() const
{
    return keyNameToIndex (Key.get().toStdString());
}

// Derives the shown key again from RealKey after a transpose change. It writes without undo, which
// is why valueTreePropertyChanged repeats the derivation on undo and redo.
void ChordsDataModel::reapplyKey()
{
    changeKey (RealKey.get(), false, false, nullptr);
}

//==============================================================================
void ChordsDataModel::setPitchTranspose (int semitones, juce::UndoManager* undo)
{
    JUCE_ASSERT_MESSAGE_THREAD

    PitchTranspose.forceUpdateOfCachedValue();
    // An unchanged value ends here with no key update and no notice; changeKey handles that case
    // itself.
    if (PitchTranspose.get() == semitones)
        return;

    PitchTranspose.setValue (semitones, undo);
    // Must follow the write, since the shown key is computed from the new total. The notice comes
    // last so that listeners find the key already updated.
    reapplyKey();
    notifyTransposeChanged();
}

void ChordsDataModel::setUserTranspose (int semitones, juce::UndoManager* undo)
{
    JUCE_ASSERT_MESSAGE_THREAD

    UserTranspose.setValue (semitones, undo);
    UserTranspose.forceUpdateOfCachedValue();
    reapplyKey();
    notifyTransposeChanged();
}

void ChordsDataModel::setOctaveTranspose (int octaves, juce::UndoManager* undo)
{
    JUCE_ASSERT_MESSAGE_THREAD

    OctaveTranspose.forceUpdateOfCachedValue();
    if (OctaveTranspose.get() == octaves)
        return;

    // Whole octaves do not alter a key's name, so the key is not derived again.
    OctaveTranspose.setValue (octaves, undo);
    notifyTransposeChanged();
}

void ChordsDataModel::setPitchChangesTranspose (bool on, juce::UndoManager* undo)
{
    JUCE_ASSERT_MESSAGE_THREAD

    PitchChangesTranspose.setValue (on, undo);
    PitchChangesTranspose.forceUpdateOfCachedValue();
    reapplyKey();
    notifyTransposeChanged();
}

int ChordsDataModel::getPitchTransposeIfEnabled() const
{
    return PitchChangesTranspose.get() ? PitchTranspose.get() : 0;
}

int ChordsDataModel::getUserTranspose() const { return UserTranspose.get(); }

int ChordsDataModel::getOctaveTranspose() const { return OctaveTranspose.get(); }

// Semitones between the real and the shown key. Octaves are left out, as they do not affect the
// name.
int ChordsDataModel::getTotalTranspose() const
{
    return UserTranspose.get() + getPitchTransposeIfEnabled();
}

void ChordsDataModel::updateTransposeFromDsp()
{
    if (dsp == nullptr)
        return;

    // Cents are hundredths of a semitone: 2 semitones and 60 cents make 2.6, which rounds to 3.
    // Written without undo, as it only mirrors the playback pitch.
    setPitchTranspose (juce::roundToInt (dsp->tuningSemitones.get() + dsp->tuningCents.get() * 0.01), nullptr);
    setOctaveTranspose (dsp->tuningOctaves.get(), nullptr);
}

void ChordsDataModel::setEstimatedTuning (float tuningHz, float centsOff, juce::UndoManager* undo)
{
    EstimatedTuning.setValue (tuningHz, undo);
    EstimatedCentsOff.setValue (centsOff, undo);
    // Sent from here because valueTreePropertyChanged does not react to the two tuning properties.
    listeners.call ([tuningHz, centsOff] (Listener& l) { l.estimatedTuningChanged (tuningHz, centsOff); });
}

void ChordsDataModel::dspPropertyChanged (juce::ValueTree& dspTree, const juce::Identifier& property)
{
    // Values are read from the tree passed in, so they are the ones in place at the time of this
    // notice.
    const int octaves = dspTree.getProperty (IDs::tuning_octaves, 0);

    // When the pitch is set as a ratio, the playback model announces "pitch_scale" before it has
    // written the semitones and cents that ratio gives; following those two as well makes the
    // transpose end on the new pitch instead of keeping the old one.
    if (property == IDs::pitch_scale || property == IDs::tuning_semitones || property == IDs::tuning_cents)
    {
        const int semitones = dspTree.getProperty (IDs::tuning_semitones, 0);
        const int cents = dspTree.getProperty (IDs::tuning_cents, 0);
        // Repeated notices for one pitch change cost little, since setPitchTranspose ignores a
        // value it already has.
        setPitchTranspose (juce::roundToInt (semitones + cents * 0.01), nullptr);
        setOctaveTranspose (octaves, nullptr);
    }
    else if (property == IDs::tuning_octaves)
    {
        setOctaveTranspose (octaves, nullptr);
    }
}

//==============================================================================
void ChordsDataModel::setChordNotationFormat (int format)
{
    ChordNotationFormat.setValue (format, nullptr);
    listeners.call ([format] (Listener& l) { l.chordNotationFormatChanged (format); });
}

void ChordsDataModel::setSimplifyTo (int level)
{
    SimplifyTo.setValue (level, nullptr);
}

// An index outside the array reads as 0.0, and the setter below ignores it.
double ChordsDataModel::getAnalysisPanelValue (int index) const
{
    return juce::isPositiveAndBelow (index, (int) analysisPanelValues.size()) ? analysisPanelValues[(size_t) index] : 0.0;
}

void ChordsDataModel::setAnalysisPanelValue (int index, double value)
{
    if (juce::isPositiveAndBelow (index, (int) analysisPanelValues.size()))
        analysisPanelValues[(size_t) index] = value;
}

void ChordsDataModel::addListener (Listener* listener) { listeners.add (listener); }

void ChordsDataModel::removeListener (Listener* listener) { listeners.remove (listener); }

void ChordsDataModel::notifyKeyChanged()
{
    // The values are copied first, so each listener gets the same ones even if an earlier listener
    // changes the key. notifyTransposeChanged does likewise.
    const auto real = RealKey.get();
    const auto shown = Key.get();
    const int total = getTotalTranspose();
    listeners.call ([&] (Listener& l) { l.keyChanged (real, total, shown); });
}

void ChordsDataModel::notifyTransposeChanged()
{
    const int pitch = PitchTranspose.get();
    const int user = UserTranspose.get();
    const int octave = OctaveTranspose.get();
    const bool pitchChanges = PitchChangesTranspose.get();
    listeners.call ([&] (Listener& l) { l.transposeChanged (pitch, user, octave, pitchChanges); });
}

//==============================================================================
void ChordsDataModel::valueTreePropertyChanged (juce::ValueTree& tree, const juce::Identifier& property)
{
    // Property changes in child trees, such as the chord markers, arrive here too and are passed
    // over.
    if (tree != state)
        return;

    const bool inUndoRedo = songUndoManager != nullptr && songUndoManager->isPerformingUndoRedo();

    if (property == IDs::Key || property == IDs::RealKey)
    {
        // Both caches are refreshed before notifying, so the notice does not depend on whether
        // they have seen the change yet.
        Key.forceUpdateOfCachedValue();
        RealKey.forceUpdateOfCachedValue();
        notifyKeyChanged();
    }
    else if (property == IDs::PitchTranspose || property == IDs::OctaveTranspose)
    {
        PitchTranspose.forceUpdateOfCachedValue();
        OctaveTranspose.forceUpdateOfCachedValue();
        notifyTransposeChanged();
    }
    else if (property == IDs::UserTranspose || property == IDs::PitchChangesTranspose)
    {
        UserTranspose.forceUpdateOfCachedValue();
        PitchChangesTranspose.forceUpdateOfCachedValue();
        // The setters for these two send their own notice once the key is updated; an undo or redo
        // bypasses them, so it is sent here.
        if (inUndoRedo)
            notifyTransposeChanged();
    }

    // The shown key is written without undo when a transpose changes, so stepping back through a
    // transpose or key edit must derive it again, or it would keep the undone transposition.
    if (inUndoRedo
        && (property == IDs::RealKey || property == IDs::PitchTranspose || property == IDs::UserTranspose
            || property == IDs::PitchChangesTranspose))
    {
        // This write calls back with the Key property, which is not among those tested above, so
        // it cannot loop.
        Key.setValue (juce::String (transposeKeyName (RealKey.get().toStdString(), getTotalTranspose())), nullptr);
    }
}

void ChordsDataModel::valueTreeChildAdded (juce::ValueTree& parent, juce::ValueTree& child)
{
    // An undo or redo that swaps the chord list adds the other list back: follow it.
    if (parent == state && child.hasType (IDs::Chords) && child != chords)
        replaceChords (child, nullptr);
}

// Holds shared ownership of the recognizer until another is set or setChordsState drops it along
// with its song.
void ChordsDataModel::setLastRecognizer (std::shared_ptr<ChordRecognizer> recognizer)
{
    JUCE_ASSERT_MESSAGE_THREAD
    lastRecognizer = std::move (recognizer);
}
