#include "analysis/NoteMidiExport.h"

#include "app/AtomicFileWrite.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace NoteMidiExport
{
namespace
{
const std::array<const char*, 15> kMajorKeys { "Cb", "Gb", "Db", "Ab", "Eb", "Bb", "F", "C",
                                               "G",  "D",  "A",  "E",  "B",  "F#", "C#" };
const std::array<const char*, 15> kMinorKeys { "Abm", "Ebm", "Bbm", "Fm", "Cm", "Gm",  "Dm", "Am",
                                               "Em",  "Bm",  "F#m", "C#m", "G#m", "D#m", "A#m" };
} // namespace

KeySignature getKeySignature (const std::string& keyName)
{
    if (keyName.empty())
        return {};
    const bool minor = keyName.back() == 'm';
    for (int i = 0; i < 15; ++i)
        if (keyName == kMinorKeys[(size_t) i])
            return { i - 7, true };
    if (! minor)
        for (int i = 0; i < 15; ++i)
            if (keyName == kMajorKeys[(size_t) i])
                return { i - 7, false };
    return {};
}

std::shared_ptr<juce::MidiMessageSequence> buildNoteSequence (const juce::String& trackName,
                                                              const std::vector<const NoteEvent*>& notes, double bendStep,
                                                              double timeOffset, bool includePitchBends, int noteOffset,
                                                              double regionStart, double regionEnd, int program)
{
    auto sequence = std::make_shared<juce::MidiMessageSequence>();
    constexpr int channel = 1;
    if (trackName.isNotEmpty())
        sequence->addEvent (juce::MidiMessage::textMetaEvent (3, trackName), 0.0);
    if (program > 0)
        sequence->addEvent (juce::MidiMessage::programChange (channel, program & 0x7F), timeOffset);

    double lastBend = 0.0;
    for (const auto* note : notes)
    {
        if (note == nullptr)
            continue;
        const double start = note->startTime, end = note->endTime;
        if (start >= regionEnd || end < regionStart)
            continue;
        const double onTime = start >= regionStart ? std::min (start, regionEnd) - regionStart : 0.0;
        const double offTime = std::min (end, regionEnd) - regionStart;
        const int number = std::clamp (note->pitch + noteOffset, 0, 127);
        const auto velocity = (juce::uint8) std::clamp ((int) std::lround (note->velocity * 127.0f), 0, 127);
        sequence->addEvent (juce::MidiMessage::noteOn (channel, number, velocity), onTime + timeOffset);

        if (includePitchBends)
        {
            if (note->pitchBends.empty())
            {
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
    sequence->sort();
    sequence->updateMatchedPairs();
    return sequence;
}

bool writeMidiFile (const juce::File& target, juce::MidiFile& midi)
{
    midi.setTicksPerQuarterNote (kTicksPerQuarterNote);
    juce::MemoryOutputStream bytes;
    if (! midi.writeTo (bytes, 1))
        return false;
    return writeFileAtomically (target.getFullPathName().toStdString(), std::ios::binary,
                                [&bytes] (std::ostream& out)
                                {
                                    out.write (static_cast<const char*> (bytes.getData()), (std::streamsize) bytes.getDataSize());
                                    return out.good();
                                });
}

bool writeSequenceAsMidiFile (const juce::File& target, const juce::MidiMessageSequence& sequence, double bpm,
                              const std::string& keyName)
{
    const double tempo = bpm > 0.0 && std::isfinite (bpm) ? bpm : kDefaultBpm;
    const double ticksPerSecond = tempo / 60.0 * kTicksPerQuarterNote;

    juce::MidiMessageSequence track;
    track.addEvent (juce::MidiMessage::tempoMetaEvent ((int) std::lround (60.0e6 / tempo)), 0.0);
    const auto key = getKeySignature (keyName);
    if (key.sharpsOrFlats != 0 || key.minor || keyName == "C")
        track.addEvent (juce::MidiMessage::keySignatureMetaEvent (key.sharpsOrFlats, key.minor), 0.0);
    for (int i = 0; i < sequence.getNumEvents(); ++i)
    {
        auto message = sequence.getEventPointer (i)->message;
        message.setTimeStamp (std::round (std::max (0.0, message.getTimeStamp()) * ticksPerSecond));
        track.addEvent (message);
    }
    track.sort();
    track.updateMatchedPairs();

    juce::MidiFile midi;
    midi.addTrack (track);
    return writeMidiFile (target, midi);
}

bool exportNotesAsMidiFile (const juce::File& target, const juce::String& trackName,
                            const std::vector<const NoteEvent*>& notes, double bendStep, float timeOffset,
                            bool includePitchBends, double regionStart, double regionEnd, double bpm,
                            const std::string& keyName)
{
    const auto sequence = buildNoteSequence (trackName, notes, bendStep, timeOffset, includePitchBends, 0, regionStart,
                                             regionEnd, -1);
    return writeSequenceAsMidiFile (target, *sequence, bpm, keyName);
}
} // namespace NoteMidiExport
