/*
 * Serves label schemes embedded in the program: one XML document, handed out as text or as a
 * parsed tree, and a group of example files copied to disk. A single table of folders and names
 * drives both the copying and the list of relative paths, so the two agree. The functions keep no
 * state between calls.
 */
#include "app/DefaultLabelSets.h"
#include "app/AtomicFileWrite.h"

#include "app/Identifiers.h"
#include "app/XmlReader.h"

#include "LabelSetData.h"

namespace DefaultLabelSets
{
namespace
{
    struct ExampleFolder
    {
        const char* folder;
        std::initializer_list<const char*> names;
    };

    // Each name needs an embedded resource with "_mset" appended: CoolChords_mset is written to
    // marker_label_sets/Chords/CoolChords.mset.
    const ExampleFolder kExamples[] = {
        { "Chords", { "CoolChords", "DarkChords", "LightChords", "SageChords", "WarmChords" } },
        { "Sections", { "AccessibleOkabeIto", "AcousticEarth", "BrightStage", "DesertDusk",
                        "HighContrastFriendly", "JewelTones", "MonoAccent", "MutedPro", "NeonNight",
                        "OceanGlass", "SoftContrast", "StudioPastels" } },
        { "Stems", { "AltHueStems", "IceFireStems", "NeonStems", "PrismSwapStems",
                     "RoseCircuitStems", "StudioStems" } },
    };

    juce::MemoryBlock resource (const juce::String& resourceName)
    {
        int size = 0;
        if (auto* data = LabelSetData::getNamedResource (resourceName.toRawUTF8(), size))
            return juce::MemoryBlock (data, (size_t) size);
        // An unknown resource gives an empty block, which installExampleFiles counts as a failure.
        return {};
    }
}

juce::String getXmlText()
{
    return juce::String::fromUTF8 (LabelSetData::DefaultMarkerLabelSets_xml,
                                   LabelSetData::DefaultMarkerLabelSets_xmlSize);
}

juce::ValueTree createTree()
{
    if (const auto read = XmlReader::parse (getXmlText(), kXmlLimits); read.wasOk())
        return juce::ValueTree::fromXml (*read.xml);
    // A refused parse gives an invalid tree, which isValidTree rejects because its type does not
    // match.
    return {};
}

bool isValidTree (const juce::ValueTree& tree)
{
    const auto has = [&tree] (const juce::Identifier& type) { return tree.getChildWithName (type).isValid(); };
    // The count means at least four children; the four lookups then make sure that each required
    // type is among them, whatever the order or extra children.
    return tree.hasType (IDs::MarkerLabelSets)
           && tree.getNumChildren() > 3
           && has (IDs::TimeSigLabelSet) && has (IDs::SectionLabelSet)
           && has (IDs::ChordLabelSet) && has (IDs::NoteLabelSet);
}

juce::StringArray getExampleFilePaths()
{
    juce::StringArray paths;
    for (auto& group : kExamples)
        for (auto* name : group.names)
            paths.add (juce::String ("marker_label_sets/") + group.folder + "/" + name + ".mset");
    return paths;
}

bool installExampleFiles (const juce::File& settingsFolder)
{
    bool allWritten = true;
    const auto root = settingsFolder.getChildFile ("marker_label_sets");

    for (auto& group : kExamples)
    {
        const auto folder = root.getChildFile (group.folder);
        if (! folder.createDirectory())
        {
            // Only this group is skipped; the others are still tried, so a false result can leave
            // some of the files installed.
            allWritten = false;
            continue;
        }

        for (auto* name : group.names)
        {
            const auto data = resource (juce::String (name) + "_mset");
            const auto target = folder.getChildFile (juce::String (name) + ".mset");

            // Written whole or not at all, so an interrupted copy never leaves half a file.
            if (data.isEmpty() || AtomicFileWrite::writeBytes (target, data.getData(), data.getSize()).failed())
                allWritten = false;
        }
    }
    return allWritten;
}
}
