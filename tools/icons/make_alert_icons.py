#!/usr/bin/python3
"""Draws the three alert icons (warning, information, question) with ImageMagick's drawing
primitives into 160 x 160 PNG files in src/resources/alert_icons. The look-and-feel draws them
into 80 x 80 pixels at the top left of an alert box.

Usage: make_alert_icons.py [OUTPUT_FOLDER]
"""
import os
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
OUT = sys.argv[1] if len(sys.argv) > 1 else os.path.join(HERE, "..", "..", "src", "resources", "alert_icons")

# Each icon: a list of (fill, stroke, stroke width, primitive) in the alert's type colour.
ICONS = {
    "warning": [
        ("#da5151", "#da5151", 10, "path 'M 80,16 L 148,140 L 12,140 Z'"),
        ("#ffffff", "none", 0, "roundrectangle 72,54 88,108 8,8"),
        ("#ffffff", "none", 0, "circle 80,124 80,133"),
    ],
    "info": [
        ("#54c4f1", "none", 0, "circle 80,80 80,148"),
        ("#ffffff", "none", 0, "circle 80,46 80,56"),
        ("#ffffff", "none", 0, "roundrectangle 71,66 89,126 9,9"),
    ],
    "question": [
        ("#d5d080", "none", 0, "circle 80,80 80,148"),
        ("none", "#2b2b2b", 16, "path 'M 56,62 Q 56,36 80,36 Q 104,36 104,58 Q 104,72 90,80 Q 82,85 82,98'"),
        ("#2b2b2b", "none", 0, "circle 82,124 82,134"),
    ],
}


def main():
    os.makedirs(OUT, exist_ok=True)
    for name, shapes in ICONS.items():
        args = ["convert", "-size", "160x160", "xc:none", "-strokewidth", "1"]
        for fill, stroke, width, primitive in shapes:
            args += ["-fill", fill, "-stroke", stroke, "-strokewidth", str(width),
                     "-draw", "stroke-linecap round stroke-linejoin round " + primitive]
        png = os.path.join(OUT, name + ".png")
        # No time stamps in the file, so a rebuild gives the same bytes.
        subprocess.run(args + ["-strip", "-define", "png:exclude-chunks=date,time", png], check=True)
        print(png, os.path.getsize(png), "bytes")


main()
