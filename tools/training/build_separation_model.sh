#!/bin/sh
# Regenerates the separation corpus, trains the built-in 4-stem separation network, writes it into
# the program's resources as "assets4.dat" and scores it on held-out songs through the program's
# own separation, beside the floor (the mix as every stem) and the ceiling (the ideal ratio mask).
# Runs on a developer's machine, not in CI.
#
#   tools/training/build_separation_model.sh
#
# Settings (environment): BUILD_DIR (default build), CORPUS_DIR (default
# $BUILD_DIR/separation-corpus; regenerable, kept out of git), TRAIN_SONGS (640 songs of 30-90 s),
# DEV_SONGS (24, held-out soundfont, seed SEED+1: the kept step is chosen on them), EVAL_SONGS
# (24 with the held-out soundfont and 24 with the held-out renderer, seed SEED), SEED (1), STEPS
# (8000), BATCH (8), EXCERPT_SECONDS (3), WIDTH (the network's features per frame, 384), THREADS
# (training threads, 5), LOADERS (processes preparing the training batches meanwhile, 3), WORKERS
# (songs rendered and scored in parallel, 8), MODEL (src/resources/assets4.dat); the second phase
# continues from the first's weights: PHASE2_STEPS (2500; 0 leaves it out), PHASE2_LR (2.5e-4),
# PHASE2_SEED (4, so it draws other excerpts), PHASE2_STEM_WEIGHTS (1.5,2,1,1: bass and drums
# weigh more). The defaults made the shipped network (about 2.5 hours on 8 free cores).
# REAL (a folder of produced recordings with stems, tools/realdev/build_multitracks.py's "train";
# unset leaves it out) adds a third phase that continues on them and on synthesized songs made to
# sound like recordings: REAL_STEPS (4000), REAL_LR (2.5e-4), REAL_SHARE (0.5), REAL_SEED (5),
# REAL_BLEND (0.5,0.75: shares of the kept step mixed with its start, the best on the development
# excerpts kept; 1 is always tried). FROM_MODEL (a model file, e.g. the shipped one) skips the
# first two phases and continues from it. KIT_SHARE (0: none) lets a recorded Hydrogen drum kit
# play the drums of that share of the training songs (half that share of the development songs)
# and scores a third held-out set, "kits": the held-out soundfont songs with their drums played by
# the kits training never hears.

set -eu

ROOT=$(cd "$(dirname "$0")/../.." && pwd)
PY=/usr/bin/python3
BUILD_DIR=${BUILD_DIR:-$ROOT/build}
CORPUS_DIR=${CORPUS_DIR:-$BUILD_DIR/separation-corpus}
TRAIN_SONGS=${TRAIN_SONGS:-640}
DEV_SONGS=${DEV_SONGS:-24}
EVAL_SONGS=${EVAL_SONGS:-24}
SEED=${SEED:-1}
STEPS=${STEPS:-8000}
BATCH=${BATCH:-8}
SECONDS_PER_EXCERPT=${EXCERPT_SECONDS:-3}
WIDTH=${WIDTH:-384}
THREADS=${THREADS:-5}
LOADERS=${LOADERS:-3}
WORKERS=${WORKERS:-8}
MODEL=${MODEL:-$ROOT/src/resources/assets4.dat}
PHASE2_STEPS=${PHASE2_STEPS:-2500}
PHASE2_LR=${PHASE2_LR:-2.5e-4}
PHASE2_SEED=${PHASE2_SEED:-4}
PHASE2_STEM_WEIGHTS=${PHASE2_STEM_WEIGHTS:-1.5,2,1,1}
REAL=${REAL:-}
REAL_STEPS=${REAL_STEPS:-4000}
REAL_LR=${REAL_LR:-2.5e-4}
REAL_SHARE=${REAL_SHARE:-0.5}
REAL_SEED=${REAL_SEED:-5}
REAL_BLEND=${REAL_BLEND:-0.5,0.75}
FROM_MODEL=${FROM_MODEL:-}
KIT_SHARE=${KIT_SHARE:-0}
GEN="$ROOT/tools/corpus/generate_corpus.py"

stage() { echo "== $1"; STAGE_START=$(date +%s); }
took() { echo "   took $(( $(date +%s) - STAGE_START )) s"; }

stage "building lyrovant-cli in $BUILD_DIR"
[ -f "$BUILD_DIR/CMakeCache.txt" ] || cmake -S "$ROOT" -B "$BUILD_DIR" -G Ninja -DBUILD_TESTS=OFF
cmake --build "$BUILD_DIR" --target lyrovant-cli -j "$WORKERS"
CLI=$BUILD_DIR/bin/lyrovant-cli
took

PARTS="eval engine"
TRAIN_KITS=""
DEV_KITS=""
if [ "$KIT_SHARE" != 0 ]; then
  PARTS="eval engine kits"
  TRAIN_KITS="--drum-kits training --drum-kit-share $KIT_SHARE"
  DEV_KITS="--drum-kits training --drum-kit-share $(awk "BEGIN { print $KIT_SHARE / 2 }")"
fi

