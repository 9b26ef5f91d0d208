/*
 * Turns detected notes into a MIDI sequence timed in seconds, then writes it as a one-track file.
 * Notes are cut to a region, shifted to start at its beginning and put on a single channel. The
 * write step adds tempo and key events and only then converts seconds to ticks, so sequences
 * passed to it must still be in seconds.
 */
#include "analysis/NoteMidiExport.h"

#include "model/SongMarkerMidiExport.h"
#include "music/KeyNames.h"

#include <algorithm>
#include <cmath>

namespace NoteMidiExport
{
KeySignature getKeySignature (const std::string& keyName)
{
    const auto key = keySignatureFromKeyName (keyName);
    return { key.fifths, key.minor };
}

std::shared_ptr<juce::MidiMessageSequence> buildNoteSequence (const std::vector<const NoteEvent*>& notes,
                                                              const SequenceOptions& options, int noteOffset, int program)
{
    const auto& trackName = options.trackName;
    const double bendStep = options.bendStep, timeOffset = options.timeOffset;
    const bool includePitchBends = options.includePitchBends;
    const double regionStart = options.regionStart, regionEnd = options.regionEnd;
    auto sequence = std::make_shared<juce::MidiMessageSequence>();
    constexpr int channel = 1;
    if (trackName.isNotEmpty())
        sequence->addEvent (juce::MidiMessage::textMetaEvent (3, trackName), 0.0);
    // Program 0 adds no event, just like the default of -1; the mask keeps the number within seven
    // data bits.
    if (program > 0)
        sequence->addEvent (juce::MidiMessage::programChange (channel, program & 0x7F), timeOffset);

    // The last bend written, in semitones. It follows list order, so it matches the sounding wheel
    // when the notes come in start order.
    double lastBend = 0.0;
    for (const auto* note : notes)
    {
        if (note == nullptr)
            continue;
        const double start = note->startTime, end = note->endTime;
        if (start >= regionEnd || end < regionStart)
            continue;
        // A note already sounding at the region start begins at 0: with regionStart 10, a note
        // from 9.5 to 11 runs from 0 to 1.
        const double onTime = start >= regionStart ? std::min (start, regionEnd) - regionStart : 0.0;
        const double offTime = std::min (end, regionEnd) - regionStart;
        const int number = std::clamp (note->pitch + noteOffset, 0, 127);
        const auto velocity = (juce::uint8) std::clamp ((int) std::lround (note->velocity * 127.0f), 0, 127);
        sequence->addEvent (juce::MidiMessage::noteOn (channel, number, velocity), onTime + timeOffset);

        if (includePitchBends)
        {
            if (note->pitchBends.empty())
            {
                // The wheel keeps its position for the whole channel, so a note without a curve
                // would otherwise sound at the previous note's final bend.
                if (lastBend != 0.0)
                {
                    lastBend = 0.0;
                    sequence->addEvent (juce::MidiMessage::pitchWheel (channel, juce::MidiMessage::pitchbendToPitchwheelPos (0.0f, 2.0f)),
                                        onTime + timeOffset);
                }
            }
            else
            {
                for (size_t i = 0; i < note->pitchBends.size(); ++i)
                {
                    const double t = (double) i * bendStep + start - regionStart;
                    if (t > offTime)
                        break;
                    // Skips bends from before the cut: starting 0.5 s before the region with a
                    // 0.25 s step, values 0 and 1 are dropped and value 2 lands at 0.
                    if (t >= onTime)
                    {
                        lastBend = note->pitchBends[i] / 3.0;
                        sequence->addEvent (juce::MidiMessage::pitchWheel (channel, juce::MidiMessage::pitchbendToPitchwheelPos ((float) lastBend, 2.0f)),
                                            t + timeOffset);
                    }
                }
            }
        }
        sequence->addEvent (juce::MidiMessage::noteOff (channel, number, (juce::uint8) 0), offTime + timeOffset);
    }
    // Overlapping notes append events out of time order, and pairing note-ons with note-offs
    // relies on sorted events.
    sequence->sort();
    sequence->updateMatchedPairs();
    return sequence;
}

juce::Result writeSequenceAsMidiFile (const juce::File& target, const juce::MidiMessageSequence& sequence, double bpm,
                              const std::string& keyName)
{
    // NaN fails the first comparison, but infinity passes it and needs the second.
    const double tempo = bpm > 0.0 && std::isfinite (bpm) ? bpm : kDefaultBpm;
    juce::MidiMessageSequence track;
    SongMarkerMidi::addTempoEvent (track, 0.0, tempo);
    const auto key = getKeySignature (keyName);
    // An unknown key also yields no sharps and major, so C major is recognised by its name.
    if (key.sharpsOrFlats != 0 || key.minor || keyName == "C")
        track.addEvent (juce::MidiMessage::keySignatureMetaEvent (key.sharpsOrFlats, key.minor), 0.0);
    track.addSequence (sequence, 0.0); // sorts
    ::convertSecondsToTicks (track, tempo);
    return ::writeMidiFile (target, track);
}

juce::Result exportNotesAsMidiFile (const juce::File& target, const std::vector<const NoteEvent*>& notes,
                                    const SequenceOptions& options, double bpm, const std::string& keyName)
{
    const auto sequence = buildNoteSequence (notes, options);
    return writeSequenceAsMidiFile (target, *sequence, bpm, keyName);
}
} // namespace NoteMidiExport
