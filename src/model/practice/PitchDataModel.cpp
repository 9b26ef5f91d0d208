/*
 * Holds the pitch view's state in a ValueTree and rebuilds it whenever a song is loaded. loadState
 * clears the tree, writes the view settings and tells the listeners, then adds one child per saved
 * group, renamed after the current stems where the counts agree, and announces each one. The index
 * and name queries read that tree directly, so they answer for whatever was last loaded. Group
 * colours are looked up while groups are announced, so initialise has to hand over the label set
 * before loadState for the listeners to receive its colours.
 */
#include "model/practice/PitchDataModel.h"

#include "app/CoreServices.h"
#include "app/DataModelStore.h"
#include "app/Identifiers.h"
#include "model/DspDataModel.h"
#include "model/MarkerLabelSet.h"
#include "model/SongDocument.h"
#include "model/practice/StemsDataModel.h"

#include <cstdlib>
#include <utility>
#include <vector>

namespace
{
// rectangleFromText reads this as x 0, y 214, width 0 and height 578; it applies when a song has
// no saved area.
const juce::String kDefaultVisibleArea ("0|214|0|578");
const juce::Colour kAquamarine (0xff7fffd4);
// The position in this table is the kind number passed to listeners, so the order must stay. The
// two conversion functions below repeat the length 4.
const char* const kDisplayKinds[] = { "spec", "pitch", "midi", "onset" };
} // namespace

PitchDataModel::PitchDataModel (juce::ValueTree tree) : StateTreeModel (std::move (tree))
{
    // A tree without the property leaves the rectangle empty until loadState or setVisibleArea
    // fills it.
    if (state.hasProperty (IDs::VisibleArea))
        visibleArea = rectangleFromText (state[IDs::VisibleArea].toString());
}

PitchDataModel::~PitchDataModel() = default;

void PitchDataModel::initialise (std::shared_ptr<MarkerLabelSet> waveformLabels)
{
    waveformLabelSet = std::move (waveformLabels);
}

juce::String PitchDataModel::rectangleToText (juce::Rectangle<double> r)
{
    return juce::String::formatted ("%f|%f|%f|%f", r.getX(), r.getY(), r.getWidth(), r.getHeight());
}

juce::Rectangle<double> PitchDataModel::rectangleFromText (const juce::String& text)
{
    // A missing or empty token counts as 0 and tokens after the fourth are ignored: "1||3" gives x
    // 1, y 0, width 3 and height 0.
    juce::StringArray tokens;
    tokens.addTokens (text, "|", "");
    double v[4] = {};
    for (int i = 0; i < 4; ++i)
        v[i] = i < tokens.size() ? std::atof (tokens[i].toRawUTF8()) : 0.0;
    return { v[0], v[1], v[2], v[3] };
}

void PitchDataModel::setVisibleArea (juce::Rectangle<double> area)
{
    // The member keeps the exact values while the tree keeps rounded text: an x of 0.12345678 is
    // stored as 0.123457. No undo manager is passed, so moving the view is not an undoable step.
    visibleArea = area;
    state.setProperty (IDs::VisibleArea, rectangleToText (area), nullptr);
}

void PitchDataModel::notifySetting (int id, float value, const juce::String& text)
{
    listeners.call ([&] (Listener& l) { l.pitchSettingChanged (id, value, text); });
}

