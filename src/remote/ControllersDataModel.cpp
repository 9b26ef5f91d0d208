/*
 * Turns playhead movement into controller cues and model changes into OSC feedback. Each playhead
 * callback compares the new time with the remembered one to find the event that was reached, then
 * sends section, bar and time signature only where they differ from the values last sent. The
 * other model callbacks pass their value straight to send(). Event lookups walk the state tree
 * from the front and rely on its children being sorted by start time. initialise() and shutdown()
 * form a pair around the model listeners, while the connection managers can be exchanged in
 * between.
 */
#include "remote/ControllersDataModel.h"

#include "app/DataModelStore.h"
#include "app/Identifiers.h"
#include "audio/MultiMixer.h"
#include "model/BeatsDataModel.h"
#include "model/SectionsDataModel.h"
#include "model/practice/PianoBarDataModel.h"
#include "model/practice/PlaylistsDataModel.h"

#include <cmath>

namespace
{
// The float result matters to send(): juce::OSCArgument can be built from an int or a float but
// has no constructor for double, so a plain double would be ambiguous.
float trunc3 (double x) { return Lyrovant_OscReceiver::trunc3 (x); }
} // namespace

ControllersDataModel::ControllersDataModel (OscCommandInvoker* invoker)
    : ControllersDataModel (juce::ValueTree (IDs::ControllerData), invoker)
{
}

ControllersDataModel::ControllersDataModel (juce::ValueTree tree, OscCommandInvoker* invoker)
    : state (tree.isValid() ? tree : juce::ValueTree (IDs::ControllerData)), receiver (invoker)
{
    // The default is true, so a tree without this property counts as having sending switched on.
    sendingMessagesEnabled.referTo (state, IDs::sendingMessagesEnabled, nullptr, true);
    state.addListener (this);
}

ControllersDataModel::~ControllersDataModel()
{
    if (initialised)
        shutdown();
    state.removeListener (this);
    // Weak references to this object read null from here on, before the members are destroyed.
    masterReference.clear();
}

// All lookups come before the first addListener, so a throw from Get leaves no listener half
// registered. A second call only fetches the sections and beats pointers again and adds nothing
// twice.
void ControllersDataModel::initialise()
{
    sections = DataModelStore::Get<SectionsDataModel>();
    beats = DataModelStore::Get<BeatsDataModel>();
    auto* playlists = DataModelStore::Get<PlaylistsDataModel>();
    auto* transport = DataModelStore::Get<TransportModel>();
    auto* stems = DataModelStore::Get<StemsDataModel>();
    auto* dsp = DataModelStore::Get<DspDataModel>();
    auto* metronome = DataModelStore::Get<MetronomeDataModel>();
    auto* chords = DataModelStore::Get<ChordsDataModel>();
    auto* piano = DataModelStore::Get<PianoBarDataModel>();
    if (initialised)
        return;
    transport->addListener (this);
    stems->addListener (this);
    dsp->addListener (this);
    metronome->addListener (this);
    chords->addListener (this);
    // The tree is kept as a member because a ValueTree listener belongs to the ValueTree object it
    // was added to, not to the shared data. Added to a temporary, it would vanish with it.
    pianoBar.tree = piano->getState();
    pianoBar.tree.addListener (&pianoBar);
    receiver.setPlaylistsModel (playlists);
    // Later changes arrive through dspPropertyChanged; the value already in force has to be read
    // once here, as the tempo in /barBeat is scaled by it.
    speed = dsp->speed.get();
    initialised = true;
}

void ControllersDataModel::setConnectionManagers (MidiConnectionManager* midi, OscConnectionManager* osc)
{
    // Leaves the former manager before its pointer is replaced; afterwards there would be no way
    // to reach it.
    if (oscManager != nullptr)
        oscManager->removeListener (this);
    midiManager = midi;
    oscManager = osc;
    receiver.setConnectionManager (osc);
    // Both pointers are already stored at this point, so with only the OSC manager set, feedback
    // through send() still goes out although the receiver is off.
    if (midi == nullptr || osc == nullptr)
    {
        receiver.disconnect();
        return;
    }
    // The listener hears only of later changes, so the connection as it stands now is applied
    // first.
    connectReceiver (osc->getInputConnection());
    osc->addListener (this);
}

