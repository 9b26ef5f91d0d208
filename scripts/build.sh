#!/usr/bin/env bash
# Installs what is missing, configures and builds into build/ (or $LYROVANT_BUILD_DIR).
# LYROVANT_SETUP=run builds only the program and installs only what it needs; the default
# (test) installs what the tests need too and builds everything. Arguments go to the first
# configure.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${LYROVANT_BUILD_DIR:-$here/build}"
purpose="${LYROVANT_SETUP:-test}"

bash "$here/scripts/setup.sh" "$purpose"
targets=()
if [ "$purpose" = run ]; then
  # The tests need GoogleTest, which only the test set-up installs.
  tests=OFF
  targets=(--target lyrovant)
else
  tests=ON
fi
if [ ! -f "$build/build.ninja" ]; then
  cmake -S "$here" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBUILD_TESTS="$tests" "$@"
elif [ "$tests" = ON ] && grep -q '^BUILD_TESTS:BOOL=OFF' "$build/CMakeCache.txt"; then
  # A build folder that scripts/run.sh made: add the tests.
  cmake -B "$build" -DBUILD_TESTS=ON
fi
cmake --build "$build" --parallel "$(nproc)" "${targets[@]}"
