#include "model/practice/PianoBarDataModel.h"

#include "analysis/chords/ChordVoicing.h"

namespace
{
constexpr int kChordChannel = 1;
constexpr float kBassVelocity = 0.64f;
constexpr float kChordVelocity = 0.8f;
} // namespace

void PianoBarDataModel::playChord (const juce::String& label, int transpose, bool onlyWhenRunning, double offsetSeconds)
{
    if ((onlyWhenRunning && ! running) || ! chordSink)
        return;

    const double now = juce::Time::getMillisecondCounterHiRes() * 0.001;
    for (int note : heldNotes)
        chordSink (juce::MidiMessage::noteOff (kChordChannel, juce::jlimit (0, 127, note + heldTranspose)), now);
    heldNotes.clear();
    heldTranspose = transpose;

    if (label.isEmpty())
        return;
    chordSymbolToMidiNotes (label.toStdString(), heldNotes);
    for (size_t i = 0; i < heldNotes.size(); ++i)
        chordSink (juce::MidiMessage::noteOn (kChordChannel, juce::jlimit (0, 127, heldNotes[i] + transpose),
                                              i == 0 ? kBassVelocity : kChordVelocity),
                   now + offsetSeconds);
}
