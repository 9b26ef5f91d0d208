#pragma once

#include "app/DefaultLabelSets.h"
#include "app/XmlReader.h"

#include <juce_data_structures/juce_data_structures.h>

#include <memory>

/** Reading, checking and writing ".mset" label-colour scheme files.

    Scheme files come from users and are untrusted: they are size-limited, parsed, and checked
    before anything is taken from them. Writing goes through a temporary file that replaces
    the target only when complete. Message thread only.
*/
namespace MarkerLabelSetFile
{
    /** Files above this size are refused before parsing (real scheme files are a few KB). */
    inline constexpr juce::int64 kMaxFileBytes = DefaultLabelSets::kMaxFileBytes;

    /** What a scheme document may hold (real ones have a few hundred elements). */
    inline constexpr XmlReader::Limits kXmlLimits = DefaultLabelSets::kXmlLimits;

    /** At most this many labels per scheme are accepted from a file. */
    inline constexpr int kMaxLabelsPerScheme = 4096;

    /** The parsed document of a scheme file, or the reason it could not be read. */
    struct ReadResult
    {
        std::unique_ptr<juce::XmlElement> root;  ///< null when reading failed
        juce::String error;                      ///< the reason, empty on success
    };

    /** Reads and parses the file as XML (through XmlReader, within kXmlLimits). */
    ReadResult read (const juce::File& file);

    /** Checks one scheme element (any tag): its children must all be "Label" elements with a
        "name" and a "color" that holds at least one hexadecimal digit. Returns an empty
        text when it is sound, else the reason. */
    juce::String checkScheme (const juce::XmlElement& scheme);

    /** Checks every child element of an all-schemes document with checkScheme. */
    juce::String checkAllSchemes (const juce::XmlElement& root);

    /** Writes the tree as an XML document (standard header, the framework's default
        formatting) through a temporary file. False when the file could not be written;
        the target then keeps its old content. */
    bool writeTree (const juce::ValueTree& tree, const juce::File& file);

    /** The extension (".mset") and the dialog pattern ("*.mset"). */
    inline constexpr const char* kExtension = ".mset";
    inline constexpr const char* kFilePattern = "*.mset";
}
