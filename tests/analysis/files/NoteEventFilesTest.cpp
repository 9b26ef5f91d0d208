/*
 * Tests three binary formats by writing, reading back and damaging them: a single note list, the
 * pair of lists above and below a threshold, and pitch spectra. Overloads choose the format: for
 * notes by the type of the list, for spectra by whether the path is a string or a juce::File.
 * Reading sorts the notes by start and fills a second list by end. A file that fails to read must
 * leave the caller's object as it was, so these tests start from an object with known contents.
 */
#include "analysis/files/NoteEventFiles.h"

#include "analysis/FeatureFileWriters.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace
{
std::string pathOf (const juce::File& file)
{
    return file.getFullPathName().toStdString();
}

std::unique_ptr<NoteEvent> note (float start, float end, int pitch, float score = 1.0f)
{
    auto e = std::make_unique<NoteEvent>();
    e->startTime = start;
    e->endTime = end;
    e->pitch = pitch;
    e->velocity = 0.75f;
    e->score = score;
    return e;
}

// Sets frames and leaves the times alone. The later note comes first, so the order after reading
// shows the sort, and one note carries extra bytes while the other has none.
std::shared_ptr<NoteEventList> framedList()
{
    auto list = makeNoteEventList();
    auto a = std::make_unique<NoteEvent>();
    a->startFrame = 441;
    a->endFrame = 500;
    a->pitch = 64;
    a->velocity = 0.5f;
    a->data = { 1, 2, 3 };
    auto b = std::make_unique<NoteEvent>();
    b->startFrame = 10;
    b->endFrame = 20;
    b->pitch = 60;
    list->events.push_back (std::move (a));
    list->events.push_back (std::move (b));
    return list;
}

juce::MemoryBlock bytesOf (const juce::File& file)
{
    juce::MemoryBlock block;
    file.loadFileAsData (block);
    return block;
}

// The notes are out of order by start, and pitch 200 is above 127, so it would come back negative
// if the byte were read as signed.
AllNoteEvents sampleAll()
{
    AllNoteEvents all;
    all.notes = makeNoteEventList();
    all.notes->events.push_back (note (0.5f, 1.0f, 60));
    all.notes->events.push_back (note (0.0f, 2.0f, 200, 0.9f));
    all.belowThreshold = makeNoteEventList();
    all.belowThreshold->events.push_back (note (3.0f, 4.0f, 48, 0.1f));
    all.threshold = 0.25f;
    all.savedFlag = true;
    return all;
}
} // namespace

TEST (NoteEventFilesTest, NoteEventFileRoundTripsAndIsSortedAfterReading)
{
    testing_support::TempFolder temp;
    const auto path = pathOf (temp / "notes/a.noet");
    ASSERT_TRUE (WriteNoteEvents (path, *framedList()));

    NoteEventList back;
    std::string error;
    ASSERT_TRUE (ReadNoteEvents (path, back, &error)) << error;
    ASSERT_EQ (back.events.size(), 2u);
    EXPECT_EQ (back.events[0]->pitch, 60) << "sorted by start";
    // The list by end is not in the file's input here; reading has to build it.
    EXPECT_EQ (back.byEnd.size(), 2u);
    const auto& a = *back.events[1];
    // Only frame 441 was set before writing, so this time was worked out from the frame: 441
    // frames are 5.12 s, about 86.13 frames a second.
    EXPECT_FLOAT_EQ (a.startTime, 5.12f);
    EXPECT_EQ (a.endFrame, 500);
    EXPECT_EQ (a.velocity, 0.5f);
    EXPECT_EQ (a.data, (std::vector<uint8_t> { 1, 2, 3 }));
    EXPECT_EQ (a.score, 1.0f);

    ASSERT_TRUE (WriteNoteEvents (pathOf (temp / "empty.noet"), NoteEventList()));
    // Seven bytes of header and a four-byte count of zero make 11; the first event would start at
    // offset 11.
    EXPECT_EQ ((temp / "empty.noet").getSize(), 11);
    // The list still holds two events from the first read, so both of its parts have to be
    // emptied.
    EXPECT_TRUE (ReadNoteEvents (pathOf (temp / "empty.noet"), back));
    EXPECT_TRUE (back.events.empty());
    EXPECT_TRUE (back.byEnd.empty());

    EXPECT_THROW (WriteNoteEvents ("lyrovant-bare.noet", NoteEventList()), std::filesystem::filesystem_error);
}

