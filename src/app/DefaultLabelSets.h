#pragma once

#include "app/XmlReader.h"

#include <juce_data_structures/juce_data_structures.h>

/** The built-in label-colour schemes that the settings install on a first start, and the example
    scheme files copied into the user's "marker_label_sets" folder.
*/
namespace DefaultLabelSets
{
    /** Version the built-in schemes carry; stored schemes below it are upgraded. */
    inline constexpr int kVersion = 5;

    /** What a label-set document may hold (a ".mset" file or the schemes kept in the settings). */
    inline constexpr juce::int64 kMaxFileBytes = 4 * 1024 * 1024;
    inline constexpr XmlReader::Limits kXmlLimits { kMaxFileBytes, 256 * 1024 };

    /** The built-in "MarkerLabelSets" document (seven schemes, "version" 5) as XML text. */
    juce::String getXmlText();

    /** The built-in document parsed into a tree. */
    juce::ValueTree createTree();

    /** A usable all-schemes tree: type "MarkerLabelSets", more than
        three children, among them "TimeSigLabelSet", "SectionLabelSet", "ChordLabelSet", "NoteLabelSet". */
    bool isValidTree (const juce::ValueTree& tree);

    /** Writes the example ".mset" files into settingsFolder/"marker_label_sets"/{Chords,Sections,
        Stems}, replacing files of the same names. Returns false when any file could not be written. */
    bool installExampleFiles (const juce::File& settingsFolder);

    /** The example files as paths relative to the settings folder ("marker_label_sets/Chords/..."). */
    juce::StringArray getExampleFilePaths();
}