for part in train dev eval engine kits; do
  # Only folders a corpus run made are ever deleted.
  if [ -e "$CORPUS_DIR/$part" ] && [ ! -f "$CORPUS_DIR/$part/corpus.json" ]; then
    echo "build_separation_model: $CORPUS_DIR/$part exists but was not made here; not touching it" >&2
    exit 1
  fi
  rm -rf "${CORPUS_DIR:?}/$part"
done

stage "generating $TRAIN_SONGS training songs, $DEV_SONGS development songs and twice $EVAL_SONGS held-out songs"
# shellcheck disable=SC2086 # the kit options are words
"$PY" "$GEN" --out "$CORPUS_DIR/train" --songs "$TRAIN_SONGS" --seed "$SEED" --workers "$WORKERS" \
    --stems 4 --min-duration 30 --max-duration 90 $TRAIN_KITS
# shellcheck disable=SC2086
"$PY" "$GEN" --out "$CORPUS_DIR/dev" --songs "$DEV_SONGS" --seed "$((SEED + 1))" --workers "$WORKERS" \
    --stems 4 --held-out --min-duration 30 --max-duration 90 $DEV_KITS
"$PY" "$GEN" --out "$CORPUS_DIR/eval" --songs "$EVAL_SONGS" --seed "$SEED" --workers "$WORKERS" \
    --stems 4 --held-out --min-duration 30 --max-duration 90
"$PY" "$GEN" --out "$CORPUS_DIR/engine" --songs "$EVAL_SONGS" --seed "$SEED" --workers "$WORKERS" \
    --stems 4 --held-out synth --min-duration 30 --max-duration 90
if [ "$KIT_SHARE" != 0 ]; then
  "$PY" "$GEN" --out "$CORPUS_DIR/kits" --songs "$EVAL_SONGS" --seed "$SEED" --workers "$WORKERS" \
      --stems 4 --held-out --drum-kits held-out --drum-kit-share 1 --min-duration 30 --max-duration 90
fi
took

if [ -n "$FROM_MODEL" ]; then
  [ -n "$REAL" ] || { echo "build_separation_model: FROM_MODEL needs REAL" >&2; exit 1; }
  cp "$FROM_MODEL" "$CORPUS_DIR/start.dat"
  PHASE2_STEPS=0
else
stage "training ($STEPS steps of $BATCH excerpts of $SECONDS_PER_EXCERPT s, $THREADS threads, $LOADERS loaders)"
"$PY" "$ROOT/tools/training/train_separation.py" --corpus "$CORPUS_DIR/train" --dev "$CORPUS_DIR/dev" \
    --out "$MODEL" --steps "$STEPS" --batch "$BATCH" --seconds "$SECONDS_PER_EXCERPT" --threads "$THREADS" \
    --loaders "$LOADERS" --width "$WIDTH" --seed "$SEED"
took
fi

if [ "$PHASE2_STEPS" -gt 0 ]; then
  stage "second phase ($PHASE2_STEPS steps from the first's weights, rate $PHASE2_LR, stem weights $PHASE2_STEM_WEIGHTS)"
  cp "$MODEL.pt" "$MODEL.phase1.pt"
  "$PY" "$ROOT/tools/training/train_separation.py" --corpus "$CORPUS_DIR/train" --dev "$CORPUS_DIR/dev" \
      --out "$MODEL" --steps "$PHASE2_STEPS" --batch "$BATCH" --seconds "$SECONDS_PER_EXCERPT" --threads "$THREADS" \
      --loaders "$LOADERS" --width "$WIDTH" --seed "$PHASE2_SEED" --lr "$PHASE2_LR" \
      --init "$MODEL.phase1.pt" --stem-weights "$PHASE2_STEM_WEIGHTS"
  rm -f "$MODEL.phase1.pt"
  took
fi

if [ -n "$REAL" ]; then
  stage "real recordings ($REAL_STEPS steps, $REAL_SHARE of the excerpts from $REAL, rate $REAL_LR)"
  [ -n "$FROM_MODEL" ] || cp "$MODEL" "$CORPUS_DIR/start.dat"
  "$PY" "$ROOT/tools/training/train_separation.py" --corpus "$CORPUS_DIR/train" --dev "$CORPUS_DIR/dev" \
      --real "$REAL" --real-share "$REAL_SHARE" --out "$MODEL" --steps "$REAL_STEPS" --batch "$BATCH" \
      --seconds "$SECONDS_PER_EXCERPT" --threads "$THREADS" --loaders "$LOADERS" --width "$WIDTH" \
      --seed "$REAL_SEED" --lr "$REAL_LR" --init "$CORPUS_DIR/start.dat" --stem-weights "$PHASE2_STEM_WEIGHTS" \
      --blend "$REAL_BLEND"
  rm -f "$CORPUS_DIR/start.dat"
  took
fi
rm -f "$MODEL.pt"

for part in $PARTS; do
  stage "scoring on the held-out songs ($part)"
  "$PY" "$ROOT/tools/training/evaluate_separation.py" --corpus "$CORPUS_DIR/$part" --model "$MODEL" --cli "$CLI" \
      --workers "$WORKERS" --json "$CORPUS_DIR/$part-figures.json"
  took
done