TEST (NoteEventFilesTest, DamagedNoteEventFilesLeaveTheListAlone)
{
    testing_support::TempFolder temp;
    const auto good = temp / "good.noet";
    ASSERT_TRUE (WriteNoteEvents (pathOf (good), *framedList()));
    const auto whole = bytesOf (good);

    struct Damage
    {
        const char* name;
        size_t offset;
        std::vector<uint8_t> bytes;
    };
    // The count sits at offset 7 and the first event at 11, with its data length 16 bytes further
    // on. Numbers are little-endian: ff ff ff 7f is 2147483647, four ff bytes are -1, and 00 00 00
    // 40 is 1073741824. A reader that reserved memory for such a size before comparing it with the
    // file would fail here.
    const std::vector<Damage> damages {
        { "wrongTag", 0, { 'x' } },
        { "wrongType", 6, { '2' } },
        { "hugeCount", 7, { 0xff, 0xff, 0xff, 0x7f } },
        { "negativeCount", 7, { 0xff, 0xff, 0xff, 0xff } },
        { "dataLongerThanFile", 11 + 16, { 0x00, 0x00, 0x00, 0x40 } },
        { "negativeDataLength", 11 + 16, { 0xff, 0xff, 0xff, 0xff } },
    };
    auto check = [&] (const juce::MemoryBlock& bytes, const std::string& label)
    {
        SCOPED_TRACE (label);
        const auto damaged = temp / "damaged.noet";
        ASSERT_TRUE (damaged.replaceWithData (bytes.getData(), bytes.getSize()));
        NoteEventList list;
        // A marker note that is in no file: finding it unchanged afterwards proves that the failed
        // read did not touch the list.
        list.events.push_back (note (9.0f, 10.0f, 1));
        std::string error;
        EXPECT_FALSE (ReadNoteEvents (pathOf (damaged), list, &error));
        EXPECT_FALSE (error.empty());
        ASSERT_EQ (list.events.size(), 1u);
        EXPECT_EQ (list.events[0]->pitch, 1);
    };
    for (const auto& d : damages)
    {
        // Each damage goes into a fresh copy, so the cases do not add up.
        juce::MemoryBlock copy (whole);
        for (size_t i = 0; i < d.bytes.size(); ++i)
            static_cast<uint8_t*> (copy.getData())[d.offset + i] = d.bytes[i];
        check (copy, d.name);
    }
    // Tries each length from zero to one byte short of the whole, so a cut inside any field is
    // covered. The full length is left out because that file is valid.
    for (size_t length = 0; length < whole.getSize(); ++length)
        check (juce::MemoryBlock (whole.getData(), length), "cut at " + std::to_string (length));
}

