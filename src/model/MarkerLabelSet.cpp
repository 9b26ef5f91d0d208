/*
 * Matches marker texts against an ordered list of wildcard entries and edits, loads and saves that
 * list. The entries live in a shared ValueTree, so an edit reaches the settings at once and comes
 * back through the tree callbacks, which all end in sendLabelSetChanged. Whole replacements raise
 * the updating flag to silence those callbacks, then notify the listeners themselves,
 * labelSetChanged before labelSetCommitted. Colouring reads the tree afresh on each call, so
 * nothing cached has to be kept in step with it.
 */
#include "model/MarkerLabelSet.h"

#include "app/CoreServices.h"
#include "app/Identifiers.h"
#include "model/MarkerLabelSetFile.h"
#include "model/MarkerLabelSetPrompts.h"

namespace
{
const juce::String kDefaultLabel ("<default>");
const juce::String kWhiteText ("0xFFFFFFFF");

// The digits are read as alpha, red, green, blue. "0xFF102030" gives an opaque colour, since the
// leading 0 adds nothing and the x is skipped; a text of just six digits would have alpha 0 and be
// invisible.
juce::Colour parseColour (const juce::String& text)
{
    // The framework's parser takes the hexadecimal digits in order and skips everything else.
    return juce::Colour::fromString (text);
}

juce::String nameOf (const juce::ValueTree& label)
{
    return label[IDs::name].toString();
}

juce::String colourTextOf (const juce::ValueTree& label)
{
    return label[IDs::color].toString();
}

// For example "Verse* " is shown as "Verse". Different patterns can share one display name, so it
// cannot serve to look an entry up.
juce::String displayNameOf (const juce::String& name)
{
    return name.removeCharacters ("*?").trim();
}

// The tree may hold children of other types. The loops by type skip them, but the indexes taken
// and returned by this class are child positions and count them.
bool isLabel (const juce::ValueTree& child)
{
    return child.hasType (IDs::Label);
}

// Root tags by which importFromFileForTrack recognises a scheme that belongs to another lane.
const juce::StringArray kLaneSchemeTypes { "TimeSigLabelSet", "SectionLabelSet", "ChordLabelSet", "NoteLabelSet" };
}

// Without shared folders the scheme gets its own object, so folders is not null and the file
// methods need no check.
MarkerLabelSet::MarkerLabelSet (juce::ValueTree schemeTree, std::shared_ptr<MarkerLabelSetFolders> sharedFolders)
    : tree (std::move (schemeTree)),
      folders (sharedFolders != nullptr ? std::move (sharedFolders) : std::make_shared<MarkerLabelSetFolders>())
{
    tree.addListener (this);
}

MarkerLabelSet::~MarkerLabelSet()
{
    tree.removeListener (this);
}

void MarkerLabelSet::setLabelSetState (juce::ValueTree newTree)
{
    // The listener comes off first because assigning to a ValueTree that has listeners calls
    // valueTreeRedirected, which would send an extra labelSetChanged. It then has to be added
    // again for the new tree.
    tree.removeListener (this);
    tree = std::move (newTree);
    tree.addListener (this);

    if (! updating)
    {
        listeners.call ([this] (Listener& l) { l.labelSetChanged (tree); });
        listeners.call ([this] (Listener& l) { l.labelSetCommitted (tree); });
    }
}

// The tree keeps its identity and its type; just its properties and children are exchanged.
// Everyone else holding a handle to it therefore sees the new labels.
void MarkerLabelSet::replaceLabels (const juce::ValueTree& source)
{
    JUCE_ASSERT_MESSAGE_THREAD
    {
        // A copy first: replacing the scheme with itself must not empty it.
        const auto copy = source.createCopy();
        const juce::ScopedValueSetter<bool> guard (updating, true);
        tree.copyPropertiesFrom (copy, nullptr);
        tree.removeAllChildren (nullptr);

        for (const auto& child : copy)
            tree.appendChild (child.createCopy(), nullptr);
    }

    // Sent after the guard's scope has ended, so a listener that edits the scheme in response has
    // its changes reported as usual.
    listeners.call ([this] (Listener& l) { l.labelSetChanged (tree); });
    listeners.call ([this] (Listener& l) { l.labelSetCommitted (tree); });
}

