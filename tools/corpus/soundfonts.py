"""Where Debian's General MIDI soundfonts live, and which ones training may use."""

import os

FLUID = "/usr/share/sounds/sf2/FluidR3_GM.sf2"
TIMGM = "/usr/share/sounds/sf2/TimGM6mb.sf2"
MUSESCORE = "/usr/share/sounds/sf3/MuseScore_General_Full.sf3"

# MuseScore General stays out of training so a held-out set can use a soundfont never heard.
TRAINING = [FLUID, TIMGM]
HELD_OUT = MUSESCORE


def check(paths):
    missing = [p for p in paths if not os.path.isfile(p)]
    if missing:
        raise FileNotFoundError("soundfont not found: " + ", ".join(missing)
                                + " (scripts/setup.sh corpus installs the Debian soundfont packages)")
    return [os.path.abspath(p) for p in paths]
