"""The catalogue of styles: meters, tempo ranges, form, harmony and instrument pools.

Program numbers are General MIDI (0-based); drum kits are programs of the percussion bank.
"""

# meter name -> (numerator, denominator, ticks per beat, beats per bar, subdivisions per beat)
METERS = {
    "2/4": (2, 4, 480, 2, 2),
    "3/4": (3, 4, 480, 3, 2),
    "4/4": (4, 4, 480, 4, 2),
    "6/8": (6, 8, 720, 2, 3),  # beats are dotted quarters
}

# Tempo range of dotted-quarter beats in 6/8, whatever the style.
COMPOUND_TEMPO = (50, 120)
MIN_BPM, MAX_BPM = 50.0, 300.0

PIANOS = [0, 1, 2, 4, 5]
ORGANS = [16, 17, 18]
CLEAN_GUITARS = [24, 25, 26, 27]
DIST_GUITARS = [29, 30]
BASSES = [32, 33, 34, 35, 36, 37, 38, 39]
PADS = [48, 49, 50, 52, 88, 89, 91, 94]
LEADS = [11, 12, 40, 56, 57, 61, 64, 65, 66, 68, 71, 73, 80, 81]
# No orchestra kit (48): its hi-hat and tom keys are timpani (F2-F3), so the drum patterns would
# play pitched notes that the chord truth does not know (a hi-hat on F#2 every eighth).
STANDARD_KITS = [0, 8, 16, 24, 25, 32]
JAZZ_KITS = [32, 40, 0]

STYLES = {
    "rock": dict(drums="rock", bass="eighths", comp="strum", comp_programs=DIST_GUITARS + CLEAN_GUITARS + ORGANS,
                 meters={"4/4": 10, "2/4": 1, "3/4": 1}, tempo=(70, 210), harmony="pop", form="song",
                 kits=STANDARD_KITS, bass_programs=[33, 34, 35, 38], lead=0.5, pad=0.2),
    "pop": dict(drums="pop", bass="pop", comp="block", comp_programs=PIANOS + CLEAN_GUITARS,
                meters={"4/4": 10, "6/8": 2, "3/4": 1}, tempo=(60, 170), harmony="pop", form="song",
                kits=STANDARD_KITS, bass_programs=BASSES, lead=0.7, pad=0.4),
    "swing": dict(drums="swing", bass="walking", comp="charleston", comp_programs=PIANOS[:3] + [26, 11],
                  meters={"4/4": 1}, tempo=(90, 300), harmony="jazz", form="aaba", swing=True,
                  kits=JAZZ_KITS, bass_programs=[32, 32, 33], lead=0.6, pad=0.0),
    "waltz": dict(drums="waltz", bass="waltz", comp="oompah", comp_programs=PIANOS + [21, 46, 24],
                  meters={"3/4": 1}, tempo=(80, 210), harmony="pop", form="aaba",
                  kits=JAZZ_KITS + STANDARD_KITS[:1], bass_programs=[32, 33, 43], lead=0.7, pad=0.3),
    "ballad": dict(drums="ballad", bass="long", comp="arpeggio", comp_programs=PIANOS + CLEAN_GUITARS[:2] + [46],
                   meters={"4/4": 5, "6/8": 4, "3/4": 2}, tempo=(50, 95), harmony="pop", form="song",
                   kits=STANDARD_KITS + [40], bass_programs=BASSES, lead=0.6, pad=0.5),
    "funk": dict(drums="funk", bass="funk", comp="stabs", comp_programs=[7, 27, 28, 4, 16],
                 meters={"4/4": 1}, tempo=(65, 130), harmony="funk", form="song",
                 kits=STANDARD_KITS, bass_programs=[33, 36, 37, 38, 39], lead=0.4, pad=0.2),
    "piano": dict(drums=None, bass=None, comp="piano_solo", comp_programs=PIANOS,
                  meters={"4/4": 5, "3/4": 3, "6/8": 3, "2/4": 1}, tempo=(50, 210), harmony="any", form="song",
                  kits=[], bass_programs=[], lead=0.0, pad=0.0),
    "guitar": dict(drums=None, bass=None, comp="fingerpick", comp_programs=[24, 25, 24, 25, 26],
                   meters={"4/4": 5, "3/4": 3, "6/8": 3}, tempo=(50, 200), harmony="pop", form="song",
                   kits=[], bass_programs=[], lead=0.0, pad=0.0),
    # Clicks on every beat: a ground-truth check for the renderer, not part of the default mix.
    "click": dict(drums="click", bass=None, comp=None, comp_programs=[],
                  meters={"4/4": 3, "3/4": 1, "6/8": 1, "2/4": 1}, tempo=(50, 300), harmony="pop", form="song",
                  kits=[0], bass_programs=[], lead=0.0, pad=0.0),
}

DEFAULT_STYLES = ["rock", "pop", "swing", "waltz", "ballad", "funk", "piano", "guitar"]
DEFAULT_WEIGHTS = {"rock": 3, "pop": 3, "swing": 2, "waltz": 2, "ballad": 2, "funk": 2, "piano": 3, "guitar": 3}


def has_drums(style):
    return STYLES[style]["drums"] is not None


def weighted_choice(rng, weights):
    items = sorted(weights.items())
    total = sum(w for _, w in items)
    x = rng.random() * total
    for item, w in items:
        x -= w
        if x < 0:
            return item
    return items[-1][0]
