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
