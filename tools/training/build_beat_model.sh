#!/bin/sh
# Regenerates the beat corpus, trains the built-in beat network and writes it into the
# program's resources, then scores it on the held-out set. Runs on a developer's machine
# (about three and a half hours on 8 cores with the defaults), not in CI. The defaults are the
# settings of the run the shipped network comes from.
#
#   tools/training/build_beat_model.sh
#
# Settings (environment): BUILD_DIR (build folder, default build), CORPUS_DIR (default
# $BUILD_DIR/beat-corpus, regenerable and kept out of git), TRAIN_SONGS (520 songs of 30-120 s),
# TEMPO_SONGS (160: more training songs of seed SEED+4 whose tempi are drawn evenly on the log
# scale over 50-300 BPM rather than from their style's range), DEV_SONGS (80: development songs
# of seed SEED+1, made like the held-out ones, with each held-out sound; the epoch whose beats
# score best there is kept, from epoch DEVELOPMENT_FROM (6) on, instead of the one with the
# lowest validation loss), EVAL_SONGS (40 held-out songs of all styles) plus EVAL_SOLO_SONGS
# (16 held-out songs of solo piano or guitar, so the group without drums is not a handful), rendered twice: with the
# held-out soundfont ($CORPUS_DIR/eval) and, other songs, with the held-out engine, the
# generator's own synthesizer ($CORPUS_DIR/engine); SEED (1), EPOCHS (12),
# AUGMENT (0.5), TEMPO_WEIGHT (0.3; 0: no tempo head; see train_beats.py --tempo-weight),
# WORKERS (songs rendered and scored in parallel, all cores), THREADS (training
# threads, 6; the same corpus, seed and thread count give the same model bytes),
# MODEL (src/resources/models/beats.onnx).
# Then a second stage goes on training that network on more songs whose players balance
# their parts otherwise (generate_corpus.py --velocity-curves --register-balance): CURVE_SONGS
# (240 of seed SEED+6 with flatter accents), BALANCE_SONGS (320 of seed SEED+8, flatter accents
# and registers and drums balanced otherwise), REGISTER_SONGS (400 more of seed SEED+9, of the
# styles whose bass or thumb marks the beat under even eighths, 30-90 s); FINE_EPOCHS (2; 0:
# no second stage) at a peak rate of FINE_RATE (1e-3), the epoch chosen on the development songs.
# Last, the network gets its downbeat head (train_downbeats.py, beats and tempo left as they
# are): DOWNBEAT_EPOCHS (16; 0: none) on the training songs and, when DOWNBEAT_RECORDINGS names a
# folder of annotated recordings, those three times an epoch.
set -eu

ROOT=$(cd "$(dirname "$0")/../.." && pwd)
PY=/usr/bin/python3
BUILD_DIR=${BUILD_DIR:-$ROOT/build}
CORPUS_DIR=${CORPUS_DIR:-$BUILD_DIR/beat-corpus}
TRAIN_SONGS=${TRAIN_SONGS:-520}
TEMPO_SONGS=${TEMPO_SONGS:-160}
DEV_SONGS=${DEV_SONGS:-80}
DEVELOPMENT_FROM=${DEVELOPMENT_FROM:-6}
EVAL_SONGS=${EVAL_SONGS:-40}
EVAL_SOLO_SONGS=${EVAL_SOLO_SONGS:-16}
SEED=${SEED:-1}
EPOCHS=${EPOCHS:-12}
AUGMENT=${AUGMENT:-0.5}
TEMPO_WEIGHT=${TEMPO_WEIGHT:-0.3}
WORKERS=${WORKERS:-$(nproc)}
THREADS=${THREADS:-6}
MODEL=${MODEL:-$ROOT/src/resources/models/beats.onnx}
CURVE_SONGS=${CURVE_SONGS:-240}
BALANCE_SONGS=${BALANCE_SONGS:-320}
REGISTER_SONGS=${REGISTER_SONGS:-400}
FINE_EPOCHS=${FINE_EPOCHS:-2}
FINE_RATE=${FINE_RATE:-1e-3}
DOWNBEAT_EPOCHS=${DOWNBEAT_EPOCHS:-16}
DOWNBEAT_RECORDINGS=${DOWNBEAT_RECORDINGS:-}

echo "== installing what training needs"
bash "$ROOT/scripts/setup.sh" training

echo "== building lyrovant-cli in $BUILD_DIR"
# The training set-up brings no GoogleTest: a new build folder leaves the tests out.
[ -f "$BUILD_DIR/CMakeCache.txt" ] || cmake -S "$ROOT" -B "$BUILD_DIR" -G Ninja -DBUILD_TESTS=OFF
cmake --build "$BUILD_DIR" --target lyrovant-cli -j "$WORKERS"
CLI=$BUILD_DIR/bin/lyrovant-cli

# A fresh corpus each time: songs of an older generator must not mix with new ones.
echo "== generating $TRAIN_SONGS training and $EVAL_SONGS + $EVAL_SOLO_SONGS held-out songs in $CORPUS_DIR"
for part in train eval engine dev-soundfont dev-engine; do
  # Only a folder the generator made (it holds corpus.json) is ever deleted.
  if [ -e "$CORPUS_DIR/$part" ] && [ ! -f "$CORPUS_DIR/$part/corpus.json" ]; then
    echo "build_beat_model: $CORPUS_DIR/$part exists but is not a generated corpus; not touching it" >&2
    exit 1
  fi
  rm -rf "$CORPUS_DIR/$part"
done
"$PY" "$ROOT/tools/corpus/generate_corpus.py" --out "$CORPUS_DIR/train" --songs "$TRAIN_SONGS" \
    --seed "$SEED" --workers "$WORKERS" --min-duration 30 --max-duration 120
