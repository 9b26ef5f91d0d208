#!/usr/bin/python3
"""Builds the chord-symbol font that the chord lane draws with.

    /usr/bin/python3 tools/fonts/make_chord_symbol_font.py [out.ttf]

The chord formatter writes chord symbols as code points whose glyphs are signs, not the
characters Unicode puts there (168 is a flat, 44 the "ma" of a major seventh, 181 "N.C.").
No installed font draws them, so this one is assembled from two free fonts: letters, digits,
the delta, the degree sign and the plus from DejaVu Sans (fonts-dejavu-core), the flat, sharp,
double flat and one-bar repeat from Euterpe (fonts-oflb-euterpe). Extensions (digits,
parentheses, the quality words) sit raised and smaller; the degree codes of Nashville
numbers (185, 217-222) stay full size. Needs python3-fontforge. The result is committed as
src/resources/fonts/ChordSymbols.ttf; rerun this after changing a glyph.
"""

import os
import sys

import fontforge
import psMat

DEJAVU = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"
EUTERPE = "/usr/share/fonts/truetype/euterpe/Euterpe.ttf"
HERE = os.path.dirname(os.path.abspath(__file__))
DEFAULT_OUT = os.path.join(HERE, "..", "..", "src", "resources", "fonts", "ChordSymbols.ttf")

# The chord lane draws with this font at 2.5 times the marker text height and centres the line
# box 10 px below the marker's top: so the glyphs are small in their em (a capital fills 0.267 of
# ascent plus descent) and the baseline sits low (ascent 0.56 of the em), which puts a capital in
# the middle of the lane and lets stacked lines fit three to a lane.
GLYPH_SCALE = 0.366
ASCENT, DESCENT = 1147, 901

# Raised extensions: scale and lift (font units of a 2048 em, before GLYPH_SCALE).
RAISE_SCALE = 0.68
RAISE_LIFT = 640
GAP = 40  # between the parts of a word glyph

# code -> (what it draws, how); "text" glyphs are DejaVu strings, "music" an Euterpe code point.
FULL_DIGITS = {185: "1", 217: "2", 218: "3", 219: "4", 220: "5", 221: "6", 222: "7"}
RAISED_WORDS = {
    37: "69",        # sixth-ninth
    38: "+",         # augmented
    39: "add",
    44: "ma",        # major seventh (letter names, Roman numerals)
    59: "omit",
    161: "alt",
    179: "M",
    8220: "sus",
    0xE02C: ",",     # separates extensions in a list
}
FULL_WORDS = {
    63: "/",         # before the bass
    181: "N.C.",     # no chord
    338: "m",        # minor (Nashville numbers)
    109: "m",        # minor
    120: "x",
}
SMALL_CAPS = {166: "MIN"}


def glyph_layer(font, codepoint):
    g = font[codepoint]
    layer = g.foreground.dup()
    return layer, g.width


def word_layer(font, text, gap=0):
    """The outlines of text set on one line, and its advance."""
    out = None
    x = 0
    for i, ch in enumerate(text):
        layer, width = glyph_layer(font, ord(ch))
        layer.transform(psMat.translate(x, 0))
        if out is None:
            out = layer
        else:
            out += layer
        x += width + (gap if i + 1 < len(text) else 0)
    return out, x


def put(target, code, layer, width, name=None):
    g = target.createChar(code, name or ("uni%04X" % code if code < 0x10000 else "u%05X" % code))
    g.clear()
    g.foreground = layer
    g.width = int(round(width))
    return g


def scaled(layer, width, scale, lift, left=0):
    layer.transform(psMat.scale(scale))
    layer.transform(psMat.translate(left, lift))
    return layer, width * scale + left


