/*
 * Holds the stem tracks of a song as children of one value tree and keeps a mixer in step with
 * them. A track's index is its position in the tree and also its source number in the mixer; the
 * display order is a separate property, so sorting never moves a child. loadState fills the tree
 * from a song, attachMixer reconciles it with the mixer's sources, and the commands end in the
 * same setters the rest of the program can call. The track count and the solo track live beside
 * the tree, so code that replaces the children has to update both. Changes are written to the tree
 * first, then passed to the mixer and the listeners.
 */
#include "model/practice/StemsDataModel.h"

// The stems' tracks, their state in the song and the "StemMixer" commands. Loading stem files,
// the mix and the player switch, separation and saving are the audio side's work:
// src/audio/StemsDataModelFiles.cpp, StemsDataModelMixing.cpp and StemsDataModelSeparation.cpp.

#include "app/DataModelStore.h"
#include "app/RemoteCommandState.h"
#include "audio/MultiMixer.h"
#include "model/MarkerLabelSet.h"
#include "model/practice/MetronomeDataModel.h"

#include <algorithm>
#include <numeric>

//==============================================================================
StemsDataModel::StemsDataModel (juce::ValueTree tree)
    : StateTreeModel (std::move (tree)), separationRunner (std::make_unique<StemSeparationRunner>())
{
    // The enabled flag is session state the song stores, not an edit: no undo manager.
    stemsEnabled.referTo (state, IDs::StemsEnabled, nullptr, false);
    // The count is cached rather than read from the tree each time, so it has to follow each
    // change of the children.
    trackCount = state.getNumChildren();
}

StemsDataModel::~StemsDataModel()
{
    // The timer stops first so no callback can reach a half-destroyed model; clearing the master
    // reference then turns outstanding weak references to null.
    stopTimer();
    masterReference.clear();
}

void StemsDataModel::setSeparationRunner (std::unique_ptr<StemSeparationRunner> runner)
{
    // A null runner is replaced by a plain StemSeparationRunner, so the member is never null and
    // getFourStemNames can use it unchecked.
    separationRunner = runner != nullptr ? std::move (runner) : std::make_unique<StemSeparationRunner>();
}

void StemsDataModel::setLabelSetProvider (std::function<std::shared_ptr<MarkerLabelSet>()> provider)
{
    labelSetProvider = std::move (provider);
    // Dropping the cached set makes the next getLabelSet call ask the new provider.
    labelSet = nullptr;
}

std::shared_ptr<MarkerLabelSet> StemsDataModel::getLabelSet()
{
    // Created on first use and then kept. When there is no provider, or it returns null, a set
    // over an empty tree is cached instead, so callers never get null and the provider is not
    // asked again until it is replaced.
    if (labelSet == nullptr)
    {
        if (labelSetProvider)
            labelSet = labelSetProvider();
        if (labelSet == nullptr)
            labelSet = std::make_shared<MarkerLabelSet> (juce::ValueTree (IDs::WaveformLabelSet));
    }
    return labelSet;
}

std::vector<juce::String> StemsDataModel::getFourStemNames() const
{
    return separationRunner->getStemNames (4);
}

//==============================================================================
// Queries

juce::ValueTree StemsDataModel::getTrackTree (int track) const
{
    // A refused index gives an invalid tree, on which getProperty returns its fallback. The
    // getters below rely on this instead of checking the index themselves.
    return validTrack (track) ? state.getChild (track) : juce::ValueTree();
}

std::vector<juce::String> StemsDataModel::getStemNames() const
{
    std::vector<juce::String> names;
    for (int i = 0; i < trackCount; ++i)
        names.push_back (getTrackName (i));
    return names;
}

std::vector<juce::String> StemsDataModel::getStemDisplayNames() const
{
    std::vector<juce::String> names;
    for (int i = 0; i < trackCount; ++i)
        names.push_back (getTrackDisplayName (i));
    return names;
}

juce::String StemsDataModel::getTrackName (int track) const
{
    return getTrackTree (track).getProperty (IDs::StemName).toString();
}

