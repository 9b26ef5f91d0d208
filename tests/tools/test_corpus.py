"""Checks the corpus generator's ground truth against the MIDI it writes and the audio it renders."""

import json
import os
import random
import shutil
import subprocess
import sys
import tempfile
import unittest
import wave

import mido
import numpy as np

HERE = os.path.dirname(os.path.abspath(__file__))
GENERATOR = os.path.join(HERE, "..", "..", "tools", "corpus", "generate_corpus.py")
SMALL_SOUNDFONT = "/usr/share/sounds/sf2/TimGM6mb.sf2"

sys.path.insert(0, os.path.join(HERE, "..", "..", "tools", "corpus"))
sys.dont_write_bytecode = True  # keep the source folder clean
import arrangement  # noqa: E402
import recording  # noqa: E402
import song_plan  # noqa: E402
FREEPATS = "/etc/timidity/freepats.cfg"


def generate(out, *args):
    cmd = [sys.executable, GENERATOR, "--out", out, "--workers", "2"] + list(args)
    result = subprocess.run(cmd, stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=240)
    if result.returncode != 0:
        raise AssertionError("generator failed: %s" % result.stderr.decode(errors="replace"))


def read_text(path):
    with open(path) as f:
        return f.read()


def read_table(path):
    with open(path) as f:
        return [line.rstrip("\n").split("\t") for line in f if line.strip()]


def read_beats(stem):
    return [(float(t), int(b)) for t, b in read_table(stem + ".beats")]


def midi_truth(path):
    """Bar structure straight from the MIDI file, timed by mido's own tempo handling.

    Returns (tempo events [(seconds, us per quarter)], meters [(seconds, beats per bar, beat seconds factor)]).
    """
    mid = mido.MidiFile(path)
    now = 0.0
    tempos, meters = [], []
    for msg in mid:  # yields delta times in seconds
        now += msg.time
        if msg.type == "set_tempo":
            tempos.append((now, msg.tempo))
        elif msg.type == "time_signature":
            compound = msg.denominator == 8 and msg.numerator % 3 == 0
            beats = msg.numerator // 3 if compound else msg.numerator
            quarters_per_beat = 1.5 if compound else 4.0 / msg.denominator
            meters.append((now, beats, quarters_per_beat))
    return tempos, meters, mid.length


def active(events, t):
    current = events[0]
    for e in events:
        if e[0] <= t + 1e-6:
            current = e
    return current


def read_audio(path):
    with wave.open(path) as w:
        rate = w.getframerate()
        x = np.frombuffer(w.readframes(w.getnframes()), dtype="<i2").reshape(-1, w.getnchannels())
    return x.mean(axis=1) / 32768.0, rate


def read_wav(path):
    """Both channels, as floats."""
    with wave.open(path) as w:
        return np.frombuffer(w.readframes(w.getnframes()), dtype="<i2").reshape(-1, w.getnchannels()) / 32768.0


def click_offsets_ms(stem):
    """|onset - beat| per annotated beat of a click song, in ms."""
    x, rate = read_audio(stem + ".wav")
    env = np.abs(np.diff(x, prepend=0.0))  # clicks are sharp: the first difference finds them
    offsets = []
    for t, _ in read_beats(stem):
        i0 = int((t - 0.03) * rate)
        seg = env[i0: int((t + 0.05) * rate)]
        offsets.append((i0 + np.argmax(seg > 0.1 * seg.max())) / rate - t)
    return np.abs(offsets) * 1000


def bass_mismatches(stems):
    """(chord changes checked, labels whose bass the MIDI's lowest player does not play)."""
    names = {"C": 0, "D": 2, "E": 4, "F": 5, "G": 7, "A": 9, "B": 11}
    intervals = {"2": 2, "b3": 3, "3": 4, "4": 5, "b5": 6, "5": 7, "b7": 10, "7": 11}
    checked = 0
    wrong = []
    for stem in stems:
        onsets = {}  # channel -> [(seconds, pitch)] of pitched note-ons
        now = 0.0
        for msg in mido.MidiFile(stem + ".mid"):
            now += msg.time
            if msg.type == "note_on" and msg.velocity > 0 and msg.channel != 9:
                onsets.setdefault(msg.channel, []).append((now, msg.note))
        # The bass player, or the left hand or thumb of a solo piano or guitar.
        player = onsets.get(0) or onsets.get(1, [])
        for start, _, label in read_table(stem + ".lab"):
            if label == "N":
                continue
            root, rest = label.split(":")
            pc = names[root[0]] + (1 if root[1:] == "#" else -1 if root[1:] == "b" else 0)
            bass = (pc + (intervals[rest.split("/")[1]] if "/" in rest else 0)) % 12
            # Bass lines, left hands and guitar basses lie below MIDI note 52; chords and leads
            # above. Players lean up to ~60 ms off the grid and spread the notes of one
            # stroke: the lowest of the low notes near the chord change.
            low = [(abs(t - float(start)), p) for t, p in player if abs(t - float(start)) < 0.09 and p < 52]
            nearest = min((d for d, _ in low), default=None)
            near = [p for d, p in low if d - nearest < 0.04] if low else []
            if near:
                checked += 1
                if min(near) % 12 != bass:
                    wrong.append("%s %s at %s" % (os.path.basename(stem), label, start))
    return checked, wrong


