#pragma once

#include "model/TimeSignatureSnapshot.h"
#include "music/MeterLookup.h"
#include "music/TimeSignatureInfo.h"

#include <juce_data_structures/juce_data_structures.h>

#include <vector>

class BeatsDataModel;

/** The song's time signatures: a "TimeSigs" tree of "Marker" children ordered by start time, each
    saying from which time (and bar) on a meter such as "3/4" holds.

    Registered as "TimeSignatures". The beats model reads the meter in force from it, realigns the
    markers when the bars move and listens to it. Message thread only.

    Constructed by the application object with a new "TimeSigs" tree; TimeSignatureDataModel::init()
    is called after the models are registered (it fetches the "Bars" model). Tests may call
    setBeatsDataModel() instead.
*/
class TimeSignatureDataModel : public MeterLookup,
                               public juce::ValueTree::Listener
{
public:
    /** Told whenever the time signatures changed. Callbacks arrive on the message thread. */
    class Listener
    {
    public:
        virtual ~Listener() = default;
        /** `source` names the object that caused the change, or is null. */
        virtual void timeSignaturesChanged (juce::ValueTree& timeSigsTree, void* source)
        {
            juce::ignoreUnused (timeSigsTree, source);
        }
    };

    /** Binds to the given "TimeSigs" tree (an invalid tree is replaced by a new empty one). */
    explicit TimeSignatureDataModel (juce::ValueTree timeSigsTree);
    /** Starts with a fresh empty "TimeSigs" tree. */
    TimeSignatureDataModel();
    ~TimeSignatureDataModel() override;

    /** Fetches the "Bars" model from the current DataModelStore; throws the store's message when
        it is missing. Called once at start-up. */
    void init();
    /** Sets the beats model directly (tests, or code that already has it). May be null. */
    void setBeatsDataModel (BeatsDataModel* beatsModel) noexcept { beats = beatsModel; }
    BeatsDataModel* getBeatsDataModel() const noexcept { return beats; }

    /** The current "TimeSigs" tree (the song's once a song is attached). */
    juce::ValueTree getState() const { return tree; }

    /** Makes `newTree` the model's tree (the same shared object), normalises the marker texts
        without undo and, when notify is set, calls the listeners with `source`. */
    void replaceTimeSignatures (juce::ValueTree newTree, void* source, bool notify);

    /** The whole tree as an undo record. */
    TimeSignatureSnapshot saveState() const;
    /** Puts a snapshot back, restoring the same marker objects in their saved order. */
    void restoreState (const TimeSignatureSnapshot& snapshot, bool notify);

    /** Inserts a marker built from `info` (before an existing marker at the same time). */
    void addTimeSignature (const TimeSignatureInfo& info, juce::UndoManager* undoManager, bool notify);

    /** A copy of all signatures in marker order (cached until the next change). */
    std::vector<TimeSignatureInfo> getTimeSignatures() const;
    /** Number of markers. */
    int getNumTimeSignatures() const { return tree.getNumChildren(); }

    /** Index of the marker in force at t (a marker within 1e-5 s of t counts as started); 0 when
        there is none or t is not after the first marker. */
    int getTimeSignatureIndexAt (double t) const;
    /** Fills `info` with the signature in force at t (4/4 at 0, bar 1, when there is none);
        returns its index. */
    int getTimeSignatureAt (double t, TimeSignatureInfo& info) const;
    /** The marker tree in force at t; invalid when there is none. */
    juce::ValueTree getTimeSignatureMarkerAt (float t) const;
    /** Numerator in force at t; 4 when there is no marker. */
    int getBeatsPerBarAt (double t) const override;
    /** Start of the marker after the one in force at t, or the song length ("audioLength" of the
        beats model) when that is the last one. */
    double getTimeSignatureEndTime (double t) const;

    /** Writes `info` into the marker in force at info.startTime; no undo. */
    void setTimeSignature (const TimeSignatureInfo& info, bool notify);
    /** Writes `info` into marker `index` (ignored when out of range); no undo. */
    void setTimeSignatureAt (const TimeSignatureInfo& info, int index, bool notify);

    /** Moves the markers onto bars of the beats model, by their "barNumber" or by nearest bar
        time; markers without a target are removed. All writes go through `undoManager`. */
    void realignToBars (bool byBarNumber, juce::UndoManager* undoManager);

    /** Performs a TimeSignaturesChangeAction ("Add Time Signature" / "Change Time Signature")
        through `undoManager`; does nothing without one. mode: 0 keep the beats, 1 re-bar to the new
        numerator, 2 lay `tempoBpm`, 3 lay `barCount` bars. */
    void performTimeSignatureChange (bool isAdd, const TimeSignatureInfo& oldInfo, const TimeSignatureInfo& newInfo,
                                     int mode, double tempoBpm, int barCount, juce::UndoManager* undoManager);

    /** Empties the cache and tells every listener, with `source`. */
    void notifyTimeSignaturesChanged (void* source);
    /** Empties the cache without telling anyone (after writing markers directly). */
    void invalidateCache() const { cache.clear(); cachedStarts.clear(); cacheValid = false; }

    /** Parses a marker into a record (start, meter from "markerText", bar, addedBar). */
    static TimeSignatureInfo timeSignatureFromMarker (const juce::ValueTree& marker);
    /** A new "Marker" tree for `info`. */
    static juce::ValueTree createTimeSignatureMarker (const TimeSignatureInfo& info);
    /** "n/d". */
    static juce::String timeSignatureToText (int numerator, int denominator);
    /** Splits at "/": first part the numerator, second the denominator; a missing part, or one
        that is not a decimal integer, reads as 4. Returns false when a part had to be replaced. */
    static bool parseTimeSignatureText (const juce::String& text, int& numerator, int& denominator);

    /** Clamps every marker's meter to 1..16 over 2/4/8/16 and rewrites texts that changed. */
    void normaliseTimeSignatureMarkers (juce::ValueTree timeSigsTree, juce::UndoManager* undoManager);

    void addListener (Listener* l) { if (l != nullptr) listeners.add (l); }
    void removeListener (Listener* l) { listeners.remove (l); }

    /** True while restoreState runs. */
    bool isUpdating() const noexcept { return updating; }

private:
    juce::ValueTree tree;
    juce::ListenerList<Listener> listeners;
    mutable std::vector<TimeSignatureInfo> cache;
    mutable std::vector<double> cachedStarts; // cache[i].startTime, for the binary search
    mutable bool cachedStartsSorted = true;
    mutable bool cacheValid = false;
    BeatsDataModel* beats = nullptr;
    bool updating = false;

    void bindTree (juce::ValueTree newTree);
    double getSongLength() const;
    const std::vector<TimeSignatureInfo>& cachedList() const;
    static int firstIndexAt (const std::vector<double>& starts, bool sorted, double t);

    // Any change of the markers, including undo/redo and outside edits, empties the cache.
    void valueTreePropertyChanged (juce::ValueTree&, const juce::Identifier&) override { invalidateCache(); }
    void valueTreeChildAdded (juce::ValueTree&, juce::ValueTree&) override { invalidateCache(); }
    void valueTreeChildRemoved (juce::ValueTree&, juce::ValueTree&, int) override { invalidateCache(); }
    void valueTreeChildOrderChanged (juce::ValueTree&, int, int) override { invalidateCache(); }
    void valueTreeRedirected (juce::ValueTree&) override { invalidateCache(); }

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TimeSignatureDataModel)
};
