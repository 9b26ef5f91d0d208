/*
 * Plays an on-screen or external keyboard and the chords of a chord lane through sampler synths on
 * two audio device callbacks, and renders the same chords offline for an export. Settings and mix
 * live in property trees: setters write a property, and valueTreePropertyChanged then starts or
 * stops the audio, updates synths or gains and tells the listeners. Live chords go from
 * followChordAt through playChord to sendChordMessage. An export works on its own copy of the
 * chords, so prepareSynth has to run before renderChordsForBlock. The device callbacks read the
 * synth pointer, mute flag and pan gains as atomics.
 */
#include "model/practice/PianoBarDataModel.h"

#include "app/AppSettings.h"
#include "app/DataModelStore.h"
#include "audio/synth/LvSynth.h"
#include "model/ChordsDataModel.h"
#include "music/ChordVoicing.h"

#include <cmath>

namespace
{
constexpr int kChordChannel = 1;
// The first note of a voicing is struck softer than the others. playChord and renderChordsForBlock
// both apply this to index 0, so live and exported chords keep the same balance.
constexpr float kBassVelocity = 0.64f;
constexpr float kChordVelocity = 0.8f;

double nowSeconds()
{
    return juce::Time::getMillisecondCounterHiRes() * 0.001;
}

juce::MidiMessage chordNote (bool on, int note, float velocity)
{
    // A transposed note outside the MIDI range is clamped, not dropped. Note-on and note-off clamp
    // alike, so 126 + 5 = 131 starts and releases 127 both times.
    const int n = juce::jlimit (0, 127, note);
    return on ? juce::MidiMessage::noteOn (kChordChannel, n, velocity) : juce::MidiMessage::noteOff (kChordChannel, n);
}

/** The index of the first of n spans that covers a time, trying the hint and the span after it
    first; -1 when none does. */
template <typename Covers>
int spanIndexAt (int n, int hint, Covers covers)
{
    // During playback the time mostly stays in the same span or moves to the next, so these two
    // tests usually spare the scan. Where spans overlap, the hinted one wins over an earlier one.
    // A hint of -1 goes straight to the scan.
    if (hint >= 0 && hint < n)
    {
        if (covers (hint))
            return hint;
        if (hint + 1 < n && covers (hint + 1))
            return hint + 1;
    }
    for (int i = 0; i < n; ++i)
        if (covers (i))
            return i;
    return -1;
}
} // namespace

//==============================================================================
void PianoBarDataModel::Callback::audioDeviceIOCallbackWithContext (const float* const*, int, float* const* outputs,
                                                                     int numOutputs, int numSamples,
                                                                     const juce::AudioIODeviceCallbackContext&)
{
    if (outputs == nullptr || numOutputs < 1 || numSamples < 1)
        return;
    // Picks the first two channels that exist, since a device may pass null for inactive ones:
    // with channels 0 and 2 null, the pair is 1 and 3. Every existing channel is cleared, because
    // its content on entry is not defined and the synth fills two at most.
    float* taken[2] = { nullptr, nullptr };
    int numTaken = 0;
    for (int c = 0; c < numOutputs; ++c)
    {
        if (outputs[c] == nullptr)
            continue;
        juce::FloatVectorOperations::clear (outputs[c], numSamples);
        if (numTaken < 2)
            taken[numTaken++] = outputs[c];
    }
    if (numTaken == 0)
        return;
    if (auto* s = synth.load())
    {
        // The buffer only refers to the device's channel memory, so nothing is allocated or copied
        // on the audio thread.
        juce::AudioBuffer<float> buffer (taken, numTaken, numSamples);
        s->getNextAudioBlock (juce::AudioSourceChannelInfo (buffer));
    }
    // Mute is applied after rendering, so the synth is still asked for each block while the output
    // is silent.
    if (owner.muted.load())
    {
        for (int c = 0; c < numTaken; ++c)
            juce::FloatVectorOperations::clear (taken[c], numSamples);
        return;
    }
    // A mono output gets the left gain alone, so panning fully right silences it and the centre
    // position plays at about 0.707.
    juce::FloatVectorOperations::multiply (taken[0], owner.leftGain.load(), numSamples);
    if (numTaken > 1)
        juce::FloatVectorOperations::multiply (taken[1], owner.rightGain.load(), numSamples);
}

