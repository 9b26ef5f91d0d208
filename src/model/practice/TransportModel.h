#pragma once

#include "audio/AudioEngine.h"
#include "model/practice/TransportTimeline.h"

#include <juce_data_structures/juce_data_structures.h>
#include <juce_events/juce_events.h>

#include <memory>

class BeatsDataModel;

/** The transport state of the open song: playhead, play state, the loop (an inner region inside
    an outer one), the selection, the looper settings and the scrubbing flag.

    Nothing starts, stops or seeks the player directly: commands and views change this model and
    its listeners turn the changes into audio work. The player reports the play position back on
    every display refresh. Message thread only, except audioDeviceStateChanged (null), which may
    arrive on the device's thread and only posts a message.
*/
class TransportModel : private juce::ValueTree::Listener,
                       public AudioEngine::Listener
{
public:
    enum PlayState : int
    {
        NoAudio = 0,
        Playing = 1,
        Stopped = 2,
        DeviceUnavailable = 3
    };

    enum LoopMode : int
    {
        Stop = 0,
        ByBeats = 1,
        ToNextNoteMarker = 2,
        ToNextSection = 3,
        ByPercent = 4,
        ByBar = 5
    };

    class Listener
    {
    public:
        virtual ~Listener() = default;
        virtual void transportStateLoaded (juce::ValueTree) {}
        virtual void playheadTimeChanged (double) {}
        virtual void playheadJumped (double, bool) {}
        /** Playback wrapped from the loop's end to its start; by default a jump there. */
        virtual void loopRestartedAt (double seconds) { playheadJumped (seconds, false); }
        virtual void scrubbingChanged (bool) {}
        virtual void lastPlayheadStartTimeChanged (double) {}
        virtual void playStateChanged (PlayState) {}
        virtual void loopInnerRegionChanged (juce::Range<float>) {}
        virtual void loopRegionChanged (juce::Range<float>) {}
        virtual void loopingChanged (bool) {}
        virtual void selectedRangeChanged (juce::Range<float>) {}
        virtual void looperNumRepeatsChanged (int) {}
        /** Never sent by the model. */
        virtual void transportIntChanged (int) {}
        virtual void loopModeChanged (LoopMode) {}
        virtual void looperCurrentLoopChanged (int) {}
        virtual void loopPassCompleted() {}
    };

    /** What the transport asks of the song player that follows it: whether the player holds a
        source, which decides the play state when an audio device comes (back). */
    class Player
    {
    public:
        virtual ~Player() = default;
        virtual bool hasSource() const = 0;
    };

    /** Binds the cached values to the tree (an empty "Transport" tree from the application).
        The timeline is the owner's (the program's model set gives the song models' one); it must
        outlive the model. */
    TransportModel (juce::ValueTree state, TransportTimeline& timeline);
    ~TransportModel() override;

    juce::ValueTree getState() const { return state; }

    void addListener (Listener* l) { listeners.add (l); }
    void removeListener (Listener* l) { listeners.remove (l); }

    /** Replaces the song facts used for clamping and loop moves. Not owned; null returns to the
        timeline given at construction. */
    void setTimeline (TransportTimeline* timeline) { songTimeline = timeline != nullptr ? timeline : &ownerTimeline; }
    /** The player that follows this transport (it hands itself over while it lives); null: none,
        and a device that comes reads as no audio. Not owned. */
    void setPlayer (const Player* songPlayer) { player = songPlayer; }
    const Player* getPlayer() const noexcept { return player; }

    /** The beats model registered as "Bars" (kept for the timeline that reads it). */
    void setBeatsModel (BeatsDataModel* beats) { beatsModel = beats; }
    BeatsDataModel* getBeatsModel() const noexcept { return beatsModel; }

    /** Takes over a saved state (the song document's "Transport" child). */
    void loadState (const juce::ValueTree& saved, juce::UndoManager* undoManager);

    void updatePlayheadFromPlayback (double seconds, juce::UndoManager* undoManager);
    void setPlayheadTime (double seconds, juce::UndoManager* undoManager, bool alsoSetStart);
    void setScrubbing (bool scrubbing);
    void setPlayState (PlayState state);
    void setLooping (bool looping, juce::UndoManager* undoManager);
    void setLoopInnerRegion (juce::Range<float> region, juce::UndoManager* undoManager);
    void setLoopRegion (juce::Range<float> region, juce::UndoManager* undoManager);
    void setSelectedRange (juce::Range<float> region, juce::UndoManager* undoManager);

    /** Places the loop at s..e (e = -1 keeps its length), keeping lead-in and tail margins. */
    void moveLoopRegions (float start, float end, bool snapToBeats, bool undoable);
    /** Moves the loop one step by the current loop mode; whether it moved. */
    bool moveLoop (bool forward);
    bool moveLoopByMode (bool forward, LoopMode mode);

    /** Reads "SpacebarPlaysFromLast" from the settings into the flag (once at start-up). */
    void loadSpacebarPlaysFromLast();
    /** Stores the flag and writes it to the setting. */
    void setSpacebarPlaysFromLast (bool);
    bool getSpacebarPlaysFromLast() const noexcept { return spacebarPlaysFromLast; }

    /** 0 to the song length; unchanged while the length is 0. */
    double clampToSongLength (double seconds) const;

    void audioDeviceStateChanged (juce::AudioIODevice* device) override;

    // ---- current values
    double getPlayheadTime() const { return playheadTime.get(); }
    double getPlayheadJumpedToTime() const { return playheadJumpedToTime.get(); }
    double getLastPlayheadStartTime() const { return lastPlayheadStartTime.get(); }
    juce::Range<float> getSelectedRange() const { return rangeFromVar (state[selectedRangeId]); }
    PlayState getPlayState() const { return (PlayState) playState.get(); }
    juce::Range<float> getLoopRegion() const { return rangeFromVar (state[loopRegionId]); }
    juce::Range<float> getLoopInnerRegion() const { return rangeFromVar (state[loopInnerRegionId]); }
    bool isLooping() const { return looping.get(); }
    int getLooperCurrentLoop() const { return looperCurrentLoop.get(); }
    int getLooperNumRepeats() const { return looperNumRepeats.get(); }
    LoopMode getLoopMode() const { return (LoopMode) loopMode.get(); }
    int getLooperBeatsToMove() const { return looperBeatsToMove.get(); }
    int getLooperPercentOfLoop() const { return looperPercentOfLoop.get(); }
    bool isScrubbing() const noexcept { return scrubbing; }
    bool isDeviceAvailable() const noexcept { return deviceAvailable.load(); }

    juce::CachedValue<int>& getLooperCurrentLoopValue() { return looperCurrentLoop; }
    juce::CachedValue<int>& getLooperNumRepeatsValue() { return looperNumRepeats; }
    juce::CachedValue<int>& getLoopModeValue() { return loopMode; }
    juce::CachedValue<int>& getLooperBeatsToMoveValue() { return looperBeatsToMove; }
    juce::CachedValue<int>& getLooperPercentOfLoopValue() { return looperPercentOfLoop; }
    juce::CachedValue<double>& getLastPlayheadStartTimeValue() { return lastPlayheadStartTime; }

    /** "start|end", each printed with "%f". */
    static juce::var floatRangeToVar (juce::Range<float> r);
    /** Parses "start|end" (a missing part reads 0); the end is at least the start. */
    static juce::Range<float> rangeFromVar (const juce::var& v);

private:
    void valueTreePropertyChanged (juce::ValueTree&, const juce::Identifier&) override;

    template <typename T>
    void setValue (juce::CachedValue<T>& cv, const juce::Identifier& id, T value, juce::UndoManager* um);
    void setRange (const juce::Identifier& id, juce::Range<float> r, juce::UndoManager* um);
    juce::Range<float> clampRange (juce::Range<float> r) const;
    float beatsLength() const;
    float snap (double t) const;
    bool playheadInside (juce::Range<float> outer) const;
    void registerWithEngine();

    juce::ValueTree state;

    static inline const juce::Identifier playheadTimeId { "playheadTime" };
    static inline const juce::Identifier playheadJumpedId { "playheadJumpedToTime" };
    static inline const juce::Identifier lastStartId { "lastPlayheadStartTime" };
    static inline const juce::Identifier selectedRangeId { "selectedRange" };
    static inline const juce::Identifier playStateId { "playState" };
    static inline const juce::Identifier loopRegionId { "loopRegion" };
    static inline const juce::Identifier loopInnerRegionId { "loopInnerRegion" };
    static inline const juce::Identifier isLoopingId { "isLooping" };
    static inline const juce::Identifier currentLoopId { "LooperCurrentLoop" };
    static inline const juce::Identifier numRepeatsId { "LooperNumRepeats" };
    static inline const juce::Identifier loopModeId { "loopMode" };
    static inline const juce::Identifier beatsToMoveId { "LooperBeatsToMove" };
    static inline const juce::Identifier percentOfLoopId { "LooperPercentOfLoop" };

    juce::CachedValue<double> playheadTime;
    juce::CachedValue<double> playheadJumpedToTime;
    juce::CachedValue<double> lastPlayheadStartTime;
    juce::CachedValue<juce::var> selectedRangeValue;
    juce::CachedValue<int> playState;
    juce::CachedValue<juce::var> loopRegionValue;
    juce::CachedValue<juce::var> loopInnerRegionValue;
    juce::Range<float> nominalOuter, nominalInner;
    juce::CachedValue<bool> looping;
    juce::CachedValue<int> looperCurrentLoop;
    juce::CachedValue<int> looperNumRepeats;
    juce::CachedValue<int> loopMode;
    juce::CachedValue<int> looperBeatsToMove;
    juce::CachedValue<int> looperPercentOfLoop;

    bool spacebarPlaysFromLast = false;
    BeatsDataModel* beatsModel = nullptr;
    const Player* player = nullptr;
    TransportTimeline& ownerTimeline;
    TransportTimeline* songTimeline = &ownerTimeline;
    juce::UndoManager* songUndoManager = nullptr;
    std::atomic<bool> deviceAvailable { false };
    bool registeredWithEngine = false;
    AudioEngine* registeredEngine = nullptr;
    bool loading = false;
    std::atomic<bool> wasPlaying { false };
    // The play state for the device thread, which must not read the tree.
    std::atomic<int> playStateMirror { 0 };
    juce::ListenerList<Listener> listeners;
    bool scrubbing = false;

    // Lets the posted device-loss message find out whether the model is still alive.
    std::shared_ptr<TransportModel*> aliveToken;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TransportModel)
};
