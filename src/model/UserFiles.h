#pragma once

#include <juce_core/juce_core.h>

#include <memory>

/** Reading and writing files at paths the user gave: song, settings, audio, lyrics and render
    output. Such a path may name a FIFO (opening it would block forever), a device, a folder or a
    symbolic link, and the file may be hostile (nesting deep enough to overflow the recursive XML
    reader). Any thread.
*/
namespace UserFiles
{
    /** Deeper element nesting than this is refused before parsing. Our own files nest fewer than
        ten levels; the framework's XML reader recurses once per level. */
    inline constexpr int kMaxXmlDepth = 256;

    /** True when the path (after following symbolic links) is a regular file: not a folder, FIFO,
        device or socket. Never opens the file. */
    bool isRegularFile (const juce::File& file);

    /** Reads the whole file. Opens without blocking and checks on the open file that it is a
        regular file; fails with a reason otherwise. */
    juce::Result readRegularFile (const juce::File& file, juce::MemoryBlock& bytes);

    /** The deepest element nesting in the XML text, counting at most to limit + 1 (the scan stops
        there). Comments, CDATA, processing instructions, declarations and quoted attribute
        values are skipped; malformed text is scanned as far as it goes. */
    int xmlNestingDepth (const char* text, size_t length, int limit = kMaxXmlDepth);

    /** As xmlNestingDepth, for a string. */
    bool isXmlTooDeep (const juce::String& text);

    /** Parses XML text, refusing nesting deeper than kMaxXmlDepth. Null when the text is not XML
        or nests too deep. */
    std::unique_ptr<juce::XmlElement> parseXml (const juce::String& text);

    /** Reads a regular file and parses it as parseXml does. Null when the file is unreadable, not
        a regular file, not XML, or nests too deep. */
    std::unique_ptr<juce::XmlElement> parseXmlFile (const juce::File& file);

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
        exactly as temporaryFileFor gives them). Returns how many went. */
    int removeLeftoverTemporaries (const juce::File& target);
}