void PianoBarDataModel::Callback::audioDeviceAboutToStart (juce::AudioIODevice* device)
{
    // Rate and block size are kept so that setSynth can prepare a synth that is chosen while the
    // device runs. A rate of 0 means that no device is known, and preparing then waits for the
    // next start.
    sampleRate = device != nullptr ? device->getCurrentSampleRate() : 0.0;
    blockSize = device != nullptr ? device->getCurrentBufferSizeSamples() : 0;
    if (auto* s = synth.load(); s != nullptr && sampleRate > 0)
        s->prepareToPlay (blockSize, sampleRate);
}

void PianoBarDataModel::Callback::audioDeviceStopped()
{
    if (auto* s = synth.load())
        s->releaseResources();
    sampleRate = 0.0;
    blockSize = 0;
}

void PianoBarDataModel::Callback::setSynth (SynthBase* newSynth)
{
    // Preparation comes before the store because the audio thread may render with the new pointer
    // at once. The store does not wait for a block that still uses the old synth, which is why
    // createSynths and shutdown call stopAudio before they destroy any.
    if (newSynth != nullptr && sampleRate > 0 && (double) newSynth->getSampleRate() != sampleRate)
        newSynth->prepareToPlay (blockSize, sampleRate);
    synth.store (newSynth);
}

//==============================================================================
PianoBarDataModel::PianoBarDataModel (juce::ValueTree tree)
    : StateTreeModel (tree), settingsTree (tree)
{
    // The format manager takes ownership of the format object, and true makes it the default
    // format.
    ownFormats.registerFormat (new juce::WavAudioFormat(), true);
    formats = &ownFormats;
    // Controls bound to the trees show the defaults of properties the trees lack.
    for (auto [id, value] : { std::pair<juce::Identifier, juce::var> { IDs::PB_UseExtController, true },
                              { IDs::PB_Volume, 1.0 }, { IDs::PB_Pan, 0.0 }, { IDs::PB_Mute, false } })
        if (! state.hasProperty (id))
            state.setProperty (id, value, nullptr);
    // Listening starts after the defaults are written, so they cause no callbacks. The mute flag
    // and the pan gains are therefore derived by hand in the next two lines.
    state.addListener (this);
    muted = isMuted();
    applyPan();
}

PianoBarDataModel::~PianoBarDataModel()
{
    // Runs first, while the synths and callback objects that the device manager may still refer to
    // exist.
    shutdown();
    state.removeListener (this);
    settingsTree.removeListener (this);
}

void PianoBarDataModel::listenTo (juce::ValueTree& tree)
{
    tree.removeListener (this);
    tree.addListener (this);
}

void PianoBarDataModel::initialise()
{
    transport = DataModelStore::Get<TransportModel>();
    pitch = DataModelStore::Get<PitchDataModel>();
    // This model is optional. Without it, createSynths leaves the master gain of the synths
    // untouched, whereas the two models above are used without a null check.
    if ((dsp = DataModelStore::TryGet<DspDataModel>()) != nullptr)
        dsp->addListener (this);
    if (auto* settings = AppSettings::getInstance())
        loadSettings (settings->getPianoBarTree());
    pitch->addListener (this);
    transport->addListener (this);
}

