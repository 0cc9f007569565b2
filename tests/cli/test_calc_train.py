"""-train through the whole calculator: the console lines of the phases,
the record written to the settings file and used by the computation of
the same run and by later runs. The program under test is the calculator
with a short training scope (the test tool train_child), so that a run
takes seconds; the emulated 32-bit build does not run it."""

import os
import pty
import re
import shutil
import subprocess
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from vxn_support import BANNER, SUFFIX, Calculator  # noqa: E402

TOOL = os.path.join(os.environ["VX_TEST_BIN_DIR"], "train_child")
PHASES = ["Starting %s training phase, done" % n for n in ("1st", "2nd", "3rd")]


def memory_used(out):
    m = re.search(r"Total memory used : ([\d,]+)", out)
    return int(m.group(1).replace(",", "")) if m else None


@unittest.skipIf(SUFFIX != "64", "the 32-bit build tests its training in-process")
class TrainTest(unittest.TestCase):
    def setUp(self):
        self.calc = Calculator()
        shutil.copy2(TOOL, self.calc.path)

    def tearDown(self):
        self.calc.close()

    def test_pipe_gets_the_blank_line_and_the_file_the_record(self):
        o, e, code = self.calc.run(["-train"])
        self.assertTrue(o.startswith(BANNER), o)
        self.assertTrue(o.endswith("o Application training enabled\n\n"), o)
        self.assertNotIn("training phase", o)
        self.assertEqual((e, code), ("every size chosen: 1\n", 0))
        keys = [k for k, _ in self.calc.section("Train")]
        self.assertEqual(keys[:2], ["XOPS", "Mask"])
        self.assertTrue(all(k.startswith("Extra") for k in keys[2:]), keys)
        o, e, code = self.calc.run(["100"])
        self.assertIn("o Using custom training data\n", o)
        self.assertEqual((e, code), ("every size chosen: 1\n", 0))

    def test_terminal_shows_the_three_phases(self):
        master, slave = pty.openpty()
        proc = subprocess.Popen([self.calc.path, "-train"], stdin=subprocess.DEVNULL,
                                stdout=slave, stderr=subprocess.DEVNULL, cwd=self.calc.dir)
        os.close(slave)
        out = b""
        while True:
            try:
                chunk = os.read(master, 4096)
            except OSError:
                break
            if not chunk:
                break
            out += chunk
        os.close(master)
        self.assertEqual(proc.wait(timeout=120), 0)
        lines = out.decode("latin-1").replace("\r\n", "\n").split("\n")
        shown = [line.lstrip("\r") for line in lines if "training phase" in line]
        self.assertEqual(shown, PHASES)

    # The tests run as root, so a read-only file would still be replaced:
    # a directory in its place cannot be.
    def test_unwritable_settings_file_is_reported_and_the_record_still_used(self):
        os.mkdir(self.calc.ini)
        o, e, code = self.calc.run(["-train", "1000"])
        # The directory is also noted as a settings file that is ignored.
        self.assertTrue(e.endswith("Unable to save training data\nevery size chosen: 1\n"), e)
        self.assertIn(" ignored: not an ordinary file", e)
        self.assertEqual(code, 1)
        self.assertIn("Pi = 3.\n1415926535 8979323846 ", o)
        # The training's memory is not the computation's.
        self.assertLess(memory_used(o), 100000, o)
        self.assertTrue(os.path.isdir(self.calc.ini))


if __name__ == "__main__":
    unittest.main()
