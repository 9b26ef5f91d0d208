#!/usr/bin/env bash
# Installs what building and running need, builds Lyrovant and starts it, opening the file named
# on the command line if any (on a first start without one, the program opens its demo song).
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${LYROVANT_BUILD_DIR:-$here/build}"
LYROVANT_SETUP=run bash "$here/scripts/build.sh" >&2
exec "$build/bin/lyrovant" "$@"
