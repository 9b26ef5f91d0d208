"""Tempo map: exact tick <-> seconds conversion from the MIDI tempo events we write.

Tempi are stored as integer microseconds per quarter note, exactly as they go into
the MIDI file, so the annotated times are the times the synthesizer plays.
"""

import bisect

PPQ = 480  # MIDI ticks per quarter note


class TempoMap:
    def __init__(self, ppq=PPQ):
        self.ppq = ppq
        self._ticks = []      # tick of each tempo change, increasing
        self._us = []         # microseconds per quarter from that tick on
        self._seconds = []    # time of each change

    def set_tempo(self, tick, us_per_quarter):
        """Appends a tempo change; changes must come in tick order."""
        us_per_quarter = int(round(us_per_quarter))
        if us_per_quarter <= 0:
            raise ValueError("tempo must be positive")
        if self._ticks and tick < self._ticks[-1]:
            raise ValueError("tempo changes must be added in tick order")
        if self._ticks and tick == self._ticks[-1]:
            self._us[-1] = us_per_quarter
            return
        if self._ticks and self._us[-1] == us_per_quarter:
            return
        seconds = self.seconds(tick) if self._ticks else 0.0
        if not self._ticks and tick != 0:
            raise ValueError("the first tempo must start at tick 0")
        self._ticks.append(tick)
        self._us.append(us_per_quarter)
        self._seconds.append(seconds)

    def changes(self):
        return list(zip(self._ticks, self._us))

    def seconds(self, tick):
        if not self._ticks:
            raise ValueError("empty tempo map")
        i = bisect.bisect_right(self._ticks, tick) - 1
        i = max(i, 0)
        return self._seconds[i] + (tick - self._ticks[i]) * self._us[i] / (1e6 * self.ppq)

    def us_at(self, tick):
        i = max(bisect.bisect_right(self._ticks, tick) - 1, 0)
        return self._us[i]

    def ticks_for_seconds(self, tick, seconds):
        """How many ticks after `tick` span `seconds` at the tempo found there."""
        return int(round(seconds * 1e6 * self.ppq / self.us_at(tick)))


def us_per_quarter(beat_bpm, beat_ticks, ppq=PPQ):
    """MIDI tempo for a beat of `beat_ticks` ticks played at `beat_bpm`."""
    return 60e6 / beat_bpm * ppq / beat_ticks
