/*
 * Turns a scheme file into a parsed XML document, checks the shape of such a document, and writes
 * a ValueTree back out as XML. Failures travel as translated text in which an empty string means
 * success, so a caller can show the reason directly. Reading does not include the checks: a caller
 * runs them on the returned root before it takes labels from it.
 */
#include "model/MarkerLabelSetFile.h"
#include "app/AtomicFileWrite.h"
#include "app/XmlText.h"

#include "app/Identifiers.h"

namespace MarkerLabelSetFile
{
ReadResult read (const juce::File& file)
{
    ReadResult result;

    if (! file.existsAsFile())
    {
        result.error = TRANS ("The file does not exist.");
        return result;
    }

    if (file.getSize() > kMaxFileBytes)
    {
        result.error = TRANS ("The file is too large to be a Label-Color scheme.");
        return result;
    }

    auto read = XmlReader::readFile (file, kXmlLimits);
    // The reader's error is copied only when there is no document, so a non-null root comes with
    // an empty error.
    result.root = std::move (read.xml);
    if (result.root == nullptr)
        result.error = read.error;

    return result;
}

juce::String checkScheme (const juce::XmlElement& scheme)
{
    int count = 0;

    for (auto* label : scheme.getChildIterator())
    {
        // Counting comes before the test: label 4096 is accepted and label 4097 is refused.
        if (++count > kMaxLabelsPerScheme)
            return TRANS ("The scheme \"") + scheme.getTagName() + TRANS ("\" has too many labels.");

        if (label->isTextElement())
            return TRANS ("Unexpected text in the scheme \"") + scheme.getTagName() + "\".";

        if (! label->hasTagName (IDs::Label.toString()))
            return TRANS ("Unexpected element \"") + label->getTagName() + TRANS ("\" in the scheme \"")
                   + scheme.getTagName() + "\".";

        if (! label->hasAttribute (IDs::name.toString()))
            return TRANS ("A label of the scheme \"") + scheme.getTagName() + TRANS ("\" has no name.");

        const auto colour = label->getStringAttribute (IDs::color.toString());
        // A missing colour attribute reads as an empty string and so is refused here as well.
        if (! colour.containsAnyOf ("0123456789abcdefABCDEF"))
            return TRANS ("The label \"") + label->getStringAttribute (IDs::name.toString())
                   + TRANS ("\" has no valid colour.");
    }

    return {};
}

juce::String checkAllSchemes (const juce::XmlElement& root)
{
    for (auto* scheme : root.getChildIterator())
    {
        if (scheme->isTextElement())
            return TRANS ("Unexpected text in the file.");

        // The first faulty scheme ends the check; a scheme without children passes.
        auto error = checkScheme (*scheme);
        if (error.isNotEmpty())
            return error;
    }
    return {};
}

bool writeTree (const juce::ValueTree& tree, const juce::File& file)
{
    auto xml = tree.createXml();
    if (xml == nullptr)
        return false;

    return AtomicFileWrite::write (file, [&xml] (juce::OutputStream& out)
                                   {
                                       XmlText::writeWellFormed (*xml, out, {});
                                       return true;
                                   })
        .wasOk();
}
}
