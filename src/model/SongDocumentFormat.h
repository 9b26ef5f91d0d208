#pragma once

#include "app/XmlReader.h"

#include <juce_data_structures/juce_data_structures.h>

#include <memory>

/** The text form of song files: parsing and the XML copy that is written (app/XmlFileWrite writes it).
    Any thread (the functions touch only what they are given). */
namespace SongDocumentFormat
{
    /** Line-wrap length of the document's own saves; the quick write uses the framework's 60. */
    inline constexpr int kDocumentLineWrap = 120;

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
}
