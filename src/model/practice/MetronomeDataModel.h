#pragma once

#include "app/Identifiers.h"
#include "model/practice/StateTreeModel.h"
#include "model/practice/TransportModel.h"

#include <array>

class BeatsDataModel;

/** The metronome's and the count-in's settings, and the tempo the metronome follows.

    Per song (the "Metronome" tree, saved with the song, not undoable): on/off, switching on with
    playback, volume, pan and the tempo. Per application (the settings' "AppSettings" tree): the
    count-in and its length, clicks per beat and the click sounds. The model follows the transport
    so that "MetronomeBPM" is the song's tempo at the playhead, and switches the metronome off
    whenever playback stops. It makes no sound: MetronomeController turns its notifications into
    work for the click source.

    Message thread only.
*/
class MetronomeDataModel : public StateTreeModel,
                           private juce::ValueTree::Listener,
                           public TransportModel::Listener
{
public:
    /** Told about every change; all callbacks do nothing by default. Message thread. */
    class Listener
    {
    public:
        virtual ~Listener() = default;
        /** The metronome starts or stops clicking; transportStopped: it clicks free, not on the song. */
        virtual void runStateChanged (bool running, bool transportStopped) { juce::ignoreUnused (running, transportStopped); }
        virtual void bpmChanged (float bpm, float speed) { juce::ignoreUnused (bpm, speed); }
        virtual void timeSignatureChanged (int beatsPerBar, int beatUnit) { juce::ignoreUnused (beatsPerBar, beatUnit); }
        virtual void volumeChanged (float volume) { juce::ignoreUnused (volume); }
        virtual void panChanged (double pan) { juce::ignoreUnused (pan); }
        virtual void enabledChanged (bool enabled) { juce::ignoreUnused (enabled); }
        virtual void autoOnPlayChanged (bool on) { juce::ignoreUnused (on); }
        virtual void showBpmChanged (bool shown) { juce::ignoreUnused (shown); }
        virtual void countInChanged (bool on) { juce::ignoreUnused (on); }
        virtual void soundChanged (int slot, int sound) { juce::ignoreUnused (slot, sound); }
        virtual void subdivisionsChanged (int subdivisions) { juce::ignoreUnused (subdivisions); }
    };

    /** Sound numbers run 0 (none) to kNumClickSounds; settings values are limited to 0..kMaxSoundNumber. */
    static constexpr int kNumClickSounds = 14;
    static constexpr int kMaxSoundNumber = 20;
    static constexpr int kMaxSubdivisions = 8;
    static constexpr int kMaxCountInBars = 8;

    /** Binds to the (empty) "Metronome" tree the application makes. */
    explicit MetronomeDataModel (juce::ValueTree tree);
    ~MetronomeDataModel() override;

    /** Start-up, after registration: reads the settings and joins the transport ("Bars" and
        "Transport" must be registered; a missing one throws the store's message). */
    void initialise();

    /** Takes a song's saved "Metronome" tree (missing properties get their defaults), then
        reports every property to the listeners. On/off takes effect only at the next switch. */
    void loadState (const juce::ValueTree& saved, juce::UndoManager* undoManager = nullptr) override;

    // ---- per-song settings
    bool isEnabled() const { return enabled.get(); }
    /** Switches the metronome on or off; no effect when unchanged. While stopped it also takes
        the time signature at the playhead for the free-running clicks. */
    void setEnabled (bool shouldBeEnabled);
    bool isAutoOnPlay() const { return autoOnPlay.get(); }
    /** Writes "MetronomeAutoOnPlay"; while playing it also switches the metronome to that state. */
    void setAutoOnPlay (bool shouldAutoStart);
    float getVolume() const { return volume.get(); }
    void setVolume (float newVolume);
    double getPan() const { return pan.get(); }
    void setPan (double newPan);
    /** Beats per minute at the playhead (0 outside the beat grid), or the count-in's tempo. */
    float getBpm() const { return bpm.get(); }
    /** "MetronomeBPM" as a cached value, for controls bound to it (no undo). */
    juce::CachedValue<float>& getBpmValue() noexcept { return bpm; }

    // ---- free-running meter and fixed tempo
    int getBeatsPerBar() const noexcept { return beatsPerBar; }
    int getBeatUnit() const noexcept { return beatUnit; }
    /** Stores n (at least 1) and tells the listeners when it changed. */
    void setBeatsPerBar (int n);
    /** The count-in: clicks at bpm with beatsPerBar per bar while the transport is stopped. */
    void startFixedTempo (float bpm, int beatsPerBar);
    bool isFixedTempo() const noexcept { return fixedTempo; }
    void setFixedTempo (bool isFixed) noexcept { fixedTempo = isFixed; }
    /** The playback-start reaction: the song's tempo again, on when auto-on-play says so. */
    void resumeWithTransport();
    /** Writes the beats model's tempo at the time into "MetronomeBPM" when it differs. */
    void updateTempoAt (double seconds);

    // ---- per-application settings
    bool isCountInEnabled() const noexcept { return countIn; }
    /** Stores the flag, writes "CountIn" to the settings and notifies (also when unchanged). */
    void setCountIn (bool shouldCountIn);
    int getCountInBars() const noexcept { return countInBars; }
    /** Stores 1..8 bars and writes "CountInNumBars". */
    void setCountInBars (int bars);
    /** True while the count-in display counts in; commands stay inactive meanwhile. */
    bool isCountInRunning() const noexcept { return countInRunning; }
    void setCountInRunning (bool running) noexcept { countInRunning = running; }
    int getSubdivisions() const noexcept { return subdivisions; }
    /** Stores n as given (the click source limits it), writes it to the tree and the settings. */
    void setSubdivisions (int n);
    /** Sound number of slot 0..3 (slot 1 first beat, 2 other beats, 3 subdivisions); 0 outside. */
    int getSound (int slot) const noexcept;
    /** Stores the sound of slot 0..3 (others ignored), writes "MetroSnds" and notifies. */
    void setSound (int slot, int sound);

    // ---- values other parts write
    /** The song's playback speed factor (written by the metronome controller). */
    float getSpeed() const noexcept { return speed; }
    void setSpeed (float newSpeed) noexcept { speed = newSpeed; }
    bool isBpmShown() const noexcept { return showBpm; }
    void setBpmShown (bool shown) noexcept { showBpm = shown; }

    void addListener (Listener* l) { listeners.add (l); }
    void removeListener (Listener* l) { listeners.remove (l); }
    /** Calls every listener (the controller sends bpmChanged this way when the speed changes). */
    template <typename Callback>
    void callListeners (Callback&& callback) { listeners.call (std::forward<Callback> (callback)); }

    /** "MetroSnds" text -> four sound numbers (tokens split at commas and line feeds, each
        limited to 0..20; missing and non-numeric tokens give 0). */
    static std::array<int, 4> parseSounds (const juce::String& text);
    /** Four sound numbers -> "MetroSnds" text (each followed by a comma). */
    static juce::String formatSounds (const std::array<int, 4>& sounds);

    // ---- TransportModel::Listener
    void playheadTimeChanged (double seconds) override;
    void playStateChanged (TransportModel::PlayState state) override;

private:
    void valueTreePropertyChanged (juce::ValueTree& tree, const juce::Identifier& property) override;
    juce::ValueTree settingsTree() const;

    juce::CachedValue<bool> enabled, autoOnPlay;
    juce::CachedValue<float> volume;
    juce::CachedValue<double> pan;
    juce::CachedValue<float> bpm;

    bool fixedTempo = false;
    int beatsPerBar = 4, beatUnit = 4;
    TransportModel* transport = nullptr;
    BeatsDataModel* beats = nullptr;
    int lastPlayState = TransportModel::NoAudio;
    int countInBars = 1;
    bool countIn = false;
    bool countInRunning = false;
    float speed = 1.0f;
    bool showBpm = true;
    std::array<int, 4> sounds { 0, 1, 2, 5 };
    int subdivisions = 1;
    juce::ListenerList<Listener> listeners;

    JUCE_LEAK_DETECTOR (MetronomeDataModel)
};
