#!/usr/bin/python3
"""Writes the plasma and inferno colour tables (256 RGB entries each, as matplotlib publishes
them) into a C++ source for the colour-mapped views; the build runs it with Debian's
python3-matplotlib, so no table is copied by hand.

    write_colour_map_tables.py OUTPUT.cpp
"""
import os
import sys

try:
    import matplotlib
except ImportError:
    sys.exit("write_colour_map_tables.py needs Debian's python3-matplotlib (scripts/setup.sh installs it)")

ENTRIES = 256
MAPS = ["plasma", "inferno"]


def table(name):
    colours = matplotlib.colormaps[name].colors
    if len(colours) != ENTRIES:
        sys.exit("%s has %d entries, not %d" % (name, len(colours), ENTRIES))
    # repr keeps the published digits (0.050383 stays 0.050383).
    return ",\n".join("    %sf, %sf, %sf" % tuple(repr(float(c)) for c in rgb[:3]) for rgb in colours)


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    out = sys.argv[1]
    text = ["// Written by tools/colour_maps/write_colour_map_tables.py from matplotlib %s; do not edit."
            % matplotlib.__version__,
            '#include "ui/ColourMapTables.h"', "", "namespace ColourMapTables", "{"]
    for name in MAPS:
        text += ["const std::array<float, kEntries * 3> %s {" % name, table(name), "};", ""]
    text.append("} // namespace ColourMapTables")
    # Written beside the target and renamed, so an interrupted build leaves no half a table.
    temporary = out + ".tmp"
    with open(temporary, "w") as f:
        f.write("\n".join(text) + "\n")
    os.replace(temporary, out)


if __name__ == "__main__":
    main()
