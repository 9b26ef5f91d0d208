/*
 * Owns the tree that holds the label schemes and swaps its contents when a file or text is
 * imported. load binds one scheme object to each child of the tree. The restore calls form a
 * chain: file or text is parsed to XML, the XML becomes a ValueTree, and replaceAllSets validates
 * and copies it into the existing tree. That tree and its scheme objects stay in place, so holders
 * of either see the new labels.
 */
#include "model/MarkerLabelSets.h"

#include "app/CoreServices.h"
#include "app/DefaultLabelSets.h"
#include "app/Identifiers.h"
#include "model/MarkerLabelSetFile.h"
#include "model/MarkerLabelSetPrompts.h"

namespace
{
// Order in which all schemes are replaced from a file.
const juce::Identifier* const kReplaceOrder[] = {
    &IDs::TimeSigLabelSet, &IDs::SectionLabelSet, &IDs::ChordLabelSet, &IDs::NoteLabelSet,
    &IDs::ExtControllersLabelSet, &IDs::WaveformLabelSet, &IDs::LyricLabelSet,
};
}

MarkerLabelSets::MarkerLabelSets()
    : tree (IDs::MarkerLabelSets),
      folders (std::make_shared<MarkerLabelSetFolders>())
{
}

MarkerLabelSets::~MarkerLabelSets() = default;

bool MarkerLabelSets::load (juce::ValueTree settingsTree)
{
    JUCE_ASSERT_MESSAGE_THREAD
    if (! DefaultLabelSets::isValidTree (settingsTree))
        return false;

    // A ValueTree is a handle to shared data, so from here on edits to the schemes land in the
    // settings' own tree. It must be set before the getLabelSet calls, which look up their
    // children in it.
    tree = std::move (settingsTree);

    timeSigLabelSet = getLabelSet (IDs::TimeSigLabelSet);
    sectionLabelSet = getLabelSet (IDs::SectionLabelSet);
    chordLabelSet = getLabelSet (IDs::ChordLabelSet);
    noteLabelSet = getLabelSet (IDs::NoteLabelSet);
    lyricLabelSet = getLabelSet (IDs::LyricLabelSet);
    extControllersLabelSet = getLabelSet (IDs::ExtControllersLabelSet);
    waveformLabelSet = getLabelSet (IDs::WaveformLabelSet);

    // Chord symbols are matched without their ":" (G:maj7 as Gmaj7), stored names included.
    chordLabelSet->setIgnoredCharacters (":");
    chordLabelSet->stripIgnoredCharactersFromNames();
    return true;
}

// Each call builds a separate object, even for the same type; load therefore stores its results in
// the public members for others to share.
std::shared_ptr<MarkerLabelSet> MarkerLabelSets::getLabelSet (const juce::Identifier& schemeType)
{
    auto child = tree.getChildWithName (schemeType);
    if (! child.isValid())
    {
        child = juce::ValueTree (schemeType);
        tree.appendChild (child, nullptr);
    }
    return std::make_shared<MarkerLabelSet> (child, folders);
}

void MarkerLabelSets::replaceScheme (std::shared_ptr<MarkerLabelSet>& scheme, const juce::Identifier& type,
                                     const juce::ValueTree& source)
{
    // Invalid when the source lacks this scheme; both paths below then have nothing to copy.
    const auto sourceChild = source.getChildWithName (type);

    if (scheme != nullptr)
    {
        // Going through the object keeps whoever holds it bound to the same scheme.
        scheme->replaceLabels (sourceChild);
        return;
    }

    // Not loaded yet: there is no scheme object to tell, so rewrite the child itself.
    auto child = tree.getChildWithName (type);
    if (! child.isValid())
    {
        child = juce::ValueTree (type);
        tree.appendChild (child, nullptr);
    }
    // An invalid source clears the child's properties, so a scheme missing in the source ends up
    // empty.
    child.copyPropertiesFrom (sourceChild, nullptr);
    // The old labels must go before the new ones are appended, or both sets would remain. Each
    // label is copied because a ValueTree node can have only one parent.
    child.removeAllChildren (nullptr);
    if (sourceChild.isValid())
        for (const auto& label : sourceChild)
            child.appendChild (label.createCopy(), nullptr);
}

bool MarkerLabelSets::replaceAllSets (const juce::ValueTree& sourceTree)
{
    JUCE_ASSERT_MESSAGE_THREAD
    if (! DefaultLabelSets::isValidTree (sourceTree))
        return false;

    // A copy first: the source may be (part of) the tree being replaced.
    const auto source = sourceTree.createCopy();

    // The setter puts back the value it found. Called from restoreFromXml, it leaves the flag
    // true, and the outer guard clears it at the end.
    const juce::ScopedValueSetter<bool> guard (restoring, true);
    // This touches only the properties of the root; the children are replaced one by one below.
    tree.copyPropertiesFrom (source, nullptr);

    // The entries must stay in the same order as kReplaceOrder, because the loop pairs them by
    // index. A mismatch would fill a scheme object with the labels of another type.
    std::shared_ptr<MarkerLabelSet>* const schemes[] = {
        &timeSigLabelSet, &sectionLabelSet, &chordLabelSet, &noteLabelSet,
        &extControllersLabelSet, &waveformLabelSet, &lyricLabelSet,
    };

    for (size_t i = 0; i < std::size (kReplaceOrder); ++i)
        replaceScheme (*schemes[i], *kReplaceOrder[i], source);

    // A chord scheme from a file may still carry ":" in its names.
    if (chordLabelSet != nullptr)
        chordLabelSet->stripIgnoredCharactersFromNames();

    return true;
}

