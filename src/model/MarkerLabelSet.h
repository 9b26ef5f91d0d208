#pragma once

#include "model/MarkerLabelSetFolders.h"

#include <juce_data_structures/juce_data_structures.h>
#include <juce_graphics/juce_graphics.h>

#include <functional>
#include <memory>
#include <vector>

class SongDocumentDialogs;

/** One label-colour scheme: an ordered list of "Label" entries (a wildcard pattern "name" and
    a "color"), bound to one child tree of the settings' "MarkerLabelSets" tree.

    A marker whose text matches a pattern takes that entry's colour; the earliest matching
    entry wins, and a "<default>" entry colours what matches nothing. Patterns use "*" and "?"
    and ignore case. Held by std::shared_ptr by every lane, editor and model that colours
    markers; edits go straight into the settings tree. Message thread only.
*/
class MarkerLabelSet : private juce::ValueTree::Listener
{
public:
    /** Told about changes of the scheme; both callbacks receive the scheme's tree. */
    class Listener
    {
    public:
        virtual ~Listener() = default;
        /** Any change of the scheme, also while the user is still editing it. */
        virtual void labelSetChanged (juce::ValueTree&) {}
        /** An edit is complete (after a whole replacement, and when the editor closes). */
        virtual void labelSetCommitted (juce::ValueTree&) {}
    };

    /** What a marker lane offers for recolouring: its markers in display order, its undo
        manager (may be null) and a repaint call (may be empty). */
    struct TrackMarkers
    {
        std::vector<juce::ValueTree> markers;
        juce::UndoManager* undoManager = nullptr;
        std::function<void()> repaint;
    };

    /** Binds to the scheme tree and listens to it. */
    explicit MarkerLabelSet (juce::ValueTree schemeTree,
                             std::shared_ptr<MarkerLabelSetFolders> folders = nullptr);
    ~MarkerLabelSet() override;

    /** The scheme's tree (a child of the settings' "MarkerLabelSets" tree). */
    juce::ValueTree& getState() { return tree; }

    /** Binds to another tree; unless updating, sends labelSetChanged then labelSetCommitted. */
    void setLabelSetState (juce::ValueTree newTree);

    /** Replaces properties and labels with deep copies of the source's (an invalid source
        empties the scheme), without undo; then labelSetChanged and labelSetCommitted. */
    void replaceLabels (const juce::ValueTree& source);

    /** When the element's tag is this scheme's type: replaces the labels with it and returns
        true; otherwise false and nothing changes. */
    bool loadFromXml (const juce::XmlElement& element);

    // -- colouring -----------------------------------------------------------------------

    /** The colour of the first entry whose pattern matches the text (ignored characters
        removed), else of the first "<default>" entry, else the fallback. */
    juce::Colour getColourForText (const juce::String& text, juce::Colour fallback, bool lowerCase = true) const;

    /** Index of the first entry whose pattern matches the text (ignored characters removed); -1 when none. */
    int getLabelIndex (const juce::String& text) const;

    /** Colours a marker list ("Marker" children with "markerText") by the scheme: each marker
        takes the colour of the first entry that matches it, the rest the "<default>" colour
        (when there is one). Written through the undo manager (may be null). */
    void assignMarkerColours (juce::ValueTree markerList, juce::UndoManager* undoManager) const;

    /** As assignMarkerColours, for the markers of a lane: one transaction "Apply color scheme to
        track" when the lane has an undo manager; colours are written only where they differ. */
    void applyColourSchemeToTrack (const TrackMarkers& lane) const;

    /** Appends every marker of the list whose text (ignored characters removed) matches the pattern. */
    void collectMatchingMarkers (const juce::ValueTree& markerList, const juce::String& pattern,
                                 juce::Array<juce::ValueTree>& result) const;
    /** As above, for the markers of a lane. */
    void collectMatchingMarkers (const TrackMarkers& lane, const juce::String& pattern,
                                 juce::Array<juce::ValueTree>& result) const;

    /** Sets the marker's "markerColor" (no undo) to the colour of the entry with an empty name,
        else of the first entry, else "0xFFFFFFFF". */
    void applyDefaultColour (juce::ValueTree marker) const;

    // -- entries -------------------------------------------------------------------------

    /** Adds an entry at index (-1 appends), ignored characters removed from the name. With
        replaceMatching, an entry whose pattern already matches the name only gets the colour. */
    void addLabel (const juce::String& name, const juce::String& colourText, bool replaceMatching, int index);

    /** Sets the colour of the entry whose name equals the text exactly (no undo). */
    void setLabelColour (const juce::String& exactName, juce::Colour colour);

