"""Recorded drum kits (Hydrogen's drumkit.xml folders, Debian's hydrogen-drumkits) playing a song's
drum part: each General MIDI drum note finds the kit's instrument by its name, each hit the sample
layer its velocity falls in.

A soundfont's drums are one sample set per instrument; a recorded kit has many velocity layers and
sounds of its own, so a network trained on several kits learns more of what a drum is and less of
one sample set. Kits that miss a kick, a snare or a hi-hat (hand percussion sets) are no drum kits.
"""

import bisect
import os
import re
import subprocess
import xml.etree.ElementTree as ET

import mido
import numpy as np

RATE = 44100
KITS_DIR = "/usr/share/hydrogen/data/drumkits"
# Kept out of training: the "kit the training never heard" check renders with them
# (one acoustic kit, one electronic break kit).
HELD_OUT = ("ColomboAcousticDrumkit", "VariBreaks")
DRUM_CHANNEL = 9
CHOKE_SECONDS = 0.015

HATS = "hat|hh|ohh|hihat"
HAND_DRUMS = "drum|conga|bongo"
# Per General MIDI drum note: rules tried in order, each a list of terms a name's words must meet
# ("a|b": one of them is a word of the name; "-a|b": none is), then notes to borrow the
# instrument of when no rule finds one.
RULES = {
    36: ([["kick"], ["bass", "drum"], ["bassdrum"], ["bd"]], []),
    37: ([["stick", "-" + HATS], ["rim|rimshot", "-" + HATS], ["side", "-" + HATS]], [38]),
    38: ([["snare", "-rim|rimshot|roll|brush"], ["snare"], ["sn|sd"]], []),
    39: ([["clap|claps"]], [38]),
    41: ([["floor"], ["tom", "low|lo"]], [45, 47]),
    42: ([[HATS, "closed|cl|close"], [HATS, "-open|opened|op|pedal|pd|foot|semi|swish|choke"]], []),
    44: ([[HATS, "pedal|pd|foot"]], [42]),
    45: ([["tom", "low|lo"], ["tom", "floor"], ["tom", "-hi|high|mid"]], [41, 47]),
    46: ([[HATS, "open|opened|op", "-semi"], [HATS, "open|opened|op|semi"]], [42]),
    47: ([["tom", "mid|middle"], ["tom", "2"], ["tom"], [HAND_DRUMS, "-bass|kick"]], [45, 50]),
    49: ([["crash"], ["splash|china"], ["cymbal"]], [46]),
    50: ([["tom", "hi|high"], ["tom", "1"], ["tom"]], [47]),
    51: ([["ride", "-bell|cup"], ["ride"]], [42]),
    54: ([["tambourine|tamb"]], []),
    75: ([["clave|claves"], ["stick", "-" + HATS], ["rim", "-" + HATS]], []),
    76: ([["woodblock|wood|block"], ["clave|claves"]], [75]),
}
ESSENTIAL = (36, 38, 42)
HAT_NOTES = (42, 44, 46)


def words_of(name):
    """Lower-case words of an instrument's name ("Hi-Hat Closed (Paiste 14")" ->
    {"hi", "hat", "closed", "paiste", "14"}), with "hi hat" also read as "hihat"."""
    words = set(re.findall(r"[a-z]+|[0-9]+", name.lower()))
    return words | ({"hihat"} if {"hi", "hat"} <= words else set())


def meets(words, rule):
    for term in rule:
        wanted = set(term.lstrip("-").split("|"))
        if term.startswith("-") == bool(words & wanted):
            return False
    return True


def _float(node, tag, default):
    text = node.findtext(tag)
    try:
        return float(text) if text is not None and text.strip() else default
    except ValueError:
        return default


class Layer:
    def __init__(self, path, lo, hi, gain, pitch):
        self.path, self.lo, self.hi, self.gain, self.pitch = path, lo, hi, gain, pitch


class Instrument:
    def __init__(self, name, layers, gain, pan):
        self.name, self.layers, self.gain, self.pan = name, layers, gain, pan

    def layer_for(self, velocity):
        """The layer a MIDI velocity (1-127) plays: the one its share of 127 lies in, else the nearest."""
        v = velocity / 127.0
        inside = [l for l in self.layers if l.lo <= v <= l.hi]
        if inside:
            return inside[0]
        return min(self.layers, key=lambda l: min(abs(v - l.lo), abs(v - l.hi)))


class Kit:
    def __init__(self, name, folder, instruments):
        self.name, self.folder, self.instruments = name, folder, instruments

    def candidates(self, note, _seen=()):
        """The instruments that may play a GM drum note (the first rule's that finds any)."""
        rules, borrow = RULES.get(note, ([], []))
        for rule in rules:
            found = [i for i in self.instruments if meets(words_of(i.name), rule)]
            if found:
                return found
        for other in borrow:
            if other not in _seen:
                found = self.candidates(other, _seen + (note,))
                if found:
                    return found
        return []

    def is_drum_kit(self):
        return all(self.candidates(n) for n in ESSENTIAL)

    def choose(self, rng):
        """{GM note: instrument} for one song: among several fitting instruments (twelve kicks)
        the song picks one."""
        return {note: rng.choice(found) for note in RULES for found in [self.candidates(note)] if found}