bool MarkerLabelSets::restoreFromXml (const juce::XmlElement& element)
{
    // The tag is tested before the conversion, so that the file of a single scheme is turned away
    // early.
    if (! element.hasTagName (IDs::MarkerLabelSets.toString()))
        return false;

    const juce::ScopedValueSetter<bool> guard (restoring, true);
    // Reporting a refused tree as restored would let callers believe the import worked.
    return replaceAllSets (juce::ValueTree::fromXml (element));
}

bool MarkerLabelSets::restoreFromXmlText (const char* text, size_t length)
{
    if (text == nullptr)
        return false;

    const auto read = XmlReader::parse (text, length, MarkerLabelSetFile::kXmlLimits);
    // wasOk comes first because the document is dereferenced right after it.
    return read.wasOk() && restoreFromXml (*read.xml);
}

bool MarkerLabelSets::restoreFromFile (const juce::File& file)
{
    // Unlike the import and export overloads without prompts, this one restores even when no
    // dialogs are installed.
    return restoreFromFile (file, coreServices().getDialogs());
}

bool MarkerLabelSets::restoreFromFile (const juce::File& file, SongDocumentDialogs& prompts)
{
    // Both helpers return false so that a refusal can show its message and leave in one statement.
    const auto showReadError = [&prompts] (const juce::String& reason)
    {
        prompts.showMessage (TRANS ("Error reading file"),
                             TRANS ("An error occurred while reading the file:\n") + reason, TRANS ("Ok"));
        return false;
    };
    const auto showInvalid = [&prompts]
    {
        prompts.showMessage (TRANS ("Invalid data file"),
                             TRANS ("The selected file doesn't contain the Label-Color schemes for ALL tracks."),
                             TRANS ("Ok"));
        return false;
    };

    auto read = MarkerLabelSetFile::read (file);
    if (read.root == nullptr)
        return showReadError (read.error);

    // The root tag is tested before the contents, so a file holding one scheme gets the message
    // about ALL tracks and not a complaint about its elements.
    if (! read.root->hasTagName (IDs::MarkerLabelSets.toString()))
        return showInvalid();

    const auto problem = MarkerLabelSetFile::checkAllSchemes (*read.root);
    if (problem.isNotEmpty())
        return showReadError (problem);

    // Up to this call no scheme has been touched, so each refusal above leaves the current labels
    // as they were.
    if (! restoreFromXml (*read.root))
        return showInvalid();

    return true;
}

bool MarkerLabelSets::writeAllToFile (const juce::File& file) const
{
    return MarkerLabelSetFile::writeTree (tree, file);
}

void MarkerLabelSets::exportToFile (SongDocumentDialogs& prompts)
{
    // The borrowed folder is stored, not just used, and so stays remembered even if the dialog is
    // cancelled.
    if (folders->exportFolder.isEmpty())
        folders->exportFolder = folders->importFolder;

    const auto start = folders->exportFolder.isNotEmpty() ? juce::File (folders->exportFolder) : juce::File();
    const auto file = exportLabelSetFileWithPrompts (prompts, start, TRANS ("The Label-Color schemes could not be written to:"),
                                                     [this] (const juce::File& f) { return writeAllToFile (f); });
    // An empty File means that nothing was written, and the remembered folder then stays. The
    // folders object is shared, so the single schemes see the change too.
    if (file != juce::File())
        folders->exportFolder = file.getParentDirectory().getFullPathName();
}

void MarkerLabelSets::exportToFile()
{
    // Without the program's dialogs (tests, tools) nothing is asked and nothing changes.
    if (auto* prompts = coreServices().dialogs)
        exportToFile (*prompts);
}

void MarkerLabelSets::importFromFile (SongDocumentDialogs& prompts)
{
    if (folders->importFolder.isEmpty())
        folders->importFolder = folders->exportFolder;

    const auto start = folders->importFolder.isNotEmpty() ? juce::File (folders->importFolder) : juce::File();
    const auto file = prompts.chooseFileToOpen (TRANS ("Import Marker Track Label-Color Scheme..."), start,
                                                MarkerLabelSetFile::kFilePattern);
    if (file == juce::File())
        return;

    // A file that was refused does not change the remembered folder.
    if (restoreFromFile (file, prompts))
        folders->importFolder = file.getParentDirectory().getFullPathName();
}

void MarkerLabelSets::importFromFile()
{
    if (auto* prompts = coreServices().dialogs)
        importFromFile (*prompts);
}

