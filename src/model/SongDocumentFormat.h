#pragma once

#include "model/XmlReader.h"

#include <juce_data_structures/juce_data_structures.h>

#include <functional>
#include <memory>

/** The text form of song files: parsing, the XML copy that is written, and the atomic write.
    Any thread (the functions touch only what they are given). */
namespace SongDocumentFormat
{
    /** Line-wrap length of the document's own saves; the quick write uses the framework's 60. */
    inline constexpr int kDocumentLineWrap = 120;

    /** Output buffer of the song file writer, bytes. */
    inline constexpr int kWriteBufferSize = 32768;

    /** What a song file may hold: a song with a million markers of each kind fits; more is
        refused before it is read, so a file cannot take more memory than the program has. */
    inline constexpr XmlReader::Limits kXmlLimits { 256 * 1024 * 1024, 8 * 1024 * 1024 };

    /** Parses a song file into a "SongData" tree. Fails with "Not a valid song file" followed by
        the reason when the file is not a regular file, not XML, over kXmlLimits, nests deeper
        than XmlReader::kMaxDepth or its root is not "SongData", and with "The document contains
        errors and couldn't be parsed!" when no tree of that type comes from it. */
    juce::Result parseSongFile (const juce::File& file, juce::ValueTree& result);

    /** The XML copy of a song tree, with its "Sections" element repaired; null when none can be made. */
    std::unique_ptr<juce::XmlElement> createSongXml (const juce::ValueTree& songTree);

    /** Writes XML beside the target into a temporary file and then replaces the target with it,
        so a failed write leaves the old file as it was. lineWrap 0 uses the framework's default.
        A symbolic link is written through to its target, the replaced file's permission bits are
        kept, and temporaries an interrupted earlier write left beside the target are removed.
        A target that is a folder, FIFO or device is refused. Fails with "Couldn't write to the file" or "Couldn't atomically replace the song file". */
    juce::Result writeXmlAtomically (const juce::XmlElement& xml, const juce::File& target, int lineWrap);

    /** Opens the stream the writer writes the temporary file through (tests inject faults
        here); empty restores the file stream. */
    using StreamFactory = std::function<std::unique_ptr<juce::OutputStream> (const juce::File& temporaryFile)>;
    void setStreamFactoryForTesting (StreamFactory factory);
}