void PianoBarDataModel::loadSettings (juce::ValueTree settings)
{
    if (! settings.isValid())
        return;
    // Everything is read from the new tree with its default before the switch, then written back
    // below, so a new or partial tree ends up with these properties. The shown state is the
    // exception: it is not written back.
    const bool shown = settings.getProperty (IDs::PB_Shown, false);
    const bool external = settings.getProperty (IDs::PB_UseExtController, true);
    const double tone = settings.getProperty (IDs::PB_Tone, 1.0);
    const juce::String soundSet = settings.getProperty (IDs::PB_SoundSet, juce::String()).toString();
    const juce::String name = settings.getProperty (IDs::midiConnDeviceName, juce::String()).toString();
    const juce::String identifier = settings.getProperty (IDs::midiConnDeviceIdentifier, juce::String()).toString();

    if (settingsTree != state)
        settingsTree.removeListener (this);
    settingsTree = settings;
    listenTo (settingsTree);
    listenTo (state);

    auto write = [this] (const juce::Identifier& id, const juce::var& value)
    {
        // Writes only what is missing or different. The listener is already attached, so adding a
        // missing PB_UseExtController, which defaults to true, may start the audio through
        // valueTreePropertyChanged. The startAudio call below then returns at once because running
        // is set.
        if (! settingsTree.hasProperty (id) || settingsTree[id] != value)
            settingsTree.setProperty (id, value, nullptr);
    };
    write (IDs::PB_UseExtController, external);
    write (IDs::PB_Tone, tone);
    write (IDs::PB_SoundSet, soundSet);
    write (IDs::midiConnDeviceName, name);
    write (IDs::midiConnDeviceIdentifier, identifier);
    if (shown)
        startAudio();
    // Switching trees is not a property change, so the listeners are told the shown state
    // directly.
    listeners.call ([shown] (Listener& l) { l.shownChanged (shown); });
}

void PianoBarDataModel::setAudioDeviceManager (juce::AudioDeviceManager* manager, juce::AudioFormatManager* formatManager)
{
    deviceManager = manager;
    formats = formatManager != nullptr ? formatManager : &ownFormats;
    createSynths();
}

void PianoBarDataModel::createSynths()
{
    // The order matters: the callbacks leave the device first, then drop their synth pointers, and
    // only then are the old synths replaced.
    stopAudio();
    keyboardCallback.setSynth (nullptr);
    chordCallback.setSynth (nullptr);
    // Points into the synths about to be destroyed. Left set, selectKeyboardSynth below would stop
    // notes on a freed object.
    keyboardSynth = nullptr;
    pianoSynth = std::make_unique<LvSynth> (&keyboardState, formats);
    drumsSynth = std::make_unique<LvSynth> (&keyboardState, formats);
    chordSynth = std::make_unique<LvSynth> (nullptr, formats);
    chordCallback.setSynth (chordSynth.get());
    // Chooses the piano without loading samples; startAudio loads them when sound is first needed.
    selectKeyboardSynth ({}, false);
    for (auto* s : { pianoSynth.get(), drumsSynth.get(), chordSynth.get() })
    {
        s->setVolume (getVolume());
        if (dsp != nullptr)
            s->setMasterGain ((float) dsp->getState().getProperty (IDs::masterVolume, 1.0f));
    }
    if (isShown() || usesExternalController())
        startAudio();
}

void PianoBarDataModel::selectKeyboardSynth (const juce::String& groupName, bool load)
{
    // An empty group name means the piano, as does any name while the pitch model is not yet
    // known.
    const bool drums = pitch != nullptr && groupName.isNotEmpty() && pitch->isDrumGroupName (groupName);
    auto* chosen = drums ? drumsSynth.get() : pianoSynth.get();
    if (chosen == nullptr)
        return;
    const juce::String setName = drums ? "drums" : "piano";
    // Loading comes before the test for an unchanged synth, so a request for the synth already in
    // use still loads its set.
    if (load)
        chosen->loadSampleSet (setName, getSynthSampleSet (setName));
    if (chosen == keyboardSynth)
        return;
    // The MIDI input is routed to the collector of keyboardSynth. It has to be unrouted while that
    // pointer still names the old synth, then routed again once it names the new one.
    const bool reopen = running && usesExternalController();
    if (reopen)
        setExternalMidiInputOpen (false);
    // Channel 0 stands for all channels in JUCE's keyboard state.
    keyboardState.allNotesOff (0);
    if (keyboardSynth != nullptr)
    {
        keyboardSynth->stopAllNotes();
        keyboardSynth->collector.setActive (false);
        keyboardSynth->collector.clear();
    }
    chosen->collector.clear();
    keyboardSynth = chosen;
    keyboardCallback.setSynth (chosen);
    chosen->collector.setActive (true);
    if (reopen)
        setExternalMidiInputOpen (true);
}