def read_kit(xml_path):
    """The kit a drumkit.xml describes; instruments without a sample file that exists are left out.
    Raises ValueError for a file that is no drum kit description."""
    try:
        root = ET.parse(xml_path).getroot()
    except (ET.ParseError, OSError) as e:
        raise ValueError("cannot read %s: %s" % (xml_path, e))
    # Hydrogen writes its files in a namespace; strip it so the tags read plainly.
    for node in root.iter():
        if isinstance(node.tag, str) and "}" in node.tag:
            node.tag = node.tag.split("}", 1)[1]
    if root.tag != "drumkit_info":
        raise ValueError("%s is not a drum kit (no drumkit_info)" % xml_path)
    folder = os.path.dirname(os.path.abspath(xml_path))
    instruments = []
    for node in root.iter("instrument"):
        name = (node.findtext("name") or "").strip()
        layers = []
        # Newer files nest the layers in an instrumentComponent; older ones name a single file.
        for layer in node.iter("layer"):
            path = os.path.join(folder, (layer.findtext("filename") or "").strip())
            layers.append(Layer(path, _float(layer, "min", 0.0), _float(layer, "max", 1.0),
                                _float(layer, "gain", 1.0), _float(layer, "pitch", 0.0)))
        if not layers and node.findtext("filename"):
            layers.append(Layer(os.path.join(folder, node.findtext("filename").strip()), 0.0, 1.0, 1.0, 0.0))
        layers = [l for l in layers if os.path.isfile(l.path)]
        if not name or not layers:
            continue
        if node.find("pan_L") is not None:
            pan = (_float(node, "pan_L", 1.0), _float(node, "pan_R", 1.0))
        else:
            p = max(-1.0, min(1.0, _float(node, "pan", 0.0)))
            pan = (min(1.0, 1.0 - p), min(1.0, 1.0 + p))
        gain = _float(node, "volume", 1.0) * _float(node, "gain", 1.0)
        instruments.append(Instrument(name, layers, gain, pan))
    return Kit((root.findtext("name") or os.path.basename(folder)).strip(), folder, instruments)


def installed(kits_dir=KITS_DIR):
    """{folder name: Kit} of the drum kits installed under kits_dir."""
    kits = {}
    if not os.path.isdir(kits_dir):
        return kits
    for entry in sorted(os.listdir(kits_dir)):
        path = os.path.join(kits_dir, entry, "drumkit.xml")
        if os.path.isfile(path):
            try:
                kit = read_kit(path)
            except ValueError:
                continue
            if kit.is_drum_kit():
                kits[entry] = kit
    return kits


def pool(which, kits_dir=KITS_DIR):
    """The kits of "training" (all but HELD_OUT) or "held-out", by folder name."""
    kits = installed(kits_dir)
    names = [n for n in kits if (n in HELD_OUT) == (which == "held-out")]
    return [os.path.join(kits_dir, n, "drumkit.xml") for n in names]


_samples = {}


def sample(path, pitch=0.0):
    """A sample file as float32 n x 2 at RATE (sox decodes FLAC, AIFF and WAV and resamples);
    `pitch` semitones replay it faster or slower, as Hydrogen's layer pitch does."""
    key = (path, pitch)
    if key not in _samples:
        result = subprocess.run(["sox", "-D", path, "-t", "raw", "-r", str(RATE), "-c", "2", "-b", "32",
                                 "-e", "floating-point", "-L", "-"], stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        if result.returncode != 0:
            raise RuntimeError("sox cannot read %s: %s" % (path, result.stderr.decode(errors="replace")[-300:]))
        x = np.frombuffer(result.stdout, dtype="<f4")
        x = x[: x.size - x.size % 2].reshape(-1, 2)
        if pitch and x.shape[0] > 1:
            ratio = 2.0 ** (pitch / 12.0)
            at = np.arange(0, x.shape[0] - 1, ratio)
            x = np.stack([np.interp(at, np.arange(x.shape[0]), x[:, c]) for c in range(2)], axis=1)
        _samples[key] = x.astype(np.float32)
    return _samples[key]


def drum_hits(midi_path):
    """[(seconds, note, velocity)] of the drum channel's notes in a MIDI file, in time order."""
    hits, now = [], 0.0
    for msg in mido.MidiFile(midi_path):
        now += msg.time
        if msg.type == "note_on" and msg.velocity > 0 and msg.channel == DRUM_CHANNEL:
            hits.append((now, msg.note, msg.velocity))
    return hits


def play(kit, hits, n, rng):
    """The hits [(seconds, note, velocity)] played by the kit, n x 2 float64. A hi-hat hit chokes
    the hi-hat still ringing; notes the kit has no instrument for stay silent."""
    chosen = kit.choose(rng)
    out = np.zeros((n, 2))
    hat_starts = sorted(int(round(t * RATE)) for t, note, _ in hits if note in HAT_NOTES)
    choke = int(CHOKE_SECONDS * RATE)
    for t, note, velocity in hits:
        inst = chosen.get(note)
        start = int(round(t * RATE))
        if inst is None or start >= n:
            continue
        layer = inst.layer_for(velocity)
        x = sample(layer.path, layer.pitch)
        length = min(x.shape[0], n - start)
        if note in HAT_NOTES:
            k = bisect.bisect_right(hat_starts, start)
            if k < len(hat_starts):
                length = min(length, hat_starts[k] - start + choke)
        amp = (velocity / 127.0) * layer.gain * inst.gain * 10 ** (rng.gauss(0.0, 0.5) / 20)
        piece = x[:length] * (amp * np.array(inst.pan))
        if length < x.shape[0] and note in HAT_NOTES:
            fade = min(choke, length)
            piece[length - fade:] *= np.linspace(1.0, 0.0, fade)[:, None]
        out[start:start + length] += piece
    return out