// Can be called repeatedly, and without initialise(): the managers are always released, the model
// listeners only when they were added.
void ControllersDataModel::shutdown()
{
    if (oscManager != nullptr)
        oscManager->removeListener (this);
    // With this null, send() drops its messages, so a model callback arriving during the rest of
    // the shutdown sends nothing.
    oscManager = nullptr;
    midiManager = nullptr;
    receiver.setConnectionManager (nullptr);
    receiver.disconnect();
    if (! initialised)
        return;
    initialised = false;
    // TryGet rather than Get, so a model that is no longer registered is skipped instead of
    // throwing.
    if (auto* m = DataModelStore::TryGet<ChordsDataModel>())
        m->removeListener (this);
    if (auto* m = DataModelStore::TryGet<DspDataModel>())
        m->removeListener (this);
    if (auto* m = DataModelStore::TryGet<TransportModel>())
        m->removeListener (this);
    if (auto* m = DataModelStore::TryGet<StemsDataModel>())
        m->removeListener (this);
    if (auto* m = DataModelStore::TryGet<MetronomeDataModel>())
        m->removeListener (this);
    pianoBar.tree.removeListener (&pianoBar);
    pianoBar.tree = {};
    receiver.setPlaylistsModel (nullptr);
    beats = nullptr;
    sections = nullptr;
}

void ControllersDataModel::setState (juce::ValueTree tree, void* source)
{
    if (! tree.isValid())
        tree = juce::ValueTree (IDs::ControllerData);
    state.removeListener (this);
    state = tree;
    state.addListener (this);
    // The cached flag still refers to the former tree until it is bound again. This comes before
    // the listeners are called, so they meet the new tree and its own flag together.
    sendingMessagesEnabled.referTo (state, IDs::sendingMessagesEnabled, nullptr, true);
    listeners.call ([&] (Listener& l) { l.controllerDataChanged (state, source); });
}

void ControllersDataModel::connectReceiver (const OscConnectionInfo& input)
{
    if (input.isActive)
        receiver.connectToPort (input.port, input.ip);
    else
        receiver.disconnect();
}

void ControllersDataModel::oscInputConnectionChanged (const OscConnectionInfo& input)
{
    connectReceiver (input);
}

//==============================================================================
int ControllersDataModel::getEventIndexAt (double t) const
{
    // Gives the last event at or before t, or -1 before the first event and for an empty list.
    // With events at 1, 2 and 3 seconds, 2.5 gives 1, 0.5 gives -1 and 9 gives 2. A time within
    // 0.00001 of a start counts as on it; if two events share that start, the first of them is
    // returned.
    int i = 0;
    for (const auto& event : state)
    {
        const double s = (float) event.getProperty (IDs::startTime, 0.0);
        if (std::abs (s - t) < 1e-5)
            return i;
        if (s > t)
            return i - 1;
        ++i;
    }
    return state.getNumChildren() - 1;
}

double ControllersDataModel::getEventTime (int index) const
{
    if (index < 0 || index >= state.getNumChildren())
        return -1.0;
    return (double) state.getChild (index).getProperty (IDs::startTime, 0.0);
}

// With events at 1, 2 and 3 seconds, 1.5 finds index 0 and steps on to 2.0, while 0.5 steps from
// -1 to the first event. At or after the last event the index stays put and the last start time is
// returned. An empty list gives 0.
float ControllersDataModel::getNextEventTime (double t) const
{
    int i = getEventIndexAt (t);
    if (i < state.getNumChildren() - 1)
        ++i;
    if (i < 0)
        return 0.0f;
    return (float) state.getChild (i).getProperty (IDs::startTime, 0.0);
}

