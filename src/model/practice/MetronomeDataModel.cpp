/*
 * Keeps the metronome's settings and run state, and tells listeners when to click and at which
 * tempo and meter. Volume, pan, tempo and the auto-on flag live in the state tree and are reported
 * by valueTreePropertyChanged, while count-in and sounds are kept in the app settings. Transport
 * callbacks drive the rest: starting playback takes the tempo from the beats model and may switch
 * the clicks on, and stopping switches them off. initialise must run first to connect the
 * transport and beats models.
 */
#include "model/practice/MetronomeDataModel.h"

#include "app/AppSettings.h"
#include "app/DataModelStore.h"
#include "model/BeatsDataModel.h"
#include "model/TimeSignatureDataModel.h"

namespace
{
constexpr bool kDefaultEnabled = false;
constexpr bool kDefaultAutoOnPlay = false;
constexpr float kDefaultVolume = 1.0f;
constexpr double kDefaultPan = 0.0;
constexpr float kDefaultBpm = 110.0f;
const juce::String kDefaultSounds ("0,1,2,5");
}

MetronomeDataModel::MetronomeDataModel (juce::ValueTree tree) : StateTreeModel (std::move (tree))
{
    // Metronome settings are not undoable: no undo manager on purpose.
    enabled.referTo (state, IDs::MetronomeEnabled, nullptr, kDefaultEnabled);
    autoOnPlay.referTo (state, IDs::MetronomeAutoOnPlay, nullptr, kDefaultAutoOnPlay);
    volume.referTo (state, IDs::MetronomeVolume, nullptr, kDefaultVolume);
    pan.referTo (state, IDs::MetronomePan, nullptr, kDefaultPan);
    bpm.referTo (state, IDs::MetronomeBPM, nullptr, kDefaultBpm);
    state.addListener (this);
}

MetronomeDataModel::~MetronomeDataModel()
{
    state.removeListener (this);
    if (transport != nullptr)
        transport->removeListener (this);
}

// Without a settings object this returns an invalid tree. Reading from it gives the caller's
// default, but writing needs a valid tree, hence the isValid checks before each setProperty.
juce::ValueTree MetronomeDataModel::settingsTree() const
{
    if (auto* settings = AppSettings::getInstance())
        return settings->getAppSettingsTree();
    return {};
}

void MetronomeDataModel::initialise()
{
    auto settings = settingsTree();
    countIn = (bool) settings.getProperty (IDs::CountIn, false);
    countInBars = juce::jlimit (1, kMaxCountInBars, (int) settings.getProperty (IDs::CountInNumBars, 1));

    subdivisions = juce::jlimit (1, kMaxSubdivisions, (int) settings.getProperty (IDs::MetroSubdivisions, 1));
    state.setProperty (IDs::MetroSubdivisions, subdivisions, nullptr);

    sounds = parseSounds (settings.getProperty (IDs::MetroSnds, kDefaultSounds).toString());

    beats = DataModelStore::Get<BeatsDataModel>();
    auto* newTransport = DataModelStore::Get<TransportModel>();
    if (newTransport != transport)
    {
        if (transport != nullptr)
            transport->removeListener (this);
        transport = newTransport;
        transport->addListener (this);
    }
    // setEnabled relies on this state, so it must be right even when the model is set up during
    // playback.
    lastPlayState = transport->getPlayState();
}

// Missing entries stay 0 and a fifth or later one is ignored. "1,x,-4" gives 1, 0, 0, 0, because x
// is no number and -4 is clamped to 0.
std::array<int, 4> MetronomeDataModel::parseSounds (const juce::String& text)
{
    std::array<int, 4> result { 0, 0, 0, 0 };
    juce::StringArray tokens;
    tokens.addTokens (text, ",\n", {});
    for (int i = 0; i < juce::jmin (4, tokens.size()); ++i)
    {
        // A hand-edited entry that is no number counts as no sound.
        const auto token = tokens[i].trim();
        const bool numeric = token.isNotEmpty() && token.trimCharactersAtStart ("+-").containsOnly ("0123456789");
        result[(size_t) i] = numeric ? juce::jlimit (0, kMaxSoundNumber, token.getIntValue()) : 0;
    }
    return result;
}

juce::String MetronomeDataModel::formatSounds (const std::array<int, 4>& s)
{
    juce::String text;
    // The comma after the last number does no harm, as parseSounds reads at most four entries.
    for (int v : s)
        text << v << ",";
    return text;
}

