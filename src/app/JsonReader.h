#pragma once

#include <juce_core/juce_core.h>

#include <string>

/** The one reader of JSON text the program takes from outside: start-up markers, the GPU
    package's description, a stem model's metadata, update-server replies and chord-model
    settings. One tokenizer (nlohmann's event parser, which keeps its own stack instead of
    recursing) both decides the nesting and reads the content, so there is no separate guard that
    could read the text differently; text nested deeper than the limit is refused with a clear
    error before any value of it is kept. The values handed out are therefore shallow, and the
    framework code that walks them afterwards (copies, comparisons, deletion) recurses little.

    Strict JSON only (RFC 8259, UTF-8): no comments, no single-quoted strings. Any thread.
*/
namespace JsonReader
{
    /** Arrays and objects nest at most this deep. Our own files nest three or four levels. */
    inline constexpr int kMaxDepth = 64;

    /** A parsed value, or why there is none. */
    struct Result
    {
        juce::var value;       ///< void when the text was refused
        juce::String error;    ///< empty on success

        bool wasOk() const noexcept { return error.isEmpty(); }
    };

    /** Parses JSON text into a framework value: objects become DynamicObjects, arrays arrays,
        integers int64 (or double beyond its range), other numbers double. An object member
        with an empty name is refused (the framework's names cannot be empty). */
    Result parse (const juce::String& text, int maxDepth = kMaxDepth);

    /** Checks that UTF-8 JSON text is well formed and nests no deeper than maxDepth, for readers
        that go on with nlohmann's own values; the error names the offending position. */
    juce::Result checkNesting (const std::string& text, int maxDepth = kMaxDepth);

    /** The error text of text nested too deep (used by both functions). */
    juce::String tooDeepMessage (int maxDepth);
}
