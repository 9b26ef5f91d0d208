#!/usr/bin/env bash
# Installs what building and testing need, builds Lyrovant and runs every test; GUI tests run on
# a virtual X display.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${LYROVANT_BUILD_DIR:-$here/build}"
LYROVANT_SETUP=test bash "$here/scripts/build.sh"
cd "$build"
# Everything the tests need is installed above, so here a skipped test is a failure.
export LYROVANT_TESTS_MUST_RUN=1
# -noreset: by default the X server resets whenever its last client leaves, and drops a client that
# connects during the reset; with one test program per case that killed a test now and then (SIGPIPE).
status=0
xvfb-run -a -s "-screen 0 1280x800x24 -noreset" \
  ctest --output-on-failure --timeout 900 --parallel "$(nproc)" "$@" || status=$?
if [ "$status" -ne 0 ]; then
  /usr/bin/python3 "$here/scripts/show_failed_tests.py" "$build"
fi
exit "$status"
