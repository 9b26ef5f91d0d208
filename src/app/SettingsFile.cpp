#include "app/SettingsFile.h"
#include "app/XmlFileWrite.h"

namespace
{
// The framework's XML form of a properties file.
const juce::Identifier kFileTag ("PROPERTIES");
const juce::Identifier kValueTag ("VALUE");
const juce::Identifier kNameAttribute ("name");
const juce::Identifier kValueAttribute ("val");
}

SettingsFile::SettingsFile (const juce::File& fileToUse, const juce::PropertiesFile::Options& optionsToUse)
    : juce::PropertiesFile (juce::File(), optionsToUse), file (fileToUse), fileOptions (optionsToUse)
{
    reload();
}

SettingsFile::~SettingsFile()
{
    saveIfNeeded();
}

bool SettingsFile::reload()
{
    const juce::ScopedLock sl (getLock());
    getAllProperties().clear();
    loadError.clear();
    loadedOk = true;

    if (file == juce::File() || (! file.exists() && ! file.isSymbolicLink()))
        return true;

    const auto read = XmlReader::readFile (file, kXmlLimits);
    if (! read.wasOk() || ! read.xml->hasTagName (kFileTag.toString()))
    {
        loadedOk = false;
        loadError = read.wasOk() ? file.getFullPathName() + " is not a settings file" : read.error;
        return false;
    }

    for (auto* value : read.xml->getChildWithTagNameIterator (kValueTag.toString()))
    {
        const auto name = value->getStringAttribute (kNameAttribute);
        if (name.isEmpty())
            continue;
        const auto* child = value->getFirstChildElement();
        const auto text = child != nullptr ? child->toString (juce::XmlElement::TextFormat().singleLine().withoutHeader())
                                           : value->getStringAttribute (kValueAttribute);
        // XML held as text in a value is read later by the same reader: what it would refuse
        // for its size or nesting makes the file unusable now, not a tree quietly missing.
        if (child == nullptr && text.containsChar ('<'))
        {
            if (const auto nested = XmlReader::parse (text, kXmlLimits); nested.exceedsLimits)
            {
                getAllProperties().clear();
                loadedOk = false;
                loadError = file.getFullPathName() + ": the value \"" + name + "\" cannot be read (" + nested.error + ")";
                return false;
            }
        }
        getAllProperties().set (name, text);
    }
    return true;
}

bool SettingsFile::save()
{
    const juce::ScopedLock sl (getLock());
    // The framework's save stops the pending save timer (its base is private here) and, with no
    // path, writes nothing.
    juce::PropertiesFile::save();

    if (fileOptions.doNotSave || file == juce::File() || file.isDirectory()
        || ! file.getParentDirectory().createDirectory())
        return false;

    juce::XmlElement doc (kFileTag);
    const auto& values = getAllProperties();
    for (int i = 0; i < values.size(); ++i)
    {
        auto* element = doc.createNewChildElement (kValueTag.toString());
        element->setAttribute (kNameAttribute, values.getAllKeys()[i]);

        // A value that is XML is stored as such, as the framework does.
        if (auto read = XmlReader::parse (values.getAllValues()[i], kXmlLimits); read.wasOk())
            element->addChildElement (read.xml.release());
        else
            element->setAttribute (kValueAttribute, values.getAllValues()[i]);
    }

    if (XmlFileWrite::writeXmlAtomically (doc, file, 0).failed())
        return false;
    setNeedsToBeSaved (false);
    return true;
}

bool SettingsFile::saveIfNeeded()
{
    const juce::ScopedLock sl (getLock());
    return ! needsToBeSaved() || save();
}

std::unique_ptr<juce::XmlElement> SettingsFile::getXmlValue (juce::StringRef keyName) const
{
    return XmlReader::parse (getValue (keyName), kXmlLimits).xml;
}

void SettingsFile::propertyChanged()
{
    // Marks the values changed and starts the save timer (its own immediate save could not
    // reach the file).
    juce::PropertiesFile::propertyChanged();
    if (fileOptions.millisecondsBeforeSaving == 0)
        saveIfNeeded();
}

void SettingsFile::timerCallback()
{
    saveIfNeeded();
}
