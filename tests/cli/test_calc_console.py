"""A computation on a console: the count line is printed, while the phase
times end the progress lines instead of the report lines that a file or
pipe gets."""

import os
import subprocess
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from vxn_support import Calculator  # noqa: E402


def run_on_terminal(calc, args):
    master, slave = os.openpty()
    proc = subprocess.Popen(calc.command(args), stdin=subprocess.DEVNULL, stdout=slave,
                            stderr=subprocess.PIPE, cwd=calc.dir)
    os.close(slave)
    seen = b""
    while True:
        try:
            chunk = os.read(master, 65536)
        except OSError:
            break
        if not chunk:
            break
        seen += chunk
    os.close(master)
    err = proc.stderr.read().decode("latin-1")
    proc.wait(timeout=120)
    return seen.decode("latin-1").replace("\r\n", "\n"), err, proc.returncode


class ConsoleTest(unittest.TestCase):
    def setUp(self):
        self.calc = Calculator()

    def tearDown(self):
        self.calc.close()

    def test_phase_times_end_the_progress_lines(self):
        out, err, code = run_on_terminal(self.calc, ["5000", "-exp", "-stats"])
        self.assertEqual((err, code), ("", 0))
        self.assertIn("\nSeries size : ", out)
        self.assertIn("Computing series", out)
        self.assertIn("Computing final value", out)
        self.assertNotIn("Series processing time", out)
        self.assertNotIn("Final value time", out)
        self.assertIn("\nTotal time : ", out)

    def test_file_or_pipe_gets_the_time_lines(self):
        out, err, code = self.calc.run(["100k", "-exp", "-stats"])
        self.assertEqual((err, code), ("", 0))
        self.assertNotIn("Computing series", out)
        lines = out.splitlines()
        at = next(i for i, line in enumerate(lines) if line.startswith("Series size : "))
        self.assertTrue(lines[at + 1].startswith("Series processing time : "), out)
        self.assertTrue(lines[at + 2].startswith("Final value time : "), out)
        self.assertEqual(lines[at + 3], "")
        self.assertTrue(lines[at + 4].startswith("Total time : "), out)


if __name__ == "__main__":
    unittest.main()
