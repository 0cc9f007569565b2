"""The calculator's start: every command line ends in exactly one of a
message, the licence, the help, the usage line or the work, always after
a blank line and the banner; the exit code is 1 after a message, else 0."""

import os
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from vxn_support import BANNER, EMULATOR, SUFFIX, USAGE, Calculator, read_data  # noqa: E402

HELP = read_data("vxn_help.txt")
IS_64 = SUFFIX == "64"
WORK = None  # the work: system lines follow the banner; its output is tested elsewhere

# (arguments, standard output after the banner, standard error)
CASES = [
    ([], USAGE, ""),
    (["1000", "-help"], HELP, ""),
    (["-?"], HELP, ""),
    (["-h"], HELP, ""),
    (["1000", "-bogus", "-help"], "", "Invalid option\n"),
    (["1000", "-machin", "-inverse"], "", "Invalid option\n"),
    (["1000", "-chudnovsky", "-inverse"], WORK, ""),
    (["1000", "-gamma", "-formula2"], "", "Invalid option\n"),
    (["1000", "-formula9"], WORK, ""),
    (["1000", "-formula10"], "", "Invalid option\n"),
    (["1000", "-formula18446744073709551615"], "", "Invalid option\n"),
    (["1000", "-binary"], "", "Destination file name required\n"),
    (["1000", "out.bin", "-binary"], WORK, ""),
    (["0", "-bogus"], "", "Invalid digits\n"),
    (["-bogus", "0"], "", "Invalid option\n"),
    (["5x"], "", "Syntax error\n"),
    (["-exp", "-phi"], "", "Conflicting options\n"),
    (["-sqrt4"], "", "Invalid argument\n"),
    (["-sqrt1"], "", "Invalid argument\n"),
    (["-zeta"], "", "Invalid argument\n"),
    (["-zeta3"], USAGE, ""),
    (["-nosse"], "", "Invalid option\n"),
    (["-nosse3"], USAGE, ""),
    (["-noswap"], USAGE, ""),
    (["-noswap:x"], "", "Syntax error\n"),
    (["-fancy:5,,,,bogus"], "", "Invalid parameter\n"),
    (["1000", "a", "b"], "", "Syntax error\n"),
    (["17179870184g"], "", "Invalid digits\n"),
    (["2000g"], "", "Invalid digits\n"),
    (["1000", "-mem:99999999999999999999"], "", "Invalid parameter\n"),
    # Counts beyond the 32-bit limit: accepted by the 64-bit build, whose
    # work then stops at the destination that cannot be created instead of
    # computing billions of digits.
    (["5g", "missing/out.txt"], WORK if IS_64 else "", "" if IS_64 else "Invalid digits\n"),
    (["1073741825", "missing/out.txt"], WORK if IS_64 else "",
     "" if IS_64 else "Invalid digits\n"),
    (["100k", "out.txt", "-stats", "-checksum"], WORK, ""),
    (["-", "1000"], "", "Syntax error\n"),
]


class StartTest(unittest.TestCase):
    def setUp(self):
        self.calc = Calculator()

    def tearDown(self):
        self.calc.close()

    def test_outcomes(self):
        for args, out, err in CASES:
            with self.subTest(args=args):
                o, e, code = self.calc.run(args)
                if out is WORK:
                    self.assertTrue(o.startswith(BANNER + "o "), o)
                else:
                    self.assertEqual(o, BANNER + out)
                    self.assertEqual(e, err)
                self.assertEqual(code, 1 if e else 0)

    def test_licence_wins_over_help(self):
        o, e, code = self.calc.run(["1000", "-license", "-help"])
        self.assertTrue(o.startswith(BANNER))
        licence = o[len(BANNER):].splitlines(keepends=True)
        self.assertEqual(len(licence), 14)
        self.assertIn("The vxn developers", licence[0])
        self.assertNotIn(USAGE, o)
        self.assertEqual((e, code), ("", 0))

    def test_message_follows_banner_in_a_combined_log(self):
        o, _, code = self.calc.run(["1000", "-bogus"], merge=True)
        self.assertEqual(o, BANNER + "Invalid option\n")
        self.assertEqual(code, 1)

    @unittest.skipIf(IS_64 or "qemu" not in EMULATOR, "needs the emulated 32-bit build")
    def test_processor_without_sse2_is_refused_before_the_arguments(self):
        for args in (["1000"], ["-bogus"], ["-save"]):
            with self.subTest(args=args):
                o, e, code = self.calc.run(args, emulator_args=["-cpu", "pentium3"])
                self.assertEqual((o, e, code),
                                 (BANNER, "SSE2 floating point support required\n", 1))
        self.assertFalse(os.path.exists(self.calc.ini))

    def test_work_leaves_no_settings_file_unless_saving(self):
        self.calc.run(["1000", "-noswap"])
        self.assertFalse(os.path.exists(self.calc.ini))