// The device manager and synth pointers are cleared only after stopAudio, which returns early
// without them and would leave the callbacks registered. Every pointer ends up null, so a second
// call, such as the one from the destructor, does nothing more.
void PianoBarDataModel::shutdown()
{
    if (dsp != nullptr)
        dsp->removeListener (this);
    dsp = nullptr;
    stopAudio();
    if (keyboardSynth != nullptr)
    {
        keyboardSynth->collector.setActive (false);
        keyboardSynth->collector.clear();
    }
    deviceManager = nullptr;
    keyboardSynth = nullptr;
    keyboardCallback.setSynth (nullptr);
    chordCallback.setSynth (nullptr);
    pianoSynth.reset();
    drumsSynth.reset();
    chordSynth.reset();
    if (transport != nullptr)
        transport->removeListener (this);
    if (pitch != nullptr)
        pitch->removeListener (this);
    transport = nullptr;
    pitch = nullptr;
}

//==============================================================================
void PianoBarDataModel::startAudio()
{
    // The running test keeps the callbacks from being added twice. Without synths, a device
    // manager or an open device the call has no effect, and it may be repeated later.
    if (keyboardSynth == nullptr || running || deviceManager == nullptr || deviceManager->getCurrentAudioDevice() == nullptr)
        return;
    // Starting returns the keyboard to the piano, even if a drum group was chosen before. As
    // running is still false, this call does not open the MIDI input; that happens once at the
    // end.
    selectKeyboardSynth ({}, true);
    chordSynth->loadSampleSet ("piano", getSynthSampleSet ("piano"));
    deviceManager->addAudioCallback (&keyboardCallback);
    deviceManager->addAudioCallback (&chordCallback);
    running = true;
    if (usesExternalController())
        setExternalMidiInputOpen (true);
}

void PianoBarDataModel::stopAudio()
{
    if (keyboardSynth == nullptr || ! running || deviceManager == nullptr)
        return;
    keyboardState.allNotesOff (0);
    // reset clears the key state without sending events, so allNotesOff has to come first for
    // listeners to see the keys go up.
    keyboardState.reset();
    keyboardSynth->stopAllNotes();
    if (chordSynth != nullptr)
        chordSynth->stopAllNotes();
    // No note-offs are needed, as the chord synth has just been stopped. Emptying the list makes
    // showChordKeys turn the lit keys off.
    heldNotes.clear();
    showChordKeys();
    // Must precede running = false, because closing the input silences its notes only while
    // running is set.
    setExternalMidiInputOpen (false);
    deviceManager->removeAudioCallback (&keyboardCallback);
    deviceManager->removeAudioCallback (&chordCallback);
    running = false;
}

void PianoBarDataModel::setExternalMidiInputOpen (bool open)
{
    if (deviceManager == nullptr)
        return;
    const auto identifier = getMidiInputDeviceIdentifier();
    if (open)
    {
        if (identifier.isEmpty())
            return;
        deviceManager->setMidiInputDeviceEnabled (identifier, true);
        // openMidiInput names the device that is routed at present. Comparing with it keeps the
        // collector from being added twice to one device and lets a changed choice detach the
        // previous device first.
        if (keyboardSynth != nullptr && openMidiInput != identifier)
        {
            if (openMidiInput.isNotEmpty())
                deviceManager->removeMidiInputDeviceCallback (openMidiInput, &keyboardSynth->collector);
            deviceManager->addMidiInputDeviceCallback (identifier, &keyboardSynth->collector);
            openMidiInput = identifier;
        }
        return;
    }
    // Once the input is unrouted, the note-offs of keys still pressed no longer arrive, so all
    // notes end here. This includes notes played on screen.
    if (running && keyboardSynth != nullptr)
    {
        keyboardState.allNotesOff (0);
        keyboardState.reset();
        keyboardSynth->stopAllNotes();
    }
    // Uses the remembered identifier, as the one in the settings may have changed since the input
    // was opened.
    if (openMidiInput.isNotEmpty() && keyboardSynth != nullptr)
        deviceManager->removeMidiInputDeviceCallback (openMidiInput, &keyboardSynth->collector);
    openMidiInput.clear();
}

