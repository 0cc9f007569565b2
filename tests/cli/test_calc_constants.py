"""Catalan's constant by its six BBP-type rows on a console: one progress
phase per row, each ending with its time, and the series time line after
them."""

import os
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from test_calc_console import run_on_terminal  # noqa: E402
from vxn_support import Calculator  # noqa: E402


class ConstantsConsoleTest(unittest.TestCase):
    def setUp(self):
        self.calc = Calculator()

    def tearDown(self):
        self.calc.close()

    def test_catalan_rows_are_six_phases(self):
        out, err, code = run_on_terminal(self.calc, ["2000", "-catalan", "-formula2", "-stats"])
        self.assertEqual((err, code), ("", 0))
        self.assertIn("\nNumber of terms : 6  (2,012 digits)\n", out)
        for ordinal in ("1st", "2nd", "3rd", "4th", "5th", "6th"):
            self.assertRegex(out, r"\rComputing %s term, [^\r]*time : \d+\.\d\d\n" % ordinal)
        self.assertNotIn("7th", out)
        self.assertNotIn("Computing final value", out)
        self.assertIn("\nTime processing terms : ", out)


if __name__ == "__main__":
    unittest.main()
