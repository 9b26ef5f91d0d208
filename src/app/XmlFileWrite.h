#pragma once

#include <juce_core/juce_core.h>

#include <functional>
#include <memory>

/** Writes the program's XML files (song documents, settings) whole or not at all. Any thread (the
    functions touch only what they are given). */
namespace XmlFileWrite
{
    /** Output buffer of the writer, bytes. */
    inline constexpr int kWriteBufferSize = 32768;

    /** Writes the XML through the one writer (AtomicFileWrite), so a failed write leaves the old
        file as it was: a symbolic link is written through to its target, the replaced file's
        permission bits are kept, and temporaries an interrupted earlier write left beside the
        target are removed. Characters XML 1.0 forbids are left out (XmlText), so the file is
        always well-formed. lineWrap 0 uses the framework's default. A target that is a folder,
        FIFO or device is refused. Fails with the reason ("cannot write X: permission denied"). */
    juce::Result writeXmlAtomically (const juce::XmlElement& xml, const juce::File& target, int lineWrap);

    /** Wraps the stream the writer writes the temporary file through (tests inject faults
        here); empty restores the plain stream. */
    using StreamWrapper = std::function<std::unique_ptr<juce::OutputStream> (std::unique_ptr<juce::OutputStream> fileStream)>;
    void setStreamWrapperForTesting (StreamWrapper wrapper);
}
