"""Runs Python unit tests like `python3 -m unittest`, but in a run where every test must run
(LYROVANT_TESTS_MUST_RUN, set by the README's test command and CI) a skipped case fails the
program: the set-up installs everything the tests need, so a skip there is a lost dependency.
A test module that finds a dependency missing exits 77 while it is imported (CTest's skip code):
there, that becomes 1 too."""
import os
import sys
import unittest


def every_test_must_run():
    return os.environ.get("LYROVANT_TESTS_MUST_RUN", "") not in ("", "0")


class Program(unittest.TestProgram):
    def runTests(self):
        self.exit = False
        super().runTests()
        skipped = self.result.skipped
        if skipped and every_test_must_run():
            for test, why in skipped:
                print(f"skipped in a run where every test must run: {test}: {why}", file=sys.stderr)
            sys.exit(1)
        sys.exit(0 if self.result.wasSuccessful() else 1)


SKIPPED = 77


if __name__ == "__main__":
    sys.path.insert(0, os.getcwd())
    try:
        Program(module=None)
    except SystemExit as exit:
        if exit.code == SKIPPED and every_test_must_run():
            print("a test module skipped itself in a run where every test must run", file=sys.stderr)
            sys.exit(1)
        raise