TEST (NoteEventFilesTest, AllNoteEventsRoundTripWithPitchesAsUnsignedBytes)
{
    testing_support::TempFolder temp;
    const auto file = temp / "a/b/all.anot";
    ASSERT_TRUE (WriteNoteEvents (file, sampleAll()));

    AllNoteEvents back;
    // Starts as true, so the check below shows that the reader clears it.
    bool newer = true;
    ASSERT_TRUE (ReadNoteEvents (file, back, &newer));
    EXPECT_FALSE (newer);
    EXPECT_TRUE (back.savedFlag);
    EXPECT_EQ (back.threshold, 0.25f);
    ASSERT_EQ (back.notes->events.size(), 2u);
    EXPECT_EQ (back.notes->events[0]->pitch, 200) << "sorted by start; a byte pitch reads back as it was";
    EXPECT_EQ (back.notes->events[0]->score, 0.9f);
    EXPECT_EQ (back.notes->byEnd.size(), 2u);
    ASSERT_EQ (back.belowThreshold->events.size(), 1u);
    EXPECT_EQ (back.belowThreshold->events[0]->velocity, 0.75f);

    // A pitch no byte holds is refused, and the old file stays.
    auto bad = sampleAll();
    // One byte holds 0 to 255. The sorted read did not change this fresh sample, so index 0 is the
    // note written with pitch 60.
    bad.notes->events[0]->pitch = 300;
    EXPECT_FALSE (WriteNoteEvents (file, bad));
    AllNoteEvents again;
    EXPECT_TRUE (ReadNoteEvents (file, again));
}

TEST (NoteEventFilesTest, AllNoteEventsVersionsAndDamage)
{
    testing_support::TempFolder temp;
    // Builds an "anot" file by hand: version, then what the body writer gives.
    auto writeFile = [&] (int16_t version, const std::function<void (juce::OutputStream&)>& body)
    {
        const auto file = temp / "v.anot";
        // A FileOutputStream on an existing file continues at its end, so the file of the case
        // before has to go first.
        file.deleteFile();
        juce::FileOutputStream out (file);
        writeStreamHeader (out, "anot", version);
        body (out);
        // The stream is destroyed on leaving the lambda, which writes out its buffer before the
        // caller reads the file.
        return file;
    };
    const auto all = sampleAll();

    // Version 1 may end after the first list: no notes below threshold, threshold unchanged.
    auto file = writeFile (1, [&] (juce::OutputStream& out)
    {
        out.writeByte (':');
        writeNoteEvents (out, all.notes.get());
    });
    AllNoteEvents v1;
    v1.threshold = 0.7f;
    ASSERT_TRUE (ReadNoteEvents (file, v1));
    EXPECT_EQ (v1.notes->events.size(), 2u);
    EXPECT_TRUE (v1.belowThreshold->events.empty());
    EXPECT_EQ (v1.threshold, 0.7f);

    // Version 2 keeps its saved flag at the end.
    file = writeFile (2, [&] (juce::OutputStream& out)
    {
        writeAllNoteEvents (out, all);
        out.writeBool (true);
    });
    // In version 3 the flag comes before the marker instead, as the hand-built bodies below show.
    AllNoteEvents v2;
    ASSERT_TRUE (ReadNoteEvents (file, v2));
    EXPECT_TRUE (v2.savedFlag);
    EXPECT_EQ (v2.belowThreshold->events.size(), 1u);

    struct Case
    {
        const char* name;
        int16_t version;
        std::function<void (juce::OutputStream&)> body;
        bool newer;
    };
    // The version 4 body is laid out like a complete version 3 one, so the number alone must cause
    // the refusal, and it is the one case reported as newer. The others are damaged or have an
    // impossible version: a missing marker, a missing second list, a count of 1000000 with no
    // notes behind it, a count of -1, or an end right after the two lists where the threshold
    // belongs.
    const Case bad[] {
        { "laterVersion", 4, [&] (juce::OutputStream& out) { out.writeBool (false); writeAllNoteEvents (out, all); }, true },
        { "versionZero", 0, [&] (juce::OutputStream& out) { writeAllNoteEvents (out, all); }, false },
        { "noMarker", 3, [&] (juce::OutputStream& out) { out.writeBool (false); out.writeByte ('x'); }, false },
        { "version3WithoutSecondList", 3,
          [&] (juce::OutputStream& out) { out.writeBool (false); out.writeByte (':'); writeNoteEvents (out, all.notes.get()); },
          false },
        { "countPastTheEnd", 3,
          [&] (juce::OutputStream& out) { out.writeBool (false); out.writeByte (':'); out.writeByte ('9'); out.writeInt64 (1000000); },
          false },
        { "negativeCount", 3,
          [&] (juce::OutputStream& out) { out.writeBool (false); out.writeByte (':'); out.writeByte ('9'); out.writeInt64 (-1); },
          false },
        { "noThreshold", 2, [&] (juce::OutputStream& out)
          { out.writeByte (':'); writeNoteEvents (out, all.notes.get()); writeNoteEvents (out, nullptr); }, false },
    };
    for (const auto& c : bad)
    {
        SCOPED_TRACE (c.name);
        file = writeFile (c.version, c.body);
        AllNoteEvents target = sampleAll();
        const auto notesBefore = target.notes;
        // Starts as the opposite of the expected value, so a reader that never sets the flag
        // fails.
        bool newer = ! c.newer;
        EXPECT_FALSE (ReadNoteEvents (file, target, &newer));
        EXPECT_EQ (newer, c.newer);
        // Compares pointers: the target must still hold the very same list, not an equal copy.
        EXPECT_EQ (target.notes, notesBefore);
        EXPECT_EQ (target.threshold, 0.25f);
    }
}

