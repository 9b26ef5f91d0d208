#include "app/DefaultLabelSets.h"

#include "model/MarkerLabelSetFile.h"
#include "model/MarkerLabelSets.h"
#include "model/XmlReader.h"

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
        return {};
    }
}

juce::String getXmlText()
{
    return MarkerLabelSets::getDefaultXmlText();
}

juce::ValueTree createTree()
{
    if (const auto read = XmlReader::parse (getXmlText(), MarkerLabelSetFile::kXmlLimits); read.wasOk())
        return juce::ValueTree::fromXml (*read.xml);
    return {};
}

bool isValidTree (const juce::ValueTree& tree)
{
    return MarkerLabelSets::isValidTree (tree);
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
            allWritten = false;
            continue;
        }

        for (auto* name : group.names)
        {
            const auto data = resource (juce::String (name) + "_mset");
            const auto target = folder.getChildFile (juce::String (name) + ".mset");

            // Write beside the target and rename, so an interrupted copy never leaves half a file.
            juce::TemporaryFile temp (target);
            if (data.isEmpty() || ! temp.getFile().replaceWithData (data.getData(), data.getSize())
                || ! temp.overwriteTargetFileWithTemporary())
                allWritten = false;
        }
    }
    return allWritten;
}
}
