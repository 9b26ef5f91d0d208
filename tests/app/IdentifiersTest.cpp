/*
 * Checks that the identifier constants stay distinct and that a tree written through them can be
 * read by plain text.
 */
#include <gtest/gtest.h>
#include <juce_data_structures/juce_data_structures.h>

#include "app/Identifiers.h"

TEST (IdentifiersTest, NamesDifferingOnlyInCaseAreDistinct)
{
    EXPECT_NE (IDs::Bpm, IDs::AvgBpm);
    EXPECT_NE (IDs::Bpm, IDs::songBPM);
    EXPECT_NE (IDs::songBPM, IDs::MetronomeBPM);
    EXPECT_NE (IDs::bar, IDs::BarBeat);
    EXPECT_NE (IDs::bar, IDs::barNumber);
    // The text is the key a property is stored under, so respelling it would miss values already
    // written with this spelling.
    EXPECT_EQ (IDs::largeThumnail.toString(), "largeThumnail");
}

TEST (IdentifiersTest, TreeWrittenWithConstantReadsBackByText)
{
    juce::ValueTree tree (IDs::SongData);
    tree.setProperty (IDs::songFormatVersion, "1.0", nullptr);
    const juce::Identifier fromText ("songFormatVersion");
    EXPECT_EQ (fromText, IDs::songFormatVersion);
    EXPECT_EQ (tree.getProperty (fromText).toString(), "1.0");
    EXPECT_TRUE (tree.hasType (juce::Identifier ("SongData")));
}
