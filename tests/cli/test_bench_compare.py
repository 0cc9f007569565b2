"""The benchmark script's digit extraction, digit check and peer runs."""
import importlib.machinery
import importlib.util
import os
import shutil
import sys
import tempfile

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
_loader = importlib.machinery.SourceFileLoader(
    "compare", os.path.join(ROOT, "bench", "compare"))
_spec = importlib.util.spec_from_loader("compare", _loader)
compare = importlib.util.module_from_spec(_spec)
_loader.exec_module(compare)

FAILURES = []

# The first 120 fraction digits of pi.
PI120 = ("1415926535897932384626433832795028841971693993751058209749445923078164"
         "06286208998628034825342117067982148086513282306647")

REPORT = """
vxn64 banner line
second banner line
o Some CPU @ 3.40GHz detected
o Processor speed measured at 3.40 GHz
o Single processor with quad cores and symmetric multithreading
o 3.5 GB of memory available
o Using default training data

Computation of Pi to 120 digits
Method used : Chudnovsky
Started : Thu Dec 17 05:49:04 2026

Series size : 10  (141 digits)
Initialization time : 3.00
Series processing time : 0.00
Final value time : 0.00

Total time : 3.14 seconds
Total memory used : 1,234 (1.21 KB)
"""

# A result file of 120 digits, laid out in blocks of two rows.
RESULT_FILE = (
    REPORT + "\nPi = 3.\n"
    "1415926535 8979323846 2643383279 5028841971 6939937510  : 50\n"
    "5820974944 5923078164 0628620899 8628034825 3421170679  : 100\n"
    "\n"
    "8214808651 3282306647\n"
    "\nChecksum : 12345678\n")


def check(cond, what):
    if not cond:
        FAILURES.append(what)
        print("FAIL:", what)


def test_extract_fraction():
    cases = [
        ("default layout after the report, blocks of two rows, checksum",
         RESULT_FILE, PI120),
        ("indented rows",
         "\nPi =\n\n"
         "3.1415926535 8979323846 2643383279 5028841971 6939937510  : 50\n"
         "  5820974944 5923078164 0628620899 8628034825 3421170679  : 100\n"
         "  8214808651 3282306647\n", PI120),
        ("count per block only",
         "Pi = 3.\n"
         "1415926535 8979323846 2643383279 5028841971 6939937510\n"
         "5820974944 5923078164 0628620899 8628034825 3421170679  : 100\n"
         "\n"
         "8214808651 3282306647\n", PI120),
        ("no column blanks",
         "Pi = 3.\n"
         "14159265358979323846264338327950288419716939937510  : 50\n"
         "58209749445923078164062862089986280348253421170679  : 100\n"
         "82148086513282306647", PI120),
        ("raw layout", "Pi = 3." + PI120 + "\n", PI120),
        ("CRLF line ends",
         "Pi = 3.\r\n"
         "1415926535 8979323846 2643383279 5028841971 6939937510  : 50\r\n"
         "5820974944 5923078164 0628620899 8628034825 3421170679  : 100\r\n"
         "8214808651 3282306647\r\n", PI120),
        ("a peer's bare output", "3." + PI120 + "\n", PI120),
        ("a peer's bare output without line end", "3." + PI120, PI120),
        ("report without a number", REPORT, ""),
        ("name line without digits", REPORT + "\nPi = 3.\n", ""),
        ("empty file", "", ""),
    ]
    for what, text, expected in cases:
        try:
            got = compare.extract_fraction(text)
        except compare.CompareError as e:
            got = "error: %s" % e
        check(got == expected, "extract, %s: got %r" % (what, got[:60]))

    # A row that lost a digit shows in the next row count.
    lost = ("Pi = 3.\n"
            "1415926535 8979323846 2643383279 5028841971 693993751  : 50\n")
    try:
        compare.extract_fraction(lost)
        check(False, "extract: a lost digit passed")
    except compare.CompareError as e:
        check("50" in str(e), "extract: lost digit message %r" % str(e))


