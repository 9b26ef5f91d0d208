#pragma once

#include "app/OpenSongLabelSets.h"
#include "model/MarkerLabelSet.h"

#include <memory>

class SongDocumentDialogs;

/** All seven label-colour schemes of the marker lanes, kept in the settings' "MarkerLabelSets"
    tree, with the import and export of ".mset" files (one scheme or all of them) and the
    built-in default schemes.

    A member of the application object: constructed empty, then load()ed with the settings'
    tree during start-up. The label-set editor reaches the schemes through the public members.
    Message thread only.
*/
class MarkerLabelSets : public OpenSongLabelSets,
                        private juce::ValueTree::Listener
{
public:
    /** An empty "MarkerLabelSets" tree, no schemes, no remembered folders. */
    MarkerLabelSets();
    ~MarkerLabelSets() override;

    /** Takes the settings' label-set tree and creates the seven scheme objects (a missing child
        is appended empty); the chord scheme ignores ":" and loses it from its names.
        False, with nothing changed, when the tree is not valid (DefaultLabelSets::isValidTree). */
    bool load (juce::ValueTree settingsTree);

    /** A new scheme object bound to the child of that type, appended empty (no undo) when missing. */
    std::shared_ptr<MarkerLabelSet> getLabelSet (const juce::Identifier& schemeType);

    /** The "MarkerLabelSets" tree (the settings' tree after load). */
    juce::ValueTree& getState() { return tree; }

    /** Replaces every scheme with the source's scheme of the same type (a scheme missing in the
        source becomes empty) and copies the source's properties. False, with nothing changed,
        when the source is not valid. */
    bool replaceAllSets (const juce::ValueTree& source);

    /** Replaces all schemes from a "MarkerLabelSets" element. False when the element has another
        tag or is not a valid set of schemes (nothing changes then). */
    bool restoreFromXml (const juce::XmlElement& element);

    /** Parses the text and restores from it; false when it does not parse or is refused. */
    bool restoreFromXmlText (const char* text, size_t length);
    /** As above, from a String. */
    bool restoreFromXmlText (const juce::String& text) override { return restoreFromXmlText (text.toRawUTF8(), text.getNumBytesAsUTF8()); }

    /** Restores from an all-schemes file. A file of another kind shows "Invalid data file"; a file
        that cannot be read or is malformed shows "Error reading file". False unless restored. */
    bool restoreFromFile (const juce::File& file, SongDocumentDialogs& prompts);
    /** As above with the installed prompts (without them, nothing is shown). */
    bool restoreFromFile (const juce::File& file);

    /** Writes all schemes as one XML file, atomically; false when writing fails. */
    bool writeAllToFile (const juce::File& file) const;

    /** Asks for a file and writes all schemes to it. */
    void exportToFile (SongDocumentDialogs& prompts);
    /** As above with the installed prompts (nothing when none are installed). */
    void exportToFile();

    /** Asks for an all-schemes file and restores from it. */
    void importFromFile (SongDocumentDialogs& prompts);
    /** As above with the installed prompts (nothing when none are installed). */
    void importFromFile();

    /** exportFolder, else importFolder, else the per-user scheme folder. */
    juce::String getExportFolder() const { return folders->getExportFolder(); }
    /** importFolder, else exportFolder, else the per-user scheme folder. */
    juce::String getImportFolder() const { return folders->getImportFolder(); }
    void setExportFolder (const juce::String& folder) { folders->exportFolder = folder; }
    void setImportFolder (const juce::String& folder) { folders->importFolder = folder; }

    /** True while all schemes are being replaced. */
    bool isRestoring() const { return restoring; }

    // -- the seven schemes, null until load --------------------------------------------------
    std::shared_ptr<MarkerLabelSet> timeSigLabelSet, sectionLabelSet, chordLabelSet, noteLabelSet,
                                    lyricLabelSet, extControllersLabelSet, waveformLabelSet;

private:
    void replaceScheme (std::shared_ptr<MarkerLabelSet>& scheme, const juce::Identifier& type,
                        const juce::ValueTree& source);

    juce::ValueTree tree;
    bool restoring = false;
    std::shared_ptr<MarkerLabelSetFolders> folders;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MarkerLabelSets)
};