juce::String StemsDataModel::getTrackDisplayName (int track) const
{
    const auto t = getTrackTree (track);
    // The presence of the property decides, not its content: a stored empty display name is
    // returned as empty and does not fall back to the stem name.
    return t.hasProperty (IDs::StemDisplayName) ? t[IDs::StemDisplayName].toString() : t[IDs::StemName].toString();
}

float StemsDataModel::getTrackVolume (int track) const
{
    const auto t = getTrackTree (track);
    // A track without a stored volume plays at 1.0, while an index without a track reports 0.
    return t.isValid() ? (float) (double) t.getProperty (IDs::StemVolume, 1.0) : 0.0f;
}

float StemsDataModel::getTrackPan (int track) const
{
    return (float) (double) getTrackTree (track).getProperty (IDs::StemPan, 0.0);
}

bool StemsDataModel::isTrackMuted (int track) const
{
    return (bool) getTrackTree (track).getProperty (IDs::StemMute, false);
}

bool StemsDataModel::isTrackIgnored (int track) const
{
    return (bool) getTrackTree (track).getProperty (IDs::StemIgnore, false);
}

int StemsDataModel::getTrackOrder (int track) const
{
    return (int) getTrackTree (track).getProperty (IDs::StemOrder, 0);
}

double StemsDataModel::getTrackHeightScale (int track) const
{
    const auto t = getTrackTree (track);
    return t.isValid() ? (double) t.getProperty (IDs::StemHeightScale, 1.0) : 0.0;
}

void StemsDataModel::getTrackInfo (int track, juce::String& displayName, float& volume, float& pan, bool& muted, bool& solo) const
{
    displayName = getTrackDisplayName (track);
    volume = getTrackVolume (track);
    pan = getTrackPan (track);
    muted = isTrackMuted (track);
    // Solo is not a property of the track tree. It exists only as soloTrack, and the index check
    // keeps -1, meaning no solo, from matching a caller's -1.
    solo = validTrack (track) && track == soloTrack;
}

//==============================================================================
// Song state

