#pragma once

#include <juce_core/juce_core.h>

#include <memory>

/** The one reader of XML text the program takes from files: songs, settings, colour themes,
    label-colour schemes and any format to come. It parses without recursion (an explicit stack
    of open elements), so no input can exhaust the call stack, and it refuses what would cost
    more than a real file of the format: nesting deeper than kMaxDepth, more bytes or elements
    than the format's limits, more attributes on one element or more distinct names than any of
    our files use. The same pass decides nesting and content: there is no separate guard that
    could read the text differently.

    What it reads: UTF-8 (with or without a byte-order mark) or UTF-16 with a byte-order mark;
    an XML declaration, processing instructions and comments anywhere between elements; one
    DOCTYPE before the root (an internal subset is skipped, its entities are not expanded);
    elements with attributes in single or double quotes; text with the five predefined entities
    and character references; CDATA sections (each becomes a text element). Text that is only
    white space is dropped, as the framework's reader does. Anything after the root element is
    ignored. Every other form is refused with the line it was found on.

    Any thread (the functions touch only what they are given).
*/
namespace XmlReader
{
    /** Elements nest at most this deep. Our own files nest fewer than ten levels; the framework
        code that walks a tree afterwards (copies, value trees, writing, deleting) recurses once
        per level, so the tree handed out must stay shallow. */
    inline constexpr int kMaxDepth = 256;

    /** At most this many attributes on one element (the framework adds each one by walking the
        element's list; the settings tree, the widest of our elements, has about 150). */
    inline constexpr int kMaxAttributesPerElement = 1024;

    /** At most this many distinct element and attribute names in one document (each becomes a
        shared identifier the framework keeps in a sorted pool for the rest of the run). */
    inline constexpr int kMaxNames = 4096;

    /** What one format admits. */
    struct Limits
    {
        juce::int64 maxBytes = 0;     ///< larger input is refused before it is parsed
        juce::int64 maxElements = 0;  ///< elements and text elements together
    };

    /** The document element, or the reason there is none. */
    struct Result
    {
        std::unique_ptr<juce::XmlElement> xml;  ///< null when the text was refused
        juce::String error;                     ///< empty on success
        bool exceedsLimits = false;             ///< refused for its size, depth or counts (not its form)

        bool wasOk() const noexcept { return xml != nullptr; }
    };

    /** Parses bytes holding an XML document. */
    Result parse (const void* data, size_t size, const Limits& limits);

    /** Parses a string holding an XML document (measured in its UTF-8 bytes). */
    Result parse (const juce::String& text, const Limits& limits);

    /** Reads a file through UserFiles::readRegularFile (refusing a FIFO, a device or a folder
        without blocking, and a file over limits.maxBytes before reading it) and parses it. The
        error names the file. */
    Result readFile (const juce::File& file, const Limits& limits);
}
