"""Chord recognition end to end on rendered music: a piano and a bass play known progressions
(FluidSynth with Debian's General MIDI soundfonts), lyrovant-analyze recognises them, and
mir_eval compares the chords with the truth.

The thresholds come from what the built-in models measure here (printed by the test), with a
margin; see the table in the test's output.

Needs Debian's /usr/bin/python3 with python3-mido and python3-mir-eval, fluidsynth and the
soundfont packages fluid-soundfont-gm and timgm6mb-soundfont; exits 77 (skipped) without them.
LYROVANT_ANALYZE names the program.
"""
import json
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

try:
    import mido
    import mir_eval.chord as mir_chord
    import numpy as np
except ImportError as e:
    print("missing Python module: %s" % e)
    sys.exit(77)  # skipped; a failure where every test must run (see run_unittests.py)

ANALYZE = os.environ.get("LYROVANT_ANALYZE")
SOUNDFONTS = {
    "FluidR3": "/usr/share/sounds/sf2/FluidR3_GM.sf2",
    "TimGM6mb": "/usr/share/sounds/sf2/TimGM6mb.sf2",
}
if shutil.which("fluidsynth") is None or not all(os.path.exists(p) for p in SOUNDFONTS.values()):
    print("fluidsynth or the General MIDI soundfonts are not installed")
    sys.exit(77)  # skipped; a failure where every test must run (see run_unittests.py)

BPM = 100
BEAT = 60.0 / BPM
TICKS = 480
LEAD_IN_BEATS = 2  # silence before the first chord

NOTE = {"C": 0, "Db": 1, "D": 2, "Eb": 3, "E": 4, "F": 5, "Gb": 6, "G": 7, "Ab": 8, "A": 9, "Bb": 10, "B": 11}
QUALITY = {"maj": (0, 4, 7), "min": (0, 3, 7), "7": (0, 4, 7, 10), "min7": (0, 3, 7, 10)}

# (name, key, least majmin score, chords as (root, quality, bars)). The template models that the
# program carried before its trained ones heard a minor triad over its root in the bass as a
# 7(#9) chord (majmin 0.45 on the minor progression, its key "A major"); the trained models
# do not.
PROGRESSIONS = [
    ("pop in C", "C major", 0.90,
     [("C", "maj", 1), ("A", "min", 1), ("F", "maj", 1), ("G", "maj", 1),
      ("C", "maj", 1), ("E", "min", 1), ("F", "maj", 1), ("G", "7", 1), ("C", "maj", 2)]),
    ("ballad in A minor", "A minor", 0.90,
     [("A", "min", 2), ("D", "min", 1), ("E", "7", 1), ("A", "min", 1), ("F", "maj", 1),
      ("G", "maj", 1), ("C", "maj", 1), ("E", "maj", 1), ("A", "min", 2)]),
    ("sevenths in Bb", "Bb major", 0.90,
     [("Bb", "maj", 1), ("G", "min7", 1), ("C", "min7", 1), ("F", "7", 1),
      ("Bb", "maj", 1), ("Eb", "maj", 1), ("F", "7", 1), ("Bb", "maj", 2)]),
]


