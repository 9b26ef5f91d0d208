#pragma once

#include "model/ChordsDataModel.h"
#include "ui/tracks/MarkerTrack.h"

#include <array>
#include <optional>

class SectionMarkerTrack;

/** One chord: shows its label as a chord symbol of the chord-symbol font, transposed and written
    in the lane's notation; stacked (root and triad, extensions, bass) when the marker is narrow.
    Message thread only. */
class ChordMarker : public GenericMarker
{
public:
    ChordMarker (juce::ValueTree markerState, MarkerTrackBase* owner, juce::UndoManager* undoManager);
    /** A copy with the symbol settings (the lane's drag copy). */
    ChordMarker (const ChordMarker& other);
    ~ChordMarker() override = default;

    /** Recomputes the symbol from the stored label; repaints when it changed. */
    /** Formats the symbol for a key; a changed symbol asks the lane for a re-layout unless the
        marker is being made (its lane lays it out then). */
    void refreshDisplayText (int keyIndex, bool notifyLane = true);
    /** The stored label moved by transpose semitones. */
    juce::String getShiftedLabel() const;

    void valueTreePropertyChanged (juce::ValueTree& tree, const juce::Identifier& property) override;
    void setMarkerText (const juce::String& text, juce::UndoManager* undoManager) override;
    /** The symbol, not the stored label. */
    juce::String getMarkerText() const override { return displayText; }
    void paintLabel (juce::Graphics& g, const juce::String& text, juce::Rectangle<float> area,
                     juce::Justification justification) override;

    /** What paintLabel draws for a label box: the single-line symbol, "-", "NC" or the stacked form. */
    enum class LabelForm
    {
        symbol,
        dash,
        noChordText,
        stacked
    };
    static LabelForm chooseLabelForm (float areaWidth, int labelWidth, int boxWidth, const juce::String& storedLabel);

    int transpose = 0;
    juce::String displayText;
    int notationFormat = 0;
    int keyIndex = 0;

    /** The stacked form (lines split at code 10), formatted when first drawn and kept until the
        symbol changes: most chords of a long song are never drawn stacked. */
    const juce::StringArray& getStackedLines();

private:
    /** The lane's font for stacked lines u pixels high, made again only when u changes. */
    const juce::Font& stackedFont (int u);

    juce::StringArray stackedLines;
    bool stackedLinesMade = false;
    // Laid-out stacked lines and their font, kept between paints (the label form uses labelText);
    // none until the marker is drawn stacked.
    std::array<FittedTextCache, 3> lineText;
    std::optional<juce::Font> stackedLineFont;
    int stackedFontHeight = -1;

    JUCE_LEAK_DETECTOR (ChordMarker)
};

/** The chord lane: contiguous chord markers from the chords model's "Chords" tree, kept in step
    with the model's key, transposition and notation. Adds chord simplification and the chord half
    of the copy/paste-by-section items. Message thread only. */
class ChordMarkerTrack : public MarkerTrack,
                         public ChordsDataModel::Listener
{
public:
    /** model may be null (the lane then shows letter names in C without transposition). */
    ChordMarkerTrack (juce::ValueTree state, const juce::String& markerKindName, ViewAreaDataModel* viewArea,
                      BeatsDataModel* beats, ChordsDataModel* model, int backgroundColourId, const juce::String& markerTitle,
                      bool contiguous);
    ~ChordMarkerTrack() override;

    enum ChordMenuIds
    {
        addChordItem = 11,
        simplifySelectedItem = 3150853,
        simplifyOptionsItem = 3150854
    };

    /** The main section lane that carries out the copy/paste-by-section items (may be null). */
    void setSectionTrack (SectionMarkerTrack* sections) noexcept { sectionTrack = sections; }

    /** Simplifies the selected chords (all of them with `all`, or when none is selected) to the
        "SimplifyChords" level; neighbours that become equal merge. One step "simplify chords" with
        withUndo. */
    void simplifyChordMarkers (bool withUndo, bool all);

    int getKeyIndex() const noexcept { return keyIndex; }
    int getTotalTranspose() const noexcept { return totalTranspose; }
    juce::Colour getDefaultChordColour() const noexcept { return defaultChordColour; }

    // MarkerTrack
    juce::Font getMarkerFont (int height) override;
    void setState (juce::ValueTree newState, juce::UndoManager* undoManager) override;
    GenericMarker* cloneMarker (GenericMarker* marker) override;
    void tidyMarkerTimings (int snapValue, bool newTransaction) override;
    void applyLabel (const juce::String& labelName, const juce::String& colourText, GenericMarker* marker) override;
    void handleMenuResult (int itemId) override;
    void initNewMarkerState (juce::ValueTree tree, float time) override;
    void newObjectAdded (GenericMarker* marker) override;
    GenericMarker* createNewObject (const juce::ValueTree& tree) override;
    /** The property editor with a ChordLabelEditor as its text part. */
    MarkerEditControl* CreateMarkerEditor (MarkerTrack* track) override;
    /** Chord caption, chord font and the chord-name input filter for the plain text part. */
    bool configureEditor (MarkerEditControl* editor) override;
    /** The framework's press, then, with "ClickPlaysChords" on, a plain left click on one chord
        sounds it on the piano bar; the release lets it go. */
    void mouseDown (const juce::MouseEvent& e) override;
    void mouseUp (const juce::MouseEvent& e) override;

    // ChordsDataModel::Listener
    void keyChanged (const juce::String& realKey, int totalTranspose, const juce::String& key) override;
    void transposeChanged (int pitchTranspose, int userTranspose, int octaveTranspose, bool pitchChangesTranspose) override;
    void chordNotationFormatChanged (int format) override;

protected:
    void addLaneMenuItems (juce::PopupMenu& menu, LaneMenuPlace place) override;

private:
    void refreshAllSymbols();
    void recolourWhiteChords();
    void configure (ChordMarker& marker, bool notifyLane = true) const;

    ChordsDataModel* chords;
    juce::Colour defaultChordColour;
    int keyIndex = 0;
    int totalTranspose = 0;
    SectionMarkerTrack* sectionTrack = nullptr;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ChordMarkerTrack)
};