void MetronomeDataModel::loadState (const juce::ValueTree& saved, juce::UndoManager*)
{
    JUCE_ASSERT_MESSAGE_THREAD
    auto take = [this, &saved] (auto& cached, const juce::Identifier& id, auto fallback)
    {
        using T = std::decay_t<decltype (fallback)>;
        // The fallback's type picks the conversion, and a setting absent from the saved tree goes
        // back to its default instead of keeping the value from before the load.
        const T value = saved.hasProperty (id) ? (T) juce::VariantConverter<T>::fromVar (saved[id]) : fallback;
        // A missing property is written even if the cached value already matches, so that the loop
        // at the end finds it and reports it.
        if (! state.hasProperty (id) || cached.get() != value)
            cached = value;
    };
    take (enabled, IDs::MetronomeEnabled, kDefaultEnabled);
    take (autoOnPlay, IDs::MetronomeAutoOnPlay, kDefaultAutoOnPlay);
    take (volume, IDs::MetronomeVolume, kDefaultVolume);
    take (pan, IDs::MetronomePan, kDefaultPan);
    take (bpm, IDs::MetronomeBPM, kDefaultBpm);

    const int settingSubdivisions = (int) settingsTree().getProperty (IDs::MetroSubdivisions, 1);
    // A saved value wins over the app setting, which then takes it over and so becomes the
    // fallback for a later load without one.
    const int loaded = juce::jlimit (1, kMaxSubdivisions, (int) saved.getProperty (IDs::MetroSubdivisions, settingSubdivisions));
    subdivisions = loaded;
    state.setProperty (IDs::MetroSubdivisions, loaded, nullptr);
    listeners.call ([loaded] (Listener& l) { l.subdivisionsChanged (loaded); });
    if (auto settings = settingsTree(); settings.isValid())
        settings.setProperty (IDs::MetroSubdivisions, loaded, nullptr);

    // A load ends any fixed tempo, so the next setEnabled may take the meter from the playhead
    // again.
    fixedTempo = false;

    for (int i = 0; i < state.getNumProperties(); ++i)
        valueTreePropertyChanged (state, state.getPropertyName (i));
}

void MetronomeDataModel::setEnabled (bool on)
{
    JUCE_ASSERT_MESSAGE_THREAD
    if (on == enabled.get())
        return;

    enabled = on;
    enabled.forceUpdateOfCachedValue();
    const bool now = enabled.get();
    listeners.call ([now] (Listener& l) { l.enabledChanged (now); });

    // The count-in's fixed tempo brings its own meter: the playhead's must not replace it.
    if (lastPlayState != TransportModel::Playing && ! fixedTempo)
    {
        // The meter is looked up at the playhead, or at time 0 without a transport. Both of its
        // numbers are kept at 1 or more.
        TimeSignatureInfo info;
        if (auto* signatures = DataModelStore::Get<TimeSignatureDataModel>())
            signatures->getTimeSignatureAt (transport != nullptr ? transport->getPlayheadTime() : 0.0, info);
        const int numerator = juce::jmax (1, (int) info.numerator);
        const bool changed = numerator != beatsPerBar;
        beatsPerBar = numerator;
        beatUnit = juce::jmax (1, (int) info.denominator);
        if (changed)
            listeners.call ([this] (Listener& l) { l.timeSignatureChanged (beatsPerBar, beatUnit); });
    }

    const bool stopped = lastPlayState != TransportModel::Playing;
    listeners.call ([now, stopped] (Listener& l) { l.runStateChanged (now, stopped); });
}

void MetronomeDataModel::setAutoOnPlay (bool on)
{
    JUCE_ASSERT_MESSAGE_THREAD
    autoOnPlay = on;
    // During playback the new choice takes effect at once, in both directions; otherwise it waits
    // for resumeWithTransport.
    if (transport != nullptr && transport->getPlayState() == TransportModel::Playing)
        setEnabled (on);
}

void MetronomeDataModel::setVolume (float v)
{
    if (v != volume.get())
        volume = v;
}

void MetronomeDataModel::setPan (double p)
{
    if (p != pan.get())
        pan = p;
}

void MetronomeDataModel::setBeatsPerBar (int n)
{
    n = juce::jmax (1, n);
    if (n == beatsPerBar)
        return;
    beatsPerBar = n;
    listeners.call ([this] (Listener& l) { l.timeSignatureChanged (beatsPerBar, beatUnit); });
}

void MetronomeDataModel::startFixedTempo (float newBpm, int newBeatsPerBar)
{
    JUCE_ASSERT_MESSAGE_THREAD
    setBeatsPerBar (newBeatsPerBar);
    bpm = newBpm;
    // This must be set before setEnabled, which would otherwise replace the meter just given with
    // the one at the playhead. If the metronome is already on, setEnabled returns at once and
    // listeners hear only of changes in tempo and meter.
    fixedTempo = true;
    setEnabled (true);
}

void MetronomeDataModel::setCountIn (bool on)
{
    countIn = on;
    if (auto settings = settingsTree(); settings.isValid())
        settings.setProperty (IDs::CountIn, on, nullptr);
    listeners.call ([on] (Listener& l) { l.countInChanged (on); });
}

