#pragma once

#include <juce_core/juce_core.h>

#include <filesystem>
#include <functional>
#include <ios>
#include <memory>
#include <ostream>
#include <string>

/** The one way the program writes a file: everything goes to a temporary beside the target that
    no one else can have opened (created exclusively, never through a link, so a planted link,
    FIFO or user file in its place is never touched), is flushed to disk and then renamed over
    the target, so the target is either as it was or holds every byte. A target that is a
    symbolic link is written through to the file it names, the replaced file's permission bits
    are kept, and a temporary a killed earlier write left beside the target is removed (only the
    program's own: named as UserFiles::temporaryFileFor names them and not held by a running
    write). A failure says why ("permission denied", "the folder … does not exist", "… is a
    folder"). Any thread. */
namespace AtomicFileWrite
{
    /** A write in progress: open() creates the temporary, createStream() gives streams that
        write into it, commit() renames it over the target. Destroyed uncommitted, the temporary
        is removed and the target left as it was. One thread at a time. */
    class PendingFile
    {
    public:
        PendingFile();
        ~PendingFile();
        PendingFile (const PendingFile&) = delete;
        PendingFile& operator= (const PendingFile&) = delete;

        /** Resolves the target (through symbolic links; a folder, FIFO or device is refused),
            clears leftovers of killed writes and creates the temporary. */
        juce::Result open (const juce::File& target);

        /** A buffered stream writing into the temporary from its start; it may be handed to an
            owner (an audio format writer) and must be gone or flushed before commit(). Seeking
            is supported. Null unless open() succeeded. */
        std::unique_ptr<juce::OutputStream> createStream();

        /** Fails with the reason when a stream's write has failed so far. */
        juce::Result getStreamStatus() const;

        /** Checks that every byte reached the file, flushes it to disk, gives it the target's
            permission bits and renames it over the target. */
        juce::Result commit();

        /** The file the write replaces (the end of a chain of links). Valid after open(). */
        const juce::File& getTarget() const noexcept;

        /** The temporary being written, for reading back what was written before commit(). */
        juce::File getTemporaryFile() const;

        /** Bytes the temporary holds so far (what streams flushed). */
        juce::int64 getBytesWritten() const;

        struct State; // shared with the streams, so that a stream outliving its owner stays safe

    private:
        std::shared_ptr<State> state;
        JUCE_LEAK_DETECTOR (PendingFile)
    };

    /** Writes what body writes to the stream; body returns false to abandon the write (the
        target is then left alone and the result fails with "cannot write TARGET"). */
    juce::Result write (const juce::File& target, const std::function<bool (juce::OutputStream&)>& body);

    /** Writes the bytes. */
    juce::Result writeBytes (const juce::File& target, const void* data, size_t size);

    /** Writes the text as UTF-8, line ends as they are in the string. */
    juce::Result writeText (const juce::File& target, const juce::String& text);

    /** The sentence for a failed system call on path (errno value): "cannot write PATH:
        permission denied", "…: the disk is full", and so on. */
    juce::String describeFailure (const juce::File& path, int errorNumber);

    /** The file a path names, or a failure when its bytes are not UTF-8 text (the framework's
        file names are text: such a name would be written under another name). */
    juce::Result fileFromPath (const std::filesystem::path& path, juce::File& file);
}

/** writeFileAtomically through the one writer for code that writes a standard stream; mode's
    only meaning is kept for callers (the stream is always binary). Returns whether target now
    holds what body wrote; on failure the reason goes to error when given. Any thread. */
bool writeFileAtomically (const std::filesystem::path& target, std::ios::openmode mode,
                          const std::function<bool (std::ostream&)>& body, std::string* error = nullptr);