bool MarkerLabelSet::loadFromXml (const juce::XmlElement& element)
{
    // The tag has to equal the bound tree's type, which is why importFromFileForTrack renames the
    // root of another lane's scheme before coming here.
    if (! element.hasTagName (tree.getType().toString()))
        return false;

    replaceLabels (juce::ValueTree::fromXml (element));
    listeners.call ([this] (Listener& l) { l.labelSetChanged (tree); });
    listeners.call ([this] (Listener& l) { l.labelSetCommitted (tree); });
    return true;
}

// With ":" ignored, "C:min" becomes "Cmin".
juce::String MarkerLabelSet::stripIgnored (const juce::String& text) const
{
    return ignoredCharacters.isEmpty() ? text : text.removeCharacters (ignoredCharacters);
}

juce::String MarkerLabelSet::markerTextOf (const juce::ValueTree& marker) const
{
    return stripIgnored (marker[IDs::markerText].toString());
}

// Walks the entries in tree order and returns at the first match. With "<default>", "Verse*" and
// "V*" in that order, "verse 2" takes the colour of "Verse*" and "Solo" that of "<default>".
// Patterns ignore case whatever lowerCase says.
juce::Colour MarkerLabelSet::getColourForText (const juce::String& text, juce::Colour fallback, bool lowerCase) const
{
    auto t = stripIgnored (lowerCase ? text.toLowerCase() : text);
    juce::ValueTree defaultEntry;

    for (const auto& label : tree)
    {
        if (! isLabel (label))
            continue;

        auto name = nameOf (label).trim();
        if (lowerCase)
            name = name.toLowerCase();

        if (name == kDefaultLabel)
        {
            // The default is only remembered here, since a pattern further down may still match.
            // The first such entry counts and later ones are ignored.
            if (! defaultEntry.isValid())
                defaultEntry = label;
            continue;
        }

        // The ignored characters are removed from the text but not from the pattern. With ":"
        // ignored, a pattern "C:min" cannot match until stripIgnoredCharactersFromNames has made
        // it "Cmin".
        if (t.matchesWildcard (name, true))
            return parseColour (colourTextOf (label));
    }

    return defaultEntry.isValid() ? parseColour (colourTextOf (defaultEntry)) : fallback;
}

// Here "<default>" has no special role: it is a pattern like the others and matches just that
// literal text. The result can be passed to the methods that take an index.
int MarkerLabelSet::getLabelIndex (const juce::String& text) const
{
    const auto t = stripIgnored (text);

    for (int i = 0; i < tree.getNumChildren(); ++i)
    {
        const auto label = tree.getChild (i);
        if (isLabel (label) && t.matchesWildcard (nameOf (label).trim(), true))
            return i;
    }
    return -1;
}

// Goes through the entries on the outside and the markers on the inside, so each colour is parsed
// once for all markers. The outcome is still first match wins, and apply runs at most once per
// marker. Markers that match nothing are left alone when there is no default entry.
template <typename Apply>
void MarkerLabelSet::colourMarkers (const std::vector<juce::ValueTree>& markers, Apply&& apply) const
{
    if (markers.empty())
        return;

    std::vector<bool> coloured (markers.size(), false);
    juce::ValueTree defaultEntry;

    for (const auto& label : tree)
    {
        if (! isLabel (label))
            continue;

        const auto name = nameOf (label).trim();
        if (isDefaultLabel (name))
        {
            if (! defaultEntry.isValid())
                defaultEntry = label;
            continue;
        }

        const auto colour = parseColour (colourTextOf (label));
        for (size_t i = 0; i < markers.size(); ++i)
        {
            // The flag keeps a later, wider pattern from taking over. With "A*" red before "*"
            // blue, "A1" turns red in the first round and is passed over in the second, while "B"
            // turns blue.
            if (! coloured[i] && markerTextOf (markers[i]).matchesWildcard (name, true))
            {
                apply (markers[i], colour);
                coloured[i] = true;
            }
        }
    }

    // Runs after all patterns, so the position of the default entry in the list does not matter.
    if (defaultEntry.isValid())
    {
        const auto colour = parseColour (colourTextOf (defaultEntry));
        for (size_t i = 0; i < markers.size(); ++i)
            if (! coloured[i])
                apply (markers[i], colour);
    }
}

void MarkerLabelSet::assignMarkerColours (juce::ValueTree markerList, juce::UndoManager* undoManager) const
{
    // These are handles to the same marker data, so colouring the collected copies changes the
    // list itself.
    std::vector<juce::ValueTree> markers;
    for (const auto& child : markerList)
        if (child.hasType (IDs::Marker))
            markers.push_back (child);

    colourMarkers (markers, [undoManager] (juce::ValueTree marker, juce::Colour colour)
    {
        marker.setProperty (IDs::markerColor, colour.toString(), undoManager);
    });
}