void PitchDataModel::loadState (const juce::ValueTree& songState, juce::UndoManager*)
{
    // Both are emptied before the listeners hear of it, so one that asks for the group count in
    // its callback gets 0. ValueTree handles share their data, so songState must not be the
    // model's own tree, or the source would be erased here.
    state.removeAllProperties (nullptr);
    state.removeAllChildren (nullptr);
    listeners.call ([] (Listener& l) { l.pitchGroupsCleared(); });

    // The casts store real bool and int values even when the source holds them as text, as trees
    // read from XML do.
    state.setProperty (IDs::ShowBgKeys, (bool) songState.getProperty (IDs::ShowBgKeys, true), nullptr);
    state.setProperty (IDs::EditingInstrument, songState[IDs::EditingInstrument].toString(), nullptr);
    state.setProperty (IDs::SaveMidiRegion, (int) songState.getProperty (IDs::SaveMidiRegion, 0), nullptr);
    state.setProperty (IDs::MidiEditMode, (bool) songState.getProperty (IDs::MidiEditMode, false), nullptr);
    state.setProperty (IDs::ExportMidiTrack, songState[IDs::ExportMidiTrack].toString(), nullptr);
    state.setProperty (IDs::ExportMidiMeta, (bool) songState.getProperty (IDs::ExportMidiMeta, true), nullptr);
    // Going through setVisibleArea keeps the member and the property in step.
    setVisibleArea (rectangleFromText (songState.getProperty (IDs::VisibleArea, kDefaultVisibleArea).toString()));

    saveMidiRegion = (int) state[IDs::SaveMidiRegion];
    // Switches travel as 1.0 or 0.0. Settings are announced before any group exists.
    notifySetting (2, (bool) state[IDs::ShowBgKeys] ? 1.0f : 0.0f, {});
    notifySetting (5, (float) saveMidiRegion, {});
    notifySetting (7, (bool) state[IDs::MidiEditMode] ? 1.0f : 0.0f, {});
    notifySetting (8, 0.0f, state[IDs::ExportMidiTrack].toString());
    notifySetting (9, (bool) state[IDs::ExportMidiMeta] ? 1.0f : 0.0f, {});

    // The stems model must already describe this song, because its track count and names decide
    // below which groups survive.
    auto* stems = DataModelStore::Get<StemsDataModel>();
    const int n = stems->getTrackCount();
    const auto* document = coreServices().currentDocument();
    const bool stemsAvailable = stems->hasStemFiles() || (document != nullptr && document->isExternalStems() && n > 0);
    const int g = songState.isValid() ? songState.getNumChildren() : 0;
    // A single group is restored whatever the stems are. Several are restored only if there is one
    // for each track: 4 saved groups with 4 tracks pass, while 4 with 5 tracks leave the model
    // without groups.
    if (g == 1 || (stemsAvailable && g == n))
    {
        // A single group keeps its saved name, even if the song has exactly one stem.
        const bool matchStems = g > 1 && stemsAvailable && g == n;
        std::vector<std::pair<juce::String, juce::String>> renames;
        for (int j = 0; j < g; ++j)
        {
            const auto saved = songState.getChild (j);
            auto profile = saved.getProperty (IDs::Profile, "other").toString();
            if (profile == "all")
                profile = "other";
            const auto savedName = saved[IDs::GroupName].toString();
            const auto savedDisplay = saved.getProperty (IDs::StemDisplayName, savedName).toString();
            auto name = savedName, display = savedDisplay;
            if (matchStems)
            {
                // A track of the same name wins, otherwise the position decides: a saved "bass" at
                // place 2 takes track 0 if that is called "bass", and track 2 if none is. The
                // position is valid because g equals n here.
                int k = j;
                for (int t = 0; t < n; ++t)
                    if (stems->getTrackName (t) == savedName)
                    {
                        k = t;
                        break;
                    }
                name = stems->getTrackName (k);
                display = stems->getTrackDisplayName (k);
            }
            if (display.isEmpty())
                display = name;
            // Both the old name and the old shown name lead to the new name, so the settings
            // corrected after the loop may hold either.
            renames.emplace_back (savedName, name);
            renames.emplace_back (savedDisplay, name);

            // The group is built anew, so only the properties named here are carried over from the
            // saved one.
            juce::ValueTree group (IDs::PitchGroup);
            group.setProperty (IDs::GroupName, name, nullptr);
            group.setProperty (IDs::StemDisplayName, display, nullptr);
            // These are copied only if present. An absent one stays absent and reads as false
            // through getGroupBool.
            for (const auto* id : { &IDs::ShowSpectrogram, &IDs::ShowNotes, &IDs::ShowMidi })
                if (saved.hasProperty (*id))
                    group.setProperty (*id, saved[*id], nullptr);
            group.setProperty (IDs::PitchAlgoName, saved.getProperty (IDs::PitchAlgoName, "general"), nullptr);
            group.setProperty (IDs::Profile, profile, nullptr);
            // The value passes through float, so 0.1 is kept as the nearest float, widened to
            // double.
            group.setProperty (IDs::NoteStart, (double) (float) saved.getProperty (IDs::NoteStart, 0.0), nullptr);
            for (const auto* id : { &IDs::NoteEnd, &IDs::NoteAmp, &IDs::ShowPitchbends })
                if (saved.hasProperty (*id))
                    group.setProperty (*id, saved[*id], nullptr);
            group.setProperty (IDs::PlayMidi, (bool) saved.getProperty (IDs::PlayMidi, false), nullptr);
            group.setProperty (IDs::MidiVol, (double) saved.getProperty (IDs::MidiVol, 1.0), nullptr);
            group.setProperty (IDs::MidiPan, (double) saved.getProperty (IDs::MidiPan, 0.0), nullptr);
            group.setProperty (IDs::NotesEdited, (bool) saved.getProperty (IDs::NotesEdited, false), nullptr);
            // The child must be in the tree before the info is built, because getGroupColour finds
            // it there by index.
            state.addChild (group, j, nullptr);
            if (group[IDs::StemDisplayName].toString().isEmpty())
                group.setProperty (IDs::StemDisplayName, group[IDs::GroupName], nullptr);

            float volume = 0.0f, pan = 0.0f;
            // The tree grows with the loop: at j 0 it has one child, so the first group takes the
            // song's volume and pan even when more follow.
            if (state.getNumChildren() > 1)
            {
                volume = j < n ? stems->getTrackVolume (j) : 0.0f;
                pan = j < n ? stems->getTrackPan (j) : 0.0f;
            }
            else
            {
                auto* dsp = DataModelStore::Get<DspDataModel>();
                volume = dsp->songVolume.get();
                pan = dsp->isoPan.get();
            }
            const PitchGroupInfo info { .name = name,
                                        .displayName = group[IDs::StemDisplayName].toString(),
                                        .colour = getGroupColour (j).getARGB(),
                                        .showSpectrogram = (bool) group[IDs::ShowSpectrogram],
                                        .showNotes = (bool) group[IDs::ShowNotes],
                                        .showMidi = (bool) group[IDs::ShowMidi],
                                        .pitchAlgoName = group[IDs::PitchAlgoName].toString(),
                                        .profile = profile,
                                        .playMidi = (bool) group[IDs::PlayMidi],
                                        .midiVol = (float) group[IDs::MidiVol],
                                        .midiPan = (float) group[IDs::MidiPan],
                                        .volume = volume,
                                        .pan = pan };
            // A listener called here can query this group and the earlier ones, but not those
            // still to come.
            listeners.call ([&] (Listener& l) { l.pitchGroupLoaded (info); });
        }

        // This waits until all groups exist, since a name that still matches a group must be left
        // alone. Otherwise the first matching pair gives the new name.
        for (const auto* id : { &IDs::EditingInstrument, &IDs::ExportMidiTrack })
        {
            const auto text = state[*id].toString();
            if (text.isEmpty() || findGroupIndex (text) >= 0)
                continue;
            for (const auto& [oldName, newName] : renames)
                if (oldName == text)
                {
                    state.setProperty (*id, newName, nullptr);
                    break;
                }
        }
    }
}