// With events at 1, 2 and 3 seconds, 2.5 goes back to 2.0, and 2.0, being on an event, goes back
// to 1.0. On or before the first event noWrap decides: 0 when set, otherwise the first event's own
// time. For an empty list without noWrap, the -1 of getEventTime comes through.
float ControllersDataModel::getPreviousEventTime (double t, bool noWrap) const
{
    int i = getEventIndexAt (t);
    if (i == -1)
    {
        if (noWrap)
            return 0.0f;
        i = 0;
    }
    const double s = getEventTime (i);
    if (std::abs (s - t) >= 1e-5)
        return (float) s;
    if (i > 0)
        --i;
    else if (noWrap)
        return 0.0f;
    return (float) state.getChild (i).getProperty (IDs::startTime, 0.0);
}

void ControllersDataModel::sendEventMessages (int index)
{
    if (index < 0 || index >= state.getNumChildren())
        return;
    sendControllerMessages (MultiMidiOscMessage (state.getChild (index)));
}

void ControllersDataModel::sendControllerMessages (const MultiMidiOscMessage& messages)
{
    // An event is one cue for lights, tape and sound alike: with either side missing none of it
    // goes, so a controller never plays half of a cue.
    if (! sendingMessagesEnabled.get() || midiManager == nullptr || oscManager == nullptr)
        return;
    for (int i = 0; i < messages.size(); ++i)
    {
        if (messages.isMidiMessage (i))
        {
            ControllerMidiMessage m;
            messages.getMidiMessage (i, m);
            midiManager->sendControllerMessage (m);
        }
        else
        {
            ControllerOscMessage m;
            messages.getOscMessage (i, m);
            oscManager->sendControllerMessage (m);
        }
    }
}

//==============================================================================
void ControllersDataModel::send (const juce::OSCMessage& message)
{
    if (oscManager != nullptr)
        oscManager->send (message);
}

void ControllersDataModel::playheadTimeChanged (double t)
{
    // A NaN kept as the last time would fail both comparisons on the next call, and an event
    // reached there would be lost.
    if (! std::isfinite (t))
        return;
    if (sendingMessagesEnabled.get())
    {
        const double last = lastPlayheadTime;
        if (t > last)
        {
            const int c = getEventIndexAt (t);
            // Only the latest event reached is sent: moving from 0.5 to 3.5 over events at 1, 2
            // and 3 seconds sends the third alone. The last comparison holds back an event that
            // the lookup's tolerance matched slightly early; the next call past it sends it. As
            // the remembered time starts at -1, an event at 0 is sent too.
            if (c != -1 && last < getEventTime (c) && getEventTime (c) <= t)
                sendEventMessages (c);
        }
        else if (t < last)
        {
            // Going back sends the event in force at the landing point, though its start was not
            // crossed forwards: from 3.5 to 2.5 sends the one at 2. From 2.8 to 2.2 both lookups
            // give the same event, so nothing is repeated.
            const int b = getEventIndexAt (last);
            const int c = getEventIndexAt (t);
            if (c != -1 && c != b)
                sendEventMessages (c);
        }
    }

    // Feedback from here on does not depend on the sending switch, which governs only the
    // controller events.
    if (sections != nullptr)
    {
        const int i = sections->getSectionIndexAt (t);
        if (i != lastSectionIndex)
        {
            lastSectionIndex = i;
            send ("/sectionChanged", i, sections->getSectionName (i));
        }
    }
    if (beats != nullptr)
    {
        int bar = 0, beat = 0;
        float bpm = 0.0f;
        beats->getBarBeatAtTime (t, bar, beat, bpm);
        if (bar != lastBar || beat != lastBeat)
        {
            lastBar = bar;
            lastBeat = beat;
            // The tempo is the one heard: 120 at speed 0.5 is sent as 60. A speed change alone
            // does not trigger this message; the new tempo goes out with the next bar or beat
            // change.
            send ("/barBeat", bar, beat, bpm * speed);
        }
        const auto ts = beats->getTimeSignatureAtTime (t);
        if (ts.numerator != lastNumerator || ts.denominator != lastDenominator)
        {
            lastNumerator = ts.numerator;
            lastDenominator = ts.denominator;
            send ("/timeSig", (int) ts.numerator, (int) ts.denominator);
        }
    }
    // Updated even while sending is off, so switching it on again does not send an event passed in
    // the meantime.
    lastPlayheadTime = t;
}