void MarkerLabelSet::applyColourSchemeToTrack (const TrackMarkers& lane) const
{
    // Returns before a transaction is begun, so an empty lane leaves the undo history untouched.
    if (lane.markers.empty())
        return;

    if (lane.undoManager != nullptr)
        lane.undoManager->beginNewTransaction (TRANS ("Apply color scheme to track"));

    colourMarkers (lane.markers, [&lane] (juce::ValueTree marker, juce::Colour colour)
    {
        const auto text = colour.toString();
        // Compares parsed colours, as "0xFF00FF00" and "ff00ff00" are the same colour in different
        // text. The property test comes first because a missing colour would parse as transparent
        // black and could pass for equal.
        if (! marker.hasProperty (IDs::markerColor)
            || parseColour (marker[IDs::markerColor].toString()) != colour)
            marker.setProperty (IDs::markerColor, text, lane.undoManager);
    });

    if (lane.repaint)
        lane.repaint();

    // Closes the recolouring's transaction, so that the next edit is not undone together with it.
    if (lane.undoManager != nullptr)
        lane.undoManager->beginNewTransaction();
}

// Adds to what the result already holds, so the caller clears it if needed. The pattern is used as
// given: it should not contain ignored characters, which are gone from the marker text.
void MarkerLabelSet::collectMatchingMarkers (const juce::ValueTree& markerList, const juce::String& pattern,
                                             juce::Array<juce::ValueTree>& result) const
{
    for (const auto& marker : markerList)
        if (marker.hasType (IDs::Marker) && markerTextOf (marker).matchesWildcard (pattern, true))
            result.add (marker);
}

void MarkerLabelSet::collectMatchingMarkers (const TrackMarkers& lane, const juce::String& pattern,
                                             juce::Array<juce::ValueTree>& result) const
{
    // Unlike the overload for a tree, this does not test the type, so the lane must offer markers
    // only.
    for (const auto& marker : lane.markers)
        if (markerTextOf (marker).matchesWildcard (pattern, true))
            result.add (marker);
}

// Looks for an entry whose stored name is empty, not for "<default>". With "Verse" red and an
// empty name grey the marker turns grey; without the empty name it turns red, from the first
// entry. The colour text is copied without being parsed.
void MarkerLabelSet::applyDefaultColour (juce::ValueTree marker) const
{
    juce::String colourText = kWhiteText;
    bool found = false;

    for (const auto& label : tree)
    {
        if (isLabel (label) && nameOf (label).isEmpty())
        {
            colourText = colourTextOf (label);
            found = true;
            break;
        }
    }

    if (! found && tree.getNumChildren() > 0)
        colourText = colourTextOf (tree.getChild (0));

    marker.setProperty (IDs::markerColor, colourText, nullptr);
}

void MarkerLabelSet::addLabel (const juce::String& name, const juce::String& colourText, bool replaceMatching, int index)
{
    const auto cleanName = stripIgnored (name);

    if (replaceMatching)
    {
        // This is a wildcard match, not a comparison of names: adding "Verse" when "Ver*" exists
        // recolours "Ver*" and creates no entry.
        const auto existing = getLabelIndex (cleanName);
        if (existing >= 0)
        {
            tree.getChild (existing).setProperty (IDs::color, colourText, nullptr);
            return;
        }
    }

    // The entry is filled before it joins the tree, so listeners hear of it once and complete. Its
    // index matters, because earlier entries win when several match.
    juce::ValueTree label (IDs::Label);
    label.setProperty (IDs::name, cleanName, nullptr);
    label.setProperty (IDs::color, colourText, nullptr);
    tree.addChild (label, index, nullptr);
}

// The name is compared with case, blanks and wildcards as stored, and the first equal entry is
// changed. The loop variable is a handle, so the write reaches the tree and is reported through
// its callback.
void MarkerLabelSet::setLabelColour (const juce::String& exactName, juce::Colour colour)
{
    for (auto label : tree)
        if (isLabel (label) && nameOf (label) == exactName)
        {
            label.setProperty (IDs::color, colour.toString(), nullptr);
            return;
        }
}

// When no entry has the name, colourText keeps the value the caller gave it.
bool MarkerLabelSet::getLabelColourText (const juce::String& exactName, juce::String& colourText) const
{
    for (const auto& label : tree)
        if (isLabel (label) && nameOf (label) == exactName)
        {
            colourText = colourTextOf (label);
            return true;
        }
    return false;
}

