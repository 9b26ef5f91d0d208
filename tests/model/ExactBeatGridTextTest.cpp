/*
 * Checks the base64 text form of an exact beat grid: encoding, decoding, and refusal of text that
 * is damaged or does not fit the song. Decoding takes the text together with the song's bar tree
 * and time signatures, and gives nullptr unless all three agree. The tests build one good set with
 * makeStored, then change a single byte field, tree property or signature and expect a refusal. A
 * last test feeds in mutated and random text, where the only demands are no crash and a valid grid
 * whenever something decodes.
 */
#include "BeatsTestSupport.h"

#include "model/ExactBeatGridText.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>

using namespace beats_test;

namespace
{
/** A 3-bar grid over 20 beats (pick-up bar 0), its "BeatTimings" tree and matching signatures. */
struct Stored
{
    std::shared_ptr<const ExactBeatGrid> grid;
    juce::ValueTree beatTimings;
    std::vector<TimeSignatureInfo> signatures;
};

// The four bar starts bound three bars, the last start being the end of the third bar. Bar 0
// covers beats 2 to 4, three beats of a 4/4 bar, which its leading offset of 1 accounts for; bar 1
// has beats 5 to 8 and bar 2 has beats 9 to 11. Beats 2 up to but not including 17 are marked as
// analysed.
Stored makeStored()
{
    auto times = ExactBeatTimes::create (evenTimes (-1.0, 0.5, 20), 2, 17);
    auto grid = ExactBeatGrid::create (times, { 2, 5, 9, 12 }, { { 4, 4, 1 }, { 4, 4, 0 }, { 3, 4, 0 } });
    auto t = BeatTimings::fromExactGrid (grid);
    Stored s { grid, makeBeatTimingsTree (barTimes (*t)), {} };
    // Signatures stand only where the meter changes: bar 0 starts 4/4, bar 1 keeps it and so has
    // no entry, and bar 2 turns to 3/4.
    s.signatures = { { t->entries[0].time, 4, 4, 0, false }, { t->entries[2].time, 3, 4, 2, false } };
    return s;
}

std::vector<uint8_t> bytesOf (const juce::String& text)
{
    std::vector<uint8_t> bytes;
    // EXPECT rather than ASSERT, since ASSERT returns without a value and cannot be used in a
    // function that returns one.
    EXPECT_TRUE (ExactBeatGridText::decodeBase64 (text, bytes));
    return bytes;
}

// Overwrites four bytes, lowest byte first, to match the stored integers. The caller must make
// sure that offset + 4 does not pass the end. The cast to unsigned makes the shifts well defined
// for negative values: -1 becomes four 0xff bytes.
void putInt (std::vector<uint8_t>& b, size_t offset, int32_t v)
{
    for (int i = 0; i < 4; ++i)
        b[offset + size_t (i)] = uint8_t ((uint32_t (v) >> (8 * i)) & 0xff);
}
}

TEST (ExactBeatGridTextTest, RoundTripKeepsEveryPart)
{
    const auto s = makeStored();
    const auto text = ExactBeatGridText::encode (*s.grid);
    // With n bar starts there are 20 header bytes, 8 per beat, 4 per start and 12 per bar, of
    // which there are n - 1. The parts apart from the beats add up to 8 + 16 * n, so this grid
    // takes 8 + 160 + 64 = 232 bytes.
    EXPECT_EQ (bytesOf (text).size(), size_t (8 + 8 * 20 + 16 * 4));
    // The decoder refuses text with white space in it, so the encoder must not wrap its lines.
    EXPECT_FALSE (text.containsAnyOf (" \n\r\t"));

    auto decoded = ExactBeatGridText::decode (text, s.beatTimings, s.signatures);
    ASSERT_NE (decoded, nullptr);
    const auto& g = *decoded->exactGrid;
    EXPECT_EQ (g.getTimes(), s.grid->getTimes());
    EXPECT_EQ (g.barStarts, s.grid->barStarts);
    EXPECT_EQ (g.bars, s.grid->bars);
    EXPECT_EQ (g.exactBeatTimes->firstAnalysedBeat, 2u);
    EXPECT_EQ (g.exactBeatTimes->endAnalysedBeat, 17u);
}

TEST (ExactBeatGridTextTest, Base64MatchesTheStandardAlphabet)
{
    // Three bytes fill four characters exactly; a remainder of two bytes needs one "=" and a
    // remainder of one needs two.
    EXPECT_EQ (ExactBeatGridText::encodeBase64 ({ 'M', 'a', 'n' }), "TWFu");
    EXPECT_EQ (ExactBeatGridText::encodeBase64 ({ 'M', 'a' }), "TWE=");
    EXPECT_EQ (ExactBeatGridText::encodeBase64 ({ 'M' }), "TQ==");
    std::vector<uint8_t> b;
    EXPECT_TRUE (ExactBeatGridText::decodeBase64 ("TWE=", b));
    EXPECT_EQ (b, (std::vector<uint8_t> { 'M', 'a' }));
}

