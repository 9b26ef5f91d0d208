#!/bin/sh
# Regenerates the chord corpus, trains the built-in chord models and writes them into the
# program's resources, then scores them and the template models on held-out songs. Runs on a
# developer's machine, not in CI. The defaults are the settings of the shipped models.
#
#   tools/training/build_chord_models.sh
#
# Settings (environment): BUILD_DIR (default build), CORPUS_DIR (default $BUILD_DIR/chord-corpus;
# regenerable, kept out of git; the audio is deleted once its frames are dumped, so the folder
# stays small), TRAIN_SONGS (240 songs of 30-90 s, rich chord vocabulary), BASIC_SONGS (120 songs
# of the basic vocabulary), SWING_SONGS (60 swing songs of the basic vocabulary: sevenths and their
# inversions over walking bass lines), NOCHORD_SONGS (36 drums-only songs), EVAL_SONGS (24 held-out songs of
# 60-180 s, twice: basic and rich vocabulary), SEED (1), WORKERS (songs rendered and analysed in
# parallel, 3), MODELS (src/resources/models), REAL_SONGS (empty: the corpus alone; the real set's
# development folder, e.g. ~/.cache/lyrovant-realdev/dev from tools/realdev/build_set.py, adds its
# band songs' recordings and human chord annotations to the training: tried, not shipped, see
# docs/quality/analysis.md).
set -eu

ROOT=$(cd "$(dirname "$0")/../.." && pwd)
PY=/usr/bin/python3
BUILD_DIR=${BUILD_DIR:-$ROOT/build}
CORPUS_DIR=${CORPUS_DIR:-$BUILD_DIR/chord-corpus}
TRAIN_SONGS=${TRAIN_SONGS:-240}
BASIC_SONGS=${BASIC_SONGS:-120}
SWING_SONGS=${SWING_SONGS:-60}
NOCHORD_SONGS=${NOCHORD_SONGS:-36}
EVAL_SONGS=${EVAL_SONGS:-24}
SEED=${SEED:-1}
WORKERS=${WORKERS:-3}
MODELS=${MODELS:-$ROOT/src/resources/models}
REAL_SONGS=${REAL_SONGS:-}
GEN="$ROOT/tools/corpus/generate_corpus.py"

stage() { echo "== $1"; STAGE_START=$(date +%s); }
took() { echo "   took $(( $(date +%s) - STAGE_START )) s"; }

stage "building lyrovant-analyze and lyrovant-write-chord-models in $BUILD_DIR"
[ -f "$BUILD_DIR/CMakeCache.txt" ] || cmake -S "$ROOT" -B "$BUILD_DIR" -G Ninja -DBUILD_TESTS=OFF
cmake --build "$BUILD_DIR" --target lyrovant-analyze lyrovant-write-chord-models -j "$WORKERS"
ANALYZE=$BUILD_DIR/bin/lyrovant-analyze
WRITE=$BUILD_DIR/bin/lyrovant-write-chord-models
took

for part in train train-basic train-swing nochord noise eval eval-rich eval-nochord features models; do
  # Only folders this script made (marked) are ever deleted.
  if [ -e "$CORPUS_DIR/$part" ] && [ ! -f "$CORPUS_DIR/$part/.chord-corpus" ] && [ ! -f "$CORPUS_DIR/$part/corpus.json" ]; then
    echo "build_chord_models: $CORPUS_DIR/$part exists but was not made here; not touching it" >&2
    exit 1
  fi
  rm -rf "${CORPUS_DIR:?}/$part"
  mkdir -p "$CORPUS_DIR/$part"
  touch "$CORPUS_DIR/$part/.chord-corpus"
done

stage "generating $TRAIN_SONGS + $BASIC_SONGS + $SWING_SONGS training songs and $NOCHORD_SONGS songs without chords"
"$PY" "$GEN" --out "$CORPUS_DIR/train" --songs "$TRAIN_SONGS" --seed "$SEED" --workers "$WORKERS" \
    --chord-vocabulary rich --min-duration 30 --max-duration 90
