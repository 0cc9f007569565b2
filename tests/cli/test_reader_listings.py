"""The reader's listings of digit ranges and skip blocks, and its inverse
and square, on result files of the built calculator and on the files
that the reader rewrites from them: headers, layout and digits against
values computed here with Python's integers, fractions and decimal
module."""

import decimal
import fractions
import math
import os
import re
import shutil
import struct
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from vxn_support import EMULATOR, SUFFIX, Calculator, other_build  # noqa: E402

READER = "vxr" + SUFFIX
IS_64 = SUFFIX == "64"
ORACLE_DIGITS = 1100


def arctan_inverse(x, scale):
    """arctan(1/x) * scale, truncated."""
    total = term = scale // x
    x2, k, sign = x * x, 3, -1
    while term:
        term //= x2
        total += sign * (term // k)
        k, sign = k + 2, -sign
    return total


def pi_scaled(digits):
    scale = 10 ** (digits + 20)
    return (16 * arctan_inverse(5, scale) - 4 * arctan_inverse(239, scale)) // 10 ** 20


def e_scaled(digits):
    scale = 10 ** (digits + 20)
    total, term, k = 0, scale, 0
    while term:
        total += term
        k += 1
        term //= k
    return total // 10 ** 20


PI_FRACTION = str(pi_scaled(ORACLE_DIGITS))[1:]
PI = decimal.Decimal("3." + PI_FRACTION)


def value_text(value, n):
    """integer.fraction with n fraction digits, cut."""
    q = value.quantize(decimal.Decimal(1).scaleb(-n), rounding=decimal.ROUND_DOWN)
    return format(q, "f") if n > 0 else format(q, "f") + "."


def oracle(base, transforms, n):
    with decimal.localcontext() as ctx:
        ctx.prec = n + 60
        e = str(e_scaled(n + 40))
        v = +PI if base in ("pi", "1/pi") else decimal.Decimal(e[0] + "." + e[1:])
        if base == "1/pi":
            v = 1 / v
        if "inverse" in transforms:
            v = 1 / v
        if "square" in transforms:
            v = v * v
        return value_text(v, n)


def exact_text(value, n):
    """A Fraction as integer.fraction with n fraction digits, cut."""
    scaled = value.numerator * 10 ** n // value.denominator
    whole, fraction = divmod(scaled, 10 ** n)
    return "%d.%s" % (whole, str(fraction).zfill(n) if n else "")


def sqrt2_text(transforms, n):
    """sqrt(2) after the transforms, cut after n digits."""
    if "square" in transforms:
        return exact_text(fractions.Fraction(1, 2) if "inverse" in transforms else 2, n)
    # floor(10^n / sqrt(2)) = isqrt(floor(10^2n / 2)).
    scaled = math.isqrt(10 ** (2 * n) // 2 if "inverse" in transforms else 2 * 10 ** (2 * n))
    return "%d.%s" % (scaled // 10 ** n, str(scaled % 10 ** n).zfill(n))


NOTICE = re.compile(r"Listing ([\d,]+) of ([\d,]+) digits of (.+): "
                    r"the stored digits determine no more\n")
UNDETERMINED = "The stored digits do not determine the transformed value\n"
# A transformed value loses the digits that the stored value's error
# reaches, and a short run of 9s or 0s in front of them.
MOST_DIGITS_CUT = 7


def listed_value(text):
    """The value of a listing of all digits: no blanks, line ends, totals."""
    body = text[text.index(" = ") + 3:]
    return re.sub(r"  : \d+", "", body).replace(" ", "").replace("\n", "")


def listing_digits(listing):
    """The digits of one range or block listing, without its header."""
    body = listing.split("\n\n", 1)[1] if listing.startswith("Listing") else listing
    body = re.sub(r"  : \d+", "", body)
    if body.startswith("3."):
        body = body[2:]
    return body.replace(" ", "").replace("\n", "")


def block_digits(listing):
    """The digits after the point of one range or block listing."""
    body = listing.split("\n\n", 1)[1] if listing.startswith("Listing") else listing
    body = re.sub(r"  : \d+", "", body).replace(" ", "").replace("\n", "")
    return re.sub(r"^\d+\.", "", body)


def crc(data):
    c = 0xFFFFFFFF
    for b in data:
        c ^= b
        for _ in range(8):
            c = (c >> 1) ^ 0xBA0DC66B if c & 1 else c >> 1
    return c ^ 0xFFFFFFFF


def result_file(path, kind, argument, int_digits, requested, words, exponent, flags=0):
    """A result file as the calculator writes one, for values it cannot
    compute yet: words lowest first, a zero value without words."""
    digits = requested + int_digits
    header = struct.pack("<IhhHHIQQ", 0x1A4E5856, 0x400, 0x400, 1, 1, 0, 10 ** 9, digits)
    info = struct.pack("<IIQiiiiiIQiiQQ", 0, 0, 0, 1, 1, 1, 1, 0, 0, 0, 0, 0, 0, 0)
    layout = bytes(28)
    job = struct.pack("<iiQiiQ", kind, 0, argument, flags, int_digits, digits) + bytes(160 - 32)
    records = info + b"\0" + layout + job
    packed = 0
    for i, w in enumerate(words):
        packed |= w << (30 * i)
    number = struct.pack("<QIIQqiI", 10 ** 9, 30, 0, len(words), exponent,
                         1 if words else 0, 0)
    data = packed.to_bytes((30 * len(words) + 7) // 8, "little")
    with open(path, "wb") as f:
        f.write(header + records + struct.pack("<I", crc(records)) + number + data)


def words_of(integer):
    words = []
    while integer:
        integer, w = divmod(integer, 10 ** 9)
        words.append(w)
    while words and words[0] == 0:
        words.pop(0)
    return words


def transform_record(path):
    """(applied, ticks) of a file's transform record."""
    with open(path, "rb") as f:
        data = f.read()
    name_len = struct.unpack_from("<i", data, 32 + 52)[0]
    _, applied, ticks, _ = struct.unpack_from("<IIdd", data, 293 + name_len)
    return applied, ticks


class ReaderListings(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.calc = Calculator()
        cls.dir = cls.calc.dir
        cls.reader = cls.calc.add_reader()
        cls.make("pi.bin", 1000)

    @classmethod
    def tearDownClass(cls):
        cls.calc.close()

    @classmethod
    def make(cls, name, digits, *options):
        out, err, code = cls.calc.run([str(digits), name, "-binary"] + list(options))
        assert code == 0, err
        return os.path.join(cls.dir, name)

    def run_reader(self, args, env=None):
        command = ([EMULATOR] if EMULATOR else []) + [self.reader] + list(args)
        r = subprocess.run(command, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                           stderr=subprocess.PIPE, cwd=self.dir, timeout=300,
                           env=dict(os.environ, **(env or {})))
        return r.stdout.decode("latin-1"), r.stderr.decode("latin-1"), r.returncode

    def listing(self, args, env=None):
        """What follows the banner and its blank line under -nostats."""
        out, err, code = self.run_reader(list(args) + ["-nostats"], env)
        self.assertEqual((err, code), ("", 0), args)
        return out.split("\n", 3)[3][1:]

    def transformed(self, args, requested):
        """The listing of a transformed value and the digits after the point
        it shows, which its notice tells when they are fewer than requested."""
        out, err, code = self.run_reader(list(args) + ["-nostats"])
        self.assertEqual(code, 0, (args, err))
        shown = requested
        if err:
            m = NOTICE.fullmatch(err)
            self.assertTrue(m, err)
            self.assertEqual(int(m.group(2).replace(",", "")), requested)
            shown = int(m.group(1).replace(",", ""))
            self.assertLess(shown, requested)
        text = out.split("\n", 3)[3][1:]
        if " = " in text:
            self.assertEqual(len(listed_value(text).split(".")[1]), shown, args)
        return text, shown

    def digits(self, start, end):
        return PI_FRACTION[start - 1:end]

    def rewrite(self, source, rewrites, refused=None):
        """The file that the reader's -binary rewrites, one after another,
        make of the source, each with status 0; or, given the message with
        which one of them is to be refused, None, with no file of that one
        left."""
        for i, transforms in enumerate(rewrites):
            dest = os.path.join(self.dir, "rw%d_%s" % (i, source))
            if os.path.exists(dest):
                os.remove(dest)
            _, err, code = self.run_reader([source, dest, "-binary"] + transforms)
            if refused and (err, code) == (refused, 1):
                self.assertFalse(os.path.exists(dest))
                return None
            self.assertEqual((err, code), ("", 0), (source, transforms))
            source = os.path.basename(dest)
        self.assertIsNone(refused, "no rewrite was refused")
        return source

    def expect_plain_rewrite_is_the_same(self, path):
        """A plain rewrite of a file that the reader wrote is that file."""
        def data(name):
            with open(os.path.join(self.dir, name), "rb") as f:
                return f.read()
        self.assertEqual(data(self.rewrite(path, [[]])), data(path))

    def expect_lists_every_digit(self, path, want):
        """Every listing of the file gives the digits of `want`."""
        fraction = want.split(".")[1]
        n = len(fraction)
        text = self.listing([path])
        self.assertEqual(listed_value(text), want)
        out, err, code = self.run_reader([path])
        self.assertEqual((err, code), ("", 0))
        self.assertTrue(out.endswith(text), out)
        ranges = self.listing([path, "-range:-"]).split("\n", 1)
        self.assertRegex(ranges[0], r"^Listing %s digits? of .+ \(1 - %s\)$"
                         % ("{:,}".format(n), "{:,}".format(n)))
        self.assertEqual(block_digits(ranges[1]), fraction)
        blocks = self.listing([path, "-skip:3,10"]).split("\n\n")[1:]
        self.assertEqual([block_digits(b) for b in blocks],
                         [fraction[k:k + 3] for k in range(0, n, 10)])

    def test_range_in_the_default_and_indent_layouts(self):
        self.assertEqual(self.listing(["pi.bin", "-range:45-60"]),
                         "Listing 16 digits of Pi (45 - 60)\n\n" + " " * 48 +
                         self.digits(45, 50) + "  : 50\n" + self.digits(51, 60) + "\n")
        self.assertEqual(self.listing(["pi.bin", "-range:45-60", "-fancy:,,,,,indent"]),
                         "Listing 16 digits of Pi (45 - 60)\n\n" + " " * 50 +
                         self.digits(45, 50) + "  : 50\n  " + self.digits(51, 60) + "\n")

    def test_ranges_merge_cut_and_count(self):
        cases = [
            ("-range:100-200,1-50,150-300,51-60",
             [("Listing 60 digits of Pi (1 - 60)", 1, 60),
              ("Listing 201 digits of Pi (100 - 300)", 100, 300)]),
            ("-range:990-2000", [("Listing 11 digits of Pi (990 - 1,000)", 990, 1000)]),
            ("-range:5", [("Listing 1 digit of Pi (5 - 5)", 5, 5)]),
            ("-range:-", [("Listing 1,000 digits of Pi (1 - 1,000)", 1, 1000)]),
            ("-range:5-,10-20", [("Listing 996 digits of Pi (5 - 1,000)", 5, 1000)]),
        ]
        for option, want in cases:
            listings = self.listing(["pi.bin", option]).split("\n\nListing")
            self.assertEqual(len(listings), len(want), option)
            for i, (text, (header, start, end)) in enumerate(zip(listings, want)):
                text = text if i == 0 else "Listing" + text
                self.assertEqual(text.split("\n", 1)[0], header)
                self.assertEqual(listing_digits(text), self.digits(start, end), header)
        # A range beyond the digits lists nothing but keeps its separator.
        self.assertEqual(self.listing(["pi.bin", "-range:2-3,1500-1600"]),
                         "Listing 2 digits of Pi (2 - 3)\n\n " + self.digits(2, 3) + "\n\n")

    def test_skip_blocks(self):
        for count, step, header in [(5, 10, "Listing Pi, 5 digits every 10 digits"),
                                    (1, 1, "Listing Pi, 1 digit every 1 digit")]:
            text = self.listing(["pi.bin", "-skip:%d,%d" % (count, step)])
            head, body = text.split("\n\n", 1)
            self.assertEqual(head, header)
            blocks = body.split("\n\n")
            self.assertEqual(len(blocks), (1000 + step - 1) // step, header)
            for k, block in enumerate(blocks):
                self.assertEqual(listing_digits(block), self.digits(k * step + 1, k * step + count))

    def test_listings_through_swapped_blocks(self):
        # Blocks of 64 KiB and more can go to swap files; 200,000 digits
        # take more than that.
        self.make("pi200k.bin", 200000)
        for option in ["-range:1-30,99990-100020,199950-", "-skip:7,49999", "-range:150000-150100"]:
            plain = self.listing(["pi200k.bin", option])
            evicted = self.listing(["pi200k.bin", option], {"VX_MEM_EVICT_ALL": "1"})
            self.assertEqual(evicted, plain, option)
        text = self.listing(["pi200k.bin", "-range:1-30,199950-"])
        self.assertEqual(text.split("\n\nListing ")[1].split("\n", 1)[0],
                         "51 digits of Pi (199,950 - 200,000)")
        self.assertEqual(listing_digits(text.split("\n\nListing")[0]), self.digits(1, 30))

    def test_transforms_match_the_oracle(self):
        counts = [5, 7, 19, 24, 300]
        cases = [("pi", [], "-inverse", "1/Pi"), ("pi", [], "-square", "Pi^2"),
                 ("pi", [], "-inverse -square", "1/Pi^2"), ("e", ["-e"], "-inverse", "1/e"),
                 ("e", ["-e"], "-square", "e^2"), ("1/pi", ["-inverse"], "-inverse", "Pi")]
        for n in counts:
            for base, calc_options, transforms, name in cases:
                file = "t_%s_%d.bin" % (base.replace("/", "i"), n)
                if not os.path.exists(os.path.join(self.dir, file)):
                    self.make(file, n, *calc_options)
                text, shown = self.transformed([file] + transforms.split(), n)
                self.assertTrue(text.startswith(name + " = "), text)
                self.assertGreaterEqual(shown, n - MOST_DIGITS_CUT)
                self.assertEqual(listed_value(text), oracle(base, transforms, shown),
                                 "%s %s at %d" % (base, transforms, n))

    def test_rewrite_chain(self):
        out, err, code = self.run_reader(["pi.bin", "ipi.bin", "-inverse", "-binary"])
        self.assertEqual((err, code), ("", 0))
        self.assertEqual(transform_record(os.path.join(self.dir, "ipi.bin")), (1, 1000.0))
        square, shown = self.transformed(["ipi.bin", "-square"], 1000)
        self.assertTrue(square.startswith("1/Pi^2 = "), square)
        self.assertEqual(listed_value(square), oracle("pi", "inverse square", shown))
        # The inverse is there already: nothing is computed again, and the
        # listing is that of the stored inverse, whose digits were cut.
        again, shown = self.transformed(["ipi.bin", "-inverse"], 1000)
        self.assertEqual(again, self.transformed(["ipi.bin"], 1000)[0])
        self.assertEqual(listed_value(again), oracle("pi", "inverse", shown))
        self.assertGreaterEqual(shown, 1000 - MOST_DIGITS_CUT)

    def test_exact_values_and_runs_at_the_error(self):
        # Squares of stored roots are the integer or its inverse at every
        # digit, as computed, inverted or rewritten first. Every other
        # value whose true digits hold a run of 9s or 0s where the stored
        # digits stop is cut before the run and the digit ahead of it.
        big = 2 ** 63 - 1 if IS_64 else 2 ** 31 - 1
        with decimal.localcontext() as ctx:
            ctx.prec = 58300
            half_root2 = value_text(1 / decimal.Decimal(2).sqrt(), 58156)
            inverse_root = value_text(1 / decimal.Decimal(1000001).sqrt(), 2)
            pi = value_text(PI, 760)
        cases = [
            (6, ["-sqrt2"], [], ["-square"], "2." + "0" * 6),
            (50, ["-sqrt%d" % big], [], ["-square"], "%d.%s" % (big, "0" * 50)),
            (50, ["-sqrt%d" % big, "-inverse"], [], ["-square"],
             "0." + str(10 ** 50 // big).zfill(50)),
            (50, ["-sqrt%d" % big, "-inverse"], ["-inverse"], ["-square"], "%d.%s" % (big, "0" * 50)),
            (40, ["-sqrt7"], ["-inverse", "-square"], [], "0." + "142857" * 6 + "1428"),
            (58163, ["-sqrt2"], [], ["-inverse"], half_root2),
            (769, ["-inverse"], [], ["-inverse"], pi),
            (4, ["-sqrt1000001"], [], ["-inverse"], inverse_root),
            (20, ["-sqrt99999999", "-inverse"], [], ["-inverse"], "9999.9999"),
            (9, ["-sqrt99999999", "-inverse"], [], ["-inverse"], None),
        ]
        for digits, calc_options, rewrite, transforms, want in cases:
            with self.subTest(digits=digits, calc=calc_options, rewrite=rewrite):
                source = self.make("x.bin", digits, *calc_options)
                if rewrite:
                    _, err, code = self.run_reader(["x.bin", "y.bin", "-binary"] + rewrite)
                    self.assertEqual((err, code), ("", 0))
                    source = "y.bin"
                if want is None:
                    _, err, code = self.run_reader([source] + transforms)
                    self.assertEqual((err, code), (UNDETERMINED, 1))
                    continue
                text, shown = self.transformed([source, "-fancy:raw"] + transforms, digits)
                self.assertEqual(listed_value(text), want)

    def test_exact_values_that_the_reader_wrote_read_back(self):
        # The reader writes the value that the records name exactly in its
        # few words, or none for a reciprocal that the cut leaves 0, while
        # the records keep the requested digits.
        big = 2 ** 63 - 1
        cases = [
            (73, ["-sqrt2"], [["-square"]], 2),
            (73, ["-sqrt8", "-inverse"], [["-square"]], fractions.Fraction(1, 8)),
            (82, ["-sqrt%d" % big], [["-square"]], big),
            (73, ["-sqrt5", "-inverse"], [["-inverse", "-square"]], 5),
            (73, ["-sqrt2"], [["-inverse"], ["-square"]], fractions.Fraction(1, 2)),
            (18, ["-sqrt%d" % (10 ** 18 + 1)], [["-inverse", "-square"]],
             fractions.Fraction(1, 10 ** 18 + 1)),
            # 0.000000999..., of which 6 digits keep nothing.
            (6, ["-sqrt1000001"], [["-inverse", "-square"]], fractions.Fraction(1, 1000001)),
            # 1/999999999 at 2 digits is 0.00, stored as no words, and its
            # inverse is the integer all the same.
            (2, ["-sqrt999999999", "-inverse"], [["-square"], ["-inverse"]], 999999999),
        ]
        for digits, calc_options, rewrites, value in cases:
            with self.subTest(digits=digits, calc=calc_options, rewrites=rewrites):
                self.make_with_any_argument("x.bin", digits, calc_options)
                written = self.rewrite("x.bin", rewrites)
                want = exact_text(fractions.Fraction(value), digits)
                self.expect_lists_every_digit(written, want)
                transforms = [t for r in rewrites for t in r]
                self.assertEqual(self.listing([written]), self.listing(["x.bin"] + transforms))
                self.expect_plain_rewrite_is_the_same(written)

    def make_with_any_argument(self, name, digits, options):
        """The 32-bit calculator takes arguments below 2^31 only: a larger
        one comes from the x86-64 calculator."""
        argument = int(options[0][len("-sqrt"):])
        if IS_64 or argument < 2 ** 31:
            return self.make(name, digits, *options)
        other = other_build()
        if other is None:
            self.skipTest("the x86-64 build is not there")
        _, calc, _ = other
        private = os.path.join(self.dir, "other")
        os.makedirs(private, exist_ok=True)
        shutil.copy2(calc, private)
        subprocess.run([os.path.join(private, os.path.basename(calc)), str(digits),
                        os.path.join(self.dir, name), "-binary"] + options,
                       stdout=subprocess.DEVNULL, check=True, cwd=private, timeout=120)
        return os.path.join(self.dir, name)

    def test_every_rewrite_reads_back(self):
        # A rewrite lists what the same transforms list from the source,
        # and so does a plain rewrite of it: it keeps every digit that its
        # transforms computed. A value that the records name exactly keeps
        # every digit.
        counts = [1, 72, 73, 100, 1000] if not EMULATOR else [1, 73, 1000]
        kinds = [[], [["-inverse"]], [["-square"]], [["-inverse", "-square"]],
                 [["-inverse"], ["-square"]]]
        for name, calc_options in (("sqrt2", ["-sqrt2"]), ("e", ["-e"])):
            for n in counts:
                source = self.make("%s_%d.bin" % (name, n), n, *calc_options)
                for rewrites in kinds:
                    with self.subTest(value=name, digits=n, rewrites=rewrites):
                        self.expect_rewrite_reads_back(source, rewrites, n, name == "sqrt2")

    def expect_rewrite_reads_back(self, source, rewrites, n, root):
        options = [t for r in rewrites for t in r]
        transforms = [t.lstrip("-") for t in options]
        direct = self.run_reader([source, "-nostats"] + options)
        steps = [self.run_reader([source, "-nostats"] + [t for r in rewrites[:i] for t in r])
                 for i in range(1, len(rewrites))] + [direct]
        if any(step[1:] == (UNDETERMINED, 1) for step in steps):
            # Not even the integer part of a step is certain: its rewrite,
            # which no listing could show, is refused the same way.
            self.rewrite(os.path.basename(source), rewrites, refused=UNDETERMINED)
            return
        written = self.rewrite(os.path.basename(source), rewrites)
        back = self.run_reader([written, "-nostats"])
        self.expect_plain_rewrite_is_the_same(written)
        self.assertEqual(back, direct)
        out, err, _ = direct
        m = NOTICE.fullmatch(err)
        shown = int(m.group(1).replace(",", "")) if m else n
        self.assertTrue(m or err == "", err)
        want = sqrt2_text(transforms, shown) if root else oracle("e", transforms, shown)
        self.assertEqual(listed_value(out.split("\n", 3)[3][1:]), want)

    def test_checksum_belongs_to_the_stored_value(self):
        self.make("sum.bin", 100, "-checksum")
        out, _, _ = self.run_reader(["sum.bin"])
        self.assertIn("Checksum : ", out)
        out, _, _ = self.run_reader(["sum.bin", "-inverse"])
        self.assertNotIn("Checksum", out)

    def test_values_unlike_the_stored_one(self):
        n = 30
        words = (n + 1 + 8) // 9 + 2
        fraction = 9 * (words - 1)
        scaled = math.isqrt(20 * 10 ** (2 * fraction))
        result_file(os.path.join(self.dir, "root20.bin"), 2, 20, 1, n, words_of(scaled), 0)
        text, shown = self.transformed(["root20.bin", "-square"], n)
        self.assertEqual(listed_value(text), "20." + "0" * shown)
        out, err, code = self.run_reader(["root20.bin", "sq20.bin", "-square", "-binary"])
        self.assertEqual((err, code), ("", 0))
        text, shown = self.transformed(["sq20.bin"], n)
        self.assertEqual(listed_value(text), "20." + "0" * shown)
        text, _ = self.transformed(["sq20.bin", "-range:-"], n)
        self.assertEqual(text.split("\n", 1)[0],
                         "Listing %d digits of Sqrt(20)^2 (1 - %d)" % (shown, shown))

        # 2^-32 as 1/sqrt(2^64 - 1), a value below 1/base: its inverse
        # squared is 2^64 - 1, which the records name, not the 2^64 that
        # the stored digits suggest.
        for requested in (30, 60):
            result_file(os.path.join(self.dir, "tiny.bin"), 2, 2 ** 64 - 1, 1, requested,
                        words_of(10 ** 36 // 2 ** 32), -2, flags=1)
            text, shown = self.transformed(["tiny.bin", "-inverse", "-square"], requested)
            self.assertEqual(listed_value(text), str(2 ** 64 - 1) + "." + "0" * requested)

        # One digit of e, 2.7, squared: 7.29 or anything up to 7.84, so not
        # even the integer part is certain.
        self.make("e1.bin", 1, "-e")
        _, err, code = self.run_reader(["e1.bin", "-square"])
        self.assertEqual((err, code), (UNDETERMINED, 1))

        result_file(os.path.join(self.dir, "zero.bin"), 4, 1, 1, n, [], 0)
        out, err, code = self.run_reader(["zero.bin", "-inverse"])
        self.assertEqual((err, code), ("Zero has no inverse\n", 1))
        self.assertEqual(listed_value(self.listing(["zero.bin", "-square"])), "0." + "0" * n)


if __name__ == "__main__":
    unittest.main()
