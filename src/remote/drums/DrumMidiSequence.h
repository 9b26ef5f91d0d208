#pragma once

#include "remote/drums/DrumMapping.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <cstdint>
#include <memory>

struct NoteEventList;

namespace DrumMidi
{
    /** What the builder left out or passed through, beside the sequence. */
    struct BuildCounts
    {
        uint64_t unmapped = 0;     ///< hits used whose pitch is no class note (passed through unchanged)
        uint64_t badTime = 0;      ///< hits skipped: a start or end that is not a finite number
        uint64_t badPitch = 0;     ///< hits skipped: a pitch outside 0..127
    };

    /** Drum hits (note events whose pitch is a class's General MIDI note) as a MIDI track for an
        outside drum instrument: each hit inside [rangeStart, rangeEnd) becomes a note-on and a
        note-off on channel 10, its note translated through the mapping, its times cut to the
        range and shifted so that the range start lands on timeOffset (seconds). Velocity is the
        amplitude times 127, rounded, held to 1..127. A non-empty track name becomes a track-name
        meta event at 0. The list is read under its lock. The sequence is sorted and its note
        pairs matched; never null.

        Hits with a start or end that is not a finite number, or a pitch outside 0..127, are
        skipped and counted in counts (when given); a hit of another pitch passes through and
        raises the unmapped count (and `unmapped`, when given). */
    std::shared_ptr<juce::MidiMessageSequence> BuildDrumMidiSequence (const juce::String& trackName, const NoteEventList& hits,
                                                                      double timeOffset, double rangeStart, double rangeEnd,
                                                                      const Mapping& mapping, uint64_t* unmapped,
                                                                      BuildCounts* counts = nullptr);
}
