#include <gtest/gtest.h>

#include "analysis/chords/ChordVoicing.h"
#include "app/Identifiers.h"
#include "model/practice/PianoBarDataModel.h"

namespace
{
/** One MIDI message the chord synth would have received. */
struct Note
{
    bool on;
    int number;
    float velocity;
    bool operator== (const Note&) const = default;
};

class PianoBarDataModelTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        piano.setChordNoteSink ([this] (const juce::MidiMessage& m, double stamp)
                                {
                                    EXPECT_EQ (m.getChannel(), 1);
                                    sent.push_back ({ m.isNoteOn(), m.getNoteNumber(), m.isNoteOn() ? m.getFloatVelocity() : 0.0f });
                                    stamps.push_back (stamp);
                                });
        piano.setAudioRunning (true);
    }

    static std::vector<int> notesOf (const char* label)
    {
        std::vector<int> notes;
        chordSymbolToMidiNotes (label, notes);
        return notes;
    }

    PianoBarDataModel piano { juce::ValueTree (IDs::PianoBar) };
    std::vector<Note> sent;
    std::vector<double> stamps;
};
} // namespace

TEST_F (PianoBarDataModelTest, AChordSoundsTransposedAndTheNextReleasesItWithItsOwnTranspose)
{
    const auto c = notesOf ("C:maj");
    ASSERT_GE (c.size(), 3u);
    piano.playChord ("C:maj", 2, true, 0.0);
    ASSERT_EQ (sent.size(), c.size());
    for (size_t i = 0; i < c.size(); ++i)
        EXPECT_EQ (sent[i], (Note { true, c[i] + 2, juce::MidiMessage::floatValueToMidiByte (i == 0 ? 0.64f : 0.8f) / 127.0f }))
            << i;
    EXPECT_EQ (piano.getHeldNotes(), c);

    sent.clear();
    const auto a = notesOf ("A:min");
    piano.playChord ("A:min", -1, true, 0.0);
    ASSERT_EQ (sent.size(), c.size() + a.size());
    for (size_t i = 0; i < c.size(); ++i)
        EXPECT_EQ (sent[i], (Note { false, c[i] + 2, 0.0f })); // released as it was started
    for (size_t i = 0; i < a.size(); ++i)
        EXPECT_EQ (sent[c.size() + i].number, a[i] - 1);

    sent.clear();
    piano.playChord ({}, 5, true, 0.0); // an empty label only releases
    ASSERT_EQ (sent.size(), a.size());
    EXPECT_FALSE (sent.front().on);
    EXPECT_TRUE (piano.getHeldNotes().empty());
}

TEST_F (PianoBarDataModelTest, NothingSoundsWithoutAudioOrSynthAndUnreadableLabelsOnlyRelease)
{
    piano.setAudioRunning (false);
    piano.playChord ("C:maj", 0, true, 0.0);
    EXPECT_TRUE (sent.empty()); // only while running
    piano.playChord ("C:maj", 0, false, 0.5);
    EXPECT_FALSE (sent.empty()); // unless asked to sound anyway
    EXPECT_GE (stamps.back() - stamps.front(), 0.0);

    sent.clear();
    piano.playChord ("N", 0, false, 0.0); // no notes: the old chord goes, nothing new sounds
    for (const auto& n : sent)
        EXPECT_FALSE (n.on);
    EXPECT_EQ (sent.size(), notesOf ("C:maj").size());
    EXPECT_TRUE (piano.getHeldNotes().empty());

    sent.clear();
    piano.setChordNoteSink ({}); // no chord synth
    piano.playChord ("C:maj", 0, false, 0.0);
    EXPECT_TRUE (sent.empty());
}