TEST (ExactBeatGridTextTest, RejectsMalformedText)
{
    const auto s = makeStored();
    const auto good = ExactBeatGridText::encode (*s.grid);
    const auto goodBytes = bytesOf (good);
    // The header is five 32-bit integers: version at 0, beat count at 4, bar-start count at 8,
    // then the analysed start at 12 and end at 16. Beat times follow as doubles, so the starts lie
    // at 180 and the meters at 196. Each meter takes 12 bytes: numerator, denominator, leading
    // offset.
    const size_t beatsAt = 20;
    const size_t startsAt = beatsAt + 8 * 20;
    const size_t metersAt = startsAt + 4 * 4;

    // Each of these helpers works on its own copy of the good bytes, so a case differs from valid
    // data in one place only.
    auto withInt = [&] (size_t offset, int32_t v)
    {
        auto b = goodBytes;
        putInt (b, offset, v);
        return ExactBeatGridText::encodeBase64 (b);
    };
    auto withDouble = [&] (size_t index, double v)
    {
        auto b = goodBytes;
        // Copied bytewise because the times begin at offset 20, which is not a multiple of 8, so a
        // double pointer into the buffer could be misaligned.
        std::memcpy (b.data() + beatsAt + 8 * index, &v, 8);
        return ExactBeatGridText::encodeBase64 (b);
    };
    auto truncated = [&] (size_t n)
    {
        return ExactBeatGridText::encodeBase64 (std::vector<uint8_t> (goodBytes.begin(), goodBytes.begin() + std::ptrdiff_t (n)));
    };

    struct Case { std::string name; juce::String text; };
    // Some numbers sit right at a limit: 16 bytes is one integer short of the header, 21 is one
    // past the 20 beats, and a bar start of 20 is one past the last beat index 19. The huge counts
    // aim at size arithmetic: 0x40000000 starts of 4 bytes each come to 2^32, which wraps to 0 in
    // 32 bits and would pass a careless length check.
    const std::vector<Case> cases {
        { "empty", "" },
        { "not base64", "@@@@" },
        { "line break inside", good.substring (0, 8) + "\n" + good.substring (8) },
        { "space inside", good.substring (0, 8) + " " + good.substring (8) },
        { "padding in the middle", "TQ==" + good },
        { "shorter than a header", truncated (16) },
        { "truncated payload", truncated (goodBytes.size() - 4) },
        { "wrong version", withInt (0, 2) },
        { "zero beats", withInt (4, 0) },
        { "negative beat count", withInt (4, -20) },
        { "overflowing beat count", withInt (4, 0x7fffffff) },
        { "one bar start", withInt (8, 1) },
        { "negative bar-start count", withInt (8, -4) },
        { "overflowing bar-start count", withInt (8, 0x40000000) },
        { "bar starts differ from BarBeat children", withInt (8, 5) },
        { "negative analysed start", withInt (12, -1) },
        { "analysed end past the beats", withInt (16, 21) },
        { "analysed end before start", withInt (16, 1) },
        { "negative bar start index", withInt (startsAt, -1) },
        { "bar start beyond the beats", withInt (startsAt + 12, 20) },
        { "denominator 12", withInt (metersAt + 4, 12) },
        { "numerator 17", withInt (metersAt + 12, 17) },
        { "numerator 0", withInt (metersAt, 0) },
        { "negative leading offset", withInt (metersAt + 8, -1) },
        { "beat time 3e14", withDouble (19, 3.0e14) },
        { "beat time not a number", withDouble (3, std::nan ("")) },
        { "beat times falling", withDouble (3, -50.0) },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        EXPECT_EQ (ExactBeatGridText::decode (c.text, s.beatTimings, s.signatures), nullptr);
    }
}

