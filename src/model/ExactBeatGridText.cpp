/*
 * Turns a beat grid into Base64 text and back, and on the way back accepts it only when it still
 * describes the bars and time signatures supplied with it. Writing goes through the put helpers
 * into one byte vector, which is then encoded. Reading decodes the text, checks the header against
 * the byte count, rebuilds the beat list, then the grid, then the bar list, and compares the
 * result with the tree and signatures. Each stage relies on the limits checked before it, so their
 * order matters. Every failure gives an empty result, not a partial grid.
 */
#include "model/ExactBeatGridText.h"

#include "app/Identifiers.h"

#include <cmath>
#include <cstring>
#include <limits>

namespace
{
constexpr int32_t kVersion = 1;
// Five int32 fields of 4 bytes each: version, two counts and the analysed range.
constexpr size_t kHeaderBytes = 20;
// 2^63 / 44100: beyond this a beat has no 64-bit sample position at 44100 Hz.
constexpr double kMaxAbsBeatTime = 209146758205323.72;

// The position in this string is the 6-bit value, so base64Value must stay its exact inverse.
const char* const kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Gives 0 to 63, or -1 for any other character. That includes "=", which decodeBase64 has to
// handle before calling this.
int base64Value (juce::juce_wchar c) noexcept
{
    if (c >= 'A' && c <= 'Z') return int (c - 'A');
    if (c >= 'a' && c <= 'z') return int (c - 'a') + 26;
    if (c >= '0' && c <= '9') return int (c - '0') + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
}

void putInt (std::vector<uint8_t>& out, int32_t v)
{
    // Shifting an unsigned copy fixes the byte order whatever the host's own order is: 1 is
    // written as 01 00 00 00.
    const auto u = uint32_t (v);
    for (int i = 0; i < 4; ++i)
        out.push_back (uint8_t ((u >> (8 * i)) & 0xff));
}

void putDouble (std::vector<uint8_t>& out, double v)
{
    // The bit pattern is copied, not a decimal form, so a beat time comes back exactly as it was
    // stored.
    uint64_t u;
    std::memcpy (&u, &v, sizeof (u));
    for (int i = 0; i < 8; ++i)
        out.push_back (uint8_t ((u >> (8 * i)) & 0xff));
}

// Reads little-endian values; every read is bounds-checked against the buffer.
struct Reader
{
    // A reference, so the vector has to outlive the reader.
    const std::vector<uint8_t>& bytes;
    size_t pos = 0;

    bool readInt (int32_t& v)
    {
        // The position is compared first because the subtraction is unsigned and would wrap if pos
        // were past the end. A failed read leaves both v and pos as they were.
        if (pos > bytes.size() || bytes.size() - pos < 4)
            return false;
        uint32_t u = 0;
        for (int i = 0; i < 4; ++i)
            u |= uint32_t (bytes[pos + size_t (i)]) << (8 * i);
        pos += 4;
        v = int32_t (u);
        return true;
    }

    bool readDouble (double& v)
    {
        if (pos > bytes.size() || bytes.size() - pos < 8)
            return false;
        uint64_t u = 0;
        for (int i = 0; i < 8; ++i)
            u |= uint64_t (bytes[pos + size_t (i)]) << (8 * i);
        pos += 8;
        std::memcpy (&v, &u, sizeof (v));
        return true;
    }
};

bool isValidDenominator (int32_t d) noexcept { return d == 2 || d == 4 || d == 8 || d == 16; }
}