void StemsDataModel::loadState (const juce::ValueTree& saved, juce::UndoManager*)
{
    JUCE_ASSERT_MESSAGE_THREAD
    trackCount = saved.isValid() ? saved.getNumChildren() : 0;
    // The children are built anew with every property filled in, instead of copied as the base
    // class does, so later code finds a complete track even when the song lacks some keys. No undo
    // manager is used here, and the one passed in is ignored.
    state.removeAllChildren (nullptr);

    int mutedCount = 0, lastUnmuted = -1;
    for (int i = 0; i < trackCount; ++i)
    {
        const auto from = saved.getChild (i);
        juce::ValueTree t (IDs::StemTrack);
        t.setProperty (IDs::StemName, from[IDs::StemName], nullptr);
        t.setProperty (IDs::StemVolume, from.getProperty (IDs::StemVolume, 1.0), nullptr);
        t.setProperty (IDs::StemPan, from.getProperty (IDs::StemPan, 0.0), nullptr);
        t.setProperty (IDs::StemMute, from.getProperty (IDs::StemMute, false), nullptr);
        // A song without a display name for the track takes its stem name.
        t.setProperty (IDs::StemDisplayName, from.getProperty (IDs::StemDisplayName, from[IDs::StemName]), nullptr);
        t.setProperty (IDs::StemIgnore, from.getProperty (IDs::StemIgnore, false), nullptr);
        t.setProperty (IDs::StemOrder, (int) from.getProperty (IDs::StemOrder, 0), nullptr);
        // -1 marks a track without a right order; the order check below leaves such values out.
        t.setProperty (IDs::StemRightOrder, (int) from.getProperty (IDs::StemRightOrder, -1), nullptr);
        t.setProperty (IDs::StemHeightScale, from.getProperty (IDs::StemHeightScale, 1.0), nullptr);
        state.appendChild (t, nullptr);
        if ((bool) t[IDs::StemMute])
            ++mutedCount;
        else
            lastUnmuted = i;
    }

    // The order values must be a permutation; compared as products in double to stay clear of
    // overflow for the few tracks a song has.
    double p = 1.0, q = 1.0, nextFactor = trackCount + 1;
    for (int i = 0; i < trackCount; ++i)
    {
        // Each order counts as order + 1, so a 0 does not wipe out the product. Orders 2, 0, 1
        // give 3 * 1 * 2 = 6, equal to 1 * 2 * 3; three missing orders read as 0, 0, 0, give 1 and
        // cause a sort.
        const auto t = state.getChild (i);
        p *= (int) t[IDs::StemOrder] + 1;
        q *= i + 1;
        const int right = (int) t[IDs::StemRightOrder];
        if (right != -1)
        {
            p *= right + 1;
            // Right orders continue the numbering after the tracks: with two tracks ordered 0 and
            // 1 and one right order of 2, both products are 1 * 2 * 3 = 6.
            q *= nextFactor++;
        }
    }
    if (p != q)
        sortTracks();

    // The song does not store solo, so it is recovered from the mutes: exactly one unmuted track
    // counts as soloed. With four tracks and all but track 2 muted, soloTrack becomes 2. A single
    // unmuted track in a one-track song meets the condition too.
    soloTrack = (trackCount > 0 && trackCount == mutedCount + 1) ? lastUnmuted : -1;

    const bool enabled = saved.isValid() && (bool) saved.getProperty (IDs::StemsEnabled, false);
    // The second condition writes the flag even when it equals the default, so the tree holds the
    // property after a load.
    if (enabled != stemsEnabled.get() || ! state.hasProperty (IDs::StemsEnabled))
        stemsEnabled.setValue (enabled, nullptr);
    stemsAvailable = enabled;
    listeners.call ([this] (Listener& l) { l.stemsEnabledChanged (stemsAvailable, stemsEnabled.get()); });

    // A mixer may already be attached when the song state arrives. It takes the loaded values only
    // if its sources match the tracks one to one, because both are addressed by the same index.
    if (mixer != nullptr && mixer->getNumSources() == trackCount)
    {
        applyTrackMixToMixer();
        // The local copy keeps this mixer alive and the argument the same for every listener, even
        // if one of them attaches another mixer.
        auto m = mixer;
        listeners.call ([&] (Listener& l) { l.stemsMixerChanged (m, songHasOwnAudio); });
    }
}

void StemsDataModel::attachMixer (std::shared_ptr<MultiMixer> newMixer, bool hasOwnAudio)
{
    JUCE_ASSERT_MESSAGE_THREAD
    songHasOwnAudio = hasOwnAudio;
    const bool differs = newMixer != mixer;
    if (differs)
    {
        // Parked sources and a pending refresh are dropped on a change of mixer, so they do not
        // carry over to the new one.
        parkedSources.clear();
        mixRefreshPending = false;
        stopTimer();
    }

    const int sources = newMixer != nullptr ? newMixer->getNumSources() : 0;
    // While a load is pending, the tracks read from the song win over the mixer. With four saved
    // tracks and a mixer of two sources nothing is rebuilt, which would lose the saved values;
    // only matching counts let the names through. A model without tracks has nothing to protect
    // and takes the normal path.
    if (loadPending && ! (newMixer != nullptr && trackCount == 0))
    {
        if (newMixer == nullptr)
            rebuildTracksFromMixer (newMixer);
        else if (sources == trackCount)
            updateTrackNames (newMixer);
    }
    else if (newMixer == nullptr || differs || sources != trackCount)
    {
        rebuildTracksFromMixer (newMixer);
    }
    else
    {
        updateTrackNames (newMixer);
    }

    setStemsSavedFlag (true);

    if (differs)
    {
        // The member changes only after the tracks have been reconciled, so the mix is applied to
        // a mixer whose sources they describe. Listeners called during the reconciling still find
        // the old mixer in place.
        mixer = newMixer;
        applyTrackMixToMixer();
        setStemsEnabled (mixer != nullptr, hasOwnAudio, true);
        auto m = mixer;
        listeners.call ([&] (Listener& l) { l.stemsMixerChanged (m, hasOwnAudio); });
    }
}

