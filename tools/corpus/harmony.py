"""Keys, chord qualities, progressions and chord labels in the Harte syntax ("C:maj/5")."""

SHARP_NAMES = ["C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B"]
FLAT_NAMES = ["C", "Db", "D", "Eb", "E", "F", "Gb", "G", "Ab", "A", "Bb", "B"]

# Pitch classes of keys conventionally written with flats.
FLAT_MAJOR_TONICS = {5, 10, 3, 8, 1, 6}
FLAT_MINOR_TONICS = {2, 7, 0, 5, 10, 3}

QUALITIES = {
    "maj": (0, 4, 7),
    "min": (0, 3, 7),
    "7": (0, 4, 7, 10),
    "maj7": (0, 4, 7, 11),
    "min7": (0, 3, 7, 10),
    "sus4": (0, 5, 7),
    "sus2": (0, 2, 7),
    "dim": (0, 3, 6),
    "hdim7": (0, 3, 6, 10),
    # The rich vocabulary (enrich_progressions) adds these.
    "5": (0, 7),
    "aug": (0, 4, 8),
    "maj6": (0, 4, 7, 9),
    "dim7": (0, 3, 6, 9),
    "minmaj7": (0, 3, 7, 11),
}

# The rich vocabulary: what a chord of a progression may turn into, with weights. A chord keeps
# its root, so the progression still makes harmonic sense.
SUBSTITUTES = {
    "maj": [("maj", 6), ("maj7", 1), ("7", 1), ("maj6", 1), ("5", 1), ("sus4", 1), ("sus2", 1), ("aug", 1)],
    "min": [("min", 6), ("min7", 2), ("minmaj7", 1)],
    "7": [("7", 5), ("sus4", 1), ("maj", 1)],
    "maj7": [("maj7", 5), ("maj6", 1)],
    "min7": [("min7", 5), ("min", 1)],
    "dim": [("dim", 3), ("dim7", 2), ("hdim7", 1)],
    "hdim7": [("hdim7", 3), ("dim7", 1)],
    "sus4": [("sus4", 3), ("sus2", 1)],
}

# Harte bass intervals by semitones above the root.
BASS_INTERVALS = {2: "2", 3: "b3", 4: "3", 5: "4", 6: "b5", 7: "5", 10: "b7", 11: "7"}

MAJOR_SCALE = (0, 2, 4, 5, 7, 9, 11)
MINOR_SCALE = (0, 2, 3, 5, 7, 8, 10)

# Progressions as (semitones above the tonic, quality).
MAJOR_PROGRESSIONS = [
    [(0, "maj"), (7, "maj"), (9, "min"), (5, "maj")],
    [(9, "min"), (5, "maj"), (0, "maj"), (7, "maj")],
    [(0, "maj"), (5, "maj"), (7, "maj"), (5, "maj")],
    [(0, "maj"), (9, "min"), (5, "maj"), (7, "maj")],
    [(0, "maj"), (10, "maj"), (5, "maj"), (0, "maj")],
    [(0, "maj"), (5, "maj"), (0, "maj"), (7, "maj")],
    [(2, "min"), (7, "maj"), (0, "maj"), (0, "maj")],
    [(5, "maj"), (7, "maj"), (4, "min"), (9, "min")],
    [(0, "maj"), (4, "min"), (5, "maj"), (7, "sus4")],
    [(0, "maj"), (2, "min"), (5, "maj"), (7, "maj")],
]
MINOR_PROGRESSIONS = [
    [(0, "min"), (8, "maj"), (3, "maj"), (10, "maj")],
    [(0, "min"), (5, "min"), (7, "min"), (0, "min")],
    [(0, "min"), (10, "maj"), (8, "maj"), (7, "maj")],
    [(0, "min"), (5, "min"), (10, "maj"), (3, "maj")],
    [(0, "min"), (3, "maj"), (10, "maj"), (5, "min")],
    [(8, "maj"), (10, "maj"), (0, "min"), (0, "min")],
]
JAZZ_MAJOR = [
    [(2, "min7"), (7, "7"), (0, "maj7"), (9, "min7")],
    [(0, "maj7"), (9, "min7"), (2, "min7"), (7, "7")],
    [(0, "maj7"), (5, "maj7"), (4, "min7"), (9, "7")],
    [(4, "min7"), (9, "7"), (2, "min7"), (7, "7")],
]
JAZZ_MINOR = [
    [(2, "hdim7"), (7, "7"), (0, "min7"), (0, "min7")],
    [(0, "min7"), (5, "min7"), (10, "7"), (3, "maj7")],
]
BLUES = [(0, "7"), (5, "7"), (0, "7"), (0, "7"), (5, "7"), (5, "7"), (0, "7"), (0, "7"),
         (7, "7"), (5, "7"), (0, "7"), (7, "7")]