TEST (ExactBeatGridTextTest, RejectsTextThatDisagreesWithTheSong)
{
    // The text stays valid throughout; only the song data around it changes.
    const auto s = makeStored();
    const auto text = ExactBeatGridText::encode (*s.grid);

    auto sigs = s.signatures;
    sigs[0].barNumber = 1;
    // The time is moved along with the bar number, so the signature still sits on a bar line and
    // what remains wrong is that bar 0 has none.
    sigs[0].startTime = s.beatTimings.getChild (1).getProperty (IDs::time);
    EXPECT_EQ (ExactBeatGridText::decode (text, s.beatTimings, sigs), nullptr) << "first signature on bar 1";

    EXPECT_EQ (ExactBeatGridText::decode (text, s.beatTimings, {}), nullptr) << "no signatures";

    sigs = s.signatures;
    sigs[1].numerator = 4;
    EXPECT_EQ (ExactBeatGridText::decode (text, s.beatTimings, sigs), nullptr) << "meter differs from the signature";

    sigs = s.signatures;
    sigs[1].startTime += 0.25;
    EXPECT_EQ (ExactBeatGridText::decode (text, s.beatTimings, sigs), nullptr) << "signature off its bar line";

    // A plain assignment would share the same tree, as a ValueTree is a handle to shared data, and
    // the change would leak into the later checks. The signatures are a vector, so assigning them
    // already copies.
    auto tree = s.beatTimings.createCopy();
    tree.getChild (1).setProperty (IDs::time, 99.0, nullptr);
    EXPECT_EQ (ExactBeatGridText::decode (text, tree, s.signatures), nullptr) << "bar time differs";

    tree = s.beatTimings.createCopy();
    tree.getChild (2).setProperty (IDs::beat, 2, nullptr);
    EXPECT_EQ (ExactBeatGridText::decode (text, tree, s.signatures), nullptr) << "bar line not on a downbeat";

    tree = s.beatTimings.createCopy();
    tree.getChild (0).removeProperty (IDs::bar, nullptr);
    EXPECT_EQ (ExactBeatGridText::decode (text, tree, s.signatures), nullptr) << "missing bar property";
}

// Many random and mutated inputs with fixed seeds: nothing may crash or read out of bounds
// (run under AddressSanitizer and UBSan), and whatever decodes must satisfy the grid's rules.
TEST (ExactBeatGridTextTest, FuzzedInputsNeverCrash)
{
    const auto s = makeStored();
    const auto goodBytes = bytesOf (ExactBeatGridText::encode (*s.grid));

    // The fixed seed repeats the same sequence on each run, so a failing input can be produced
    // again.
    std::mt19937 rng (20261214u);
    // An ASSERT inside this lambda leaves only the lambda, so later rounds still run after a
    // failure.
    auto check = [&] (const juce::String& text)
    {
        auto decoded = ExactBeatGridText::decode (text, s.beatTimings, s.signatures);
        if (decoded != nullptr)
        {
            const auto& g = *decoded->exactGrid;
            // Rebuilding the grid from its decoded parts puts them through the checks in create
            // once more.
            ASSERT_NE (ExactBeatGrid::create (g.exactBeatTimes, g.barStarts, g.bars), nullptr);
            ASSERT_EQ (decoded->size(), g.barStarts.size());
        }
    };

    for (int round = 0; round < 4000; ++round)
    {
        auto bytes = goodBytes;
        const int mutations = 1 + int (rng() % 6);
        for (int m = 0; m < mutations; ++m)
        {
            // The mutations pile up within a round: flip one bit, replace a byte, cut the end off,
            // insert a byte, or overwrite one of the five header integers.
            switch (rng() % 5)
            {
                case 0: bytes[rng() % bytes.size()] ^= uint8_t (1u << (rng() % 8)); break;
                case 1: bytes[rng() % bytes.size()] = uint8_t (rng()); break;
                case 2: if (bytes.size() > 1) bytes.resize (rng() % bytes.size()); break;
                case 3: bytes.insert (bytes.begin() + std::ptrdiff_t (rng() % (bytes.size() + 1)), uint8_t (rng())); break;
                default:
                {
                    // Interesting integers at the header and count positions.
                    static const int32_t values[] = { 0, 1, -1, 2, 0x7fffffff, int32_t (0x80000000), 20, 4, 21, 3 };
                    // The highest offset is 4 * 4 = 16 and putInt writes up to byte 19, so 20
                    // bytes are needed.
                    if (bytes.size() >= 20)
                        putInt (bytes, size_t (rng() % 5) * 4, values[rng() % 10]);
                    break;
                }
            }
            // The cut may leave nothing, and the next mutation would then compute a remainder by a
            // size of zero.
            if (bytes.empty())
                bytes.push_back (0);
        }
        check (ExactBeatGridText::encodeBase64 (bytes));
    }

    // Random text, not just random bytes.
    const char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/= \n-_";
    for (int round = 0; round < 2000; ++round)
    {
        // Lengths run from 0 to 199, so empty text is covered too.
        std::string text (size_t (rng() % 200), 'A');
        for (auto& c : text)
            c = alphabet[rng() % (sizeof (alphabet) - 1)];
        check (juce::String (text));
    }
}