void StemsDataModel::rebuildTracksFromMixer (const std::shared_ptr<MultiMixer>& newMixer)
{
    if (newMixer != nullptr)
    {
        // Settings are carried over by stem name, because the same stem may have another index in
        // the new mixer. Unnamed tracks are not kept, and of two tracks with one name the later
        // one wins.
        struct Kept { juce::var displayName, volume, pan, mute, ignore, height; };
        std::map<juce::String, Kept> kept;
        for (int i = 0; i < trackCount; ++i)
        {
            const auto t = state.getChild (i);
            const auto name = t[IDs::StemName].toString();
            if (name.isNotEmpty())
                kept[name] = { t[IDs::StemDisplayName], t[IDs::StemVolume], t[IDs::StemPan], t[IDs::StemMute], t[IDs::StemIgnore],
                               t[IDs::StemHeightScale] };
        }
        // The solo is remembered by name for the same reason, and read before the children are
        // removed.
        const auto soloName = validTrack (soloTrack) ? getTrackName (soloTrack) : juce::String();

        state.removeAllChildren (nullptr);
        const int n = newMixer->getNumSources();
        soloTrack = -1;
        for (int i = 0; i < n; ++i)
        {
            const auto name = newMixer->getTrackName (i);
            const auto it = kept.find (name);
            const bool found = it != kept.end();
            // A void value means the old track lacked the property, so the fallback is used as for
            // an unknown stem. If "bass" had volume 0.5 it keeps 0.5 at its new index, while a
            // newly added stem starts at 1.0.
            auto pick = [&] (const juce::var Kept::*member, juce::var fallback)
            { return found && ! ((it->second).*member).isVoid() ? (it->second).*member : fallback; };

            juce::ValueTree t (IDs::StemTrack);
            t.setProperty (IDs::StemName, name, nullptr);
            t.setProperty (IDs::StemVolume, pick (&Kept::volume, 1.0), nullptr);
            t.setProperty (IDs::StemPan, pick (&Kept::pan, 0.0), nullptr);
            t.setProperty (IDs::StemMute, pick (&Kept::mute, false), nullptr);
            t.setProperty (IDs::StemIgnore, pick (&Kept::ignore, false), nullptr);
            t.setProperty (IDs::StemHeightScale, pick (&Kept::height, 1.0), nullptr);
            t.setProperty (IDs::StemDisplayName, pick (&Kept::displayName, name), nullptr);
            // This order is provisional; the sort at the end replaces it.
            t.setProperty (IDs::StemOrder, i, nullptr);
            t.setProperty (IDs::StemRightOrder, -1, nullptr);
            state.appendChild (t, nullptr);
            if (soloName.isNotEmpty() && name == soloName)
                soloTrack = i;
        }
        // Set only now because the lookups above need the old count, and before sortTracks, which
        // sizes its arrays by it.
        trackCount = n;
        if (soloTrack >= 0)
            for (int i = 0; i < trackCount; ++i)
                state.getChild (i).setProperty (IDs::StemMute, i != soloTrack, nullptr);
    }
    // With a null mixer this is the only step: the tracks and their settings stay, and listeners
    // still hear of the reordering.
    sortTracks();
}

