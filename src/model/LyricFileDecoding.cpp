/*
 * Turns the raw bytes of a lyric file into text. readLyricFile loads the bytes within the size
 * limit and hands them to decodeLyricFileText, which tries a byte-order mark, then valid UTF-8,
 * then a single-byte code page that takes any input.
 */
#include "model/LyricFileDecoding.h"

#include "app/UserFiles.h"

#include <string>

namespace LyricFileDecoding
{
namespace
{
// Windows-1252 bytes 80 to 9F; 0 where the code page leaves the byte undefined (kept as is).
constexpr juce::uint32 kCp1252High[32] = {
    0x20AC, 0, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0, 0x017D, 0,
    0, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0, 0x017E, 0x0178,
};
} // namespace

juce::String decodeLyricFileText (const void* data, size_t size)
{
    const auto* bytes = static_cast<const juce::uint8*> (data);
    const bool utf16 = size >= 2 && ((bytes[0] == 0xFE && bytes[1] == 0xFF) || (bytes[0] == 0xFF && bytes[1] == 0xFE));
    if (utf16 || UserFiles::isValidUtf8 (bytes, size))
        return UserFiles::textFromBytes (bytes, size);

    // Not UTF-8: Windows-1252, as older lyric files are written.
    std::string out;
    for (size_t i = 0; i < size; ++i)
    {
        const auto b = bytes[i];
        if (b == 0)
            continue;
        // Byte 0x81 indexes entry 1, which is 0, so it stays U+0081; 0xE9 lies past the table and
        // is its own code point.
        const auto mapped = b >= 0x80 && b <= 0x9F && kCp1252High[b - 0x80] != 0 ? kCp1252High[b - 0x80] : (juce::uint32) b;
        UserFiles::appendUtf8 (out, mapped);
    }
    return juce::String::fromUTF8 (out.data(), (int) out.size());
}

juce::Result readLyricFile (const juce::File& file, juce::String& text)
{
    juce::MemoryBlock bytes;
    const auto read = UserFiles::readRegularFile (file, bytes, kMaxLyricFileBytes);
    // A failed read returns before text is touched, so the caller's string keeps its content.
    if (read.failed())
        return read;
    text = decodeLyricFileText (bytes.getData(), bytes.getSize());
    return juce::Result::ok();
}
}
