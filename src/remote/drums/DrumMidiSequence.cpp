#include "remote/drums/DrumMidiSequence.h"

#include "music/NoteEventList.h"

#include <algorithm>
#include <array>
#include <vector>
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
    // The notes are gathered and ordered here, then appended to the sequence in time order: the
    // sequence's own insertion searches from its end, which is quadratic for hits that do not
    // arrive in time order.
    struct Item
    {
        double time;
        uint32_t order;  // the order the sequence would have added them in
        bool on;
        uint8_t note, velocity;
    };
    std::vector<Item> items;

    BuildCounts local;
    {
        NoteEventList::ScopedLock lock (hits);
        items.reserve (2 * hits.events.size());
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
            const auto order = (uint32_t) items.size();
            items.push_back ({ on + timeOffset, order, true, (uint8_t) (note & 0x7f), (uint8_t) velocityOf (event->velocity) });
            items.push_back ({ off + timeOffset, order + 1, false, (uint8_t) (note & 0x7f), 0 });
        }
    }
    // By time, and in the order of adding at equal times: the sequence's own (stable) sort.
    std::sort (items.begin(), items.end(), [] (const Item& a, const Item& b)
               { return a.time < b.time || (a.time == b.time && a.order < b.order); });

    // Each note-on is paired with the next event of its note as the sequence's own matching
    // (updateMatchedPairs) pairs them: a note-off, or, when another note-on of that note comes
    // first, a note-off inserted just before it at its time. Done in this one pass, it spares the
    // matching's forward search and its insertions into the middle of the sequence; the result
    // is the same.
    auto sequence = std::make_shared<juce::MidiMessageSequence>();
    if (trackName.isNotEmpty())
        sequence->addEvent (juce::MidiMessage::textMetaEvent (3, trackName), 0.0);
    std::array<juce::MidiMessageSequence::MidiEventHolder*, 128> sounding {};
    for (const auto& item : items)
    {
        auto& open = sounding[item.note];
        if (item.on)
        {
            if (open != nullptr)
                open->noteOffObject = sequence->addEvent (juce::MidiMessage::noteOff (10, item.note), item.time);
            open = sequence->addEvent (juce::MidiMessage::noteOn (10, item.note, item.velocity), item.time);
        }
        else
        {
            auto* off = sequence->addEvent (juce::MidiMessage::noteOff (10, item.note, (juce::uint8) 0), item.time);
            if (open != nullptr)
                open->noteOffObject = off;
            open = nullptr;
        }
    }
    if (counts != nullptr)
        *counts = local;
    return sequence;
}
} // namespace DrumMidi