void PianoBarDataModel::setMidiInputDevice (const juce::String& name, const juce::String& identifier)
{
    const bool external = usesExternalController() && running;
    if (external)
        setExternalMidiInputOpen (false);
    settingsTree.setProperty (IDs::midiConnDeviceName, name, nullptr);
    settingsTree.setProperty (IDs::midiConnDeviceIdentifier, identifier, nullptr);
    if (external)
        setExternalMidiInputOpen (true);
}

bool PianoBarDataModel::getAutoPlayChords()
{
    auto* settings = AppSettings::getInstance();
    return settings != nullptr && settings->getAutoPlayChords();
}

//==============================================================================
void PianoBarDataModel::setShown (bool shown)
{
    // An absent property reads as hidden, so the second test lets a first setShown (false) still
    // store an explicit value.
    if (isShown() == shown && settingsTree.hasProperty (IDs::PB_Shown))
        return;
    settingsTree.setProperty (IDs::PB_Shown, shown, nullptr); // the tree listener does the rest
}

void PianoBarDataModel::setVolume (float volume)
{
    state.setProperty (IDs::PB_Volume, juce::jlimit (0.0f, 2.0f, volume), nullptr);
}

void PianoBarDataModel::setPan (float pan)
{
    state.setProperty (IDs::PB_Pan, juce::jlimit (-1.0f, 1.0f, pan), nullptr);
}

void PianoBarDataModel::setMute (bool shouldMute)
{
    muted = shouldMute;
    state.setProperty (IDs::PB_Mute, shouldMute, nullptr);
}

void PianoBarDataModel::applyPan()
{
    // Constant-power pan: -1 to 1 maps to 0 to a quarter circle, and the squares of the two gains
    // add up to 1. Pan -1 gives left 1 and right 0; pan 0 gives 0.707 on both sides.
    const double angle = ((double) juce::jlimit (-1.0f, 1.0f, getPan()) + 1.0) * juce::MathConstants<double>::pi / 4.0;
    // At pan 1 the cosine comes out as a tiny rounding remainder instead of 0; the threshold makes
    // that side fully silent.
    const auto gain = [] (double g) { return g < 0.0001 ? 0.0f : (float) g; };
    leftGain = gain (std::cos (angle));
    rightGain = gain (std::sin (angle));
}

void PianoBarDataModel::valueTreePropertyChanged (juce::ValueTree& tree, const juce::Identifier& property)
{
    if (tree == settingsTree && property == IDs::PB_Shown)
    {
        const bool shown = isShown();
        // Hiding the bar stops the audio only when no external controller uses it; an external
        // keyboard keeps playing with the bar hidden.
        if (shown && ! running)
            startAudio();
        else if (! shown && running && ! usesExternalController())
            stopAudio();
        listeners.call ([shown] (Listener& l) { l.shownChanged (shown); });
    }
    else if (tree == settingsTree && property == IDs::PB_UseExtController)
    {
        if (usesExternalController())
        {
            // startAudio opens the input itself, so only audio that already runs needs the
            // explicit call.
            if (running)
                setExternalMidiInputOpen (true);
            else
                startAudio();
        }
        else
        {
            setExternalMidiInputOpen (false);
            if (running && ! isShown())
                stopAudio();
        }
    }
    else if (tree == state && property == IDs::PB_Volume)
    {
        const float volume = getVolume();
        for (auto* s : { pianoSynth.get(), drumsSynth.get(), chordSynth.get() })
            if (s != nullptr)
                s->setVolume (volume);
        listeners.call ([volume] (Listener& l) { l.volumeChanged (volume); });
    }
    else if (tree == state && property == IDs::PB_Pan)
    {
        applyPan();
        const float pan = getPan();
        listeners.call ([pan] (Listener& l) { l.panChanged (pan); });
    }
    else if (tree == state && property == IDs::PB_Mute)
    {
        const bool m = isMuted();
        muted = m;
        listeners.call ([m] (Listener& l) { l.muteChanged (m); });
    }
}

