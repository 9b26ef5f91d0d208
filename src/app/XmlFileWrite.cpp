#include "app/XmlFileWrite.h"

#include "app/UserFiles.h"

namespace XmlFileWrite
{
namespace
{
StreamFactory& streamFactory()
{
    static StreamFactory factory;
    return factory;
}
}

void setStreamFactoryForTesting (StreamFactory factory)
{
    streamFactory() = std::move (factory);
}

juce::Result writeXmlAtomically (const juce::XmlElement& xml, const juce::File& requestedTarget, int lineWrap)
{
    // Through a symbolic link to the file it names; never over a folder, FIFO or device.
    juce::File target;
    if (const auto resolved = UserFiles::resolveWriteTarget (requestedTarget, target); resolved.failed())
        return juce::Result::fail ("Couldn't write to the file: " + resolved.getErrorMessage());

    // What an earlier write cut short (a killed program) would otherwise stay forever.
    UserFiles::removeLeftoverTemporaries (target);

    juce::XmlElement::TextFormat format;
    if (lineWrap > 0)
        format.lineWrapLength = lineWrap;

    juce::MemoryOutputStream text;
    xml.writeTo (text, format);

    juce::TemporaryFile temp (target, UserFiles::temporaryFileFor (target));
    {
        std::unique_ptr<juce::OutputStream> out;
        if (streamFactory())
        {
            out = streamFactory() (temp.getFile());
        }
        else
        {
            auto fileStream = std::make_unique<juce::FileOutputStream> (temp.getFile(), kWriteBufferSize);
            if (fileStream->openedOk())
                out = std::move (fileStream);
        }

        if (out == nullptr)
            return juce::Result::fail ("Couldn't write to the file");

        // A short write (a full disk) must never replace a good song file with a truncated one.
        bool written = out->write (text.getData(), text.getDataSize());
        out->flush();
        if (auto* fileStream = dynamic_cast<juce::FileOutputStream*> (out.get()))
            written = written && fileStream->getStatus().wasOk();
        if (! written)
            return juce::Result::fail ("Couldn't write to the file");
    }

    if (temp.getFile().getSize() != (juce::int64) text.getDataSize())
        return juce::Result::fail ("Couldn't write to the file");

    UserFiles::copyPermissions (target, temp.getFile());
    if (! temp.overwriteTargetFileWithTemporary())
        return juce::Result::fail ("Couldn't atomically replace the song file");

    return juce::Result::ok();
}
}
