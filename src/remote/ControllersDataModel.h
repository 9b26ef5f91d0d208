#pragma once

#include "model/ChordsDataModel.h"
#include "model/DspDataModel.h"
#include "model/practice/MetronomeDataModel.h"
#include "model/practice/StemsDataModel.h"
#include "model/practice/TransportModel.h"
#include "remote/midi/MidiConnections.h"
#include "remote/osc/Lyrovant_OscReceiver.h"
#include "remote/osc/OscConnections.h"

class BeatsDataModel;
class SectionsDataModel;
class SongDocument;

/** The hub of remote control: keeps the song's controller events ("ControllerData": timed lists
    of outgoing MIDI and OSC items, sent when the playhead reaches them), reports the program's
    state to OSC controllers (play state, loop, section, bar and beat, time signature, stems,
    speed, volumes, pan, pitch, key, keyboard levels) and owns the OSC command receiver, which it
    keeps listening on the OSC input connection. Message thread.

    Its owner constructs it, calls initialise() once the models exist, hands it the MIDI and OSC
    connection managers, adopts each loaded song's "ControllerData" with setState() and calls
    shutdown() before the models or the managers go. A controller event's MIDI items go out
    through the MIDI connections, its OSC items through the OSC connections, and only while both
    are set and sending is switched on; feedback needs only the OSC connections. */
class ControllersDataModel : private juce::ValueTree::Listener,
                             public TransportModel::Listener,
                             public OscConnectionManager::Listener,
                             public StemsDataModel::Listener,
                             public DspDataModel::Listener,
                             public MetronomeDataModel::Listener,
                             public ChordsDataModel::Listener
{
public:
    class Listener
    {
    public:
        virtual ~Listener() = default;
        virtual void controllerDataChanged (juce::ValueTree /*state*/, void* /*source*/) {}
    };

    explicit ControllersDataModel (OscCommandInvoker* invoker = nullptr);
    ControllersDataModel (juce::ValueTree tree, OscCommandInvoker* invoker);
    ~ControllersDataModel() override;

    /** Finds the models and listens to them. Throws "DataModelStore::Get: data model name was
        not found." when one is not registered. */
    void initialise();
    /** Keeps both managers; only with both does the receiver follow the OSC input connection
        (with either missing it stops listening and the model does not follow the OSC manager). */
    void setConnectionManagers (MidiConnectionManager* midi, OscConnectionManager* osc);
    void shutdown();
    void setState (juce::ValueTree tree, void* source);
    juce::ValueTree getState() const { return state; }
    void songLoaded (const SongDocument* song, double value) { receiver.sendSongLoaded (song, value); }

    int getEventIndexAt (double time) const;
    double getEventTime (int index) const;
    float getPreviousEventTime (double time, bool noWrap) const;
    float getNextEventTime (double time) const;
    int indexOfEvent (const juce::ValueTree& event) const { return state.indexOf (event); }
    /** Sends the items of event number index (nothing for an index outside the list), as
        sendControllerMessages does. */
    void sendEventMessages (int index);
    /** Sends the items in order, MIDI items through the MIDI connections and OSC items through
        the OSC connections; nothing unless sending is on and both connection managers are set. */
    void sendControllerMessages (const MultiMidiOscMessage& messages);

    Lyrovant_OscReceiver& getReceiver() noexcept { return receiver; }

    void addListener (Listener* l) { listeners.add (l); }
    void removeListener (Listener* l) { listeners.remove (l); }

    // TransportModel::Listener
    void playheadTimeChanged (double t) override;
    void playheadJumped (double t, bool) override { playheadTimeChanged (t); }
    void loopRestartedAt (double t) override { playheadTimeChanged (t); }
    void playStateChanged (TransportModel::PlayState state) override;
    void loopingChanged (bool looping) override;
    // OscConnectionManager::Listener
    void oscInputConnectionChanged (const OscConnectionInfo& input) override;
    // StemsDataModel::Listener
    void stemsMixerChanged (std::shared_ptr<MultiMixer> mixer, bool) override;
    void stemsEnabledChanged (bool available, bool enabled) override;
    void stemVolumeChanged (int track, float volume) override;
    void stemPanChanged (int track, float pan) override;
    void stemMuteChanged (int track, bool muted) override;
    void stemSoloChanged (int track, bool solo) override;
    // DspDataModel::Listener
    void dspPropertyChanged (juce::ValueTree& tree, const juce::Identifier& property) override;
    // MetronomeDataModel::Listener
    void enabledChanged (bool enabled) override;
    void volumeChanged (float volume) override;
    void panChanged (double pan) override;
    // ChordsDataModel::Listener
    void keyChanged (const juce::String& realKey, int totalTranspose, const juce::String& key) override;

    float getSpeed() const noexcept { return speed; }

private:
    /** The piano bar's levels, read from its tree. */
    struct PianoBarWatcher : juce::ValueTree::Listener
    {
        explicit PianoBarWatcher (ControllersDataModel& o) : owner (o) {}
        void valueTreePropertyChanged (juce::ValueTree& tree, const juce::Identifier& property) override;
        ControllersDataModel& owner;
        juce::ValueTree tree;
    };

    void send (const juce::OSCMessage& message);
    template <typename... Args>
    void send (const juce::String& address, Args&&... args)
    {
        juce::OSCMessage m { juce::OSCAddressPattern (address) };
        (m.addArgument (juce::OSCArgument (args)), ...);
        send (m);
    }
    void connectReceiver (const OscConnectionInfo& input);

    juce::ValueTree state;
    juce::CachedValue<bool> sendingMessagesEnabled;
    float speed = 1.0f;
    BeatsDataModel* beats = nullptr;
    int lastBar = -1, lastBeat = 0;
    int lastNumerator = -1, lastDenominator = 0;
    SectionsDataModel* sections = nullptr;
    int lastSectionIndex = -1;
    double lastPlayheadTime = -1.0;
    OscConnectionManager* oscManager = nullptr;
    MidiConnectionManager* midiManager = nullptr;
    Lyrovant_OscReceiver receiver;
    PianoBarWatcher pianoBar { *this };
    bool initialised = false;
    juce::ListenerList<Listener> listeners;

    JUCE_DECLARE_WEAK_REFERENCEABLE (ControllersDataModel)
    JUCE_DECLARE_NON_COPYABLE (ControllersDataModel)
};
