#!/usr/bin/python3
"""Prints the end of each failed test's output once more, after the run: CTest prints it where the
test ended, hundreds of lines above the summary, and a CI log is often read from its end.

Usage: show_failed_tests.py BUILD_FOLDER [LINES]
"""
import os
import re
import sys

START = re.compile(r"^\d+/\d+ Testing: (\S+)$")


def outputs(log_text):
    """Each finished test's name, output lines and whether it passed, in the log's order."""
    name, lines, state = None, [], None
    for line in log_text.splitlines():
        started = START.match(line)
        if started:
            name, lines, state = started.group(1), [], "before"
        elif state == "before" and line == "Output:":
            state = "output"
        elif state == "output" and line == "<end of output>":
            state = "after"
        elif state == "output":
            lines.append(line)
        elif state == "after" and line.startswith("Test ") and not line.startswith("Test time"):
            yield name, lines, line == "Test Passed."
            name, state = None, None


def main():
    if len(sys.argv) < 2:
        sys.exit("usage: show_failed_tests.py BUILD_FOLDER [LINES]")
    folder = os.path.join(sys.argv[1], "Testing", "Temporary")
    keep = int(sys.argv[2]) if len(sys.argv) > 2 else 40
    try:
        with open(os.path.join(folder, "LastTestsFailed.log"), errors="replace") as f:
            failed = [line.strip().split(":", 1)[-1] for line in f if line.strip()]
        with open(os.path.join(folder, "LastTest.log"), errors="replace") as f:
            log_text = f.read()
    except OSError as error:
        print("show_failed_tests: no test log to read (%s)" % error)
        return
    wanted = set(failed)
    for name, lines, passed in outputs(log_text):
        if name in wanted and not passed:
            # The output opens with CTest's separator line.
            body = (lines[1:] if lines and lines[0].startswith("-----") else lines) or ["(no output)"]
            print("==== the end of %s's output ====" % name)
            print("\n".join(body[-keep:]))


if __name__ == "__main__":
    main()
