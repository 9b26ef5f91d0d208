"""The sounds songs are rendered with: Debian's General MIDI soundfonts (FluidSynth), the
freepats patch set (TiMidity++), and the generator's own synthesizer; which ones training may use."""

import os

FLUID = "/usr/share/sounds/sf2/FluidR3_GM.sf2"
TIMGM = "/usr/share/sounds/sf2/TimGM6mb.sf2"
MUSESCORE = "/usr/share/sounds/sf3/MuseScore_General_Full.sf3"
FREEPATS = "/etc/timidity/freepats.cfg"
SYNTH = "synth"  # tools/corpus/synth.py: no file, no package

# MuseScore General stays out of training so a held-out set can use a soundfont never heard;
# the generator's own synthesizer stays out too, a held-out engine with sounds of its own.
TRAINING = [FLUID, TIMGM, FREEPATS]
HELD_OUT = MUSESCORE
HELD_OUT_ENGINE = SYNTH
NEVER_TRAINED = (MUSESCORE, SYNTH)


def engine_of(sound):
    """"fluidsynth" for a soundfont, "timidity" for a TiMidity++ configuration, "synth" for the
    generator's own synthesizer."""
    if sound == SYNTH:
        return "synth"
    if sound.endswith(".cfg"):
        return "timidity"
    return "fluidsynth"


def name_of(sound):
    return os.path.basename(sound)


def check(paths):
    missing = [p for p in paths if p != SYNTH and not os.path.isfile(p)]
    if missing:
        raise FileNotFoundError("sound not found: " + ", ".join(missing)
                                + " (scripts/setup.sh corpus installs the Debian soundfont and patch packages)")
    return [p if p == SYNTH else os.path.abspath(p) for p in paths]


def tools_for(paths):
    """The programs rendering these sounds needs (sox always)."""
    tools = {"sox"}
    for p in paths:
        engine = engine_of(p)
        if engine != "synth":
            tools.add(engine)
    return sorted(tools)