def build(out_path):
    dejavu = fontforge.open(DEJAVU)
    euterpe = fontforge.open(EUTERPE)

    font = fontforge.font()
    font.em = 2048
    font.ascent = ASCENT
    font.descent = DESCENT
    font.encoding = "UnicodeFull"
    font.fontname = "LyrovantChordSymbols"
    font.familyname = "Lyrovant Chord Symbols"
    font.fullname = "Lyrovant Chord Symbols"
    font.weight = "Regular"
    font.version = "1.0"
    font.copyright = ("Letters and digits: Copyright (c) 2003 by Bitstream, Inc. (DejaVu changes are "
                      "in the public domain). Music signs: Copyright (c) 2007, Ben Laenen, licensed "
                      "under the SIL Open Font License 1.1. See the licence files beside this font.")

    # An empty .notdef: a code the font lacks draws nothing (no box in a chord symbol).
    notdef = font.createChar(-1, ".notdef")
    notdef.width = 0

    # Plain ASCII from DejaVu first; the chord codes below replace some of it.
    for code in range(32, 127):
        layer, width = glyph_layer(dejavu, code)
        put(font, code, layer, width)
    layer, width = glyph_layer(dejavu, 0xB0)
    put(font, 176, layer, width)             # diminished
    put(font, 186, layer.dup(), width)       # "dim" draws the same circle

    for code in list(range(ord("0"), ord("9") + 1)) + [ord("("), ord(")")]:
        layer, width = scaled(*glyph_layer(dejavu, code), RAISE_SCALE, RAISE_LIFT)
        put(font, code, layer, width)
    for code, text in RAISED_WORDS.items():
        layer, width = scaled(*word_layer(dejavu, text), RAISE_SCALE, RAISE_LIFT)
        put(font, code, layer, width)
    delta, width = scaled(*glyph_layer(dejavu, 0x394), RAISE_SCALE, RAISE_LIFT)
    put(font, 94, delta, width)              # major seventh (Nashville numbers)
    for code, text in FULL_WORDS.items():
        put(font, code, *word_layer(dejavu, text))
    for code, digit in FULL_DIGITS.items():
        put(font, code, *glyph_layer(dejavu, ord(digit)))
    for code, text in SMALL_CAPS.items():
        put(font, code, *scaled(*word_layer(dejavu, text, GAP // 2), 0.8, 0))

    # Accidentals beside a root sit at letter size with their top near the cap height; inside
    # an extension ("b9", "#11") they are raised like the digits.
    flat, flat_width = glyph_layer(euterpe, 0x266D)
    put(font, 168, flat.dup(), flat_width).transform(psMat.translate(0, 450))
    put(font, ord("b"), *scaled(flat, flat_width, RAISE_SCALE, RAISE_LIFT + 200))
    sharp, sharp_width = glyph_layer(euterpe, 0x266F)
    put(font, 169, sharp.dup(), sharp_width).transform(psMat.translate(0, 600))
    put(font, ord("#"), *scaled(sharp, sharp_width, RAISE_SCALE, RAISE_LIFT + 300))
    double_flat, width = glyph_layer(euterpe, 0x1D12B)
    put(font, 187, *scaled(double_flat, width, RAISE_SCALE, RAISE_LIFT + 200))
    repeat, width = glyph_layer(euterpe, 0x1D10E)
    put(font, 163, *scaled(repeat, width, 1.0, -300))
    natural, width = glyph_layer(euterpe, 0x266E)
    put(font, 0x266E, natural, width)

    for g in font.glyphs():
        width = g.width
        g.transform(psMat.scale(GLYPH_SCALE))
        g.width = int(round(width * GLYPH_SCALE))
        g.removeOverlap()
        g.correctDirection()
        g.round()

    font.hhea_ascent_add = font.hhea_descent_add = False
    font.os2_typoascent_add = font.os2_typodescent_add = False
    font.os2_winascent_add = font.os2_windescent_add = False
    font.hhea_ascent, font.hhea_descent = ASCENT, -DESCENT
    font.os2_typoascent, font.os2_typodescent = ASCENT, -DESCENT
    font.os2_winascent, font.os2_windescent = ASCENT, DESCENT
    font.os2_typolinegap = font.hhea_linegap = 0

    out_path = os.path.abspath(out_path)
    tmp = out_path[:-4] + ".partial.ttf"  # the extension picks the format
    font.generate(tmp, flags=("opentype",))
    os.replace(tmp, out_path)  # never leave a half-written font behind
    print("wrote", out_path, os.path.getsize(out_path), "bytes")


if __name__ == "__main__":
    build(sys.argv[1] if len(sys.argv) > 1 else DEFAULT_OUT)