class Key:
    def __init__(self, tonic, mode):
        self.tonic = tonic % 12
        self.mode = mode  # "major" or "minor"

    @property
    def uses_flats(self):
        return self.tonic in (FLAT_MAJOR_TONICS if self.mode == "major" else FLAT_MINOR_TONICS)

    def name(self, pc):
        return (FLAT_NAMES if self.uses_flats else SHARP_NAMES)[pc % 12]

    def label(self):
        return "%s\t%s" % (self.name(self.tonic), self.mode)

    def scale(self):
        steps = MAJOR_SCALE if self.mode == "major" else MINOR_SCALE
        return [(self.tonic + s) % 12 for s in steps]


class Chord:
    def __init__(self, root, quality, bass_interval=0):
        if quality not in QUALITIES:
            raise ValueError("unknown chord quality " + quality)
        self.root = root % 12
        self.quality = quality
        self.bass_interval = bass_interval  # semitones above the root, 0 = root position

    @property
    def pitch_classes(self):
        return [(self.root + i) % 12 for i in QUALITIES[self.quality]]

    @property
    def bass(self):
        return (self.root + self.bass_interval) % 12

    def label(self, key):
        text = "%s:%s" % (key.name(self.root), self.quality)
        if self.bass_interval:
            text += "/" + BASS_INTERVALS[self.bass_interval]
        return text

    def __eq__(self, other):
        return (isinstance(other, Chord) and self.root == other.root
                and self.quality == other.quality and self.bass_interval == other.bass_interval)


# Inversions of the rich vocabulary: those the chord models tell apart (triads over their third
# or fifth, sevenths over their seventh).
RICH_INVERSIONS = {"maj": [4, 7], "min": [3, 7], "7": [10], "maj7": [11], "min7": [10]}
# And the inversions jazz bass lines play that have models too: sevenths over their third or
# fifth, the half-diminished seventh over any of its tones, sus4 over its fifth. Not min7/b3 or
# sus2/5: they sound as another chord in root position (Eb:maj6, G:sus4).
MORE_RICH_INVERSIONS = {"7": [4, 7], "maj7": [4, 7], "min7": [7], "hdim7": [3, 6, 10], "sus4": [7]}


def _weighted(rng, pairs):
    total = sum(w for _, w in pairs)
    x = rng.random() * total
    for item, w in pairs:
        x -= w
        if x < 0:
            return item
    return pairs[-1][0]


def _distinct_chords(sections):
    """Each Chord object of the sections once, in order of first appearance (sections share
    progressions, and a chord changed twice would draw twice)."""
    seen = set()
    for s in sections:
        for chord in s.progression:
            if id(chord) not in seen:
                seen.add(id(chord))
                yield chord


def enrich_progressions(rng, sections):
    """The rich chord vocabulary: qualities beyond the progressions' triads and sevenths, and
    more inversions. Changes the sections' Chord objects in place (bars refer to them), before
    the parts are arranged, so every part plays what the labels say."""
    inversion_rate = rng.choice([0.1, 0.25, 0.4])
    for chord in _distinct_chords(sections):
        chord.quality = _weighted(rng, SUBSTITUTES.get(chord.quality, [(chord.quality, 1)]))
        chord.bass_interval = 0
        if rng.random() < inversion_rate and chord.quality in RICH_INVERSIONS:
            chord.bass_interval = rng.choice(RICH_INVERSIONS[chord.quality])


def invert_more(rng, sections):
    """More inversions for the rich vocabulary, after enrich_progressions: chords it left in root
    position whose quality MORE_RICH_INVERSIONS names are now and then played over another tone.
    Its own random stream, so everything else drawn for a song stays as it was."""
    rate = rng.choice([0.15, 0.3])
    for chord in _distinct_chords(sections):
        if chord.bass_interval == 0 and chord.quality in MORE_RICH_INVERSIONS and rng.random() < rate:
            chord.bass_interval = rng.choice(MORE_RICH_INVERSIONS[chord.quality])


def choose_progression(rng, key, jazz=False, blues=False):
    """A list of Chords for one section; inversions are added here, sometimes."""
    if blues and key.mode == "major":
        base = BLUES
    elif jazz:
        base = rng.choice(JAZZ_MAJOR if key.mode == "major" else JAZZ_MINOR)
    else:
        base = rng.choice(MAJOR_PROGRESSIONS if key.mode == "major" else MINOR_PROGRESSIONS)
    chords = []
    inversion_rate = rng.choice([0.0, 0.1, 0.25])
    for offset, quality in base:
        chord = Chord(key.tonic + offset, quality)
        if rng.random() < inversion_rate:
            candidates = [i for i in QUALITIES[quality][1:] if i in BASS_INTERVALS]
            chord.bass_interval = rng.choice(candidates)
        chords.append(chord)
    return chords
