"""After a failed run, the end of each failed test's output is printed again from CTest's log: only
failed tests, only the last lines, and nothing but a sentence when there is no log."""
import pathlib
import subprocess
import sys
import tempfile
import unittest

HERE = pathlib.Path(__file__).resolve().parent
SCRIPT = HERE.parent.parent / "scripts" / "show_failed_tests.py"


def block(index, name, output, status):
    return ("----------------------------------------------------------\n"
            "%d/3 Testing: %s\n%d/3 Test: %s\nCommand: \"run\"\nDirectory: /b\n"
            "\"%s\" start time: Dec 20 10:56 UTC\nOutput:\n"
            "----------------------------------------------------------\n%s\n<end of output>\n"
            "Test time =   1.00 sec\n----------------------------------------------------------\n%s\n"
            "\"%s\" end time: Dec 20 10:56 UTC\n" % (index, name, index, name, name, output, status, name))


LOG = ("Start testing: Dec 20 10:56 UTC\n"
       + block(1, "gui.Passes", "OK", "Test Passed.")
       + block(2, "gui.Fails", "\n".join("line %d" % i for i in range(1, 61)) + "\nFAIL: the drag did not land",
               "Test Failed.")
       + block(3, "unit.TimesOut", "----- a line of the test's own that starts with dashes\nstill waiting",
               "Test Failed."))


def run(folder, *extra):
    return subprocess.run([sys.executable, str(SCRIPT), str(folder)] + list(extra),
                          capture_output=True, text=True, check=True).stdout


class ShowFailedTests(unittest.TestCase):
    def test_failed_tests_end_of_output_only(self):
        with tempfile.TemporaryDirectory() as folder:
            logs = pathlib.Path(folder) / "Testing" / "Temporary"
            logs.mkdir(parents=True)
            (logs / "LastTest.log").write_text(LOG)
            (logs / "LastTestsFailed.log").write_text("2:gui.Fails\n3:unit.TimesOut\n")
            out = run(folder, "5")
        self.assertNotIn("gui.Passes", out)
        self.assertIn("==== the end of gui.Fails's output ====\nline 57\nline 58\nline 59\nline 60\n"
                      "FAIL: the drag did not land\n", out)
        self.assertNotIn("line 56", out)
        self.assertIn("==== the end of unit.TimesOut's output ====\n"
                      "----- a line of the test's own that starts with dashes\nstill waiting", out)

    def test_without_a_log_says_so(self):
        with tempfile.TemporaryDirectory() as folder:
            self.assertIn("no test log to read", run(folder))


if __name__ == "__main__":
    unittest.main()