def check_tiling(test, spans, duration):
    test.assertAlmostEqual(float(spans[0][0]), 0.0, places=6)
    for a, b in zip(spans, spans[1:]):
        test.assertAlmostEqual(float(a[1]), float(b[0]), places=6)
    for start, end, _ in spans:
        test.assertLess(float(start), float(end))
    test.assertAlmostEqual(float(spans[-1][1]), duration, places=3)


class CorpusGeneratorTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.root = tempfile.mkdtemp(prefix="corpus_test.")
        cls.rock = os.path.join(cls.root, "rock")
        cls.click = os.path.join(cls.root, "click")
        cls.many = os.path.join(cls.root, "many")
        # Clean renders: these songs check timing and energy, not the recording conditions.
        common = ["--songs", "1", "--min-duration", "28", "--max-duration", "32", "--soundfont", SMALL_SOUNDFONT,
                  "--conditions", "off"]
        generate(cls.rock, "--seed", "7", "--styles", "rock", "--tempo-modes", "steady", *common)
        generate(cls.click, "--seed", "3", "--styles", "click", "--tempo-modes", "rit", *common)
        generate(cls.many, "--seed", "11", "--songs", "40", "--no-audio",
                 "--styles", "rock,pop,swing,waltz,ballad,funk,piano,guitar,click")

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.root, ignore_errors=True)

    def stems(self, folder):
        return [os.path.join(folder, r[0]) for r in read_table(os.path.join(folder, "corpus.tsv"))[1:]]

    def test_every_song_has_audio_midi_and_annotations(self):
        for folder in (self.rock, self.click):
            stems = self.stems(folder)
            self.assertEqual(len(stems), 1)
            for ext in (".wav", ".mid", ".beats", ".lab", ".sections", ".key", ".json"):
                self.assertTrue(os.path.getsize(stems[0] + ext) > 0, stems[0] + ext)
        self.assertFalse([f for f in os.listdir(self.rock) if f.endswith(".tmp") or "." in f and f.startswith("song_")
                          and os.path.isdir(os.path.join(self.rock, f))])

    def test_beats_and_downbeats_follow_the_midi_tempo_map_and_meters(self):
        stems = self.stems(self.many)
        self.assertEqual(len(stems), 40)
        saw_pickup = saw_meter_change = False
        for stem in stems:
            with self.subTest(song=stem):
                beats = read_beats(stem)
                tempos, meters, _ = midi_truth(stem + ".mid")
                times = [t for t, _ in beats]
                self.assertTrue(all(b > a for a, b in zip(times, times[1:])))
                saw_meter_change |= len({m[1:] for m in meters}) > 1
                # Each beat lasts one beat of the meter at the tempo the MIDI file sets.
                for (t0, _), (t1, _) in zip(beats, beats[1:]):
                    us = active(tempos, t0)[1]
                    expected = us / 1e6 * active(meters, t0)[2]
                    if active(tempos, t1 - 1e-6)[0] <= t0 + 1e-6:  # no tempo change inside this beat
                        self.assertAlmostEqual(t1 - t0, expected, delta=1e-4)
                # Downbeats: after the pick-up, one every bar's worth of beats, at the meter changes.
                numbers = [b for _, b in beats]
                first = numbers.index(1)
                if first:
                    saw_pickup = True
                    self.assertLess(first, active(meters, times[first])[1])
                    self.assertEqual(numbers[:first], list(range(numbers[0], numbers[0] + first)))
                i = first
                while i < len(beats):
                    per_bar = active(meters, times[i])[1]
                    self.assertEqual(numbers[i:i + per_bar], list(range(1, per_bar + 1))[:len(numbers) - i])
                    i += per_bar
                for t, _, _ in meters[1:]:
                    self.assertIn(1, [b for tt, b in beats if abs(tt - t) < 1e-4])
        self.assertTrue(saw_pickup and saw_meter_change, "the seed should cover pick-ups and meter changes")

    def test_steady_song_beats_are_sixty_over_bpm_apart(self):
        stem = self.stems(self.rock)[0]
        tempos, meters, _ = midi_truth(stem + ".mid")
        self.assertEqual(len(tempos), 1)
        times = np.array([t for t, _ in read_beats(stem)])
        bpm = 60e6 / tempos[0][1]
        for a, b in zip(times, times[1:]):
            self.assertAlmostEqual(b - a, 60.0 / bpm * active(meters, a)[2], delta=0.001)

    def test_chords_and_sections_tile_the_song(self):
        for stem in self.stems(self.many) + self.stems(self.rock):
            with self.subTest(song=stem):
                duration = float(read_table(stem + ".sections")[-1][1])
                sections = read_table(stem + ".sections")
                chords = read_table(stem + ".lab")
                check_tiling(self, sections, duration)
                check_tiling(self, chords, duration)
                beats = read_beats(stem)
                self.assertLess(beats[-1][0], duration)
                for _, _, label in chords:
                    self.assertRegex(label, r"^(N|[A-G][#b]?:(maj|min|7|maj7|min7|sus4|sus2|dim|hdim7)(/b?[2-7])?)$")
                self.assertRegex(read_text(stem + ".key"), r"^[A-G][#b]?\t(major|minor)\n$")

    def test_chord_labels_name_the_bass_the_midi_plays(self):
        checked, wrong = bass_mismatches(self.stems(self.many))
        self.assertGreater(checked, 500)
        # Loose timing lets a neighbouring note slip into the window now and then; a label
        # that named the wrong bass would fail at every change it occurs.
        self.assertLess(len(wrong), 0.01 * checked, wrong)

    def test_audio_length_matches_the_last_event(self):
        for stem in self.stems(self.rock) + self.stems(self.click):
            x, rate = read_audio(stem + ".wav")
            self.assertEqual(rate, 44100)
            end = float(read_table(stem + ".sections")[-1][1])
            self.assertLess(abs(len(x) / rate - end), 2.0)
            _, _, midi_length = midi_truth(stem + ".mid")
            self.assertLess(abs(midi_length - end), 2.0)

    def test_drum_song_has_energy_at_its_downbeats(self):
        stem = self.stems(self.rock)[0]
        x, rate = read_audio(stem + ".wav")
        hop = rate // 100
        frames = np.sqrt(np.add.reduceat(x[: len(x) // hop * hop] ** 2, np.arange(0, len(x) // hop * hop, hop)))
        flux = np.maximum(np.diff(frames, prepend=frames[0]), 0)
        downbeats = [t for t, b in read_beats(stem) if b == 1]
        near = [flux[max(0, int(t * 100) - 3): int(t * 100) + 4].max() for t in downbeats]
        self.assertGreater(np.median(near), 4 * np.median(flux))

    def test_click_onsets_line_up_with_the_beats_within_5_ms(self):
        offsets = click_offsets_ms(self.stems(self.click)[0])
        self.assertLess(np.median(offsets), 5.0)
        self.assertLess(np.percentile(offsets, 95), 5.0)

    def test_other_engines_render_clicks_on_the_beats_too(self):
        # TiMidity++ with freepats (training) and the generator's own synthesizer (held out):
        # an engine that shifted the music would teach or score beats at the wrong times.
        cases = [("freepats", ["--soundfont", FREEPATS]), ("synth", ["--held-out", "synth"])]
        for name, args in cases:
            with self.subTest(engine=name):
                if name == "freepats" and not (shutil.which("timidity") and os.path.isfile(FREEPATS)):
                    self.skipTest("timidity and freepats are not installed")
                out = os.path.join(self.root, "click_" + name)
                generate(out, "--seed", "3", "--styles", "click", "--tempo-modes", "rit", "--songs", "1",
                         "--min-duration", "28", "--max-duration", "32", "--conditions", "off", *args)
                offsets = click_offsets_ms(self.stems(out)[0])
                self.assertLess(np.percentile(offsets, 95), 5.0)

    def test_players_sit_off_the_grid_and_the_click_stays_on_it(self):
        # The same song arranged twice from one seed, with and without the humanizing (it
        # draws last): per player a steady lean ahead or behind within the stated bounds,
        # both directions across songs, notes no longer than written, and an exact click.
        leans = []
        for seed in range(12):
            style = ["rock", "swing", "piano", "funk", "guitar", "click"][seed % 6]
            plan = song_plan.build_plan(random.Random(seed), style, 40.0)
            played = arrangement.arrange(plan, random.Random(100 + seed))
            exact_humanize = arrangement._humanize
            arrangement._humanize = lambda *a: None
            try:
                written = arrangement.arrange(plan, random.Random(100 + seed))
            finally:
                arrangement._humanize = exact_humanize
            for p, w in zip(played, written):
                with self.subTest(seed=seed, role=w.role):
                    self.assertEqual(len(p.notes), len(w.notes))
                    shift_ms = np.array([(plan.tempo.seconds(a[0]) - plan.tempo.seconds(b[0])) * 1000.0
                                         for a, b in zip(p.notes, w.notes) if b[0] > 0])
                    if style == "click":
                        self.assertEqual(p.notes, w.notes)
                        continue
                    lean = float(np.median(shift_ms))
                    self.assertLess(abs(lean), (15.0 if w.role == "drums" else 30.0) * 1.3 + 16.0)
                    leans.append(lean)
                    self.assertTrue(all(a[1] - a[0] <= b[1] - b[0] for a, b in zip(p.notes, w.notes)))
        leans = np.array(leans)
        self.assertGreater(np.sum(leans > 3.0), 3)
        self.assertGreater(np.sum(leans < -3.0), 3)

    def test_a_tempo_range_is_drawn_evenly_on_the_log_scale(self):
        # As many songs an octave apart at the slow end as at the fast end: drawn evenly in BPM,
        # 50-300 put nearly half of them above 200 and the network's beats drifted to the faster level.
        tempi = np.array([song_plan.build_plan(random.Random(seed), "rock", 40.0, tempo_range=(50.0, 300.0)).base_bpm
                          for seed in range(400)])
        self.assertTrue(((tempi >= 50.0) & (tempi <= 300.0)).all())
        for low, high in [(50.0, 100.0), (100.0, 200.0)]:
            share = np.mean((tempi >= low) & (tempi < high))
            self.assertAlmostEqual(share, np.log(2) / np.log(6), delta=0.06)
        self.assertLess(np.mean(tempi > 200.0), 0.3)

    def test_same_seed_gives_the_same_corpus_and_held_out_songs_differ(self):
        a, b, h = (os.path.join(self.root, n) for n in ("a", "b", "h"))
        generate(a, "--seed", "5", "--songs", "3", "--no-audio")
        generate(b, "--seed", "5", "--songs", "3", "--no-audio", "--workers", "1")
        generate(h, "--seed", "5", "--songs", "3", "--no-audio", "--held-out", SMALL_SOUNDFONT)
        for name in ("song_00000", "song_00001", "song_00002"):
            for ext in (".beats", ".lab", ".sections", ".mid"):
                with open(os.path.join(a, name + ext), "rb") as f1, open(os.path.join(b, name + ext), "rb") as f2:
                    self.assertEqual(f1.read(), f2.read(), name + ext)
        # The audio too: FluidSynth, sox (-R) and the noise generator are all seeded.
        again = os.path.join(self.root, "click_again")
        generate(again, "--seed", "3", "--styles", "click", "--tempo-modes", "rit", "--songs", "1",
                 "--min-duration", "28", "--max-duration", "32", "--soundfont", SMALL_SOUNDFONT, "--workers", "1",
                 "--conditions", "off")
        with open(os.path.join(again, "song_00000.wav"), "rb") as f1, \
                open(os.path.join(self.click, "song_00000.wav"), "rb") as f2:
            self.assertEqual(f1.read(), f2.read())
        held = [read_text(os.path.join(h, n + ".beats")) for n in ("song_00000", "song_00001", "song_00002")]
        train = [read_text(os.path.join(a, n + ".beats")) for n in ("song_00000", "song_00001", "song_00002")]
        self.assertFalse(set(held) & set(train))

    def assertSameTruth(self, folder, other, name):
        for ext in (".beats", ".lab", ".sections"):
            self.assertEqual(read_text(os.path.join(folder, name + ext)),
                             read_text(os.path.join(other, name + ext)), name + ext)

    def test_velocity_curves_flatten_the_accents_and_change_nothing_else(self):
        plain, curved = os.path.join(self.root, "plain"), os.path.join(self.root, "curved")
        common = ["--seed", "9", "--songs", "4", "--no-audio", "--styles", "rock,guitar"]
        generate(plain, *common)
        generate(curved, *common, "--velocity-curves")
        bent = 0
        for name in ("song_00000", "song_00001", "song_00002", "song_00003"):
            self.assertSameTruth(plain, curved, name)
            tracks = [[[(m.time, m.note, m.velocity) for m in t if m.type == "note_on"]
                       for t in mido.MidiFile(os.path.join(folder, name + ".mid")).tracks]
                      for folder in (plain, curved)]
            for before, after in zip(*tracks):
                self.assertEqual([n[:2] for n in before], [n[:2] for n in after], name)
                ratios = [b[2] / a[2] for b, a in zip(before, after) if a[2] > 0]
                # A curve only lifts the soft notes towards the loud ones: the accents flatten.
                self.assertTrue(all(r <= 1.0 for r in ratios), name)
                if any(r < 1.0 for r in ratios):
                    bent += 1
                    spread = [max(v) / min(v) for v in ([n[2] for n in t if n[2] > 0] for t in (before, after))]
                    self.assertLess(spread[1], spread[0], name)
        self.assertGreater(bent, 0, "no part was bent")

    def test_register_balance_tilts_parts_by_pitch_and_drums_by_voice(self):
        plain, balanced = os.path.join(self.root, "plain_b"), os.path.join(self.root, "balanced")
        common = ["--seed", "11", "--songs", "4", "--no-audio", "--styles", "rock,guitar"]
        generate(plain, *common)
        generate(balanced, *common, "--register-balance")
        tilted = drums = 0
        for name in ("song_00000", "song_00001", "song_00002", "song_00003"):
            self.assertSameTruth(plain, balanced, name)
            files = [mido.MidiFile(os.path.join(folder, name + ".mid")) for folder in (plain, balanced)]
            for before, after in zip(files[0].tracks, files[1].tracks):
                notes = [(b.note, b.velocity, a.velocity, b.channel) for b, a in zip(before, after)
                         if b.type == "note_on" and b.velocity > 0]
                self.assertEqual([(m.time, getattr(m, "note", None)) for m in before],
                                 [(m.time, getattr(m, "note", None)) for m in after], name)
                unclamped = [n for n in notes if 1 < n[2] < 127]
                if not unclamped:
                    continue
                if notes[0][3] == 9:
                    # One gain per drum: each voice's velocities scale together (to the rounding).
                    drums += 1
                    for voice in {n[0] for n in unclamped}:
                        ratios = [a / b for p, b, a, _ in unclamped if p == voice and b >= 40]
                        if len(ratios) > 1:
                            self.assertLess(max(ratios) - min(ratios), 0.06, (name, voice))
                    continue
                # A pitched part moves by one slope over its pitches: low and high notes apart.
                shifts = {}
                for pitch, b, a, _ in unclamped:
                    shifts.setdefault(pitch, set()).add(a - b)
                ordered = [sorted(shifts[p]) for p in sorted(shifts)]
                if any(s != [0] for s in ordered):
                    tilted += 1
                    means = [sum(s) / len(s) for s in ordered]
                    rising = all(x <= y + 1.01 for x, y in zip(means, means[1:]))
                    falling = all(x + 1.01 >= y for x, y in zip(means, means[1:]))
                    self.assertTrue(rising or falling, (name, means))
        self.assertGreater(tilted, 0, "no part was tilted")
        self.assertGreater(drums, 0, "no drum part")

    def test_bad_options_fail_with_a_message(self):
        for args in (["--songs", "0"], ["--min-duration", "40", "--max-duration", "30"], ["--styles", "polka"],
                     ["--soundfont", os.path.join(self.root, "missing.sf2")], ["--stems", "5"],
                     ["--stems", "4", "--conditions", "on"], ["--stems", "4", "--format", "flac"]):
            with self.subTest(args=args):
                r = subprocess.run([sys.executable, GENERATOR, "--out", os.path.join(self.root, "bad")] + args,
                                   stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=60)
                self.assertNotEqual(r.returncode, 0)
                self.assertTrue(r.stderr.strip())




class StemsTest(unittest.TestCase):
    """The separation corpus: every song once per stem group, the stems adding up to the mix."""

    @classmethod
    def setUpClass(cls):
        cls.root = tempfile.mkdtemp(prefix="corpus-stems-")
        generate(cls.root, "--seed", "5", "--songs", "3", "--stems", "6", "--min-duration", "8",
                 "--max-duration", "12", "--soundfont", SMALL_SOUNDFONT, "--styles", "rock,piano,guitar")
        # The generator's own synthesizer (the held-out engine) keeps each channel apart too.
        generate(os.path.join(cls.root, "engine"), "--seed", "5", "--songs", "1", "--stems", "4",
                 "--min-duration", "8", "--max-duration", "12", "--held-out", "synth", "--styles", "rock")

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.root, ignore_errors=True)

    def songs(self, folder=None):
        folder = folder or self.root
        return sorted(os.path.join(folder, n[:-4]) for n in os.listdir(folder) if n.endswith(".wav"))

    def test_the_stems_add_up_to_the_mix(self):
        six = ["Drums", "Bass", "the rest", "Vocals", "Guitar", "Piano"]
        cases = [(song, six) for song in self.songs()] + [(song, six[:4]) for song in self.songs(os.path.join(self.root, "engine"))]
        self.assertEqual(len(cases), 4)
        for song, expected in cases:
            with self.subTest(song=song):
                names = sorted(n[:-4] for n in os.listdir(song + ".stems"))
                self.assertEqual(names, sorted(expected))
                mix = read_wav(song + ".wav")
                total = sum(read_wav(os.path.join(song + ".stems", n + ".wav")) for n in names)
                self.assertEqual(total.shape, mix.shape)
                # Each file rounds to 16 bits on its own: half a step per stem at most.
                self.assertLessEqual(np.max(np.abs(total - mix)) * 32768, 3.5)
                self.assertGreater(np.max(np.abs(mix)), 0.1)

    def test_each_part_lands_in_its_own_stem_and_the_lead_sings(self):
        heard = set()
        for song in self.songs():
            with open(song + ".json") as f:
                info = json.load(f)
            groups = info["render"]["stem_groups"]
            for part, stem in groups.items():
                role, program = part.split(":")
                expected = {"drums": "Drums", "bass": "Bass", "lead": "Vocals"}.get(role)
                if expected is None:
                    expected = ("Piano" if int(program) < 8 else "Guitar" if 24 <= int(program) < 32
                                else "the rest")
                self.assertEqual(stem, expected, part)
                if role == "lead":
                    self.assertIn(int(program), (52, 53, 54), "the vocal line is sung by a voice")
                # A part that plays leaves sound in its stem.
                audio = read_wav(os.path.join(song + ".stems", stem + ".wav"))
                self.assertGreater(np.max(np.abs(audio)), 0.001, part)
                heard.add(stem)
        self.assertTrue({"Drums", "Bass", "Vocals"} <= heard, heard)


class SingerTest(unittest.TestCase):
    """espeak-ng sings the vocal line's notes on their pitches, as long as the notes last."""

    def test_sung_notes_land_on_their_pitch_and_length(self):
        import voice
        work = tempfile.mkdtemp(prefix="corpus-singer-")
        try:
            singer = voice.Singer(work)
            for midi, seconds in ((48, 0.8), (57, 0.25), (64, 1.5), (71, 0.5), (74, 0.8)):
                with self.subTest(midi=midi, seconds=seconds):
                    hz = 440.0 * 2 ** ((midi - 69) / 12.0)
                    sung = singer.sing("la", hz, seconds)
                    self.assertEqual(sung.size, int(round(seconds * voice.RATE)))
                    self.assertLess(abs(1200 * np.log2(voice._median_f0(sung) / hz)), 30)
                    self.assertGreater(np.sqrt(np.mean(sung ** 2)), 0.05)
        finally:
            shutil.rmtree(work, ignore_errors=True)


class ChordVocabularyTest(unittest.TestCase):
    """The chord models' corpus: the rich vocabulary, detuned songs and songs without chords."""

    @classmethod
    def setUpClass(cls):
        cls.root = tempfile.mkdtemp(prefix="corpus-chords-")
        cls.rich = os.path.join(cls.root, "rich")
        generate(cls.rich, "--seed", "4", "--songs", "30", "--no-audio", "--chord-vocabulary", "rich",
                 "--min-duration", "30", "--max-duration", "60")

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.root, ignore_errors=True)

    def stems(self, folder):
        return sorted(os.path.join(folder, n[:-4]) for n in os.listdir(folder) if n.endswith(".lab"))

    def test_rich_songs_carry_more_qualities_and_only_modelled_inversions(self):
        qualities, inversions = set(), set()
        for stem in self.stems(self.rich):
            for _, _, label in read_table(stem + ".lab"):
                if label != "N":
                    quality = label.split(":")[1]
                    qualities.add(quality.split("/")[0])
                    if "/" in quality:
                        inversions.add(quality)
        self.assertTrue({"5", "aug", "maj6", "dim7", "minmaj7", "sus2", "sus4", "7", "maj7", "min7"} <= qualities,
                        qualities)
        self.assertTrue(inversions, "no inversions")
        modelled = {"maj/3", "maj/5", "min/b3", "min/5", "7/b7", "maj7/7", "min7/b7", "7/3", "7/5", "maj7/3",
                    "maj7/5", "min7/5", "hdim7/b3", "hdim7/b5", "hdim7/b7", "sus4/5"}
        self.assertTrue(inversions <= modelled, inversions)
        self.assertTrue({"7/3", "7/5", "maj7/3", "sus4/5"} & inversions, inversions)

    def test_rich_songs_name_the_bass_the_midi_plays(self):
        checked, wrong = bass_mismatches(self.stems(self.rich))
        self.assertGreater(checked, 200)
        self.assertLess(len(wrong), 0.01 * checked, wrong)

    def test_detuned_songs_bend_every_pitched_channel_and_no_drums(self):
        detuned = 0
        for stem in self.stems(self.rich):
            with open(stem + ".json") as f:
                cents = json.load(f)["tuning_cents"]
            self.assertLessEqual(abs(cents), 40.0)
            bends = {}
            pitched = set()
            for msg in mido.MidiFile(stem + ".mid"):
                if msg.type == "pitchwheel":
                    bends[msg.channel] = msg.pitch
                elif msg.type == "note_on" and msg.channel != 9:
                    pitched.add(msg.channel)
            if cents == 0.0:
                self.assertEqual(bends, {})
                continue
            detuned += 1
            self.assertNotIn(9, bends)
            self.assertEqual(set(bends), pitched)
            for bend in bends.values():  # +-8192 is the General MIDI default of +-2 semitones
                self.assertAlmostEqual(bend / 8192.0 * 200.0, cents, delta=0.05)
        self.assertGreater(detuned, 10)

    def test_same_seed_gives_the_same_rich_songs_and_a_fixed_tuning_wins(self):
        again = os.path.join(self.root, "again")
        generate(again, "--seed", "4", "--songs", "2", "--no-audio", "--chord-vocabulary", "rich",
                 "--min-duration", "30", "--max-duration", "60", "--workers", "1")
        for name in ("song_00000", "song_00001"):
            for ext in (".lab", ".mid"):
                with open(os.path.join(again, name + ext), "rb") as f1, open(os.path.join(self.rich, name + ext), "rb") as f2:
                    self.assertEqual(f1.read(), f2.read(), name + ext)
        fixed = os.path.join(self.root, "fixed")
        generate(fixed, "--seed", "4", "--songs", "1", "--no-audio", "--chord-vocabulary", "rich",
                 "--min-duration", "30", "--max-duration", "60", "--tuning-cents", "46.6")
        with open(os.path.join(fixed, "song_00000.json")) as f:
            self.assertEqual(json.load(f)["tuning_cents"], 46.6)
        # the same song otherwise
        self.assertEqual(read_text(os.path.join(fixed, "song_00000.lab")),
                         read_text(os.path.join(self.rich, "song_00000.lab")))

    def test_drums_only_songs_have_no_pitched_note_and_no_chord(self):
        drums = os.path.join(self.root, "drums")
        generate(drums, "--seed", "2", "--songs", "3", "--no-audio", "--drums-only", "--styles", "rock,swing,click",
                 "--min-duration", "20", "--max-duration", "40")
        for stem in self.stems(drums):
            spans = read_table(stem + ".lab")
            self.assertEqual(len(spans), 1)
            self.assertEqual(spans[0][2], "N")
            self.assertEqual(float(spans[0][0]), 0.0)
            notes = [m for m in mido.MidiFile(stem + ".mid") if m.type == "note_on" and m.velocity > 0]
            self.assertTrue(notes)
            self.assertTrue(all(m.channel == 9 for m in notes))
        r = subprocess.run([sys.executable, GENERATOR, "--out", os.path.join(self.root, "bad"), "--drums-only",
                            "--styles", "piano", "--no-audio"], stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                           timeout=60)
        self.assertNotEqual(r.returncode, 0)
        self.assertIn(b"drums", r.stderr)


def click_train(rate, seconds, period):
    """Stereo 1 ms noise bursts every `period` seconds from 0.5 s on, and their times."""
    gen = np.random.default_rng(1)
    x = np.zeros((int(seconds * rate), 2))
    times = np.arange(0.5, seconds - 0.5, period)
    for t in times:
        i = int(round(t * rate))
        x[i:i + 44] = gen.uniform(-0.8, 0.8, (44, 2))
    return x, times


def onsets_near(x, rate, times):
    env = np.abs(np.diff(x.mean(axis=1), prepend=0.0))
    found = []
    for t in times:
        i0 = int((t - 0.03) * rate)
        seg = env[i0: int((t + 0.03) * rate)]
        found.append((i0 + np.argmax(seg > 0.2 * seg.max())) / rate)
    return np.array(found)


class SectionFormTest(unittest.TestCase):
    """The section evaluation's corpus: every kind of section sounds like itself."""

    @classmethod
    def setUpClass(cls):
        cls.root = tempfile.mkdtemp(prefix="corpus-form-")
        cls.basic, cls.song = os.path.join(cls.root, "basic"), os.path.join(cls.root, "song")
        common = ["--seed", "5", "--songs", "16", "--no-audio", "--held-out", "--min-duration", "60",
                  "--max-duration", "120"]
        generate(cls.basic, *common)
        generate(cls.song, *common, "--section-form", "song")

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.root, ignore_errors=True)

    def kinds(self, stem):
        """{section kind: (set of chord labels it plays, set of (lead, drums) it is played with)}."""
        with open(stem + ".json") as f:
            plan = json.load(f)
        chords = read_table(stem + ".lab")
        kinds = {}
        rows = [r for r in read_table(stem + ".sections") if r[2] != "silence"]
        for (start, end, label), section in zip(rows, plan["sections"]):
            played = {c for s, e, c in chords[:-1] if float(start) <= float(s) < float(end)}
            entry = kinds.setdefault(label, (set(), set()))
            entry[0].update(played)
            entry[1].add(section["drums"])
        return kinds

    def test_kinds_play_chords_of_their_own_with_one_texture_each(self):
        shared_before = 0
        for name in sorted(n[:-5] for n in os.listdir(self.song) if n.startswith("song_") and n.endswith(".json")):
            kinds = self.kinds(os.path.join(self.song, name))
            labels = sorted(kinds)
            for i, a in enumerate(labels):
                self.assertEqual(len(kinds[a][1]), 1, "%s: %s played two ways" % (name, a))
                for b in labels[i + 1:]:
                    self.assertNotEqual(kinds[a][0], kinds[b][0], "%s: %s and %s" % (name, a, b))
            before = self.kinds(os.path.join(self.basic, name))
            shared_before += sum(1 for i, a in enumerate(sorted(before)) for b in sorted(before)[i + 1:]
                                 if before[a][0] == before[b][0])
        self.assertGreater(shared_before, 0, "the basic form shows nothing to mend")

    def test_the_form_and_its_times_stay_those_of_the_basic_song(self):
        for name in sorted(n[:-9] for n in os.listdir(self.song) if n.endswith(".sections")):
            self.assertEqual(read_table(os.path.join(self.song, name + ".sections")),
                             read_table(os.path.join(self.basic, name + ".sections")), name)
            self.assertEqual(read_table(os.path.join(self.song, name + ".beats")),
                             read_table(os.path.join(self.basic, name + ".beats")), name)