class SettingsTest(unittest.TestCase):
    def setUp(self):
        self.calc = Calculator()

    def tearDown(self):
        self.calc.close()

    def save(self, *args):
        o, e, code = self.calc.run(["-save"] + list(args))
        self.assertNotIn(USAGE, o)
        self.assertEqual((e, code), ("", 0))
        return self.calc.section("Options")

    @staticmethod
    def expected(fancy, memory, no_swap="0", no_sse3="0", no_mt="0", no_cache="0"):
        return [("Fancy", fancy), ("Memory", memory), ("NoSwap", no_swap),
                ("NoSSE3", no_sse3), ("NoMT", no_mt), ("NoCache", no_cache)]

    def test_saved_texts(self):
        cases = [
            ([], "default", "default"),
            (["-fancy:10,50,500,1,row,noindent"], "10,50,500,1,row,noindent", "default"),
            (["-fancy:,,500,,row"], ",,500,,row,", "default"),
            (["-fancy:5,5,,,block,indent", "-mem:1g"], "5,5,,,block,indent", "1073741824"),
            (["-fancy:raw", "-mem:64m"], "raw", "67108864"),
            (["-fancy:default", "-mem:100k"], "default", "102400"),
            (["-fancy:,,,,none", "-mem:0"], ",,,,none,", "default"),
        ]
        for args, fancy, memory in cases:
            with self.subTest(args=args):
                if os.path.exists(self.calc.ini):
                    os.remove(self.calc.ini)
                self.assertEqual(self.save(*args), self.expected(fancy, memory))

    def test_switches_are_saved_and_read_back(self):
        first = self.save("-fancy:5,5", "-mem:64m", "-noswap", "-nosse3", "-nomt", "-nocache")
        self.assertEqual(first, self.expected("5,5,,,,", "67108864", "1", "1", "1", "1"))
        self.assertEqual(self.save(), first)
        self.assertEqual(self.save("-fancy:,20", "-noswap-", "-nomt-"),
                         self.expected("5,20,,,,", "67108864", "0", "1", "0", "1"))
        self.assertEqual(self.save("-fancy:default", "-mem:0"),
                         self.expected("default", "default", "0", "1", "0", "1"))

    def test_command_line_layout_merges_into_saved_one(self):
        self.calc.write_ini("[Options]\nFancy=raw\nMemory=default\n")
        self.assertEqual(self.save("-fancy:,,,,,indent"), self.expected(",,,,,indent", "default"))
        # A key already in the file keeps its place there.
        self.calc.write_ini("[Options]\nFancy=5,,,,bogus\nMemory=junk\nNoCache=1\n")
        self.assertEqual(dict(self.save()), dict(self.expected("5,,,,none,", "default", no_cache="1")))

    def test_foreign_sections_and_comments_survive(self):
        self.calc.write_ini(
            "; kept comment\n[Train]\nXOPS=1,2,34\n\n[Other]\nkey=value\n"
            "[Options]\n; options comment\nFancy=raw\nExtraKey=keep\n")
        self.save("-noswap")
        text = self.calc.read_ini()
        for line in ["; kept comment", "XOPS=1,2,34", "[Other]", "key=value",
                     "; options comment", "ExtraKey=keep"]:
            self.assertIn(line, text)
        self.assertEqual(self.calc.section("Train"), [("XOPS", "1,2,34")])
        self.assertIn(("NoSwap", "1"), self.calc.section("Options"))
        self.assertIn(("Fancy", "raw"), self.calc.section("Options"))


if __name__ == "__main__":
    unittest.main()
