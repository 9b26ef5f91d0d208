#include "remote/drums/DrumMidiSequence.h"

#include "analysis/NoteEventList.h"

#include <algorithm>
#include <cmath>

namespace DrumMidi
{
namespace
{
int velocityOf (float amplitude)
{
    const float scaled = amplitude * 127.0f;
    int rounded = 0;
    if (std::isfinite (scaled) && std::abs (scaled) < 1.0e9f)
        rounded = (int) std::lround (scaled);
    return std::clamp (rounded, 1, 127);
}
} // namespace

std::shared_ptr<juce::MidiMessageSequence> BuildDrumMidiSequence (const juce::String& trackName, const NoteEventList& hits,
                                                                  double timeOffset, double rangeStart, double rangeEnd,
                                                                  const Mapping& mapping, uint64_t* unmapped,
                                                                  BuildCounts* counts)
{
    auto sequence = std::make_shared<juce::MidiMessageSequence>();
    if (trackName.isNotEmpty())
        sequence->addEvent (juce::MidiMessage::textMetaEvent (3, trackName), 0.0);

    BuildCounts local;
    {
        NoteEventList::ScopedLock lock (hits);
        for (const auto& event : hits.events)
        {
            const double s = event->startTime;
            const double e = event->endTime;
            if (! std::isfinite (s) || ! std::isfinite (e))
            {
                ++local.badTime;
                continue;
            }
            if (event->pitch < 0 || event->pitch > 127)
            {
                ++local.badPitch;
                continue;
            }
            if (s >= rangeEnd || e < rangeStart)
                continue;
            const double on = s < rangeStart ? 0.0 : std::min (s, rangeEnd) - rangeStart;
            const double off = std::min (e, rangeEnd) - rangeStart;
            if (! (off > on))
                continue;

            const int velocity = velocityOf (event->velocity);
            int note = event->pitch;
            const auto found = std::find (kGeneralMidiNotes.begin(), kGeneralMidiNotes.end(), event->pitch);
            if (found != kGeneralMidiNotes.end())
            {
                note = mapping.notes[(size_t) (found - kGeneralMidiNotes.begin())];
            }
            else
            {
                ++local.unmapped;
                if (unmapped != nullptr)
                    ++*unmapped;
            }
            sequence->addEvent (juce::MidiMessage::noteOn (10, note & 0x7f, (juce::uint8) velocity), on + timeOffset);
            sequence->addEvent (juce::MidiMessage::noteOff (10, note & 0x7f, (juce::uint8) 0), off + timeOffset);
        }
    }
    sequence->sort();
    sequence->updateMatchedPairs();
    if (counts != nullptr)
        *counts = local;
    return sequence;
}
} // namespace DrumMidi
