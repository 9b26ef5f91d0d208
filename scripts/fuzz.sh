#!/usr/bin/env bash
# Fuzzes the readers of user files under AddressSanitizer and UBSan: builds lyrovant-fuzz-readers
# (and the core it needs) with -DLYROVANT_SANITIZE=ON in a folder of its own, then gives each
# reader LYROVANT_FUZZ_SECONDS (default 15) of mutated input. A fault stops it with the
# sanitizer's report; the input is left in build-fuzz/findings to become a unit-test row.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
fuzz="${LYROVANT_FUZZ_BUILD_DIR:-$here/build-fuzz}"
if [ ! -f "$fuzz/build.ninja" ]; then
  cmake -S "$here" -B "$fuzz" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DLYROVANT_CORE_ONLY=ON \
    -DLYROVANT_SANITIZE=ON -DBUILD_TESTS=OFF
fi
cmake --build "$fuzz" --parallel "$(nproc)" --target lyrovant-fuzz-readers
# Leaks at exit are the framework's singletons, not faults of a reader; UB stops the run.
ASAN_OPTIONS="detect_leaks=0:abort_on_error=1" UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1" \
  "$fuzz/bin/lyrovant-fuzz-readers" --seconds "${LYROVANT_FUZZ_SECONDS:-15}" --out "$fuzz/findings" "$@"
