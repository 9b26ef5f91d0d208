#!/bin/sh
# Remakes the demo song that Lyrovant opens on a first start: one pop song of about 42 s from
# the corpus generator (drums, bass, chords; intro, verses and a chorus), rendered with
# FluidR3 and kept as Ogg Vorbis (quality 4, 44.1 kHz stereo) in the program's resources.
#
#   tools/corpus/make_demo_song.sh [OUT.ogg]
#
# The same generator and options give the same song and, with the same sox, the same decoded
# audio; the file's bytes differ on each run (every Ogg stream gets a new serial number).
set -eu

ROOT=$(cd "$(dirname "$0")/../.." && pwd)
OUT=${1:-$ROOT/src/resources/demo/Demo Song.ogg}

bash "$ROOT/scripts/setup.sh" corpus >/dev/null
WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT

# Song 10 of seed 1 in this style mix is a steady 103 BPM pop song in 4/4 with four sections.
/usr/bin/python3 "$ROOT/tools/corpus/generate_corpus.py" --out "$WORK" --songs 1 --start-index 10 \
    --seed 1 --workers 1 --min-duration 38 --max-duration 42 --styles rock,pop,funk \
    --tempo-modes steady --soundfont /usr/share/sounds/sf2/FluidR3_GM.sf2 >/dev/null
mkdir -p "$(dirname "$OUT")"
sox "$WORK/song_00010.wav" -C 4 --comment "TITLE=Demo Song" "$WORK/demo.ogg"
mv "$WORK/demo.ogg" "$OUT"
echo "make_demo_song: wrote $OUT ($(du -k "$OUT" | cut -f1) KB)"
