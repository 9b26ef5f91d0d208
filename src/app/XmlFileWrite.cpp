/*
 * Serialises an XML element in memory and passes the bytes to a pending atomic write, whose commit
 * is reached only when opening, writing and the stream's status all succeeded. The wrapper tests
 * can set is one value shared by the whole process.
 */
#include "app/XmlFileWrite.h"

#include "app/AtomicFileWrite.h"
#include "app/XmlText.h"

namespace XmlFileWrite
{
namespace
{
StreamWrapper& streamWrapper()
{
    static StreamWrapper wrapper;
    return wrapper;
}
}

void setStreamWrapperForTesting (StreamWrapper wrapper)
{
    streamWrapper() = std::move (wrapper);
}

juce::Result writeXmlAtomically (const juce::XmlElement& xml, const juce::File& target, int lineWrap)
{
    juce::XmlElement::TextFormat format;
    if (lineWrap > 0)
        format.lineWrapLength = lineWrap;

    juce::MemoryOutputStream text;
    XmlText::writeWellFormed (xml, text, format);

    AtomicFileWrite::PendingFile pending;
    if (auto opened = pending.open (target); opened.failed())
        return opened;
    bool written = false;
    {
        // The stream lives only in this block, so it is flushed and destroyed before its status is
        // read and the file committed.
        auto out = pending.createStream();
        if (streamWrapper())
            out = streamWrapper() (std::move (out));
        // A short write (a full disk) must never replace a good song file with a truncated one.
        written = out->write (text.getData(), text.getDataSize());
        out->flush();
    }
    if (auto status = pending.getStreamStatus(); status.failed())
        return status;
    if (! written)
        return juce::Result::fail ("cannot write " + pending.getTarget().getFullPathName() + ": the write was cut short");
    return pending.commit();
}
}
