"""The help pager on a terminal of 25 rows: a prompt after every page,
Space for the next page, Enter for one more line; no prompt when the
help goes to a pipe."""

import fcntl
import os
import select
import struct
import subprocess
import sys
import termios
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from vxn_support import BANNER, Calculator, read_data  # noqa: E402

HELP = read_data("vxn_help.txt")
USAGE, *HELP_LINES = HELP.splitlines(keepends=True)
PROMPT = "-- More -- "
ERASER = "\r           \r"
ROWS = 25


class Terminal:
    """The calculator with standard input, output and error on a pseudo
    terminal of ROWS rows that passes output bytes through unchanged."""

    def __init__(self, calc, args, stdin=None):
        self.master, slave = os.openpty()
        fcntl.ioctl(slave, termios.TIOCSWINSZ, struct.pack("HHHH", ROWS, 80, 0, 0))
        attrs = termios.tcgetattr(slave)
        attrs[1] &= ~termios.OPOST
        termios.tcsetattr(slave, termios.TCSANOW, attrs)
        self.proc = subprocess.Popen(calc.command(args), stdin=slave if stdin is None else stdin,
                                     stdout=slave,
                                     stderr=slave, cwd=calc.dir, start_new_session=True)
        self.slave_name = os.ttyname(slave)
        os.close(slave)
        self.seen = b""

    def read_until(self, text, timeout=60):
        want = text.encode()
        deadline = time.monotonic() + timeout
        while want not in self.seen:
            left = deadline - time.monotonic()
            if left <= 0 or not select.select([self.master], [], [], left)[0]:
                raise AssertionError("no %r in %r" % (text, self.seen[-200:]))
            try:
                chunk = os.read(self.master, 4096)
            except OSError:
                chunk = b""
            if not chunk:
                raise AssertionError("output ended before %r: %r" % (text, self.seen[-200:]))
            self.seen += chunk
        at = self.seen.index(want) + len(want)
        head, self.seen = self.seen[:at], self.seen[at:]
        return head.decode("latin-1")

    def read_rest(self, timeout=60):
        deadline = time.monotonic() + timeout
        while True:
            left = deadline - time.monotonic()
            if left <= 0 or not select.select([self.master], [], [], left)[0]:
                raise AssertionError("program did not end: %r" % self.seen[-200:])
            try:
                chunk = os.read(self.master, 4096)
            except OSError:
                chunk = b""
            if not chunk:
                break
            self.seen += chunk
        self.proc.wait(timeout)
        rest, self.seen = self.seen, b""
        return rest.decode("latin-1")

    def key(self, text, timeout=60):
        """Types once the program reads single keys; earlier type-ahead
        would pass through line editing and arrive changed."""
        deadline = time.monotonic() + timeout
        while True:
            fd = os.open(self.slave_name, os.O_RDWR | os.O_NOCTTY)
            try:
                raw = not termios.tcgetattr(fd)[3] & termios.ICANON
            finally:
                os.close(fd)
            if raw:
                break
            if time.monotonic() > deadline:
                raise AssertionError("the program never waited for a key")
            time.sleep(0.01)
        os.write(self.master, text.encode())

    def close(self):
        if self.proc.poll() is None:
            self.proc.kill()
            self.proc.wait()
        os.close(self.master)


class PagerTest(unittest.TestCase):
    def setUp(self):
        self.calc = Calculator()
        self.term = Terminal(self.calc, ["-help"])

    def tearDown(self):
        self.term.close()
        self.calc.close()

    def test_space_writes_the_rest(self):
        first = self.term.read_until(PROMPT)
        self.assertEqual(first, BANNER + USAGE + "".join(HELP_LINES[:ROWS]) + PROMPT)
        self.term.key("x ")  # any other key is ignored
        rest = self.term.read_rest()
        self.assertEqual(rest, ERASER + "".join(HELP_LINES[ROWS:]))
        self.assertEqual(self.term.proc.returncode, 0)

    def test_enter_writes_one_line(self):
        self.term.read_until(PROMPT)
        self.term.key("\r")
        self.assertEqual(self.term.read_until(PROMPT), ERASER + HELP_LINES[ROWS] + PROMPT)
        self.term.key("\r")
        self.assertEqual(self.term.read_until(PROMPT), ERASER + HELP_LINES[ROWS + 1] + PROMPT)
        self.term.key(" ")
        self.assertEqual(self.term.read_rest(), ERASER + "".join(HELP_LINES[ROWS + 2:]))

    def test_closed_input_ends_the_wait(self):
        self.term.read_until(PROMPT)
        os.close(self.term.master)
        self.term.master = os.open(os.devnull, os.O_RDONLY)
        self.term.proc.wait(60)
        # The terminal went with its input: the rest of the help could not
        # be written, and the run says so.
        self.assertEqual(self.term.proc.returncode, 1)


class RedirectedInputTest(unittest.TestCase):
    def test_no_prompt_without_a_terminal_to_read_keys_from(self):
        calc = Calculator()
        term = Terminal(calc, ["-help"], stdin=subprocess.DEVNULL)
        try:
            self.assertEqual(term.read_rest(), BANNER + HELP)
            self.assertEqual(term.proc.returncode, 0)
        finally:
            term.close()
            calc.close()


class PipeTest(unittest.TestCase):
    def test_help_to_a_pipe_has_no_prompt(self):
        calc = Calculator()
        try:
            out, err, code = calc.run(["-help"])
            self.assertEqual(out, BANNER + HELP)
            self.assertEqual((err, code), ("", 0))
        finally:
            calc.close()


if __name__ == "__main__":
    unittest.main()
