#pragma once

#include <juce_core/juce_core.h>

/** How the lyric import reads a lyric file into text. */
namespace LyricFileDecoding
{
/** Largest lyric file read (16 MiB); checked before reading. */
inline constexpr juce::int64 kMaxLyricFileBytes = 16 * 1024 * 1024;

/** The text of a lyric file's bytes: a UTF-16 byte-order mark (FE FF or FF FE) decodes UTF-16 in
    that order (unpaired surrogates become U+FFFD); valid UTF-8 decodes as UTF-8 without its
    byte-order mark; anything else is Windows-1252. Zero characters are dropped. */
juce::String decodeLyricFileText (const void* data, size_t size);

/** Reads a regular file of at most kMaxLyricFileBytes and decodes it; fails with a reason. */
juce::Result readLyricFile (const juce::File& file, juce::String& text);
}
