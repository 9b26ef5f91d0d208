#!/bin/sh
# ListCoreObjects.sh MAP OUT: writes the objects of the core's libraries (lyrovant_core,
# lyrovant_separation) that a program's link map says it took, one name a line, to OUT;
# scripts/fuzz.sh compiles only these under the sanitizers.
set -e
grep -oE 'liblyrovant_(core|separation)\.a\([^)]*\)' "$1" | sed -E 's/^[^(]*\((.*)\)$/\1/' | sort -u > "$2.new"
mv "$2.new" "$2"