bool MarkerLabelSet::getLabelColour (const juce::String& exactName, juce::Colour& colour) const
{
    juce::String text;
    if (! getLabelColourText (exactName, text))
        return false;
    colour = parseColour (text);
    return true;
}

void MarkerLabelSet::getFirstLabel (juce::String& name, juce::String& colourText) const
{
    // Handled apart because getLabelAt would return an empty colour text here instead of white.
    if (tree.getNumChildren() == 0)
    {
        name = {};
        colourText = kWhiteText;
        return;
    }
    getLabelAt (0, name, colourText);
}

void MarkerLabelSet::getLabelAt (int index, juce::String& name, juce::String& colourText) const
{
    // An index out of range yields an invalid tree, whose properties read as empty text.
    const auto label = tree.getChild (index);
    name = nameOf (label);
    colourText = colourTextOf (label);
}

void MarkerLabelSet::getLabelTextAt (int index, juce::String& displayName, juce::String& colourText) const
{
    juce::String name;
    getLabelAt (index, name, colourText);
    displayName = displayNameOf (name);
}

juce::Colour MarkerLabelSet::getColourAt (int index) const
{
    const auto label = tree.getChild (index);
    return label.isValid() ? parseColour (colourTextOf (label)) : juce::Colour();
}

void MarkerLabelSet::setColourAt (int index, juce::Colour colour)
{
    auto label = tree.getChild (index);
    // An invalid tree cannot take properties, so an index out of range has to stop here.
    if (label.isValid())
        label.setProperty (IDs::color, colour.toString(), nullptr);
}

bool MarkerLabelSet::isDefaultLabel (const juce::String& text)
{
    return text.trim() == kDefaultLabel;
}

juce::StringArray MarkerLabelSet::getRawLabelNames() const
{
    juce::StringArray names;
    for (const auto& label : tree)
        if (isLabel (label))
            names.add (nameOf (label));
    return names;
}

juce::StringArray MarkerLabelSet::getLabelNames (bool keepBracketed) const
{
    juce::StringArray names;
    for (const auto& label : tree)
    {
        if (! isLabel (label))
            continue;

        auto name = displayNameOf (nameOf (label));
        if (! keepBracketed && name.isNotEmpty() && name.startsWith ("<") && name.endsWith (">")
            && name != kDefaultLabel)
            name = {};
        names.add (name);
    }
    return names;
}

juce::Array<juce::Colour> MarkerLabelSet::getLabelColours() const
{
    juce::Array<juce::Colour> colours;
    for (const auto& label : tree)
        if (isLabel (label))
            colours.add (parseColour (colourTextOf (label)));
    return colours;
}

void MarkerLabelSet::setLabelColours (const juce::Array<juce::Colour>& colours)
{
    {
        // Keeps the single writes from sending one labelSetChanged each; the pair below reports
        // them together.
        const juce::ScopedValueSetter<bool> guard (updating, true);
        const int n = juce::jmin (tree.getNumChildren(), colours.size());
        for (int i = 0; i < n; ++i)
            tree.getChild (i).setProperty (IDs::color, colours[i].toString(), nullptr);
    }

    listeners.call ([this] (Listener& l) { l.labelSetChanged (tree); });
    listeners.call ([this] (Listener& l) { l.labelSetCommitted (tree); });
}

// Needed after the ignored characters are set or labels are loaded, because matching strips marker
// texts but takes the entry names as stored. Each name that really changes is reported to the
// listeners.
void MarkerLabelSet::stripIgnoredCharactersFromNames()
{
    if (ignoredCharacters.isEmpty())
        return;

    for (auto label : tree)
        if (isLabel (label))
        {
            const auto name = nameOf (label);
            const auto stripped = name.removeCharacters (ignoredCharacters);
            if (stripped != name)
                label.setProperty (IDs::name, stripped, nullptr);
        }
}

// Every tree callback arrives here, so the updating flag silences them all in this one place.
// sendLabelSetCommitted does not look at the flag.
void MarkerLabelSet::sendLabelSetChanged()
{
    if (! updating)
        listeners.call ([this] (Listener& l) { l.labelSetChanged (tree); });
}

void MarkerLabelSet::sendLabelSetCommitted()
{
    listeners.call ([this] (Listener& l) { l.labelSetCommitted (tree); });
}

// -- files ------------------------------------------------------------------------------------