    /** The colour text of the entry with exactly that name; false when there is none. */
    bool getLabelColourText (const juce::String& exactName, juce::String& colourText) const;

    /** As getLabelColourText, parsed. */
    bool getLabelColour (const juce::String& exactName, juce::Colour& colour) const;

    /** The first entry; "" and "0xFFFFFFFF" when the scheme is empty. */
    void getFirstLabel (juce::String& name, juce::String& colourText) const;

    /** The raw entry at index (empty texts when out of range). */
    void getLabelAt (int index, juce::String& name, juce::String& colourText) const;

    /** The entry at index with its display name (no "*" or "?", trimmed). */
    void getLabelTextAt (int index, juce::String& displayName, juce::String& colourText) const;

    /** The colour of the entry at index (transparent black when out of range). */
    juce::Colour getColourAt (int index) const;

    /** Sets the colour of the entry at index (no undo; nothing when out of range). */
    void setColourAt (int index, juce::Colour colour);

    /** True when the trimmed text is "<default>". */
    static bool isDefaultLabel (const juce::String& text);

    /** The "name" of every entry. */
    juce::StringArray getRawLabelNames() const;

    /** The display name of every entry; unless keepBracketed, names such as "<none>" become empty
        text ("<default>" itself is kept). */
    juce::StringArray getLabelNames (bool keepBracketed) const;

    /** The colours of every entry in order. */
    juce::Array<juce::Colour> getLabelColours() const;

    /** Writes the first min(entry count, list size) colours (no undo), then labelSetChanged and
        labelSetCommitted. */
    void setLabelColours (const juce::Array<juce::Colour>& colours);

    /** Characters removed from marker texts and new label names before matching (":" for chords). */
    void setIgnoredCharacters (const juce::String& characters) { ignoredCharacters = characters; }
    const juce::String& getIgnoredCharacters() const { return ignoredCharacters; }

    /** Removes the ignored characters from every entry's name (no undo). */
    void stripIgnoredCharactersFromNames();

    // -- listeners -----------------------------------------------------------------------

    void addListener (Listener* l) { listeners.add (l); }
    void removeListener (Listener* l) { listeners.remove (l); }

    /** labelSetChanged, unless the scheme is rewriting itself. */
    void sendLabelSetChanged();

    /** labelSetCommitted (the label-set editor calls it when it closes). */
    void sendLabelSetCommitted();

    // -- files ---------------------------------------------------------------------------

    /** Asks for a file and writes this scheme to it ("Export Marker Track Label-Color Scheme"). */
    void exportToFile (SongDocumentDialogs& prompts);
    /** As above with the installed prompts (nothing when none are installed). */
    void exportToFile();

    /** Asks for a file and imports it into this scheme (importFromFileForTrack). */
    void importFromFile (SongDocumentDialogs& prompts);
    /** As above with the installed prompts (nothing when none are installed). */
    void importFromFile();

    /** Imports a scheme file into this scheme: a file of this scheme's type directly; the
        matching child of an all-schemes file or another lane's scheme after a question.
        A file that cannot be read or is malformed shows "Error reading file" and changes
        nothing. True when the scheme was replaced. */
    bool importFromFileForTrack (const juce::File& file, SongDocumentDialogs& prompts);
    /** As above with the installed prompts (without them, questions are answered "No"). */
    bool importFromFileForTrack (const juce::File& file);

    /** Writes the scheme's tree as an XML file, atomically; false when writing fails. */
    bool writeToFile (const juce::File& file) const;

private:
    void valueTreePropertyChanged (juce::ValueTree&, const juce::Identifier&) override { sendLabelSetChanged(); }
    void valueTreeChildAdded (juce::ValueTree&, juce::ValueTree&) override { sendLabelSetChanged(); }
    void valueTreeChildRemoved (juce::ValueTree&, juce::ValueTree&, int) override { sendLabelSetChanged(); }
    void valueTreeChildOrderChanged (juce::ValueTree&, int, int) override { sendLabelSetChanged(); }
    void valueTreeParentChanged (juce::ValueTree&) override { sendLabelSetChanged(); }
    void valueTreeRedirected (juce::ValueTree&) override { sendLabelSetChanged(); }

    juce::String stripIgnored (const juce::String& text) const;
    juce::String markerTextOf (const juce::ValueTree& marker) const;

    /** For each marker, the index of the entry that colours it (-1: default, -2: none). */
    template <typename Apply>
    void colourMarkers (const std::vector<juce::ValueTree>& markers, Apply&& apply) const;

    juce::ValueTree tree;
    bool updating = false;
    juce::ListenerList<Listener> listeners;
    juce::String ignoredCharacters;
    std::shared_ptr<MarkerLabelSetFolders> folders;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MarkerLabelSet)
};
