"""Damage in the number of a result file, which the records' CRC does not
cover: a number header that disagrees with the records and packed words
that disagree with the recorded checksum are refused, never listed. And
record fields that pass the CRC but no program writes: they change
neither the digits listed nor the files the reader writes."""

import concurrent.futures
import math
import os
import random
import re
import struct
import subprocess
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from vxn_support import EMULATOR, SUFFIX, Calculator, other_build  # noqa: E402
from test_reader import layout_offsets, with_fixed_crc, with_transform  # noqa: E402
from test_reader_listings import UNDETERMINED, result_file, words_of  # noqa: E402

IS_64 = SUFFIX == "64"
READER = "vxr" + SUFFIX
READ_ERROR = ("Unable to complete read\n", 1)
CHECKSUM_ERROR = ("Checksum error\n", 1)


def number_at(data, transform=False):
    """Offset of the number header of a file."""
    name_len = struct.unpack_from("<i", data, 32 + 52)[0]
    return 297 + name_len + (24 if transform else 0)


def with_bit_flipped(data, offset, bit):
    b = bytearray(data)
    b[offset] ^= 1 << bit
    return bytes(b)


def with_word_changed(data, k, delta):
    """Packed word k of the number raised by delta."""
    data_at = number_at(data) + 40
    packed = int.from_bytes(data[data_at:], "little")
    word = (packed >> (30 * k)) & (2 ** 30 - 1)
    packed += ((word + delta) - word) << (30 * k)
    return data[:data_at] + packed.to_bytes(len(data) - data_at, "little")


class ReaderDamageTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.calc = Calculator()
        cls.dir = cls.calc.dir
        cls.calc.add_reader()
        for name, args in (("pi", []), ("sum", ["-checksum"]), ("ipi", ["-inverse"])):
            _, e, code = cls.calc.run(["200", name + ".bin", "-binary"] + args)
            assert (e, code) == ("", 0), e

    @classmethod
    def tearDownClass(cls):
        cls.calc.close()

    def path(self, name):
        return os.path.join(self.dir, name)

    def data(self, name):
        with open(self.path(name), "rb") as f:
            return f.read()

    def write(self, name, data):
        with open(self.path(name), "wb") as f:
            f.write(data)

    def run_program(self, command, args):
        r = subprocess.run(command + list(args), stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                           stderr=subprocess.PIPE, cwd=self.dir, timeout=120)
        return r.stdout.decode("latin-1"), r.stderr.decode("latin-1"), r.returncode

    def read(self, args):
        return self.run_program(([EMULATOR] if EMULATOR else []) + [self.path(READER)], args)

    def test_number_header_must_agree_with_the_records(self):
        pi = self.data("pi.bin")
        at = number_at(pi)
        cases = [("exponent bit %d" % bit, at + 24, bit) for bit in range(8)]
        cases += [("length bit %d" % bit, at + 16, bit) for bit in range(8)]
        cases += [("exponent sign", at + 31, 7), ("length top", at + 23, 7)]
        for name, offset, bit in cases:
            with self.subTest(case=name):
                self.write("bad.bin", with_bit_flipped(pi, offset, bit))
                o, e, code = self.read(["bad.bin"])
                self.assertEqual((e, code), READ_ERROR)
                self.assertNotIn("Pi = ", o)
        # A top word of another digit count: 31.4... instead of 3.14...
        top = (len(pi) - at - 40) * 8 // 30 - 1
        self.write("bad.bin", with_word_changed(pi, top, 28))
        self.assertEqual(self.read(["bad.bin"])[1:], READ_ERROR)
        # Bytes behind the packed words: a file of another length.
        self.write("long.bin", pi + b"\0")
        self.assertEqual(self.read(["long.bin"])[1:], READ_ERROR)

    def test_damaged_word_against_the_checksum(self):
        sound = self.data("sum.bin")
        top = (len(sound) - number_at(sound) - 40) * 8 // 30 - 1
        # The top word 3, a word in the middle, the lowest listed one.
        for k, delta in ((top, -1), (top // 2, 1), (2, 1)):
            with self.subTest(word=k):
                self.write("bad.bin", with_word_changed(sound, k, delta))
                # Every read of the whole number, transformed or not.
                for args in ([], ["-nostats"], ["-inverse"], ["-square"],
                             ["-inverse", "-square", "-nostats"], ["-inverse", "-range:1-5"]):
                    o, e, code = self.read(["bad.bin"] + args)
                    self.assertEqual((e, code), CHECKSUM_ERROR, args)
                    self.assertNotIn(" = ", o)
                # A rewrite leaves no destination, and an earlier one whole.
                for args in ([], ["-inverse"], ["-square"]):
                    _, e, code = self.read(["bad.bin", "new.bin", "-binary"] + args)
                    self.assertEqual((e, code), CHECKSUM_ERROR)
                    self.assertFalse(os.path.exists(self.path("new.bin")))
                    self.write("old.bin", b"an earlier result")
                    _, e, code = self.read(["bad.bin", "old.bin", "-binary"] + args)
                    self.assertEqual((e, code), CHECKSUM_ERROR)
                    self.assertEqual(self.data("old.bin"), b"an earlier result")

    def test_seeded_damage_lists_no_wrong_digit(self):
        # Each flip is read as it is or transformed, in turn: every one of
        # these reads the whole number.
        reads = (["-nostats"], ["-nostats", "-inverse"], ["-nostats", "-square"],
                 ["-nostats", "-inverse", "-square"])
        sound = self.data("sum.bin")
        wants = [self.read(["sum.bin"] + args) for args in reads]
        self.assertEqual(wants[0][1:], ("", 0))
        self.assertTrue(all(code == 0 for _, _, code in wants))
        at = number_at(sound)
        rng = random.Random(27)
        runs = 200 if IS_64 else 48
        flips = [(rng.randrange(at, len(sound)), rng.randrange(8)) for _ in range(runs)]

        def run(i):
            offset, bit = flips[i]
            name = "flip%d.bin" % i
            self.write(name, with_bit_flipped(sound, offset, bit))
            return self.read([name] + reads[i % len(reads)])

        with concurrent.futures.ThreadPoolExecutor(4) as pool:
            results = list(pool.map(run, range(runs)))
        for i, ((offset, bit), (o, e, code)) in enumerate(zip(flips, results)):
            with self.subTest(offset=offset, bit=bit, read=reads[i % len(reads)]):
                if code == 0:
                    self.assertEqual((o, e), wants[i % len(reads)][:2])
                else:
                    self.assertEqual(code, 1)
                    self.assertIn(e, (READ_ERROR[0], CHECKSUM_ERROR[0]))

    def test_values_near_a_power_of_ten(self):
        # sqrt(10^18 - 1) = 999999999.99...: its estimate may land on either
        # side of 10^9, and so may a value that a transform computed.
        n = 30
        root = 10 ** 18 - 1
        # Fraction words of each value: the words the calculator stores
        # for its digits, less the integer word.
        rw = (n + 9 + 8) // 9 + 1
        iw = (n + 1 + 8) // 9 + 2
        below = math.isqrt(root * 10 ** (18 * rw))
        inverse = 10 ** (18 * iw) // math.isqrt(root * 10 ** (18 * iw))
        cases = [
            ("root", 0, below, rw, ""),
            ("root at 10^9", 0, 10 ** (9 * rw + 9), rw, ""),
            ("root / 10", 0, below // 10, rw, READ_ERROR[0]),
            ("inverse", 1, inverse, iw, ""),
            ("inverse below 10^-9", 1, 10 ** (9 * iw - 9) - 1, iw, ""),
            ("inverse * 10", 1, inverse * 10, iw, READ_ERROR[0]),
        ]
        for name, flags, scaled, fraction_words, message in cases:
            with self.subTest(case=name):
                exponent = (len(str(scaled)) + 8) // 9 - 1 - fraction_words
                int_digits = 1 if flags else 9
                result_file(self.path("near.bin"), 2, root, int_digits, n, words_of(scaled),
                            exponent, flags)
                self.assertEqual(self.read(["near.bin"])[1:], (message, 1 if message else 0))
                if message:
                    continue
                for transforms in (["-square"], ["-inverse"], ["-inverse", "-square"]):
                    # A value of which the stored digits determine nothing
                    # is not written; any other reads back.
                    if os.path.exists(self.path("t.bin")):
                        os.remove(self.path("t.bin"))
                    _, e, code = self.read(["near.bin", "t.bin", "-binary"] + transforms)
                    if (e, code) == (UNDETERMINED, 1):
                        self.assertFalse(os.path.exists(self.path("t.bin")))
                        continue
                    self.assertEqual((e, code), ("", 0))
                    _, e, code = self.read(["t.bin"])
                    self.assertEqual(code, 0, (e, transforms))

    def test_checksum_of_a_file_of_the_other_build(self):
        other = other_build()
        if other is None:
            self.skipTest("the other build is not there")
        emulator, other_calc, other_reader = other
        o, e, code = self.run_program(emulator + [other_calc],
                                      ["200", "other.bin", "-binary", "-checksum"])
        self.assertEqual((e, code), ("", 0))
        theirs = o[o.index("Checksum : "):]
        ours = self.calc.run(["200", "-checksum", "-stats"])[0]
        self.assertNotEqual(theirs, ours[ours.index("Checksum : "):])
        # Rewritten by this reader, the file names this build in its
        # header but keeps the other build's checksum.
        _, e, code = self.read(["other.bin", "rewritten.bin", "-binary"])
        self.assertEqual((e, code), ("", 0))
        for name in ("other.bin", "rewritten.bin"):
            with self.subTest(file=name):
                o, e, code = self.read([name])
                self.assertEqual((e, code), ("", 0))
                self.assertTrue(o.endswith("\n" + theirs), o)
                self.write("bad.bin", with_word_changed(self.data(name), 5, 1))
                self.assertEqual(self.read(["bad.bin"])[1:], CHECKSUM_ERROR)
        reader = emulator + [other_reader]
        self.assertEqual(self.run_program(reader, ["sum.bin"])[1:], ("", 0))
        self.write("bad.bin", with_word_changed(self.data("sum.bin"), 5, 1))
        self.assertEqual(self.run_program(reader, ["bad.bin"])[1:], CHECKSUM_ERROR)

    def test_layout_record_of_the_file(self):
        pi = self.data("pi.bin")
        want = self.read(["pi.bin", "-nostats"])[0]
        at = layout_offsets(pi)["job"] - 28
        cases = [
            ("writer's flag without integer part", (0x20, 1, 0, 0, 0, 0, 0)),
            ("every flag but raw", (0x3F, 0xFFFFFFFD, 10, 50, 500, 1, 1)),
            ("zero and negative sizes", (0x1F, 0, 0, -5, 0, -1, 7)),
            ("huge sizes", (0x1F, 0, 2 ** 31 - 1, 2 ** 31 - 1, 2 ** 31 - 1, 2 ** 31 - 1, 2)),
        ]
        for name, layout in cases:
            with self.subTest(case=name):
                b = bytearray(pi)
                struct.pack_into("<IIiiiii", b, at, *layout)
                self.write("layout.bin", with_fixed_crc(bytes(b)))
                o, e, code = self.read(["layout.bin", "-nostats"])
                self.assertEqual((e, code), ("", 0))
                self.assertEqual(digits_of(o), digits_of(want))

    def test_transform_time_that_no_rewrite_could_keep(self):
        # The records of pi, a transform record that names its inverse, and
        # the number of 1/pi.
        pi, ipi = self.data("pi.bin"), self.data("ipi.bin")
        spliced = pi[:layout_offsets(pi)["crc"] + 4] + ipi[layout_offsets(ipi)["crc"] + 4:]
        for ticks, time, message in ((1000.0, 2500.0, ""), (1e-300, 1e300, ""),
                                     (math.inf, math.inf, READ_ERROR[0])):
            with self.subTest(ticks=ticks, time=time):
                self.write("t.bin", with_transform(spliced, 1, ticks, time))
                _, e, code = self.read(["t.bin", "sq.bin", "-square", "-binary"])
                self.assertEqual((e, code), (message, 1 if message else 0))
                if not message:
                    self.assertEqual(self.read(["sq.bin", "-nostats"])[2], 0)


def digits_of(listing):
    """The value of a listing: from its name on, without blanks and totals."""
    body = listing[listing.index(" =") + 2:]
    return re.sub(r"  : \d+|\s", "", body)


if __name__ == "__main__":
    unittest.main()