void PianoBarDataModel::loadState (const juce::ValueTree& keyboard, juce::UndoManager* undoManager)
{
    auto copy = [&] (const juce::Identifier& id, const juce::var& fallback)
    {
        // A property missing from the song falls back to its default, so the mix of the song
        // loaded before does not linger.
        const auto value = keyboard.getProperty (id, fallback);
        if (! state.hasProperty (id) || state[id] != value)
            state.setProperty (id, value, undoManager);
    };
    copy (IDs::PB_Volume, 1.0);
    copy (IDs::PB_Pan, 0.0);
    copy (IDs::PB_Mute, false);
}

//==============================================================================
void PianoBarDataModel::sendChordMessage (const juce::MidiMessage& message, double stamp)
{
    if (chordSink)
        return chordSink (message, stamp);
    // A sink gets the time as an argument, while the collector takes it from the message, which is
    // const here and so is copied.
    auto stamped = message;
    stamped.setTimeStamp (stamp);
    chordSynth->collector.addMessage (stamped);
}

void PianoBarDataModel::playChord (const juce::String& label, int transpose, bool onlyWhenRunning, double offsetSeconds)
{
    if ((onlyWhenRunning && ! running) || (! chordSink && chordSynth == nullptr))
        return;

    // One clock reading serves the releases and the new notes. With an offset of 0.1 the old chord
    // ends now and the new one starts 0.1 s later.
    const double now = nowSeconds();
    // A chord held as 48 and 52 with transpose 2 is released as 50 and 54, even when the new
    // transpose is 5. Releases are sent before the new notes, so a note common to both chords is
    // struck again and not cut off.
    for (int note : heldNotes)
        sendChordMessage (chordNote (false, note + heldTranspose, 0.0f), now);
    heldNotes.clear();
    heldTranspose = transpose;

    if (label.isNotEmpty())
    {
        chordSymbolToMidiNotes (label.toStdString(), heldNotes);
        for (size_t i = 0; i < heldNotes.size(); ++i)
            sendChordMessage (chordNote (true, heldNotes[i] + transpose, i == 0 ? kBassVelocity : kChordVelocity),
                              now + offsetSeconds);
    }
    showChordKeys();
}

void PianoBarDataModel::showChordKeys()
{
    // The chord synth has no keyboard state (its notes would sound a second time on the keyboard
    // synth), so the chord shows through the key colour table instead.
    if (litChordKeys.empty() && heldNotes.empty())
        return;
    // The old keys are cleared before the new ones are coloured, so a key that both chords share
    // stays lit.
    for (int key : litChordKeys)
        keyColours[(size_t) key] = juce::Colours::transparentBlack;
    litChordKeys.clear();
    // Unlike chordNote, this skips keys outside 0 to 127: a note at 130 sounds as 127 but lights
    // nothing. litChordKeys thus holds valid table indices only, and the other methods index with
    // it unchecked.
    for (int note : heldNotes)
        if (const int key = note + heldTranspose; juce::isPositiveAndBelow (key, 128))
        {
            keyColours[(size_t) key] = chordKeyColour;
            litChordKeys.push_back (key);
        }
    listeners.call ([this] (Listener& l) { l.noteColoursChanged (keyColours.data()); });
}

void PianoBarDataModel::setChordKeyColour (juce::Colour colour)
{
    if (colour == chordKeyColour)
        return;
    chordKeyColour = colour;
    for (int key : litChordKeys)
        keyColours[(size_t) key] = colour;
    if (! litChordKeys.empty())
        listeners.call ([this] (Listener& l) { l.noteColoursChanged (keyColours.data()); });
}

void PianoBarDataModel::allNotesOff()
{
    keyboardState.allNotesOff (0);
    // The keyboard state ends only the keys it knows to be down. Voices that still ring are
    // stopped on the synth itself, with false asking for no release tail.
    if (keyboardSynth != nullptr)
        for (int channel = 1; channel <= 16; ++channel)
            keyboardSynth->getSynthesiser().allNotesOff (channel, false);
    if (chordSynth != nullptr)
        chordSynth->stopAllNotes();
    // lastChordIndex stays as it is, so chord following does not sound the same chord again until
    // the index changes.
    heldNotes.clear();
    showChordKeys();
}