if [ "$TEMPO_SONGS" -gt 0 ]; then
  "$PY" "$ROOT/tools/corpus/generate_corpus.py" --out "$CORPUS_DIR/train" --songs "$TEMPO_SONGS" \
      --start-index "$TRAIN_SONGS" --seed $((SEED + 4)) --tempo-range 50,300 --workers "$WORKERS" \
      --min-duration 30 --max-duration 120
fi
# The development corpora go to the trainer as positional parameters (paths may hold spaces).
set --
if [ "$DEV_SONGS" -gt 0 ]; then
  "$PY" "$ROOT/tools/corpus/generate_corpus.py" --out "$CORPUS_DIR/dev-soundfont" --songs "$DEV_SONGS" \
      --seed $((SEED + 1)) --workers "$WORKERS" --held-out --min-duration 30 --max-duration 90
  "$PY" "$ROOT/tools/corpus/generate_corpus.py" --out "$CORPUS_DIR/dev-engine" --songs "$DEV_SONGS" \
      --seed $((SEED + 1)) --workers "$WORKERS" --held-out synth --min-duration 30 --max-duration 90
  set -- --development "$CORPUS_DIR/dev-soundfont" --development "$CORPUS_DIR/dev-engine"
fi
"$PY" "$ROOT/tools/corpus/generate_corpus.py" --out "$CORPUS_DIR/eval" --songs "$EVAL_SONGS" \
    --seed "$SEED" --workers "$WORKERS" --held-out --min-duration 30 --max-duration 90
"$PY" "$ROOT/tools/corpus/generate_corpus.py" --out "$CORPUS_DIR/engine" --songs "$EVAL_SONGS" \
    --seed "$SEED" --workers "$WORKERS" --held-out synth --min-duration 30 --max-duration 90
if [ "$EVAL_SOLO_SONGS" -gt 0 ]; then
  for part in eval engine; do
    sound=""
    [ "$part" = engine ] && sound=synth
    # shellcheck disable=SC2086 # an empty $sound means the default held-out soundfont
    "$PY" "$ROOT/tools/corpus/generate_corpus.py" --out "$CORPUS_DIR/$part" --songs "$EVAL_SOLO_SONGS" \
        --start-index "$EVAL_SONGS" --seed "$SEED" --workers "$WORKERS" --held-out $sound --styles piano,guitar \
        --min-duration 30 --max-duration 90
  done
fi

echo "== training"
"$PY" "$ROOT/tools/training/train_beats.py" --corpus "$CORPUS_DIR/train" --out "$MODEL" --cli "$CLI" \
    --epochs "$EPOCHS" --seed "$SEED" --augment "$AUGMENT" --tempo-weight "$TEMPO_WEIGHT" \
    --workers "$WORKERS" --threads "$THREADS" --development-from "$DEVELOPMENT_FROM" "$@"

if [ "$FINE_EPOCHS" -gt 0 ]; then
  echo "== second stage: $CURVE_SONGS + $BALANCE_SONGS + $REGISTER_SONGS songs played with other balances"
  next=$((TRAIN_SONGS + TEMPO_SONGS))
  # add_songs COUNT SEED OPTIONS...: COUNT more training songs numbered on from the last ones.
  add_songs() {
    count=$1 seed=$2
    shift 2
    if [ "$count" -gt 0 ]; then
      "$PY" "$ROOT/tools/corpus/generate_corpus.py" --out "$CORPUS_DIR/train" --songs "$count" \
          --start-index "$next" --seed "$seed" --workers "$WORKERS" "$@"
      next=$((next + count))
    fi
  }
  add_songs "$CURVE_SONGS" $((SEED + 6)) --velocity-curves --min-duration 30 --max-duration 120
  add_songs "$BALANCE_SONGS" $((SEED + 8)) --velocity-curves --register-balance --min-duration 30 --max-duration 120
  add_songs "$REGISTER_SONGS" $((SEED + 9)) --velocity-curves --register-balance \
      --styles guitar,piano,rock,pop,ballad,waltz --min-duration 30 --max-duration 90
  first=$CORPUS_DIR/first-stage.onnx
  cp "$MODEL" "$first"
  "$PY" "$ROOT/tools/training/train_beats.py" --corpus "$CORPUS_DIR/train" --out "$MODEL" --cli "$CLI" \
      --init "$first" --epochs "$FINE_EPOCHS" --learning-rate "$FINE_RATE" --seed "$SEED" --augment "$AUGMENT" \
      --tempo-weight "$TEMPO_WEIGHT" --workers "$WORKERS" --threads "$THREADS" --development-from 1 "$@"
fi

if [ "$DOWNBEAT_EPOCHS" -gt 0 ]; then
  echo "== downbeat head"
  beats_only=$CORPUS_DIR/without-downbeats.onnx
  cp "$MODEL" "$beats_only"
  set -- --corpus "$CORPUS_DIR/train"
  [ -n "$DOWNBEAT_RECORDINGS" ] && set -- "$@" --corpus "$DOWNBEAT_RECORDINGS:3"
  "$PY" "$ROOT/tools/training/train_downbeats.py" --init "$beats_only" "$@" --out "$MODEL" --cli "$CLI" \
      --epochs "$DOWNBEAT_EPOCHS" --seed "$SEED" --workers "$WORKERS" --threads "$THREADS"
fi

for part in eval engine; do
  echo "== evaluating on the held-out songs ($part)"
  "$PY" "$ROOT/tools/training/evaluate_beats.py" --corpus "$CORPUS_DIR/$part" --model "$MODEL" --cli "$CLI" \
      --workers "$WORKERS" --json "$CORPUS_DIR/$part/figures.json"
done
