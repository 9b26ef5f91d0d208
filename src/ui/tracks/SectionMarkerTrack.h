#pragma once

#include "ui/tracks/MarkerTrack.h"

/** One section: a square-cornered marker that can show its section's bar count ("numBars") in
    front of its label. Message thread only. */
class SectionMarker : public GenericMarker
{
public:
    SectionMarker (juce::ValueTree markerState, MarkerTrackBase* owner, juce::UndoManager* undoManager);
    ~SectionMarker() override = default;

    /** Where the bar count and the label go for a marker at (mx, width mw) seen through the visible
        part [visibleLeft, visibleLeft + visibleWidth) with a label labelWidth pixels wide. */
    struct CountLayout
    {
        bool drawsNothing = false; ///< too narrow: neither count nor label
        bool drawsCount = false;
        float countX = 0.0f;       ///< left of the count
        float room = 0.0f;         ///< width the count may use
        float labelStart = 0.0f;   ///< left of the label when the count is drawn
    };
    static CountLayout layoutCount (float mx, float mw, float visibleLeft, int visibleWidth, int labelWidth);

    /** Whether the count shows at all: the setting, a marker at least 30 px high, a positive
        "numBars" and a marker wider than its label. */
    bool wantsCount() const;

    void paint (juce::Graphics& g, float visibleLeft, int visibleWidth, int colourIdBase) override;

private:
    FittedTextCache countText;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SectionMarker)
};

/** The section lane (and the sub-section lane): contiguous section markers named and coloured by
    the section label set, tidied to bar lines. The main section lane also copies and pastes the
    chord lane's chords section by section. Message thread only. */
class SectionMarkerTrack : public MarkerTrack
{
public:
    /** The MarkerTrack arguments; the progress filter is "Section N" with a process-wide running N. */
    SectionMarkerTrack (juce::ValueTree state, const juce::String& markerKindName, ViewAreaDataModel* viewArea,
                        BeatsDataModel* beats, int backgroundColourId, const juce::String& markerTitle, bool contiguous);
    ~SectionMarkerTrack() override;

    /** Context-menu ids of the copy/paste-by-section items. */
    enum SectionMenuIds
    {
        copyChordsInSectionItem = 3150850,
        copyChordsToAllNamedItem = 3150851,
        pasteChordsToSectionItem = 3150852,
        copyNotesInSectionItem = 3150861,
        copyNotesToAllNamedItem = 3150862,
        pasteNotesToSectionItem = 3150863
    };

    /** The chord lane whose chords the section items copy (null: those items do nothing). */
    void setChordTrack (MarkerTrack* chords) noexcept { chordTrack = chords; }
    MarkerTrack* getChordTrack() const noexcept { return chordTrack; }
    /** The notes lane whose notes the note items copy (null: those items do nothing). */
    void setNotesTrack (MarkerTrack* notes) noexcept { notesTrack = notes; }
    /** The sub-section lane is no main section lane: it shows no copy/paste-by-section items and
        is disabled while the main lane shows its analysis progress. */
    void setSubSectionTrack (SectionMarkerTrack* sub) noexcept { subSectionTrack = sub; }
    bool isMainSectionLane() const noexcept { return mainLane; }
    void setMainSectionLane (bool isMain) noexcept { mainLane = isMain; }

    /** The chord lane copies its chords inside the section's range into its clipboard. */
    void copyChordsInSection (GenericMarker* section);
    /** The chord lane pastes its clipboard into the section's range ("Paste Chords to Section"). */
    void pasteChordsToSection (GenericMarker* section);
    /** Copies the section's chords into every other section of exactly the same name, as one step
        named "Copy chords to all named sections". */
    void copyChordsToAllNamedSections (GenericMarker* section);

    /** The notes lane's counterparts of the three chord operations (notes keep their offsets from
        the section start; "Paste Notes to Section", "Copy Notes to all named sections"). */
    void copyNotesInSection (GenericMarker* section);
    void pasteNotesToSection (GenericMarker* section);
    void copyNotesToAllNamedSections (GenericMarker* section);
    /** Adds the notes' copy/paste-by-section submenu (the notes lane's menu too). */
    void addNoteSectionItems (juce::PopupMenu& menu) const;
    /** Carries out a notes copy/paste-by-section item for the section at a time; false for other ids. */
    bool performNoteSectionItem (int itemId, double time);

    /** Adds the copy/paste-by-section submenu to a menu (the chord lane's menu too). */
    void addChordSectionItems (juce::PopupMenu& menu) const;
    /** Carries out a copy/paste-by-section item for the section at a time; false for other ids. */
    bool performChordSectionItem (int itemId, double time);

    // MarkerTrack
    void tidyMarkerTimings (int snapValue, bool newTransaction) override;
    void handleMenuResult (int itemId) override;
    void showProgressGauge (std::shared_ptr<ProgressMonitorTask> task) override;
    void hideProgressGauge (std::shared_ptr<ProgressMonitorTask> task) override;

protected:
    void addLaneMenuItems (juce::PopupMenu& menu, LaneMenuPlace place) override;

private:
    static juce::Range<float> sectionRange (GenericMarker* section);
    /** Copies a lane's markers in the section into every other section of the same name as one step. */
    void copyToAllNamedSections (MarkerTrack* lane, GenericMarker* section, bool rangeOrigin, const juce::String& undoName);

    MarkerTrack* chordTrack = nullptr;
    MarkerTrack* notesTrack = nullptr;
    SectionMarkerTrack* subSectionTrack = nullptr;
    bool mainLane = true;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SectionMarkerTrack)
};