//==============================================================================
juce::ValueTree PianoBarDataModel::chordLane()
{
    auto* chords = DataModelStore::TryGet<ChordsDataModel>();
    return chords != nullptr ? chords->getChords() : juce::ValueTree();
}

int PianoBarDataModel::chordIndexAt (const juce::ValueTree& chords, double seconds, int hint)
{
    return spanIndexAt (chords.getNumChildren(), hint,
                        [&] (int i)
                        {
                            const auto m = chords.getChild (i);
                            // The end is exclusive: with one chord ending at 4.0 s and the next
                            // starting there, 4.0 belongs to the next alone.
                            return (double) m[IDs::startTime] <= seconds && seconds < (double) m[IDs::endTime];
                        });
}

void PianoBarDataModel::followChordAt (double seconds)
{
    const auto chords = chordLane();
    const int index = chordIndexAt (chords, seconds, lastChordIndex);
    if (index == lastChordIndex)
        return;
    lastChordIndex = index;
    // A gap between chords is remembered as -1 but releases nothing. With chords at 0 to 2 s and 3
    // to 5 s, the first one is held through 2.5 s until the second replaces it.
    if (index < 0)
        return;
    auto* model = DataModelStore::TryGet<ChordsDataModel>();
    playChord (chords.getChild (index)[IDs::markerText].toString(), model != nullptr ? model->getTotalTranspose() : 0,
               false, 0.0);
}

void PianoBarDataModel::playheadTimeChanged (double seconds)
{
    if (! getAutoPlayChords() || transport == nullptr || transport->getPlayState() != TransportModel::Playing)
        return;
    followChordAt (seconds);
}

void PianoBarDataModel::playStateChanged (TransportModel::PlayState playState)
{
    if (playState != TransportModel::Playing)
    {
        // The empty label only releases the chord, and passing heldTranspose keeps that value
        // unchanged.
        playChord ({}, heldTranspose, true, 0.0);
        lastChordIndex = -1; // playing again sounds the chord under the playhead
    }
}

void PianoBarDataModel::dspPropertyChanged (juce::ValueTree& tree, const juce::Identifier& property)
{
    if (property == IDs::masterVolume)
    {
        const float gain = (float) tree.getProperty (property, 1.0f);
        for (auto* s : { pianoSynth.get(), drumsSynth.get(), chordSynth.get() })
            if (s != nullptr)
                s->setMasterGain (gain);
    }
    else if (property == IDs::tuning_semitones || property == IDs::tuning_octaves)
    {
        // Only releases the chord. As lastChordIndex is kept, following sounds again at the next
        // chord change and not within the current chord.
        playChord ({}, heldTranspose, true, 0.0);
    }
}

void PianoBarDataModel::pitchGroupsCleared()
{
    keyboardState.allNotesOff (0);
    keyboardState.reset();
    groupNotes.clear();
    keyColours.fill (juce::Colours::transparentBlack);
    // The sounding chord keeps its keys lit.
    for (int key : litChordKeys)
        keyColours[(size_t) key] = chordKeyColour;
}

void PianoBarDataModel::pitchGroupNotesShown (juce::String group, int kind, bool shown)
{
    if (kind != 2)
        return;
    if (shown)
    {
        groupNotes[group].clear();
        return;
    }
    if (const auto found = groupNotes.find (group); found != groupNotes.end())
    {
        for (int note : found->second)
            if (juce::isPositiveAndBelow (note, 128))
                keyColours[(size_t) note] = juce::Colours::transparentBlack;
        groupNotes.erase (found);
    }
}