int PitchDataModel::findGroupIndex (const juce::String& name) const
{
    // The comparison is case-sensitive and the first of equal names wins.
    for (int i = 0; i < state.getNumChildren(); ++i)
        if (state.getChild (i)[IDs::GroupName].toString() == name)
            return i;
    return -1;
}

bool PitchDataModel::getGroupBool (int index, const juce::Identifier& property) const
{
    // A bad index and a missing property both read as false, so callers can pass on the -1 of
    // findGroupIndex.
    return juce::isPositiveAndBelow (index, getNumGroups()) && (bool) state.getChild (index)[property];
}

float PitchDataModel::getGroupFloat (int index, const juce::Identifier& property) const
{
    return juce::isPositiveAndBelow (index, getNumGroups()) ? (float) state.getChild (index)[property] : 0.0f;
}

juce::String PitchDataModel::getGroupString (int index, const juce::Identifier& property) const
{
    return juce::isPositiveAndBelow (index, getNumGroups()) ? state.getChild (index)[property].toString() : juce::String();
}

juce::Colour PitchDataModel::getGroupColour (int index) const
{
    // A negative index, such as a failed findGroupIndex, shows as opaque red.
    if (index < 0)
        return juce::Colour (0xffff0000);
    auto label = getGroupString (index, IDs::StemDisplayName);
    if (label.isEmpty())
        label = getGroupString (index, IDs::GroupName);
    return waveformLabelSet != nullptr ? waveformLabelSet->getColourForText (label, kAquamarine, true) : kAquamarine;
}

bool PitchDataModel::isDrumGroup (int index) const
{
    // Either the group's name or its algorithm can mark it as drums. An unknown name arrives from
    // isDrumGroupName as -1 and gives false.
    if (! juce::isPositiveAndBelow (index, getNumGroups()))
        return false;
    return getGroupString (index, IDs::GroupName) == "drums" || getGroupString (index, IDs::PitchAlgoName) == "drums";
}

float PitchDataModel::getProfileFactor (const juce::String& profile)
{
    // The match is exact: "Drums" with a capital gets 0.6, not 0.5.
    return profile == "drums" ? 0.5f : profile == "guitar dist" ? 0.3f : 0.6f;
}

juce::String PitchDataModel::getDisplayKindName (int kind)
{
    return juce::isPositiveAndBelow (kind, 4) ? juce::String (kDisplayKinds[kind]) : juce::String();
}

int PitchDataModel::getDisplayKindFromName (const juce::String& name)
{
    for (int i = 0; i < 4; ++i)
        if (name == kDisplayKinds[i])
            return i;
    // An unknown name becomes "midi", so the two conversions are not full inverses: kind 9 gives
    // an empty name, which reads back as 2.
    return 2;
}