def test_check_digits():
    n = 100
    ref = PI120[:n]
    wrong = ref[:41] + ("0" if ref[41] != "0" else "1") + ref[42:]
    order = ["mpfr", "pi", "vxn64"]
    cases = [
        ("all equal", {"vxn64": ref, "pi": ref, "mpfr": ref}, []),
        ("a peer one more, one fewer",
         {"vxn64": ref, "pi": PI120[:n + 1], "mpfr": PI120[:n - 1]}, []),
        ("a difference past the count is not looked at",
         {"vxn64": ref, "pi": ref + "0", "mpfr": ref + "9"}, []),
        ("vxn64 failed, peers agree", {"vxn64": None, "pi": ref, "mpfr": ref}, []),
        ("vxn64 wrong at digit 42", {"vxn64": wrong, "pi": ref, "mpfr": ref},
         ["vxn64", "fraction digit 42"]),
        ("the reference missing, the next peer leads",
         {"vxn64": wrong, "pi": ref, "mpfr": None}, ["vxn64 and pi", "42"]),
        ("vxn64 two digits short", {"vxn64": ref[:n - 2], "pi": ref, "mpfr": ref},
         ["vxn64 wrote 98"]),
        ("peers disagree", {"vxn64": None, "pi": wrong, "mpfr": ref},
         ["pi and mpfr", "42"]),
    ]
    for what, results, needles in cases:
        problems = compare.check_digits(n, results, order)
        if not needles:
            check(problems == [], "check_digits, %s: %r" % (what, problems))
        else:
            check(len(problems) == 1 and all(s in problems[0] for s in needles),
                  "check_digits, %s: %r" % (what, problems))


def test_parse_count():
    for text, expected in (("1mi", 10**6), ("10mi", 10**7), ("1m", 2**20),
                           ("2K", 2048), ("1th", 1000), ("3i", 3 * 10**6),
                           ("1000", 1000)):
        try:
            got = compare.parse_count(text)
        except compare.CompareError as e:
            got = str(e)
        check(got == expected, "parse_count %s: %r" % (text, got))
    for text in ("0", "5x", "mi", "-1", "1 mi"):
        try:
            compare.parse_count(text)
            check(False, "parse_count accepted %r" % text)
        except compare.CompareError:
            pass


def test_runs():
    """Real peers and stand-ins for the calculator, through the same runner."""
    check(shutil.which("pi") is not None, "Debian's pi is not installed (scripts/setup.sh)")
    check(os.access(compare.GNU_TIME, os.X_OK), "GNU time is not installed (scripts/setup.sh)")
    if FAILURES:
        return
    n = 1000
    with tempfile.TemporaryDirectory() as work:
        commands = compare.peer_commands(
            compare.build_mpfr_peer(binary=os.path.join(work, "mpfr")))
        sample = os.path.join(work, "sample")
        with open(sample, "w") as f:
            f.write(RESULT_FILE)
        stand_ins = {
            "crashes": lambda text, n, out: (
                ["sh", "-c", "echo Out of memory; exit 3"], False),
            "writes nothing": lambda text, n, out: (["true"], False),
            "writes a report only": lambda text, n, out: (
                ["sh", "-c", 'head -n 5 "$0" > "$1"', sample, out], False),
            "writes a result": lambda text, n, out: (["cp", sample, out], False),
            # The first run's file must not pass for the second's.
            "writes the first time only": lambda text, n, out: (
                ["sh", "-c", '[ -e once ] || { cp "$0" "$1" && touch once; }',
                 sample, out], False),
        }
        series = {}
        peers = [(p, commands[p]) for p in ("pi", "mpfr")]
        for name, command in peers + list(stand_ins.items()):
            series[name] = compare.Series()
            for _ in range(2):
                compare.run_once(name, command, "1t", n, work, series[name])

    for name in ("pi", "mpfr"):
        s = series[name]
        check(s.failure is None, "%s failed: %s" % (name, s.failure))
        check(len(s.walls) == 2 and s.memory() and s.memory() > 0,
              "%s: times %r, memory %r" % (name, s.walls, s.memory()))
        check(s.digits is not None and len(s.digits) >= n and s.digits.startswith(PI120),
              "%s digits: %r" % (name, (s.digits or "")[:60]))
    check(series["mpfr"].digits is not None and len(series["mpfr"].digits) == n,
          "mpfr wrote %d digits" % len(series["mpfr"].digits or ""))
    check(compare.check_digits(n, {p: series[p].digits for p in ("pi", "mpfr")},
                               ["mpfr", "pi"]) == [],
          "pi and mpfr disagree on %d digits" % n)

    for name, reason in (("crashes", "exit code 3: Out of memory"),
                         ("writes nothing", "wrote no file"),
                         ("writes a report only", "wrote no digits"),
                         ("writes the first time only", "wrote no file")):
        s = series[name]
        check(s.failure == reason and s.time() is None,
              "%s: failure %r" % (name, s.failure))
    s = series["writes a result"]
    check(s.failure is None and s.digits == PI120, "stand-in result: %r" % s.failure)


if __name__ == "__main__":
    test_extract_fraction()
    test_check_digits()
    test_parse_count()
    test_runs()
    sys.exit(1 if FAILURES else 0)