void MetronomeDataModel::setCountInBars (int bars)
{
    countInBars = juce::jlimit (1, kMaxCountInBars, bars);
    if (auto settings = settingsTree(); settings.isValid())
        settings.setProperty (IDs::CountInNumBars, countInBars, nullptr);
}

void MetronomeDataModel::setSubdivisions (int n)
{
    subdivisions = n;
    // The value is kept both in the state and in the app settings, because loadState falls back to
    // the setting when a saved state has none.
    state.setProperty (IDs::MetroSubdivisions, n, nullptr);
    listeners.call ([n] (Listener& l) { l.subdivisionsChanged (n); });
    if (auto settings = settingsTree(); settings.isValid())
        settings.setProperty (IDs::MetroSubdivisions, n, nullptr);
}

int MetronomeDataModel::getSound (int slot) const noexcept
{
    return slot >= 0 && slot < 4 ? sounds[(size_t) slot] : 0;
}

void MetronomeDataModel::setSound (int slot, int sound)
{
    jassert (slot >= 0 && slot < 4);
    if (slot < 0 || slot >= 4)
        return;
    sounds[(size_t) slot] = sound;
    // The settings hold all four sounds as one text, so a change to one slot rewrites the whole
    // set.
    if (auto settings = settingsTree(); settings.isValid())
        settings.setProperty (IDs::MetroSnds, formatSounds (sounds), nullptr);
    listeners.call ([slot, sound] (Listener& l) { l.soundChanged (slot, sound); });
}

void MetronomeDataModel::updateTempoAt (double seconds)
{
    if (beats == nullptr)
        return;
    int bar = 0, beat = 0;
    float tempo = 0.0f;
    beats->getBarBeatAtTime (seconds, bar, beat, tempo);
    // This runs on each playhead change, so the tempo is written only when it differs or is not
    // yet stored, which spares listeners repeated reports of the same tempo.
    if (tempo != bpm.get() || ! state.hasProperty (IDs::MetronomeBPM))
        bpm = tempo;
}

void MetronomeDataModel::resumeWithTransport()
{
    fixedTempo = false;
    if (transport != nullptr)
        updateTempoAt (transport->getPlayheadTime());
    if (autoOnPlay.get())
        setEnabled (true);
    // Sent also when the metronome was on before, since setEnabled then returns early; it moves
    // clicks that ran on their own over to the transport. When auto-on has just enabled it,
    // listeners get the same call twice.
    if (enabled.get())
        listeners.call ([] (Listener& l) { l.runStateChanged (true, false); });
}

void MetronomeDataModel::playheadTimeChanged (double seconds)
{
    updateTempoAt (seconds);
}

void MetronomeDataModel::playStateChanged (TransportModel::PlayState newState)
{
    if (newState == TransportModel::Playing)
    {
        // setEnabled reads the last play state: as playing, it keeps the clicks on the song.
        lastPlayState = TransportModel::Playing;
        resumeWithTransport();
    }
    else if (newState == TransportModel::Stopped)
    {
        // lastPlayState and fixedTempo still hold their old values here, so switching off after
        // playback or a count-in does not replace the meter. Both are updated only afterwards.
        setEnabled (false);
        fixedTempo = false;
        listeners.call ([] (Listener& l) { l.runStateChanged (false, false); });
    }
    // A state that is neither Playing nor Stopped only reaches this line: it is remembered, and
    // the metronome stays as it is.
    lastPlayState = newState;
}

void MetronomeDataModel::valueTreePropertyChanged (juce::ValueTree& tree, const juce::Identifier& property)
{
    if (tree != state)
        return;
    if (property == IDs::MetronomeAutoOnPlay)
    {
        // CachedValue refreshes through a tree listener of its own, which may run after this one,
        // so each branch forces the update before reading the value.
        autoOnPlay.forceUpdateOfCachedValue();
        const bool on = autoOnPlay.get();
        listeners.call ([on] (Listener& l) { l.autoOnPlayChanged (on); });
    }
    else if (property == IDs::MetronomeBPM)
    {
        bpm.forceUpdateOfCachedValue();
        const float value = bpm.get();
        listeners.call ([this, value] (Listener& l) { l.bpmChanged (value, speed); });
    }
    else if (property == IDs::MetronomeVolume)
    {
        volume.forceUpdateOfCachedValue();
        const float value = volume.get();
        listeners.call ([value] (Listener& l) { l.volumeChanged (value); });
    }
    else if (property == IDs::MetronomePan)
    {
        pan.forceUpdateOfCachedValue();
        const double value = pan.get();
        listeners.call ([value] (Listener& l) { l.panChanged (value); });
    }
}