"$PY" "$GEN" --out "$CORPUS_DIR/train-basic" --songs "$BASIC_SONGS" --seed "$((SEED + 10))" --workers "$WORKERS" \
    --min-duration 30 --max-duration 90
"$PY" "$GEN" --out "$CORPUS_DIR/train-swing" --songs "$SWING_SONGS" --seed "$((SEED + 20))" --workers "$WORKERS" \
    --styles swing --min-duration 30 --max-duration 90
"$PY" "$GEN" --out "$CORPUS_DIR/nochord" --songs "$NOCHORD_SONGS" --seed "$((SEED + 1))" --workers "$WORKERS" \
    --drums-only --styles rock,pop,swing,waltz,ballad,funk,click --min-duration 20 --max-duration 60
"$PY" "$ROOT/tools/training/train_chords.py" noise --out "$CORPUS_DIR/noise"
took

stage "dumping the classifier's frames (audio deleted afterwards)"
"$PY" "$ROOT/tools/training/train_chords.py" features --corpus "$CORPUS_DIR/train" --corpus "$CORPUS_DIR/train-basic" \
    --corpus "$CORPUS_DIR/train-swing" --corpus "$CORPUS_DIR/nochord" \
    --corpus "$CORPUS_DIR/noise" --out "$CORPUS_DIR/features" --analyze "$ANALYZE" --workers "$WORKERS" --delete-audio
took

if [ -n "$REAL_SONGS" ]; then
  stage "dumping the frames of the real development songs in $REAL_SONGS"
  "$PY" "$ROOT/tools/training/train_chords.py" real --songs "$REAL_SONGS" --out "$CORPUS_DIR/features" \
      --analyze "$ANALYZE" --workers "$WORKERS"
  took
fi

stage "training"
# One BLAS thread, as the shipped bundle was trained.
OPENBLAS_NUM_THREADS=1 OMP_NUM_THREADS=1 "$PY" "$ROOT/tools/training/train_chords.py" train --features "$CORPUS_DIR/features" --out "$CORPUS_DIR/models" \
    --prior-power 0.5 --no-chord-weight 0.3 --inversion-weight 2
took

stage "writing the bundles with the program's writer"
"$WRITE" "$MODELS/chordmodels.bin" --from-text "$CORPUS_DIR/models/chords" 5 --band-weights 0.5,1,1.4,1.4,1.2
"$WRITE" "$MODELS/bassmodels.bin" --from-text "$CORPUS_DIR/models/bass" 1
"$WRITE" "$CORPUS_DIR/models/template.bin"
took

stage "generating 2 x $EVAL_SONGS held-out songs (held-out soundfont) and scoring trained against template models"
"$PY" "$GEN" --out "$CORPUS_DIR/eval" --songs "$EVAL_SONGS" --seed "$SEED" --workers "$WORKERS" --held-out \
    --min-duration 60 --max-duration 180
"$PY" "$GEN" --out "$CORPUS_DIR/eval-rich" --songs "$EVAL_SONGS" --seed "$SEED" --workers "$WORKERS" --held-out \
    --chord-vocabulary rich --min-duration 60 --max-duration 180
"$PY" "$GEN" --out "$CORPUS_DIR/eval-nochord" --songs 4 --seed "$((SEED + 2))" --workers "$WORKERS" --held-out \
    --drums-only --styles rock,funk,swing,click --min-duration 20 --max-duration 40
for part in eval eval-rich; do
  "$PY" "$ROOT/tools/training/evaluate_chords.py" --corpus "$CORPUS_DIR/$part" --analyze "$ANALYZE" --chords-only \
      --workers "$WORKERS" --models "trained=$MODELS/chordmodels.bin,template=$CORPUS_DIR/models/template.bin" \
      --groups --silence --nochord "$CORPUS_DIR/eval-nochord" --json "$CORPUS_DIR/$part/figures.json"
done
took
echo "rebuild the program to embed $MODELS/chordmodels.bin"