class RecordingConditionsTest(unittest.TestCase):
    RATE = 44100

    def test_room_response_starts_with_the_direct_sound_and_repeats_per_seed(self):
        for seed in range(5):
            with self.subTest(seed=seed):
                ir, rt60 = recording.room_impulse(random.Random(seed), self.RATE)
                again, _ = recording.room_impulse(random.Random(seed), self.RATE)
                np.testing.assert_array_equal(ir, again)
                self.assertTrue(0.15 <= rt60 <= 1.6)
                self.assertEqual(int(np.argmax(np.abs(ir[:, 0]))), 0)
                # The tail decays: its last tenth holds far less energy than its first.
                tail = ir[int(0.01 * self.RATE):, 0] ** 2
                tenth = max(1, tail.size // 10)
                self.assertLess(tail[-tenth:].sum(), 0.05 * tail[:tenth].sum())

    def test_conditions_keep_the_onsets_in_place(self):
        # A beat moved by the processing would put the annotations off the music.
        x, times = click_train(self.RATE, 12.0, 0.37)
        wobbled, _ = recording.speed_wobble(x, self.RATE, random.Random(4))
        self.assertLess(np.max(np.abs(onsets_near(wobbled, self.RATE, times) - times)), 0.002)
        if shutil.which("lame") is None:
            self.skipTest("lame is not installed")
        with tempfile.TemporaryDirectory() as work:
            for kbps in (32, 64, 128):
                with self.subTest(kbps=kbps):
                    y, _ = recording.mp3_round_trip(x * 0.5, self.RATE, kbps, work)
                    self.assertEqual(y.shape, x.shape)
                    # Pre-echo blurs single onsets by a few ms; the codec's delay (13 ms at
                    # 32 kbit/s) must be gone.
                    error = onsets_near(y, self.RATE, times) - times
                    self.assertLess(abs(np.median(error)), 0.001)
                    self.assertLess(np.max(np.abs(error)), 0.005)

    def test_training_songs_get_conditions_and_held_out_songs_stay_clean(self):
        root = tempfile.mkdtemp(prefix="conditions_test.")
        try:
            generate(root, "--seed", "2", "--songs", "6", "--min-duration", "8", "--max-duration", "10",
                     "--soundfont", SMALL_SOUNDFONT, "--styles", "pop")
            held = os.path.join(root, "held")
            generate(held, "--seed", "2", "--songs", "2", "--min-duration", "8", "--max-duration", "10",
                     "--held-out", SMALL_SOUNDFONT, "--styles", "pop")
            keys = ("room_rt60", "conditions_sox", "wobble", "mp3_kbps")

            def render_info(folder, i):
                with open(os.path.join(folder, "song_%05d.json" % i)) as f:
                    return json.load(f)["render"]
            self.assertTrue(any(k in render_info(root, i) for i in range(6) for k in keys))
            for i in range(2):
                self.assertFalse([k for k in keys if k in render_info(held, i)])
        finally:
            shutil.rmtree(root, ignore_errors=True)


if __name__ == "__main__":
    unittest.main()