namespace ExactBeatGridText
{
juce::String encodeBase64 (const std::vector<uint8_t>& bytes)
{
    std::string text;
    // Every started group of three bytes becomes four characters: 20 bytes give 22 / 3 * 4 = 28.
    text.reserve ((bytes.size() + 2) / 3 * 4);
    for (size_t i = 0; i < bytes.size(); i += 3)
    {
        const uint32_t b0 = bytes[i];
        // Missing bytes of the last group count as zero in the triple, and their characters are
        // replaced by "=" below. The single byte 0x01 becomes "AQ==".
        const uint32_t b1 = i + 1 < bytes.size() ? bytes[i + 1] : 0;
        const uint32_t b2 = i + 2 < bytes.size() ? bytes[i + 2] : 0;
        const uint32_t triple = (b0 << 16) | (b1 << 8) | b2;
        text.push_back (kAlphabet[(triple >> 18) & 63]);
        text.push_back (kAlphabet[(triple >> 12) & 63]);
        text.push_back (i + 1 < bytes.size() ? kAlphabet[(triple >> 6) & 63] : '=');
        text.push_back (i + 2 < bytes.size() ? kAlphabet[triple & 63] : '=');
    }
    return juce::String (text);
}

bool decodeBase64 (const juce::String& text, std::vector<uint8_t>& bytes)
{
    // The output is cleared first and filled group by group, so after a false return it may hold
    // the groups before the fault.
    bytes.clear();
    const auto length = size_t (text.length());
    if (length == 0 || length % 4 != 0)
        return false;

    bytes.reserve (length / 4 * 3);
    // The pointer walks the text once; indexing the string by position would start again from its
    // beginning for each character.
    auto p = text.getCharPointer();
    for (size_t i = 0; i < length; i += 4)
    {
        int v[4];
        int padding = 0;
        for (int k = 0; k < 4; ++k)
        {
            const auto c = p.getAndAdvance();
            if (c == '=')
            {
                // Padding only in the last group, only in its last two places, and only trailing.
                if (i + 4 != length || k < 2)
                    return false;
                ++padding;
                v[k] = 0;
                continue;
            }
            // A normal character after "=" inside the same group, as in "AB=C", is refused here.
            if (padding > 0)
                return false;
            v[k] = base64Value (c);
            if (v[k] < 0)
                return false;
        }

        const uint32_t triple = (uint32_t (v[0]) << 18) | (uint32_t (v[1]) << 12) | (uint32_t (v[2]) << 6) | uint32_t (v[3]);
        bytes.push_back (uint8_t ((triple >> 16) & 0xff));
        // One "=" leaves two bytes in the group and two leave one, so the padding decides how many
        // of the three are kept.
        if (padding < 2)
            bytes.push_back (uint8_t ((triple >> 8) & 0xff));
        if (padding < 1)
            bytes.push_back (uint8_t (triple & 0xff));
    }
    return true;
}

juce::String encode (const ExactBeatGrid& grid)
{
    if (grid.exactBeatTimes == nullptr)
        return {};
    const auto& beats = *grid.exactBeatTimes;
    // Counts and indices are stored as signed int32. A larger value would turn negative in the
    // cast, and decode refuses negative values, so encode gives up with an empty string instead.
    constexpr auto kMax = size_t (std::numeric_limits<int32_t>::max());
    if (beats.times.size() > kMax || grid.barStarts.size() > kMax
        || beats.firstAnalysedBeat > kMax || beats.endAnalysedBeat > kMax)
        return {};

    const auto b = beats.times.size();
    const auto s = grid.barStarts.size();
    std::vector<uint8_t> bytes;
    // The 20-byte header, 4 bytes per bar start and 12 per meter come to 8 + 8B + 16S, because
    // there is one meter fewer than bar starts.
    bytes.reserve (8 + 8 * b + 16 * s);

    putInt (bytes, kVersion);
    putInt (bytes, int32_t (b));
    putInt (bytes, int32_t (s));
    putInt (bytes, int32_t (beats.firstAnalysedBeat));
    putInt (bytes, int32_t (beats.endAnalysedBeat));
    for (double t : beats.times)
        putDouble (bytes, t);
    for (auto start : grid.barStarts)
    {
        if (start > kMax)
            return {};
        putInt (bytes, int32_t (start));
    }
    for (const auto& m : grid.bars)
    {
        if (m.numerator > kMax || m.denominator > kMax || m.leadingOffset > kMax)
            return {};
        putInt (bytes, int32_t (m.numerator));
        putInt (bytes, int32_t (m.denominator));
        putInt (bytes, int32_t (m.leadingOffset));
    }
    return encodeBase64 (bytes);
}

std::shared_ptr<const BeatTimings> decode (const juce::String& text, const juce::ValueTree& beatTimingsTree,
                                           const std::vector<TimeSignatureInfo>& timeSignatures)
{
    // 1. Base64 and minimum size.
    std::vector<uint8_t> bytes;
    if (text.isEmpty() || ! decodeBase64 (text, bytes) || bytes.size() < kHeaderBytes)
        return {};

    // 2. Header. Counts are checked for sign before any arithmetic, which is done in 64 bits.
    Reader reader { bytes };
    int32_t version = 0, beatCount = 0, startCount = 0, firstAnalysed = 0, endAnalysed = 0;
    if (! reader.readInt (version) || ! reader.readInt (beatCount) || ! reader.readInt (startCount)
        || ! reader.readInt (firstAnalysed) || ! reader.readInt (endAnalysed))
        return {};
    // At least two bar starts are needed, since a bar lies between two of them and startCount - 1
    // sizes the meter list.
    if (version != kVersion || beatCount <= 0 || startCount <= 1 || firstAnalysed < 0 || endAnalysed < 0)
        return {};
    if (startCount != beatTimingsTree.getNumChildren())
        return {};
    // With 8 beats and 3 bar starts this is 8 * (6 + 8) = 112, matching a buffer of 120 bytes.
    // Checking before the vectors are allocated means that a forged count cannot ask for more
    // memory than the text itself accounts for.
    const int64_t expected = 8 * (2 * int64_t (startCount) + int64_t (beatCount));
    if (expected != int64_t (bytes.size()) - 8)
        return {};

    // 3. Payload.
    std::vector<double> times (static_cast<size_t> (beatCount));
    for (auto& t : times)
        if (! reader.readDouble (t))
            return {};

    std::vector<uint32_t> starts (static_cast<size_t> (startCount));
    for (auto& s : starts)
    {
        int32_t v = 0;
        if (! reader.readInt (v) || v < 0)
            return {};
        s = uint32_t (v);
    }

    std::vector<BarMeter> meters (static_cast<size_t> (startCount - 1));
    for (auto& m : meters)
    {
        int32_t n = 0, d = 0, o = 0;
        if (! reader.readInt (n) || ! reader.readInt (d) || ! reader.readInt (o))
            return {};
        // Offsets are checked for sign only here; numerators are limited to 1..16 and denominators
        // to 2, 4, 8 or 16 before the casts to unsigned.
        if (n < 1 || n > 16 || ! isValidDenominator (d) || o < 0)
            return {};
        m = { uint32_t (n), uint32_t (d), uint32_t (o) };
    }

    // 4. Beat list rules, 5. sample-position range.
    auto beatTimes = ExactBeatTimes::create (std::move (times), size_t (firstAnalysed), size_t (endAnalysed));
    if (beatTimes == nullptr)
        return {};
    // Written as negated comparisons so that a NaN fails too, which a plain "out of range" test
    // would let through.
    if (! (beatTimes->times.front() > -kMaxAbsBeatTime) || ! (beatTimes->times.back() < kMaxAbsBeatTime))
        return {};

    // 6. Grid and bar list.
    auto grid = ExactBeatGrid::create (std::move (beatTimes), std::move (starts), std::move (meters));
    if (grid == nullptr)
        return {};
    auto timings = BeatTimings::fromExactGrid (grid);
    if (timings == nullptr || timings->size() != size_t (startCount))
        return {};

    // 7. The stored bar list must be the same bars.
    for (int i = 0; i < startCount; ++i)
    {
        // Child i has to be bar i, beat 1. Times are compared as floats with no tolerance, so a
        // bar line moved in the tree makes the stored grid count as out of date.
        const auto child = beatTimingsTree.getChild (i);
        if (! child.hasType (IDs::BarBeat) || ! child.hasProperty (IDs::time) || ! child.hasProperty (IDs::bar)
            || ! child.hasProperty (IDs::beat))
            return {};
        if (float (child.getProperty (IDs::time)) != timings->entries[size_t (i)].time
            || int (child.getProperty (IDs::bar)) != i || int (child.getProperty (IDs::beat)) != 1)
            return {};
    }

    // 8. Time signatures on bar lines, in order, starting at bar 0.
    if (timeSignatures.empty() || timeSignatures.front().barNumber != 0)
        return {};
    for (size_t k = 0; k < timeSignatures.size(); ++k)
    {
        const auto& sig = timeSignatures[k];
        // The last bar start only closes the final bar, so no signature may sit on it: with 5
        // starts, bars 0 to 3 are allowed.
        if (sig.barNumber < 0 || sig.barNumber >= startCount - 1)
            return {};
        // Strictly rising bar numbers, so two signatures on one bar are refused. The single
        // forward pass in step 9 depends on this order.
        if (k > 0 && sig.barNumber <= timeSignatures[k - 1].barNumber)
            return {};
        if (float (sig.startTime) != timings->entries[size_t (sig.barNumber)].time)
            return {};
    }

    // 9. Each bar's meter is that of the signature in force.
    size_t sig = 0;
    for (int j = 0; j < startCount - 1; ++j)
    {
        // Moves on once the next signature's bar is reached. With signatures at bars 0 and 4, bars
        // 0 to 3 use the first and bar 4 onwards the second.
        while (sig + 1 < timeSignatures.size() && timeSignatures[sig + 1].barNumber <= j)
            ++sig;
        const auto& m = grid->bars[size_t (j)];
        if (int64_t (m.numerator) != timeSignatures[sig].numerator || int64_t (m.denominator) != timeSignatures[sig].denominator)
            return {};
    }

    return timings;
}
}
