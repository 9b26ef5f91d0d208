/*
 * Tests how cached chroma is found from the path of an audio file and loaded. The extension is
 * replaced, and a series adds an underscore and the band number to the stem. Each test first
 * writes caches filled with a constant, so the value read back tells which file was used. Failures
 * arrive as exceptions, and their messages are compared in full.
 */
#include "analysis/files/ChromaCacheFiles.h"

#include "analysis/FeatureFileWriters.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace
{
std::string pathOf (const juce::File& file)
{
    return file.getFullPathName().toStdString();
}

// Two rows go with the three beat times used below, which bound two beats.
Block2d<float> chromaWith (float value)
{
    Block2d<float> m (2, 12);
    m.fill (value);
    return m;
}

// Returns the message of a runtime_error, or an empty string when nothing was thrown. Exceptions
// of other kinds pass through and fail the test.
std::string thrownBy (const std::function<void()>& f)
{
    try
    {
        f();
    }
    catch (const std::runtime_error& e)
    {
        return e.what();
    }
    return {};
}
} // namespace

TEST (ChromaCacheFilesTest, SeriesLoadOneRecordPerBandFromTheStem)
{
    testing_support::TempFolder temp;
    for (int band = 0; band < 2; ++band)
    {
        // Frame chroma gets 1 and 2 and beat chroma 5 and 6, so a mixed-up band or file type shows
        // in the value.
        ASSERT_TRUE (WriteChroma (pathOf (temp / ("song_" + juce::String (band) + ".chroma")),
                                  chromaWith ((float) band + 1.0f), 0.1f));
        ASSERT_TRUE (WriteBeatSyncChroma (pathOf (temp / ("song_" + juce::String (band) + ".beatchroma")),
                                          chromaWith ((float) band + 5.0f), { 0.0, 0.5, 1.0 }));
    }

    // The loaders use the stem: "song.wav" finds "song_0.chroma".
    const auto frames = loadChromaCacheSeries (pathOf (temp / "song.wav"), 2);
    ASSERT_EQ (frames.size(), 2u);
    EXPECT_EQ (frames[1]->chroma.at (1, 11), 2.0f);
    EXPECT_FLOAT_EQ (frames[1]->timeStep, 0.1f);

    const auto beats = loadBeatChromaCacheSeries (pathOf (temp / "song.wav"), 2);
    ASSERT_EQ (beats.size(), 2u);
    EXPECT_EQ (beats[0]->chroma.at (0, 0), 5.0f);
    EXPECT_EQ (beats[0]->beatTimes, (std::vector<double> { 0.0, 0.5, 1.0 }));

    // Asking for zero bands gives an empty series and does not throw, though no such file exists.
    EXPECT_TRUE (loadChromaCacheSeries (pathOf (temp / "nothing.wav"), 0).empty());
    // Bands 0 and 1 exist but song_2 does not: one missing band fails the whole series.
    EXPECT_EQ (thrownBy ([&] { loadChromaCacheSeries (pathOf (temp / "song.wav"), 3); }),
               "Failed to find model file: song");
}

TEST (ChromaCacheFilesTest, SingleRecordPrefersBeatChromaButNeverFallsBackFromADamagedOne)
{
    testing_support::TempFolder temp;
    ASSERT_TRUE (WriteChroma (pathOf (temp / "a.chroma"), chromaWith (1.0f), 0.2f));

    ChromaRecord record;
    EXPECT_TRUE (loadChromaCache (pathOf (temp / "a.mp3"), record, true)); // no .beatchroma: silent fallback
    EXPECT_FLOAT_EQ (record.timeStep, 0.2f);

    ASSERT_TRUE (WriteBeatSyncChroma (pathOf (temp / "a.beatchroma"), chromaWith (3.0f), { 0.0, 1.0, 2.0 }));
    ChromaRecord beatRecord;
    EXPECT_TRUE (loadChromaCache (pathOf (temp / "a.mp3"), beatRecord, true));
    EXPECT_EQ (beatRecord.beatTimes.size(), 3u);
    EXPECT_EQ (beatRecord.chroma.at (0, 0), 3.0f);

    // Four bytes of text in place of the beat file: it exists but cannot be read as a record.
    ASSERT_TRUE ((temp / "a.beatchroma").replaceWithText ("bchr"));
    ChromaRecord damaged;
    EXPECT_EQ (thrownBy ([&] { loadChromaCache (pathOf (temp / "a.mp3"), damaged, true); }),
               "Failed to find model file: a");
    // The intact a.chroma is not used in its place, and the record stays empty.
    EXPECT_TRUE (damaged.chroma.isEmpty());

    // Without the beat preference the message carries the full path of the .chroma file, not just
    // the stem.
    EXPECT_EQ (thrownBy ([&] { loadChromaCache (pathOf (temp / "b.mp3"), damaged, false); }),
               "Failed to find model file: " + pathOf (temp / "b.chroma"));
}
