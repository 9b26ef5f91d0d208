#pragma once

#include <juce_core/juce_core.h>

#include <fstream>
#include <limits>
#include <string>
#include <memory>

/** Reading and writing files at paths the user gave: song, settings, audio, lyrics and render
    output. Such a path may name a FIFO (opening it would block forever), a device, a folder or a
    symbolic link. XML files are read through XmlReader, which reads them with this. Any thread.
*/
namespace UserFiles
{
    /** True when the path (after following symbolic links) is a regular file: not a folder, FIFO,
        device or socket. Never opens the file. */
    bool isRegularFile (const juce::File& file);

    /** A file opened for reading that was a regular file once open: the one way the program
        opens a file it reads. Opening never blocks (a FIFO without a writer, a device), and
        anything but a regular file is refused with the reason. The descriptor closes with the
        object. */
    class OpenedFile
    {
    public:
        OpenedFile() = default;
        ~OpenedFile();
        OpenedFile (OpenedFile&& other) noexcept;
        OpenedFile& operator= (OpenedFile&& other) noexcept;
        OpenedFile (const OpenedFile&) = delete;
        OpenedFile& operator= (const OpenedFile&) = delete;

        /** Opens file; fails with a reason naming it unless it is a regular file. */
        juce::Result open (const juce::File& file);

        bool isOpen() const noexcept { return descriptor >= 0; }
        int getDescriptor() const noexcept { return descriptor; }
        juce::int64 getSize() const noexcept { return size; }

        /** Hands the descriptor over to the caller, who closes it. */
        int release() noexcept;

        /** A path naming exactly this open file ("/proc/self/fd/N"), for code that opens by
            name (a framework stream, std::ifstream, TagLib): opening it reaches the file that
            was checked, never a FIFO put in its place meanwhile. Valid while this is open. */
        juce::String getPathOfOpenFile() const;

    private:
        int descriptor = -1;
        juce::int64 size = 0;
    };

    /** A framework stream reading the file through the descriptor opened and checked by
        OpenedFile, or null with the reason in error (a FIFO, a device, a folder, a missing
        file). Never blocks. */
    std::unique_ptr<juce::InputStream> openForReading (const juce::File& file, juce::String& error);

    /** Opens a standard stream on the file as openForReading does; false with the reason in
        error when the file is not a regular file or cannot be opened. */
    bool openForReading (const std::string& path, std::ifstream& in, std::ios::openmode mode, std::string& error);

    /** Reads the whole file. Opens without blocking and checks on the open file that it is a
        regular file; fails with a reason otherwise, and when the file holds more than maxBytes
        (checked before reading, and again while reading a file that grows). */
    juce::Result readRegularFile (const juce::File& file, juce::MemoryBlock& bytes,
                                  juce::int64 maxBytes = std::numeric_limits<juce::int64>::max());

    /** True when the bytes are UTF-8 without overlong forms, surrogates or code points above
        U+10FFFF. */
    bool isValidUtf8 (const void* data, size_t size);

    /** A file name's bytes as text to show: valid UTF-8 as it is, every other byte as \xNN. */
    juce::String printableName (const std::string& bytes);

    /** Appends the UTF-8 form of a code point (below U+110000, not a surrogate). */
    void appendUtf8 (std::string& out, juce::uint32 codePoint);

    /** The text of a file's bytes as a string the framework can hold safely (its string code
        walks off the end of malformed UTF-8): a UTF-16 byte-order mark is honoured (unpaired
        surrogates become U+FFFD), UTF-8 is taken as it is (its byte-order mark dropped), and
        bytes that are not UTF-8 are read as Latin-1, as older lyric and label files are written.
        Zero bytes are dropped. */
    juce::String textFromBytes (const void* data, size_t size);

    /** Where a write to the requested path has to land: the final target of a chain of symbolic
        links (a dangling link's target is created), else the path itself. Fails when that exists
        and is not a regular file (a folder, FIFO, device or socket), so a write never replaces
        one. */
    juce::Result resolveWriteTarget (const juce::File& requested, juce::File& target);

    /** Gives the written temporary file the permission bits of the file it is about to replace
        (nothing when that does not exist yet), so a private file stays private. */
    void copyPermissions (const juce::File& from, const juce::File& to);

    /** A new temporary file beside target for an atomic write of it, not yet created. Its name
        is one no user would give a file: hidden, the target's name, 16 random hex digits and
        ".lvtmp" (".NAME.song.0123456789abcdef.lvtmp"), so clearing leftovers never takes a
        user's file. */
    juce::File temporaryFileFor (const juce::File& target);

    /** Removes the temporary files an interrupted atomic write of target left beside it (names
        exactly as temporaryFileFor gives them, regular files, and not locked by a write still
        running in another program). Returns how many went. */
    int removeLeftoverTemporaries (const juce::File& target);
}
