#!/usr/bin/env bash
# Fuzzes the readers of user files under AddressSanitizer and UBSan: builds lyrovant-fuzz-readers
# with -DLYROVANT_SANITIZE=ON in a folder of its own, then gives each reader LYROVANT_FUZZ_SECONDS
# (default 15) of mutated input, in processes of their own side by side (as many as there are
# cores). The sanitized build compiles only the core objects the readers reach: the full build
# (build/, or $LYROVANT_BUILD_DIR) lists them when it links the unsanitized program; without a
# full build the whole core is compiled. A fault stops its reader with the sanitizer's report; the
# input is left in build-fuzz/findings to become a unit-test row.
#   scripts/fuzz.sh                  every reader, side by side
#   scripts/fuzz.sh ARGUMENTS...     one run of the program with these (--only NAME, --seed S, ...)
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
fuzz="${LYROVANT_FUZZ_BUILD_DIR:-$here/build-fuzz}"
full="${LYROVANT_BUILD_DIR:-$here/build}"

# The list: what the full build's link took (linking the unsanitized program if it is out of date
# writes it anew), and what the sanitized link was found to need besides (below).
objects=""
if [ -f "$full/build.ninja" ]; then
  cmake --build "$full" --parallel "$(nproc)" --target lyrovant-fuzz-readers
  mkdir -p "$fuzz"
  objects="$fuzz/core-objects"
  touch "$fuzz/core-objects.added"
  sort -u "$full/tools/lyrovant-fuzz-readers.core-objects" "$fuzz/core-objects.added" > "$objects.new"
  if cmp -s "$objects.new" "$objects"; then rm "$objects.new"; else mv "$objects.new" "$objects"; fi
fi
if [ ! -f "$fuzz/build.ninja" ]; then
  cmake -S "$here" -B "$fuzz" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DLYROVANT_CORE_ONLY=ON \
    -DLYROVANT_SANITIZE=ON -DBUILD_TESTS=OFF -DLYROVANT_FUZZ_CORE_OBJECTS="$objects"
elif ! grep -qxF "LYROVANT_FUZZ_CORE_OBJECTS:FILEPATH=$objects" "$fuzz/CMakeCache.txt"; then
  cmake -B "$fuzz" -DLYROVANT_FUZZ_CORE_OBJECTS="$objects"
fi
# The sanitizers' checks reach objects the plain program does not (UBSan's vptr check takes the
# type information of each class it checks, defined where the class's virtual table is): each
# symbol the sanitized link misses adds the object of the full build's core that defines it.
for attempt in 1 2 3 4 5 6 7 8; do
  if cmake --build "$fuzz" --parallel "$(nproc)" --target lyrovant-fuzz-readers > "$fuzz/build.log" 2>&1; then
    cat "$fuzz/build.log"
    break
  fi
  missing="$(grep -o "undefined reference to \`[^']*'" "$fuzz/build.log" | sed "s/^[^\`]*\`//; s/'$//" | sort -u || true)"
  if [ -z "$objects" ] || [ -z "$missing" ] || [ "$attempt" -eq 8 ]; then
    cat "$fuzz/build.log"
    exit 1
  fi
  before="$(wc -l < "$fuzz/core-objects.added")"
  nm -A -C --defined-only "$full/src/liblyrovant_core.a" 2>/dev/null |
    awk -v wanted="$missing" 'BEGIN { n = split(wanted, w, "\n"); for (i = 1; i <= n; i++) want[w[i]] = 1 }
      { split($0, part, ":"); rest = substr($0, length(part[1]) + length(part[2]) + 3)
        name = substr(rest, index(rest, " ") + 3); if (name in want) print part[2] }' >> "$fuzz/core-objects.added"
  if [ "$(wc -l < "$fuzz/core-objects.added")" -eq "$before" ]; then
    cat "$fuzz/build.log"
    echo "fuzz: the sanitized link misses symbols that no object of the core defines" >&2
    exit 1
  fi
  echo "fuzz: the sanitized link also needs $(printf '%s\n' "$missing" | wc -l) symbol(s) of the core; adding their objects"
  sort -u "$full/tools/lyrovant-fuzz-readers.core-objects" "$fuzz/core-objects.added" > "$objects"
done

# Leaks at exit are the framework's singletons, not faults of a reader; UB stops the run.
export ASAN_OPTIONS="detect_leaks=0:abort_on_error=1" UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1"
program="$fuzz/bin/lyrovant-fuzz-readers"
findings="$fuzz/findings"
if [ $# -gt 0 ]; then
  exec "$program" --seconds "${LYROVANT_FUZZ_SECONDS:-15}" --out "$findings" "$@"
fi

mkdir -p "$findings"
rm -f "$findings"/*.log
readers="$("$program" --list)"
[ -n "$readers" ] || { echo "fuzz: the program names no reader" >&2; exit 1; }
status=0
printf '%s\n' "$readers" | xargs -d '\n' -P "$(nproc)" -I{} sh -c \
  'exec "$1" --only "$2" --seconds "$3" --out "$4" > "$4/$(printf %s "$2" | tr " " -).log" 2>&1' \
  sh "$program" {} "${LYROVANT_FUZZ_SECONDS:-15}" "$findings" || status=$?
cat "$findings"/*.log
if [ "$status" -ne 0 ]; then
  echo "fuzz: a reader failed (its log above; the input is in $findings)" >&2
  exit 1
fi