def write_midi(chords, path):
    """Piano comping (a close voicing around middle C, one strike per beat) and a bass on the
    root (beats 1 and 3), in 4/4."""
    song = mido.MidiFile(ticks_per_beat=TICKS)
    meta = mido.MidiTrack()
    meta.append(mido.MetaMessage("set_tempo", tempo=mido.bpm2tempo(BPM)))
    meta.append(mido.MetaMessage("time_signature", numerator=4, denominator=4))
    song.tracks.append(meta)

    def events(channel, program, notes_per_beat):
        track = mido.MidiTrack()
        track.append(mido.Message("program_change", channel=channel, program=program, time=0))
        timed = []
        beat = LEAD_IN_BEATS
        for root, quality, bars in chords:
            for _ in range(4 * bars):
                for note, velocity, length in notes_per_beat(NOTE[root], QUALITY[quality], beat % 4):
                    timed.append((beat * TICKS, "note_on", note, velocity))
                    timed.append((beat * TICKS + int(length * TICKS), "note_off", note, 0))
                beat += 1
        timed.sort(key=lambda e: (e[0], e[1] == "note_on"))
        now = 0
        for tick, kind, note, velocity in timed:
            track.append(mido.Message(kind, channel=channel, note=note, velocity=velocity, time=tick - now))
            now = tick
        return track

    def piano(root, intervals, _):
        return [(55 + (root + i - 55) % 12, 70, 0.95) for i in intervals]

    def bass(root, _, beat_in_bar):
        return [(36 + root, 90, 1.9)] if beat_in_bar in (0, 2) else []

    song.tracks.append(events(0, 0, piano))
    song.tracks.append(events(1, 33, bass))
    song.save(path)


def truth(chords):
    """Reference intervals and labels, with "N" over the lead-in."""
    intervals, labels = [[0.0, LEAD_IN_BEATS * BEAT]], ["N"]
    start = LEAD_IN_BEATS * BEAT
    for root, quality, bars in chords:
        end = start + 4 * bars * BEAT
        intervals.append([start, end])
        labels.append("%s:%s" % (root, quality))
        start = end
    return np.array(intervals), labels


class ChordRecognitionOnRenderedMusic(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        if not ANALYZE:
            raise unittest.SkipTest("LYROVANT_ANALYZE is not set")
        cls.folder = tempfile.mkdtemp(prefix="lyrovant-chords-")
        cls.results = []

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.folder, ignore_errors=True)
        print("\nprogression          soundfont  majmin  root  seg   key")
        for row in cls.results:
            print("%-20s %-10s %5.3f  %5.3f %5.3f %s" % row)

    def analyse(self, name, chords, soundfont):
        midi = os.path.join(self.folder, "%s.mid" % name.replace(" ", "_"))
        audio = os.path.join(self.folder, "%s-%s.wav" % (name.replace(" ", "_"), soundfont))
        write_midi(chords, midi)
        subprocess.run(["fluidsynth", "-ni", "-q", "-g", "0.6", "-r", "44100", "-F", audio,
                        SOUNDFONTS[soundfont], midi], check=True, capture_output=True)
        out = subprocess.run([ANALYZE, audio], check=True, capture_output=True, text=True).stdout
        return json.loads(out)

    def test_progressions_are_recognised(self):
        # One soundfont per progression, taking turns, keeps the test short.
        for index, (name, key, least_majmin, chords) in enumerate(PROGRESSIONS):
            soundfont = list(SOUNDFONTS)[index % len(SOUNDFONTS)]
            with self.subTest(progression=name, soundfont=soundfont):
                result = self.analyse(name, chords, soundfont)
                est_intervals = np.array([[c[0], c[1]] for c in result["chords"]])
                est_labels = [c[2] for c in result["chords"]]
                ref_intervals, ref_labels = truth(chords)
                # mir_eval compares over the reference's span; the rendering's release tail
                # after the last chord is not scored.
                scores = mir_chord.evaluate(ref_intervals, ref_labels, est_intervals, est_labels)
                self.results.append((name, soundfont, scores["majmin"], scores["root"], scores["seg"],
                                     result["key"]))
                # Measured with the built-in trained models: majmin, root and segmentation 0.981
                # to 0.985 on all three (the template models: majmin 0.450 to 0.864, root 0.942
                # to 0.964, segmentation 0.954 to 0.974).
                self.assertGreaterEqual(scores["majmin"], least_majmin)
                self.assertGreaterEqual(scores["root"], 0.90)
                self.assertGreaterEqual(scores["seg"], 0.90)
                self.assertEqual(result["key"], key)
                # Silence before the music is no chord.
                self.assertEqual(est_labels[0], "N")

if __name__ == "__main__":
    unittest.main(verbosity=2)
