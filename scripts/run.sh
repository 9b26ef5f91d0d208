#!/usr/bin/env bash
# Builds Lyrovant and starts it, opening the file named on the command line if any.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${LYROVANT_BUILD_DIR:-$here/build}"
bash "$here/scripts/build.sh" >&2
exec "$build/bin/lyrovant" "$@"