// A state other than these two sends nothing.
void ControllersDataModel::playStateChanged (TransportModel::PlayState playState)
{
    if (playState == TransportModel::Playing)
        send ("/play", 1);
    else if (playState == TransportModel::Stopped)
        send ("/play", 0);
}

void ControllersDataModel::loopingChanged (bool looping) { send ("/loopEnable", looping ? 1 : 0); }

void ControllersDataModel::stemsMixerChanged (std::shared_ptr<MultiMixer> mixer, bool)
{
    // The mixer reported, not the stems model's count, which may still describe the old one.
    send ("/stemMixerNumTracks", mixer != nullptr ? mixer->getNumSources() : 0);
}

void ControllersDataModel::stemsEnabledChanged (bool available, bool enabled)
{
    send ("/stemMixerEnable", available && enabled ? 1 : 0);
}

void ControllersDataModel::stemVolumeChanged (int track, float volume)
{
    // Tracks count from 0 in the model and from 1 in OSC: track 0 becomes /stemTrack1Volume with
    // the value and then 1. Pan, mute and solo follow the same pattern.
    send ("/stemTrack" + juce::String (track + 1) + "Volume", trunc3 (volume), track + 1);
}

void ControllersDataModel::stemPanChanged (int track, float pan)
{
    send ("/stemTrack" + juce::String (track + 1) + "Pan", trunc3 (pan), track + 1);
}

void ControllersDataModel::stemMuteChanged (int track, bool muted)
{
    send ("/stemTrack" + juce::String (track + 1) + "Mute", muted ? 1 : 0, track + 1);
}

void ControllersDataModel::stemSoloChanged (int track, bool solo)
{
    send ("/stemTrack" + juce::String (track + 1) + "Solo", solo ? 1 : 0, track + 1);
}

void ControllersDataModel::dspPropertyChanged (juce::ValueTree& tree, const juce::Identifier& property)
{
    if (oscManager == nullptr)
        return;
    const auto value = [&] { return (double) (float) tree.getProperty (property, 0.0); };
    if (property == IDs::speed)
    {
        // The full value is kept for the tempo calculation; only the one sent is shortened.
        speed = (float) value();
        send ("/speed", trunc3 (speed));
    }
    else if (property == IDs::masterVolume)
        send ("/volume", trunc3 (value()));
    else if (property == IDs::songVolume)
        send ("/songVolume", trunc3 (value()));
    else if (property == IDs::pitch_scale)
    {
        // The changed property serves only as a trigger. The number sent is the model's tuning in
        // semitones, or 0 when the model is not registered.
        auto* dsp = DataModelStore::TryGet<DspDataModel>();
        send ("/pitch", dsp != nullptr ? dsp->tuningSemitones.get() : 0);
    }
    else if (property == IDs::isoPan)
    {
        // One pan value is reported under two addresses.
        send ("/pan", trunc3 (value()));
        send ("/songPan", trunc3 (value()));
    }
    else if (property == IDs::songMuted)
        send ("/songMuted", (bool) tree.getProperty (property, false) ? 1 : 0);
}

void ControllersDataModel::enabledChanged (bool enabled) { send ("/metronomeEnable", enabled ? 1 : 0); }
void ControllersDataModel::volumeChanged (float volume) { send ("/metroVolume", trunc3 (volume)); }
void ControllersDataModel::panChanged (double pan) { send ("/metroPan", trunc3 (pan)); }

void ControllersDataModel::keyChanged (const juce::String&, int, const juce::String& key) { send ("/key", key); }

void ControllersDataModel::PianoBarWatcher::valueTreePropertyChanged (juce::ValueTree& t, const juce::Identifier& property)
{
    // Removing a property also arrives here as a change, and the defaults then go out: volume 1.0,
    // pan 0.0, not muted.
    if (property == IDs::PB_Volume)
        owner.send ("/keybdVolume", trunc3 ((double) t.getProperty (property, 1.0)));
    else if (property == IDs::PB_Pan)
        owner.send ("/keybdPan", trunc3 ((double) t.getProperty (property, 0.0)));
    else if (property == IDs::PB_Mute)
        owner.send ("/keybdMuted", (bool) t.getProperty (property, false) ? 1 : 0);
}
