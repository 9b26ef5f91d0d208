#!/usr/bin/python3
"""The density of the tempi people annotate, the prior for choosing the metrical level a listener taps
(docs/quality/analysis.md, "Tried, not shipped"): each recording's tempo is 60 over the median interval of
its annotated beats, read from the human beat annotations of CPJKU/beat_this_annotations (MIT) at
the commit sources.py names. Its band-set folder is left out: those songs are the development and
held-back recordings themselves. Prints a table for the program: the natural log of a Gaussian
kernel density (0.1 octave wide) per log2 of the tempo, every eighth of an octave from 30 BPM.

  /usr/bin/python3 tools/realdev/annotated_tempi.py [--repos DIR] [--repo OWNER/NAME=PATH]
"""

import argparse
import math
import os
import sys

import numpy as np

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from repositories import Repositories  # noqa: E402

SOURCE = "CPJKU/beat_this_annotations"
LEFT_OUT = ("beatles",)
FIRST_BPM, LAST_BPM, STEP_OCTAVES, WIDTH_OCTAVES = 30.0, 340.0, 1.0 / 8.0, 0.1


def annotated_tempi(repos):
    """{folder: [tempo, ...]} of every beat file with at least 8 beats."""
    out = {}
    for folder in repos.list(SOURCE, ""):
        if folder in LEFT_OUT:
            continue
        try:
            names = repos.list(SOURCE, folder + "/annotations/beats")
        except FileNotFoundError:
            continue
        for name in names:
            if not name.endswith(".beats"):
                continue
            times = []
            for line in repos.text(SOURCE, "%s/annotations/beats/%s" % (folder, name)).splitlines():
                fields = line.split()
                if fields:
                    try:
                        times.append(float(fields[0]))
                    except ValueError:
                        pass
            intervals = np.diff(np.asarray(times))
            intervals = intervals[intervals > 0]
            if len(times) >= 8 and len(intervals):
                out.setdefault(folder, []).append(60.0 / float(np.median(intervals)))
    return out


def log_density(tempi):
    logs = np.log2(np.asarray(tempi))
    points = np.arange(math.log2(FIRST_BPM), math.log2(LAST_BPM) + 1e-9, STEP_OCTAVES)
    norm = WIDTH_OCTAVES * math.sqrt(2.0 * math.pi)
    return [math.log(float(np.mean(np.exp(-0.5 * ((logs - p) / WIDTH_OCTAVES) ** 2))) / norm) for p in points]


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--repos", default="/work/.mirror", help="folder of the git copies (OWNER+NAME/repo)")
    parser.add_argument("--repo", action="append", default=[], help="OWNER/NAME=PATH of one git copy")
    args = parser.parse_args()
    overrides = dict(r.split("=", 1) for r in args.repo)
    repos = Repositories(args.repos, overrides)
    if any(SOURCE in m for m in repos.missing()):
        sys.exit("annotated_tempi: no copy of %s at its commit" % SOURCE)
    by_folder = annotated_tempi(repos)
    tempi = [t for values in by_folder.values() for t in values]
    for folder, values in sorted(by_folder.items()):
        print("// %-12s %4d recordings, median %.0f BPM" % (folder, len(values), np.median(values)))
    print("// %d recordings in all; log density from %.0f BPM, every %g octave:" % (len(tempi), FIRST_BPM, STEP_OCTAVES))
    values = log_density(tempi)
    for i in range(0, len(values), 8):
        print("    " + ", ".join("%.3f" % v for v in values[i:i + 8]) + ",")


if __name__ == "__main__":
    main()