void StemsDataModel::updateTrackNames (const std::shared_ptr<MultiMixer>& newMixer)
{
    // Collected before any track is renamed, so a display name can follow its stem to another
    // index. If tracks "a" and "b" meet a mixer listing "b" and "a", track 0 gets the display name
    // that belonged to "b".
    std::map<juce::String, juce::String> displayNames;
    for (int i = 0; i < trackCount; ++i)
        displayNames[getTrackName (i)] = getTrackDisplayName (i);

    for (int i = 0; i < juce::jmin (trackCount, newMixer->getNumSources()); ++i)
    {
        auto t = state.getChild (i);
        const auto name = newMixer->getTrackName (i);
        // Read before the stem name is overwritten, because a track without a display name falls
        // back to that stem name.
        const auto current = getTrackDisplayName (i);
        t.setProperty (IDs::StemName, name, nullptr);
        // Listeners are called twice per track: first with the new stem name and the old display
        // name, then with the final display name.
        listeners.call ([&] (Listener& l) { l.trackNameChanged (i, name, current); });
        const auto it = displayNames.find (name);
        const auto display = it != displayNames.end() && it->second.isNotEmpty() ? it->second : name;
        t.setProperty (IDs::StemDisplayName, display, nullptr);
        listeners.call ([&] (Listener& l) { l.trackNameChanged (i, name, display); });
    }
}

//==============================================================================
// Track changes

void StemsDataModel::setSoloTrack (int track)
{
    JUCE_ASSERT_MESSAGE_THREAD
    if (track < -1 || track >= trackCount || track == soloTrack)
        return;

    const int previous = soloTrack;
    soloTrack = -1;
    // Solo is carried out through the mute flags, and earlier mutes are not remembered. With three
    // tracks, soloing track 1 mutes 0 and 2; passing -1 afterwards unmutes all three.
    for (int i = 0; i < trackCount; ++i)
        state.getChild (i).setProperty (IDs::StemMute, track != -1 && track != i, nullptr);
    soloTrack = track;

    // The old solo is reported off before the new one is reported on, so a listener following the
    // messages does not see two soloed tracks.
    if (previous != -1)
        listeners.call ([&] (Listener& l) { l.stemSoloChanged (previous, false); });
    if (track != -1)
        listeners.call ([&] (Listener& l) { l.stemSoloChanged (track, true); });
    // Every track is passed on, not just the two involved, since a solo change can alter any mute
    // flag.
    for (int i = 0; i < trackCount; ++i)
    {
        const bool muted = isTrackMuted (i);
        applyMuteToMixer (i);
        listeners.call ([&] (Listener& l) { l.stemMuteChanged (i, muted); });
    }
}

void StemsDataModel::setTrackMute (int track, bool muted, juce::UndoManager* undoManager, bool notify)
{
    JUCE_ASSERT_MESSAGE_THREAD
    if (! validTrack (track))
        return;
    // Setting a mute by hand ends the solo, whose meaning depends on all the flags. The mutes it
    // put on the other tracks stay; only the given track's flag changes.
    if (soloTrack != -1)
    {
        const int old = soloTrack;
        listeners.call ([&] (Listener& l) { l.stemSoloChanged (old, false); });
        soloTrack = -1;
    }
    state.getChild (track).setProperty (IDs::StemMute, muted, undoManager);
    applyMuteToMixer (track);
    // The notify argument silences only this message; the end of a solo has been reported above
    // regardless.
    if (notify)
        listeners.call ([&] (Listener& l) { l.stemMuteChanged (track, muted); });
}

void StemsDataModel::sortTracks()
{
    auto labels = getLabelSet();
    std::vector<int> order ((size_t) trackCount);
    std::iota (order.begin(), order.end(), 0);
    std::vector<int> labelIndex ((size_t) trackCount);
    // Looked up once per track so the comparison below does not repeat the search.
    for (int i = 0; i < trackCount; ++i)
        labelIndex[(size_t) i] = labels->getLabelIndex (getTrackDisplayName (i));
    // Tracks with a known label come first in label order, those with -1 last. Two unknown or
    // equally labelled tracks compare as equal, and the stable sort leaves them in tree order.
    std::stable_sort (order.begin(), order.end(), [&] (int a, int b)
    {
        const int la = labelIndex[(size_t) a], lb = labelIndex[(size_t) b];
        if (la == -1 || lb == -1)
            return la != -1 && lb == -1;
        return la < lb;
    });
    // order[j] is the track shown at position j, so the position is written to that track. Label
    // indexes 2, -1, 0 sort the tracks as 2, 0, 1, which gives tracks 0, 1 and 2 the orders 1, 2
    // and 0.
    for (int j = 0; j < trackCount; ++j)
        state.getChild (order[(size_t) j]).setProperty (IDs::StemOrder, j, nullptr);
    listeners.call ([] (Listener& l) { l.tracksReordered(); });
}