TEST (NoteEventFilesTest, EightBitSpectraQuantiseAndReadBothVersions)
{
    testing_support::TempFolder temp;
    Block2d<float> m (2, 3);
    // Two values lie outside 0 to 1, so clamping is tested at both ends.
    m.data = { 0.5f, 1.7f, -0.3f, 0.0f, 1.0f, 0.25f };
    const auto file = temp / "p.pspc";
    ASSERT_TRUE (WritePitchSpectrum (file, m, 0.01f, 30.0f, 4000.0f, 36));

    Block2d<float> back;
    float step = 0, low = 0, high = 0;
    int32_t bins = 0;
    bool newer = true;
    ASSERT_TRUE (ReadPitchSpectrum (file, back, step, low, high, bins, &newer));
    EXPECT_FALSE (newer);
    EXPECT_EQ (bins, 36);
    EXPECT_EQ (high, 4000.0f);
    ASSERT_EQ (back.data.size(), 6u);
    // Values are clamped to 0..1, scaled by 255 and cut, not rounded: 0.5 gives 127.5 and is
    // stored as 127, 0.25 gives 63.75 and is stored as 63. 1.7 becomes 255 and -0.3 becomes 0.
    // Reading multiplies by about 1/255, so 0.5 comes back as roughly 0.498.
    EXPECT_EQ (back.data[0], 127 * 0.003921569f);
    EXPECT_EQ (back.data[1], 255 * 0.003921569f);
    EXPECT_EQ (back.data[2], 0.0f);
    EXPECT_EQ (back.data[5], 63 * 0.003921569f);

    // Version 1 is the float file of the feature-file writer.
    const auto floatFile = temp / "f.pspc";
    // The string path selects the float writer, while the juce::File above selected the 8-bit one.
    ASSERT_TRUE (WritePitchSpectrum (pathOf (floatFile), m, 0.02f, 31.0f, 252.0f, 12));
    ASSERT_TRUE (ReadPitchSpectrum (floatFile, back, step, low, high, bins));
    // Floats are stored as they are, so even 1.7 and -0.3 come back exactly.
    EXPECT_EQ (back.data, m.data);
    EXPECT_EQ (step, 0.02f);

    // Rows that end early: rejected, the matrix untouched.
    const auto whole = bytesOf (file);
    const auto cut = temp / "cut.pspc";
    ASSERT_TRUE (cut.replaceWithData (whole.getData(), whole.getSize() - 2));
    EXPECT_FALSE (ReadPitchSpectrum (cut, back, step, low, high, bins));
    // The matrix still holds the float values of the read before, which differ from the quantised
    // ones in the cut file.
    EXPECT_EQ (back.data, m.data);
}
