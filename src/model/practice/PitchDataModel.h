#pragma once

#include "model/practice/StateTreeModel.h"

#include <juce_graphics/juce_graphics.h>

#include <memory>

class MarkerLabelSet;

/** A pitch group's settings as loadState() restored them (sent with pitchGroupLoaded). */
struct PitchGroupInfo
{
    juce::String name = {};        ///< the "GroupName"
    juce::String displayName = {}; ///< the stem's name as shown
    juce::uint32 colour = 0;       ///< 32-bit ARGB
    bool showSpectrogram = false;
    bool showNotes = false;
    bool showMidi = false;
    juce::String pitchAlgoName = {};
    juce::String profile = {};
    bool playMidi = false;
    float midiVol = 1.0f;
    float midiPan = 0.0f;
    float volume = 0.0f;           ///< the stem's, the song's for the first group
    float pan = 0.0f;              ///< likewise
};

/** The pitch- and notes-view state of the open song ("PitchViewer" tree, saved with the song):
    one "PitchGroup" child per stem (or one for the whole mix) with its display switches, analysis
    profile, note filter and MIDI playback settings; the visible area of the pitch view; the MIDI
    export settings. loadState() restores a song's state, matching saved groups to the song's
    current stems, and announces every group and setting to the listeners.

    The pitch views and the pitch analysis that fill a group's notes are not part of the program
    yet; the model keeps and restores their state so that a song keeps it. Message thread only. */
class PitchDataModel : public StateTreeModel
{
public:
    class Listener
    {
    public:
        virtual ~Listener() = default;
        /** loadState starts: every group is gone. */
        virtual void pitchGroupsCleared() {}
        /** A group's MIDI sound was switched on or off. */
        virtual void pitchGroupSoundChanged (juce::String group, bool on) { juce::ignoreUnused (group, on); }
        /** A group was restored, with its settings. */
        virtual void pitchGroupLoaded (const PitchGroupInfo& group) { juce::ignoreUnused (group); }
        /** A group's display of one kind (0 "spec", 1 "pitch", 2 "midi", 3 "onset") was shown or hidden. */
        virtual void pitchGroupNotesShown (juce::String group, int kind, bool shown) { juce::ignoreUnused (group, kind, shown); }
        /** A view setting: 2 "ShowBgKeys", 5 "SaveMidiRegion", 7 "MidiEditMode", 8 "ExportMidiTrack"
            (the group name as text), 9 "ExportMidiMeta". */
        virtual void pitchSettingChanged (int id, float value, juce::String text) { juce::ignoreUnused (id, value, text); }
    };

    explicit PitchDataModel (juce::ValueTree tree);
    ~PitchDataModel() override;

    /** Takes the waveform label-colour scheme that colours the groups (may be null: aquamarine). */
    void initialise (std::shared_ptr<MarkerLabelSet> waveformLabels = {});
    void shutdown() {}

    /** Replaces the whole state from a song's "PitchViewer" tree (an invalid tree: the defaults). */
    void loadState (const juce::ValueTree& songState, juce::UndoManager* undoManager = nullptr) override;

    int getNumGroups() const { return state.getNumChildren(); }
    int findGroupIndex (const juce::String& name) const;
    bool getGroupBool (int index, const juce::Identifier& property) const;
    float getGroupFloat (int index, const juce::Identifier& property) const;
    juce::String getGroupString (int index, const juce::Identifier& property) const;
    juce::Colour getGroupColour (int index) const;
    bool isDrumGroup (int index) const;
    bool isDrumGroupName (const juce::String& name) const { return isDrumGroup (findGroupIndex (name)); }
    static float getProfileFactor (const juce::String& profile);

    static juce::String getDisplayKindName (int kind);
    static int getDisplayKindFromName (const juce::String& name);

    juce::Rectangle<double> getVisibleArea() const { return visibleArea; }
    void setVisibleArea (juce::Rectangle<double> area);
    /** "x|y|w|h" with six decimals each; reading takes each token's leading number (0 when none). */
    static juce::String rectangleToText (juce::Rectangle<double> r);
    static juce::Rectangle<double> rectangleFromText (const juce::String& text);

    void notifySetting (int id, float value, const juce::String& text);

    void addListener (Listener* l) { listeners.add (l); }
    void removeListener (Listener* l) { listeners.remove (l); }

private:
    std::shared_ptr<MarkerLabelSet> waveformLabelSet;
    juce::Rectangle<double> visibleArea;
    juce::ListenerList<Listener> listeners;
    int saveMidiRegion = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PitchDataModel)
};
