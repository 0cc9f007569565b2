"""The reader end to end: result files written by the calculator are read
back with their statistics and digits, rewritten byte for byte, refused
with the right message when damaged, and the source is never changed."""

import hashlib
import os
import random
import re
import shutil
import signal
import struct
import subprocess
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from vxn_support import (BANNER as CALC_BANNER, EMULATOR, SUFFIX, Calculator,  # noqa: E402
                         other_build)

IS_64 = SUFFIX == "64"
READER = "vxr" + SUFFIX
BANNER = (
    "\n" + READER + " 4.00, binary result file reader."
    " Copyright (c) 2026 The vxn developers\n"
    "Contact: vxn-developers@example.org\n"
)
USAGE = "usage: vxr sourcefile [destfile] [options|-h]\n"
MESSAGES = {
    "Syntax error", "Conflicting options", "Invalid option", "Invalid parameter",
    "Too many range specifications", "Destination file name required",
    "Unable to open source file", "Source file format not recognized",
    "Newer version of VXR required", "Binary format is below version 4.x",
    "Checksum error", "Unable to complete read", "Unable to create destination file",
    "Unable to complete write", "Binary file is too big to process",
}

# Offsets in a result file whose processor name has L characters.
NAME_LEN_AT = 32 + 52


def layout_offsets(data):
    n = struct.unpack_from("<i", data, NAME_LEN_AT)[0]
    job = 133 + n
    return {"job": job, "crc": job + 160}


def crc_of(data):
    crc = 0xFFFFFFFF
    for b in data:
        crc ^= b
        for _ in range(8):
            crc = (crc >> 1) ^ 0xBA0DC66B if crc & 1 else crc >> 1
    return crc ^ 0xFFFFFFFF


def with_fixed_crc(data, transform=False):
    """Damage that gets past the CRC: the records' CRC made right again."""
    end = layout_offsets(data)["crc"] + (24 if transform else 0)
    b = bytearray(data)
    struct.pack_into("<I", b, end, crc_of(b[32:end]))
    return bytes(b)


def with_transform(data, applied, ticks, time):
    """The file with a transform record after the job record."""
    at = layout_offsets(data)["crc"]
    record = struct.pack("<IIdd", 0, applied, ticks, time)
    b = data[:at] + record + b"\0\0\0\0" + data[at + 4:]
    return with_fixed_crc(b, transform=True)


def with_digits(data, digits):
    """The file claiming another digit count, in its header and its job record."""
    b = bytearray(data)
    struct.pack_into("<Q", b, 24, digits)
    struct.pack_into("<Q", b, layout_offsets(data)["job"] + 24, digits)
    return with_fixed_crc(bytes(b))


def sha(path):
    with open(path, "rb") as f:
        return hashlib.sha256(f.read()).hexdigest()


# A listing of a transformed value cut to the digits the file determines.
CUT_NOTICE = r"^Listing [\d,]+ of 1,000 digits of %s: the stored digits determine no more\n$"


def digits_part(text):
    """From the name line on: what both programs list of a value."""
    return text[text.index("\n\n", text.rindex("Total time")) + 1:] if "Total time" in text \
        else text


class ReaderTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.calc = Calculator()
        cls.dir = cls.calc.dir
        cls.calc.add_reader()
        cls.console = {}
        for name, args in (("pi", []), ("e", ["-exp"]), ("ipi", ["-inverse"]),
                           ("stats", ["-stats"]), ("fancy", ["-fancy:5,,,,none"])):
            o, e, code = cls.calc.run(["1000", name + ".bin", "-binary"] + args)
            assert code == 0 and e == "", (name, e)
            cls.console[name] = o

    @classmethod
    def tearDownClass(cls):
        cls.calc.close()

    def path(self, name):
        return os.path.join(self.dir, name)

    def read(self, args, stdout=subprocess.PIPE, timeout=60):
        cmd = ([EMULATOR] if EMULATOR else []) + [self.path(READER)] + list(args)
        r = subprocess.run(cmd, stdin=subprocess.DEVNULL, stdout=stdout,
                           stderr=subprocess.PIPE, cwd=self.dir, timeout=timeout)
        out = r.stdout.decode("latin-1") if r.stdout is not None else ""
        return out, r.stderr.decode("latin-1"), r.returncode

    def write(self, name, data):
        with open(self.path(name), "wb") as f:
            f.write(data)

    def data(self, name):
        with open(self.path(name), "rb") as f:
            return f.read()

    def calc_listing(self, args):
        o, e, code = self.calc.run(["1000"] + args)
        self.assertEqual((e, code), ("", 0))
        return digits_part(o)

    def test_round_trips_list_what_the_calculator_lists(self):
        cases = [
            ("pi", [], []),
            ("e", [], ["-exp"]),
            ("ipi", [], ["-inverse"]),
            ("pi", ["-fancy:raw"], ["-fancy:raw"]),
            ("pi", ["-fancy:5,20,,,block,indent"], ["-fancy:5,20,,,block,indent"]),
            # -fancy lays its fields over the file's own layout.
            ("fancy", [], ["-fancy:5,,,,none"]),
            ("fancy", ["-fancy:,20"], ["-fancy:5,20,,,none"]),
        ]
        for name, reader_args, calc_args in cases:
            with self.subTest(file=name, args=reader_args):
                o, e, code = self.read([name + ".bin"] + reader_args)
                self.assertEqual((e, code), ("", 0))
                self.assertTrue(o.startswith(BANNER + "o Created by Vexalon version 4.0"
                                             + (" (x64)\n" if IS_64 else "\n")), o[:200])
                self.assertEqual(digits_part(o), self.calc_listing(calc_args))

    def test_statistics_are_those_the_calculator_printed(self):
        for name in ("pi", "e", "stats"):
            with self.subTest(file=name):
                o, e, code = self.read([name + ".bin"])
                self.assertEqual((e, code), ("", 0))
                console = self.console[name][len(CALC_BANNER):]
                recorded = o[len(BANNER):].split("\n", 1)[1]
                # The calculator's notices of the options in force are not
                # recorded; everything else is, in order, up to the totals.
                lines = [l for l in console.splitlines() if l != "o Writing compressed binary file"
                         and l != "o Digit data suppressed"]
                stats = recorded.splitlines()[:len(lines)]
                self.assertEqual(stats, lines)
                if name == "stats":
                    self.assertEqual(recorded.splitlines(), lines)

    def test_nostats_and_stats(self):
        o, e, code = self.read(["pi.bin", "-nostats"])
        self.assertEqual((e, code), ("", 0))
        self.assertEqual(o, BANNER + self.calc_listing([]))
        full, _, _ = self.read(["pi.bin"])
        o, e, code = self.read(["pi.bin", "-st"])
        self.assertEqual((e, code), ("", 0))
        self.assertEqual(o + "\n", full[:full.index("Pi = ")])

    def test_text_destination_repeats_the_banner(self):
        o, e, code = self.read(["pi.bin", "pi.txt"])
        self.assertEqual((o, e, code), (BANNER, "", 0))
        with open(self.path("pi.txt"), encoding="latin-1") as f:
            text = f.read()
        self.assertTrue(text.startswith(BANNER[1:] + "o Created by"))
        self.assertEqual(digits_part(text), self.calc_listing([]))

    def test_text_destination_holds_what_the_console_shows(self):
        """The statistics of a named destination are those of the file, with
        the transforms it had, written once, whatever this run transforms."""
        o, e, code = self.read(["pi.bin", "rinv.bin", "-inverse", "-binary"])
        self.assertEqual((o, e, code), (BANNER, "", 0))
        times = re.compile(r"^Total time : .*\n", re.M)
        for source, extra in (("pi.bin", []), ("pi.bin", ["-inverse"]), ("pi.bin", ["-square"]),
                              ("rinv.bin", []), ("rinv.bin", ["-square"])):
            with self.subTest(source=source, extra=extra):
                shown, shown_e, shown_code = self.read([source] + extra)
                o, e, code = self.read([source, "out.txt"] + extra)
                self.assertEqual((o, e, code), (BANNER, shown_e, shown_code))
                with open(self.path("out.txt"), encoding="latin-1") as f:
                    text = f.read()
                self.assertEqual(times.sub("", text), times.sub("", shown[1:]))

    def test_command_lines(self):
        long_name = "x" * 260
        cases = [
            ([], USAGE, "", 0),
            (["pi.bin", "-nosse3"], None, "", 0),
            (["pi.bin", "-nosse4"], "", "Invalid option", 1),
            (["pi.bin", "-nosse"], "", "Invalid option", 1),
            (["pi.bin", "-bogus"], "", "Invalid option", 1),
            (["pi.bin", "-s", "-stats"], "", "Conflicting options", 1),  # -s is -square
            (["pi.bin", "-st", "-s"], "", "Conflicting options", 1),
            (["pi.bin", "-n", "-st"], "", "Conflicting options", 1),  # -n is -nostats
            (["pi.bin", "-sk:5,10", "-range:1"], "", "Conflicting options", 1),  # -sk skip
            (["pi.bin", "-sw:" + "y" * 260], "", "Invalid parameter", 1),  # -sw swappath
            (["pi.bin", "-sw:."], None, "", 0),
            (["pi.bin", "-nosw"], None, "", 0),
            (["pi.bin", "-binary"], "", "Destination file name required", 1),
            (["pi.bin", "o.bin", "-binary", "-range:1-5"], "", "Conflicting options", 1),
            (["pi.bin", "o.bin", "-range:1-5", "-binary"], "", "Conflicting options", 1),
            (["pi.bin", "o.bin", "-skip:5,10", "-binary"], "", "Conflicting options", 1),
            (["pi.bin", "o.bin", "-binary", "-nostats"], "", "Conflicting options", 1),
            (["pi.bin", "o.bin", "-nostats", "-binary"], "", "", 0),
            (["pi.bin", "a", "b"], "", "Syntax error", 1),
            (["pi.bin", "-stats2"], "", "Syntax error", 1),
            (["pi.bin", "-"], "", "Syntax error", 1),
            (["pi.bin", "-memory"], "", "Syntax error", 1),
            (["pi.bin", "-fancy"], "", "Syntax error", 1),
            (["pi.bin", "-fancy:5,,,,bogus"], "", "Invalid parameter", 1),
            (["pi.bin", "-range"], "", "Syntax error", 1),
            (["pi.bin", "-range:1-5x"], "", "Syntax error", 1),
            (["pi.bin", "-range:3-2"], "", "Invalid parameter", 1),
            (["pi.bin", "-range:0"], "", "Invalid parameter", 1),
            (["pi.bin", "-range:18446744073709551617"], "", "Invalid parameter", 1),
            (["pi.bin", "-range:9223372036854775808"], "", "Invalid parameter", 1),
            (["pi.bin", "-range:1-18446744073709551617"], "", "Invalid parameter", 1),
            (["pi.bin", "-range:1,2,3,4", "-range:5,6,7,8,9"], "",
             "Too many range specifications", 1),
            (["pi.bin", "-skip:10,5"], "", "Invalid parameter", 1),
            (["pi.bin", "-skip:0,5"], "", "Invalid parameter", 1),
            (["pi.bin", "-skip:10"], "", "Syntax error", 1),
            (["pi.bin", "-skip:5,10", "-skip:5,10"], "", "Conflicting options", 1),
            (["pi.bin", "-memory:99999999999999999999"], "", "Invalid parameter", 1),
            (["pi.bin", "-memory:4g"], None if IS_64 else "",
             "" if IS_64 else "Invalid parameter", 0 if IS_64 else 1),
            (["pi.bin", "-range:4294967297"], None if IS_64 else "",
             "" if IS_64 else "Invalid parameter", 0 if IS_64 else 1),
            ([long_name], "", "Invalid parameter", 1),
            ([long_name[:259]], "", "Unable to open source file", 1),
            (["pi.bin", long_name], "", "Invalid parameter", 1),
            (["missing.bin"], "", "Unable to open source file", 1),
            (["pi.bin", "no/such/dir/out.txt"], "", "Unable to create destination file", 1),
        ]
        for args, out, err, status in cases:
            with self.subTest(args=[a[:30] for a in args]):
                o, e, code = self.read(args)
                if out is None:
                    self.assertTrue(o.startswith(BANNER + "o Created by"), o[:300])
                else:
                    self.assertEqual(o, BANNER + out)
                self.assertEqual(e, err + "\n" if err else "")
                self.assertEqual(code, status)

    @unittest.skipIf(IS_64 or "qemu" not in EMULATOR, "needs the emulated 32-bit build")
    def test_processor_without_sse2_is_refused(self):
        cmd = [EMULATOR, "-cpu", "pentium3", self.path(READER), "pi.bin"]
        r = subprocess.run(cmd, stdin=subprocess.DEVNULL, capture_output=True, cwd=self.dir,
                           timeout=60)
        self.assertEqual((r.stdout.decode(), r.stderr.decode(), r.returncode),
                         (BANNER, "SSE2 floating point support required\n", 1))

    def test_help_and_licence(self):
        o, e, code = self.read(["-h"])
        self.assertEqual((e, code), ("", 0))
        help_lines = o[len(BANNER):].splitlines(keepends=True)
        self.assertEqual(help_lines[0], USAGE)
        self.assertEqual(len(help_lines), 27)
        self.assertEqual(help_lines[-1], " -license          display software license information\n")
        o, e, code = self.read(["pi.bin", "-license", "-?"])
        self.assertEqual((e, code), ("", 0))
        self.assertEqual(len(o[len(BANNER):].splitlines()), 14)

    def test_damaged_files(self):
        pi = self.data("pi.bin")
        at = layout_offsets(pi)

        def patched(offset, fmt, value, fix=False):
            b = bytearray(pi)
            struct.pack_into(fmt, b, offset, value)
            return with_fixed_crc(bytes(b)) if fix else bytes(b)

        cases = [
            ("magic", patched(0, "<I", 0x1A4E5857), "Source file format not recognized"),
            ("newer", patched(6, "<h", 0x0401), "Newer version of VXR required"),
            ("older", patched(6, "<h", 0x03FF), "Binary format is below version 4.x"),
            ("negative version", patched(6, "<H", 0x8000), "Binary format is below version 4.x"),
            ("record byte", patched(at["job"] + 40, "<B", pi[at["job"] + 40] ^ 1),
             "Checksum error"),
            ("cut in the words", pi[:len(pi) - 20], "Unable to complete read"),
            ("cut in the records", pi[:200], "Unable to complete read"),
            ("empty", b"", "Unable to complete read"),
            # Fields that pass the CRC but no file of the programs holds.
            ("digits beyond the words", with_digits(pi, 1 << 40),
             "Unable to complete read" if IS_64 else "Binary file is too big to process"),
            ("digits beyond the limit", with_digits(pi, (1 << 40) + 65), "Unable to complete read"),
            ("exponent of a huge integer", patched(at["crc"] + 4 + 24, "<q", 1000000),
             "Unable to complete read"),
            ("exponent of a tiny value", patched(at["crc"] + 4 + 24, "<q", -1000000),
             "Unable to complete read"),
            ("header and job disagree", patched(24, "<Q", 999), "Unable to complete read"),
            ("no integer digit", patched(at["job"] + 20, "<i", 0, fix=True),
             "Unable to complete read"),
            ("28 integer digits", patched(at["job"] + 20, "<i", 28, fix=True),
             "Unable to complete read"),
            ("transform without ticks", with_transform(pi, 1, 0.0, 5.0),
             "Unable to complete read"),
            ("name too long", patched(NAME_LEN_AT, "<i", 100000), "Unable to complete read"),
        ]
        for name, data, message in cases:
            with self.subTest(case=name):
                self.write("bad.bin", data)
                o, e, code = self.read(["bad.bin"])
                self.assertEqual((e, code), (message + "\n", 1))
                self.assertNotIn("Pi = ", o)

    def test_too_big_for_the_build(self):
        self.write("big.bin", with_digits(self.data("pi.bin"), 3000000000))
        o, e, code = self.read(["big.bin"])
        self.assertEqual(e, ("Unable to complete read" if IS_64 else
                             "Binary file is too big to process") + "\n")
        self.assertEqual(code, 1)
        self.assertIn("Computation of Pi to 2,999,999,999 digits", o)

    def test_sources_that_are_not_files(self):
        fifo = self.path("fifo")
        if not os.path.exists(fifo):
            os.mkfifo(fifo)
        for source in (fifo, "/dev/null", "/dev/zero", self.dir):
            with self.subTest(source=source):
                o, e, code = self.read([source], timeout=30)
                self.assertEqual((e, code), ("Unable to complete read\n", 1))

    def test_source_is_never_the_destination(self):
        before = sha(self.path("pi.bin"))
        os.makedirs(self.path("d"), exist_ok=True)
        for link, make in (("hard.bin", os.link), ("sym.bin", os.symlink)):
            if not os.path.exists(self.path(link)):
                make(self.path("pi.bin"), self.path(link))
        for dest in ("pi.bin", "hard.bin", "sym.bin", "./d/../pi.bin", self.path("pi.bin")):
            for extra in ([], ["-binary"]):
                with self.subTest(dest=dest, extra=extra):
                    o, e, code = self.read(["pi.bin", dest] + extra)
                    self.assertEqual((e, code), ("Unable to create destination file\n", 1))
                    self.assertEqual(sha(self.path("pi.bin")), before)
        for args in (["pi.bin"], ["pi.bin", "out.txt"], ["sym.bin", "-h"]):
            with self.subTest(appended=args):
                with open(self.path("hard.bin"), "ab") as out:
                    _, e, code = self.read(args, stdout=out)
                self.assertEqual((e, code), ("Unable to create destination file\n", 1))
                self.assertEqual(sha(self.path("pi.bin")), before)

    def test_failed_writes_are_reported(self):
        for args in (["pi.bin", "/dev/full"], ["pi.bin", "/dev/full", "-binary"],
                     ["stats.bin", "/dev/full", "-binary"]):
            with self.subTest(args=args):
                self.assertEqual(self.read(args)[1:], ("Unable to complete write\n", 1))
        with open("/dev/full", "wb") as full:
            self.assertEqual(self.read(["pi.bin"], stdout=full)[1:],
                             ("Unable to complete write\n", 1))
        r, w = os.pipe()
        os.close(r)
        try:
            _, e, code = self.read(["pi.bin"], stdout=w)
        finally:
            os.close(w)
        self.assertEqual((e, code), ("Unable to complete write\n", 1))

    def test_failed_run_keeps_an_earlier_destination(self):
        pi = self.data("pi.bin")
        self.write("cut.bin", pi[:len(pi) - 20])
        os.makedirs(self.path("out"), exist_ok=True)
        for extra in ([], ["-binary"]):
            with self.subTest(extra=extra):
                self.write("out/old.txt", b"an earlier result\n")
                _, e, code = self.read(["cut.bin", "out/old.txt"] + extra)
                self.assertEqual((e, code), ("Unable to complete read\n", 1))
                self.assertEqual(self.data("out/old.txt"), b"an earlier result\n")
                self.assertEqual(os.listdir(self.path("out")), ["old.txt"])

    def test_binary_rewrite_keeps_records_and_words(self):
        for name in ("pi", "e", "ipi", "stats"):
            with self.subTest(file=name):
                o, e, code = self.read([name + ".bin", "copy.bin", "-binary"])
                self.assertEqual((o, e, code), (BANNER, "", 0))
                self.assertEqual(self.data("copy.bin"), self.data(name + ".bin"))
        # Statistics only, from a file with digits: the records alone.
        self.read(["pi.bin", "copy.bin", "-binary", "-stats"])
        pi = self.data("pi.bin")
        self.assertEqual(self.data("copy.bin"), pi[:layout_offsets(pi)["crc"] + 4])
        # An earlier file of that name is replaced whole.
        self.write("copy.bin", b"x" * 100000)
        self.read(["stats.bin", "copy.bin", "-binary"])
        self.assertEqual(self.data("copy.bin"), self.data("stats.bin"))

    def test_transform_record_is_reported_and_kept(self):
        # The records of pi and the number of 1/pi, which they then name.
        pi, ipi = self.data("pi.bin"), self.data("ipi.bin")
        number = ipi[layout_offsets(ipi)["crc"] + 4:]
        self.write("t.bin", with_transform(pi[:layout_offsets(pi)["crc"] + 4] + number,
                                           1, 1000.0, 2500.0))
        for extra in ([], ["-inverse"]):  # the record holds the inverse already
            with self.subTest(extra=extra):
                o, e, code = self.read(["t.bin"] + extra)
                self.assertEqual(code, 0)
                self.assertRegex(e, CUT_NOTICE % "1/Pi")
                self.assertIn("\n\nComputation of 1/Pi to 1,000 digits\n"
                              "Total time : 2.50 seconds\n\n1/Pi = 0.\n3183098861", o)
        self.read(["t.bin", "copy.bin", "-binary", "-inverse"])
        self.assertEqual(self.data("copy.bin"), self.data("t.bin"))

    def test_inverse_is_computed_and_recorded(self):
        # The stored digits of pi leave the last of 1/pi's undetermined.
        calculated = self.calc_listing(["-inverse", "-fancy:raw"]).rstrip("\n")
        o, e, code = self.read(["pi.bin", "-inverse", "-fancy:raw"])
        self.assertEqual((e, code), ("Listing 999 of 1,000 digits of 1/Pi: "
                                     "the stored digits determine no more\n", 0))
        self.assertIn("\nComputation of 1/Pi to 1,000 digits\nTotal time : ", o)
        self.assertEqual(digits_part(o).rstrip("\n"), calculated[:-1])
        o, e, code = self.read(["pi.bin", "inv.bin", "-inverse", "-binary"])
        self.assertEqual((o, e, code), (BANNER, "", 0))
        inv = self.data("inv.bin")
        applied, ticks = struct.unpack_from("<Id", inv, layout_offsets(inv)["crc"] + 4)
        self.assertEqual((applied, ticks), (1, 1000.0))
        o, e, code = self.read(["inv.bin", "-fancy:raw"])
        self.assertRegex(e, CUT_NOTICE % "1/Pi")
        self.assertTrue(calculated.startswith(digits_part(o).rstrip("\n")))

    def test_files_of_the_other_build(self):
        other = other_build()
        if other is None:
            self.skipTest("the other build is not there")
        emulator, other_calc, other_reader = other
        subprocess.run(emulator + [other_calc, "1000", self.path("other.bin"), "-binary"],
                       stdout=subprocess.DEVNULL, check=True, cwd=self.dir, timeout=120)
        o, e, code = self.read(["other.bin"])
        self.assertEqual((e, code), ("", 0))
        self.assertIn("o Created by Vexalon version 4.0" + ("\n" if IS_64 else " (x64)\n"), o)
        self.assertEqual(digits_part(o), self.calc_listing([]))
        r = subprocess.run(emulator + [other_reader, self.path("pi.bin")], stdout=subprocess.PIPE,
                           stderr=subprocess.PIPE, check=True, cwd=self.dir, timeout=120)
        theirs = r.stdout.decode("latin-1")
        self.assertIn("o Created by Vexalon version 4.0" + (" (x64)\n" if IS_64 else "\n"), theirs)
        self.assertEqual(digits_part(theirs), self.calc_listing([]))

    @unittest.skipUnless(shutil.which("strace"), "needs strace")
    def test_training_comes_from_the_calculators_settings_file(self):
        trace = self.path("trace.txt")
        cmd = ["strace", "-f", "-qq", "-e", "trace=open,openat", "-o", trace] + \
            ([EMULATOR] if EMULATOR else []) + [self.path(READER), "pi.bin", "-stats"]
        subprocess.run(cmd, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=True,
                       cwd=self.dir, timeout=120)
        with open(trace, encoding="latin-1") as f:
            opened = f.read()
        self.assertIn('"%s"' % self.path("vxn%s.ini" % SUFFIX), opened)
        self.assertNotIn("%s.ini" % READER, opened)

    def test_seeded_damage_never_crashes_or_hangs(self):
        rng = random.Random(16)
        pi = self.data("pi.bin")
        crc_end = layout_offsets(pi)["crc"]
        runs = 40 if IS_64 else 16
        for i in range(runs):
            b = bytearray(pi)
            for _ in range(rng.randint(1, 4)):
                at = rng.randrange(len(b))
                b[at] = rng.randrange(256)
            if rng.random() < 0.3:
                b = b[:rng.randrange(len(b))]
            data = bytes(b)
            if rng.random() < 0.5 and len(data) >= crc_end + 4:
                data = with_fixed_crc(data)
            self.write("fuzz.bin", data)
            with self.subTest(run=i):
                o, e, code = self.read(["fuzz.bin"], timeout=60)
                self.assertIn(code, (0, 1))
                if code:
                    self.assertIn(e.strip(), MESSAGES)


if __name__ == "__main__":
    unittest.main()
