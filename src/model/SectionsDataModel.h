#pragma once

#include "model/BeatsDataModel.h"
#include "model/SectionInfo.h"

#include <juce_data_structures/juce_data_structures.h>
#include <juce_graphics/juce_graphics.h>

#include <functional>
#include <memory>

class MarkerLabelSet;

/** The song's structure: the main sections and the sub-sections as two lists of "Marker" trees in
    the song's "Sections" tree, plus the section hierarchy (a "Hierarchy" of "Level"s from coarse to
    fine) from which one level is shown as main sections and one as sub-sections.

    Registered as "Sections". Answers the navigation questions of the transport and the commands,
    keeps each main section's "numBars" in step with the bar grid, and tells its listeners when a
    list, one marker or the hierarchy changes. Message thread only.

    Start-up: default-construct, register, then init() (finds "Bars", "ViewArea" and "Audio") and
    setSectionLabelSet(). Each opened song calls setSectionsState().
*/
class SectionsDataModel : public juce::ValueTree::Listener,
                          public BeatsDataModel::Listener
{
public:
    /** Callbacks arrive on the message thread; all default to nothing. The source is the undo
        manager the change was made with (null for changes without undo). */
    class Listener
    {
    public:
        virtual ~Listener() = default;
        /** The main list was replaced. */
        virtual void sectionsChanged (juce::ValueTree newList, juce::UndoManager* source) { juce::ignoreUnused (newList, source); }
        /** One marker was added or removed, or its start, text or colour changed. */
        virtual void sectionMarkerChanged (juce::ValueTree marker) { juce::ignoreUnused (marker); }
        /** The sub-section list was replaced. */
        virtual void subSectionsChanged (juce::ValueTree newList, juce::UndoManager* source) { juce::ignoreUnused (newList, source); }
        /** The hierarchy was replaced or loaded. */
        virtual void sectionHierarchyChanged (juce::ValueTree hierarchy, juce::UndoManager* source) { juce::ignoreUnused (hierarchy, source); }
    };

    /** A new empty "Sections" tree. */
    SectionsDataModel();
    /** Binds to the given "Sections" tree and appends a new empty main list to it (no undo). */
    explicit SectionsDataModel (juce::ValueTree sectionsTree);
    /** Shares the other model's tree and its current lists (a reference copy); changes nothing in
        the tree, so the original keeps its sections. */
    SectionsDataModel (const SectionsDataModel& other);
    ~SectionsDataModel() override;

    SectionsDataModel& operator= (const SectionsDataModel&) = delete;

    /** Finds the "Bars" model in the DataModelStore and listens to it; takes the song length from
        "ViewArea" (total range end) and "Audio" (audio length) unless setLengthSources came first. */
    void init();
    /** Uses the given beats model (not owned; must outlive this model or be replaced). */
    void setBeatsModel (BeatsDataModel* beatsModel);
    /** The section label-colour scheme ("SectionLabelSet") that colours decoded analysis levels;
        may be null (levels then keep their colours unset). */
    void setSectionLabelSet (std::shared_ptr<MarkerLabelSet> labelSet) { sectionLabelSet = std::move (labelSet); }
    /** The section label-colour scheme; may be null. */
    std::shared_ptr<MarkerLabelSet> getSectionLabelSet() const { return sectionLabelSet; }

    /** Where the song's length comes from: the end of the view area's total range and the audio
        length, seconds. Without them (and without those models) both fall back to the beats
        model's "audioLength". */
    void setLengthSources (std::function<double()> totalRangeEnd, std::function<double()> audioLength);

    /** Takes over a loaded "Sections" tree (repairs older layouts, decodes shown levels). */
    void setSectionsState (juce::ValueTree sectionsTree, juce::UndoManager* source);
    /** Gives the timings elements of an XML copy of a "Sections" tree their proper tags. */
    static void repairSectionsXml (juce::XmlElement& sectionsXml);

    /** Makes the tree the main list (one undo step with the given manager). */
    void replaceSectionTimings (juce::ValueTree timings, juce::UndoManager* undoManager);
    /** Makes the tree the sub-section list. */
    void replaceSubSectionTimings (juce::ValueTree timings, juce::UndoManager* undoManager);
    /** Replaces the main (true) or sub-section list with one section "A" over the whole song. */
    void resetToSingleSection (bool main, juce::UndoManager* undoManager);
    /** Makes an invalid list a new empty one; the first marker starts at 0, the last ends at the song length. */
    void fixSectionBounds (bool main, juce::ValueTree& timings) const;
    /** Recomputes "numBars" of every marker from the bar grid (no undo); nothing without bars. */
    void updateNumBars (juce::ValueTree timings);
    /** Moves every start of the main and sub-section lists but the first onto the nearest bar
        line of the song's grid, each section then ending where the next starts. An analysis run
        fits its final bars after its sections came in (snapped to the bars of that moment). */
    void snapSectionsToBars (juce::UndoManager* undoManager);

    // -- navigation -----------------------------------------------------------------------------
    juce::String getSectionName (int index) const;
    /** The main section at a time: a time before the first section gives 0, none gives -1. */
    int getSectionIndexAt (double time) const;
    /** The start of the section at time, or of the one before when time already is that start. */
    float getPrevSectionStart (double time) const;
    /** The start of the next main section; the audio length in the last one. */
    float getNextSectionStart (double time) const;
    /** Fills the record; false (record untouched) for an index out of range. */
    bool getSection (int index, SectionInfo& info) const;

    /** Whether "Re-Analyze Sections" puts its result into a lane of its own (a plain flag of the
        running program, not stored in the song). */
    bool newTrack = false;

    juce::ValueTree& getSectionTimings() { return sectionTimings; }
    juce::ValueTree& getSubSectionTimings() { return subSectionTimings; }
    int getSubSectionIndexAt (double time) const;
    float getPrevSubSectionStart (double time) const;
    /** The start of the next sub-section; the last sub-section's own start in the last one. */
    float getNextSubSectionStart (double time) const;
    /** (start, max (end, start)) of a sub-section; (0, 0) out of range. */
    juce::Range<float> getSubSectionRange (int index) const;

    // -- song-sheet state -----------------------------------------------------------------------
    void setRestoreCollapsed (int value) { restoreCollapsed = value; }
    int getRestoreCollapsed() const { return restoreCollapsed.get(); }
    /** Setting false also resets restoreCollapsed to -1. */
    void setAutoExpand (bool shouldExpand);
    bool getAutoExpand() const { return autoExpand.get(); }

    // -- hierarchy levels -----------------------------------------------------------------------
    /** Installs an analysis result, resets the shown levels and prunes surplus levels. */
    void setHierarchy (juce::ValueTree newHierarchy, juce::UndoManager* undoManager);
    /** The level to show as main sections after an analysis (-1 for an empty hierarchy). */
    int getDefaultMainLevelIndex() const;
    /** The same for any hierarchy: what a song shows first once it is installed (the section
        analysis reads it to know which level to refine). */
    static int defaultMainLevelIndexOf (const juce::ValueTree& hierarchy);
    /** The level to show as sub-sections. */
    int getDefaultSubLevelIndex() const;
    /** Shows a level as the main sections, writing the current main list back into its level. */
    void setMainLevel (int level, juce::UndoManager* undoManager);
    /** Shows a level as the sub-sections, writing the current sub list back into its level. */
    void setSubLevel (int level, juce::UndoManager* undoManager);
    /** Decodes a level into the target's markers; false (target untouched, reason logged) when
        the level is missing or malformed. Analysis levels are snapped to bars when snap is set and
        coloured by the section scheme. */
    bool decodeHierarchyLevel (int level, juce::ValueTree& target, bool snap);
    /** Writes a marker list into a level (level == count appends one); false for an empty list or
        a level out of range. */
    bool storeHierarchyLevel (int level, const juce::ValueTree& timings);
    /** Logs the malformed-level line; always false. */
    bool validateHierarchyLevel (int level, const juce::ValueTree& levelTree, const juce::StringArray& times,
                                 const juce::StringArray& labels, const juce::StringArray& colours,
                                 const juce::String& reason) const;

    juce::ValueTree& getHierarchy() { return hierarchy; }
    int getMainIndex() const { return mainIndex.get(); }
    int getSubIndex() const { return subIndex.get(); }
    juce::ValueTree& getState() { return state; }

    void addListener (Listener* l) { listeners.add (l); }
    void removeListener (Listener* l) { listeners.remove (l); }

    /** The look-and-feel's next marker palette colour (CoreServices::markerPalette; nothing
        calls it yet). */
    static juce::Colour getNextMarkerColour();

    /** The song length used for section bounds: the total range's end, 1.0 s when that is 0. */
    double getSongLength() const;

    // juce::ValueTree::Listener
    void valueTreePropertyChanged (juce::ValueTree& tree, const juce::Identifier& property) override;
    void valueTreeChildAdded (juce::ValueTree& parent, juce::ValueTree& child) override;
    void valueTreeChildRemoved (juce::ValueTree& parent, juce::ValueTree& child, int index) override;

    // BeatsDataModel::Listener
    void beatTimingsChanged (std::shared_ptr<const BeatTimings> timings, bool isPreview, bool isRefresh) override;

private:
    void bindState (juce::ValueTree newState);
    double getTotalRangeEnd() const;
    double getAudioLength() const;
    bool hasBars() const;
    int barNumberNearest (double time) const;
    int levelId (const juce::ValueTree& level, int defaultId) const;
    void ensureListsInState();

    BeatsDataModel* beats = nullptr;
    juce::ValueTree hierarchy;
    juce::ValueTree sectionTimings;
    juce::ValueTree subSectionTimings;
    juce::ValueTree state;
    juce::CachedValue<int> mainIndex, subIndex, restoreCollapsed;
    juce::CachedValue<bool> autoExpand;
    juce::ListenerList<Listener> listeners;

    std::shared_ptr<MarkerLabelSet> sectionLabelSet;
    std::function<double()> totalRangeEndSource, audioLengthSource;
    /** Set while the model rewrites its own tree during a load; the tree callbacks then stay quiet. */
    bool updating = false;

    JUCE_LEAK_DETECTOR (SectionsDataModel)
};
