/*
 * Turns a song file into a ValueTree and a song tree into XML ready for writing. Parsing checks
 * the XML's root tag before building the tree, so a wrong kind of file gets a message naming the
 * root it has.
 */
#include "model/SongDocumentFormat.h"

#include "app/Identifiers.h"
#include "model/SectionsDataModel.h"

namespace SongDocumentFormat
{
juce::Result parseSongFile (const juce::File& file, juce::ValueTree& result)
{
    // A FIFO or device is refused, and so is nesting deep enough to exhaust the stack.
    const auto read = XmlReader::readFile (file, kXmlLimits);
    if (! read.wasOk())
        return juce::Result::fail ("Not a valid song file: " + read.error);
    if (! read.xml->hasTagName (IDs::SongData.toString()))
        return juce::Result::fail ("Not a valid song file: its root element is <" + read.xml->getTagName()
                                   + ">, not <" + IDs::SongData.toString() + ">");

    auto tree = juce::ValueTree::fromXml (*read.xml);
    if (! tree.isValid() || ! tree.hasType (IDs::SongData))
        return juce::Result::fail ("The document contains errors and couldn't be parsed!");

    // Assigned on success alone, so after a failure the caller's tree is still what it was.
    result = tree;
    return juce::Result::ok();
}

std::unique_ptr<juce::XmlElement> createSongXml (const juce::ValueTree& songTree)
{
    auto xml = songTree.createXml();
    if (xml == nullptr)
        return nullptr;
    // The repair works on the XML copy, leaving songTree untouched; a song without this element is
    // returned as it is.
    if (auto* sections = xml->getChildByName (IDs::Sections.toString()))
        SectionsDataModel::repairSectionsXml (*sections);
    return xml;
}
}