void StemsDataModel::setSeparating (bool running)
{
    if (separating == running)
        return;
    separating = running;
    listeners.call ([running] (Listener& l) { l.separationStateChanged (running); });
}

void StemsDataModel::setStemsSavedFlag (bool saved)
{
    stemsSaved = saved;
    // Sent on every call, even when the flag keeps its value, unlike the separation state above.
    listeners.call ([saved] (Listener& l) { l.stemsSavedChanged (saved); });
}

//==============================================================================
// Commands

void StemsDataModel::getAllCommands (juce::Array<juce::CommandID>& commands) const
{
    commands.add (toggleStemMixerCommand, enableStemMixerCommand, disableStemMixerCommand);
    // Solo and mute commands are offered for a fixed number of tracks, whatever the song has.
    // Their ids run on without gaps from the first, and the range checks in getCommandInfo and
    // perform depend on that.
    for (int n = 0; n < numCommandTracks; ++n)
        commands.add (firstSoloCommand + n);
    for (int n = 0; n < numCommandTracks; ++n)
        commands.add (firstMuteCommand + n);
}

bool StemsDataModel::getCommandInfo (juce::CommandID id, juce::ApplicationCommandInfo& info) const
{
    juce::String name;
    if (id == toggleStemMixerCommand)
        name = "Toggle the Stem Mixer On/Off";
    else if (id == enableStemMixerCommand)
        name = "Enable the Stem Mixer";
    else if (id == disableStemMixerCommand)
        name = "Disable the Stem Mixer";
    else if (id >= firstSoloCommand && id < firstSoloCommand + numCommandTracks)
        name = "Change Track " + juce::String (id - firstSoloCommand + 1) + " Solo";
    else if (id >= firstMuteCommand && id < firstMuteCommand + numCommandTracks)
        name = "Change Track " + juce::String (id - firstMuteCommand + 1) + " Mute";
    else
        return false;

    info.setInfo (name, {}, "StemMixer", 0);
    auto* metronome = DataModelStore::TryGet<MetronomeDataModel>();
    // The commands are disabled while a count-in runs; a program without a metronome model leaves
    // them enabled.
    info.setActive (metronome == nullptr || ! metronome->isCountInRunning());
    if (id == toggleStemMixerCommand)
        info.setTicked (stemsEnabled.get());
    return true;
}

bool StemsDataModel::perform (const juce::ApplicationCommandTarget::InvocationInfo& info)
{
    // A remote controller names the state it wants beside the invocation.
    const auto id = info.commandID;
    // Empty when no remote state was requested, in which case enable and disable do what they say.
    // A remote value takes over: false on enable turns the stems off. For disable the value is
    // inverted, so only an explicit false turns them on.
    const auto remote = RemoteCommandState::requested (id);
    if (id == toggleStemMixerCommand)
        setStemsEnabled (RemoteCommandState::wantedState (id, stemsEnabled.get()), false, true);
    else if (id == enableStemMixerCommand)
        setStemsEnabled (remote.value_or (true), false, true);
    else if (id == disableStemMixerCommand)
        setStemsEnabled (remote.has_value() && ! *remote, false, true);
    else if (id >= firstSoloCommand && id < firstSoloCommand + numCommandTracks)
    {
        const int t = id - firstSoloCommand;
        // A false result clears the solo by passing -1. A command for a track the song lacks is
        // ignored by the setter's range check but still counts as handled.
        setSoloTrack (RemoteCommandState::wantedState (id, t == soloTrack) ? t : -1);
    }
    else if (id >= firstMuteCommand && id < firstMuteCommand + numCommandTracks)
    {
        const int t = id - firstMuteCommand;
        setTrackMute (t, RemoteCommandState::wantedState (id, isTrackMuted (t)), nullptr, true);
    }
    else
        return false;
    return true;
}