//==============================================================================
void PianoBarDataModel::prepareSynth (int blockSize, int rate)
{
    exportRate = rate;
    exportChordIndex = -1;
    exportHeldNotes.clear();
    // The chord lane as it is now: the export thread reads this copy, never the lane's tree.
    exportChords.clear();
    const auto chords = chordLane();
    for (const auto& marker : chords)
    {
        ExportChord chord { marker[IDs::startTime], marker[IDs::endTime], {} };
        // Labels are turned into notes once here, so rendering a block only copies note lists.
        chordSymbolToMidiNotes (marker[IDs::markerText].toString().toStdString(), chord.notes);
        exportChords.push_back (std::move (chord));
    }
    auto* model = DataModelStore::TryGet<ChordsDataModel>();
    exportTranspose = model != nullptr ? model->getTotalTranspose() : 0;
    if (chordSynth == nullptr)
        return;
    chordSynth->loadSampleSet ("piano", getSynthSampleSet ("piano"));
    chordSynth->prepareToPlay (blockSize, rate);
    // Memory for events and audio is reserved up front so that ordinary blocks need no further
    // allocation.
    exportMidi.ensureSize (4096);
    exportAudio.setSize (2, blockSize);
}

void PianoBarDataModel::renderChordsForBlock (juce::int64 first, juce::int64 last, int start, int count,
                                              juce::AudioBuffer<float>& destination, double speed)
{
    // The rate is 0 until prepareSynth has run, and the code below divides by it.
    if (chordSynth == nullptr || exportRate <= 0 || count <= 0)
        return;
    exportMidi.clear();

    // A chord change lands at the output sample where the song reaches the chord's start.
    auto change = [&] (int index)
    {
        // In a gap the last chord rings on, as it does live. Here the index is kept too, so
        // returning to the same chord after a gap does not strike it again.
        if (index == exportChordIndex || index < 0)
            return;
        exportChordIndex = index;
        const auto& chord = exportChords[(size_t) index];
        const double songSample = chord.start * exportRate;
        // Converts song samples to output samples. At 48000 Hz a chord at 10 s is song sample
        // 480000; with first at 479000 and speed 0.5 it lands at 1000 / 0.5 = 2000. A chord that
        // began before the block comes out negative and is clamped to 0. The floor of 0.01
        // prevents a division by zero.
        const int at = juce::jlimit (0, count - 1, (int) std::llround ((songSample - (double) first) / juce::jmax (0.01, speed)));
        // Releases are added first. Events at the same position keep the order in which they were
        // added, so a shared note is struck again.
        for (int note : exportHeldNotes)
            exportMidi.addEvent (chordNote (false, note + exportTranspose, 0.0f), at);
        exportHeldNotes = chord.notes;
        for (size_t i = 0; i < exportHeldNotes.size(); ++i)
            exportMidi.addEvent (chordNote (true, exportHeldNotes[i] + exportTranspose, i == 0 ? kBassVelocity : kChordVelocity), at);
    };

    const double a = (double) first / exportRate;
    const int numChords = (int) exportChords.size();
    // Handles the chord already under the block's first sample, for example after a start in the
    // middle of a chord. The loop below takes only chords that begin later in the block.
    change (spanIndexAt (numChords, exportChordIndex,
                         [&] (int i) { return exportChords[(size_t) i].start <= a && a < exportChords[(size_t) i].end; }));
    for (int i = 0; i < numChords; ++i)
    {
        const double sample = exportChords[(size_t) i].start * exportRate;
        if (sample > (double) first && sample <= (double) last)
            change (i);
    }

    // The old content is neither kept nor cleared, and existing memory is reused when it is large
    // enough.
    exportAudio.setSize (destination.getNumChannels(), count, false, false, true);
    // Rendered into a separate buffer, because the pan gains must affect the chords alone and not
    // what destination already holds.
    chordSynth->renderWithMidi (exportAudio, exportMidi, count);
    exportAudio.applyGain (0, 0, count, leftGain.load());
    if (exportAudio.getNumChannels() > 1)
        exportAudio.applyGain (1, 0, count, rightGain.load());
    // Limits the length to what is left in destination: with 4096 samples, start 4000 and count
    // 512, only 96 are added.
    for (int c = 0; c < destination.getNumChannels(); ++c)
        destination.addFrom (c, start, exportAudio, c, 0, juce::jmin (count, destination.getNumSamples() - start));
}