bool MarkerLabelSet::writeToFile (const juce::File& file) const
{
    return MarkerLabelSetFile::writeTree (tree, file);
}

void MarkerLabelSet::exportToFile (SongDocumentDialogs& prompts)
{
    const auto file = exportLabelSetFileWithPrompts (prompts, juce::File (folders->getExportFolder()),
                                                     TRANS ("The Label-Color scheme could not be written to:"),
                                                     [this] (const juce::File& f) { return writeToFile (f); });
    // An empty File leaves the remembered folder as it was.
    if (file != juce::File())
        folders->exportFolder = file.getParentDirectory().getFullPathName();
}

void MarkerLabelSet::exportToFile()
{
    // Without the program's dialogs (tests, tools) nothing is asked and nothing changes.
    if (auto* prompts = coreServices().dialogs)
        exportToFile (*prompts);
}

void MarkerLabelSet::importFromFile (SongDocumentDialogs& prompts)
{
    const auto file = prompts.chooseFileToOpen (TRANS ("Import Marker track Label-Color Scheme..."),
                                                juce::File (folders->getImportFolder()),
                                                MarkerLabelSetFile::kFilePattern);
    if (file == juce::File())
        return;

    // The folder is remembered after a successful import only, so a refused question or an
    // unreadable file does not move the next dialog.
    if (importFromFileForTrack (file, prompts))
        folders->importFolder = file.getParentDirectory().getFullPathName();
}

void MarkerLabelSet::importFromFile()
{
    if (auto* prompts = coreServices().dialogs)
        importFromFile (*prompts);
}

bool MarkerLabelSet::importFromFileForTrack (const juce::File& file)
{
    return importFromFileForTrack (file, coreServices().getDialogs());
}

// Decides by the root tag, in this order: this lane's own type, a collection of all lanes'
// schemes, then another lane's type. The scheme is not touched until the file has been read, any
// question answered with yes and the element checked.
bool MarkerLabelSet::importFromFileForTrack (const juce::File& file, SongDocumentDialogs& prompts)
{
    // Returns false so that a failing branch can show the message and leave in one statement.
    const auto showReadError = [&prompts] (const juce::String& reason)
    {
        prompts.showMessage (TRANS ("Error reading file"),
                             TRANS ("An error occurred while reading the file:\n") + reason, TRANS ("Ok"));
        return false;
    };

    auto read = MarkerLabelSetFile::read (file);
    if (read.root == nullptr)
        return showReadError (read.error);

    // The parsed document belongs to read, which has to outlive this reference and the child
    // elements taken from it.
    auto& root = *read.root;
    const auto ownType = tree.getType().toString();

    const auto loadChecked = [&] (juce::XmlElement& element)
    {
        // Must come before loadFromXml, which discards the present labels without undo.
        const auto problem = MarkerLabelSetFile::checkScheme (element);
        if (problem.isNotEmpty())
            return showReadError (problem);
        return loadFromXml (element);
    };

    if (root.hasTagName (ownType))
        return loadChecked (root);

    if (root.hasTagName (IDs::MarkerLabelSets.toString()))
    {
        // The collection holds one child per scheme type, and the one with this lane's tag is
        // used. The question comes after the search, so the user is not asked about a scheme the
        // file lacks.
        if (auto* child = root.getChildByName (ownType))
        {
            if (! prompts.askOkCancel (TRANS ("This file contains the Label-Color schemes for ALL tracks"),
                                       TRANS ("Do you want to import just the Label-Color scheme for this track?"),
                                       TRANS ("Yes"), TRANS ("No")))
                return false;
            return loadChecked (*child);
        }

        prompts.showMessage (TRANS ("Invalid data file"),
                             TRANS ("The selected file doesn't contain an individual Label-Color scheme for this track."),
                             TRANS ("Ok"));
        return false;
    }

    // This lane's own type has returned above, so a match here means a different lane.
    if (kLaneSchemeTypes.contains (root.getTagName()))
    {
        if (! prompts.askOkCancel (TRANS ("This file contains the Label-Color scheme for a DIFFERENT track "),
                                   TRANS ("It contains the " + root.getTagName() + "\n\n")
                                       + TRANS ("Do you still want to import it anyways?"),
                                   TRANS ("Yes"), TRANS ("No")))
            return false;

        // Renames the element in memory, not the file, as loadFromXml accepts just this scheme's
        // own tag. It happens after the user has agreed.
        root.setTagName (ownType);
        return loadChecked (root);
    }

    return false;
}
