"""Where both programs' output goes: a destination named as a pipe, a
terminal or a device (also through /dev/stdout, /dev/fd/N or a process
substitution) is written in place, a binary result too; a name of the
program's own standard output or standard error, or of another descriptor
on the same file, gets the bytes that a file would get, the console lines
and messages going to the other stream, and appended to a file it adds to
that file; a reader run that is refused writes nothing to a named
destination; a terminal for a binary result, or one that the run does not
have, is refused before the work; closed standard descriptors never carry
a result's bytes; console lines reach a file or pipe when they are
printed, not at the end of the run; and a help text that cannot be
written is a failed run."""

import os
import re
import select
import shlex
import subprocess
import sys
import threading
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from test_reader_damage import number_at, with_word_changed  # noqa: E402
from test_reader_listings import NOTICE, UNDETERMINED, pi_scaled, result_file  # noqa: E402
from vxn_support import EMULATOR, SUFFIX, Calculator  # noqa: E402

READER = "vxr" + SUFFIX
PI_LINE = "Pi = 3." + str(pi_scaled(1000))[1:] + "\n"
FAILED_WRITE = ("Unable to complete write\n", 1)
NO_DESTINATION = "Unable to create destination file\n"

# (where the destination's bytes arrive, its name; %d stands for the write
# end of a pipe that the program inherits, as a process substitution gives)
DESTINATIONS = (
    ("stdout", "/dev/stdout"),
    ("stdout", "/dev/fd/1"),
    ("stdout", "/dev/fd/3"),
    ("stderr", "/dev/stderr"),
    ("stderr", "/dev/fd/4"),
    ("fifo", "fifo"),
    ("pipe", "/dev/fd/%d"),
    ("pipe", "/proc/self/fd/%d"),
)

# Descriptors that a run inherits as duplicates of its standard output
# and standard error, as 3>&1 and 4>&2 give them: (name, redirection).
DUPLICATES = {"/dev/fd/3": "3>&1", "/dev/fd/4": "4>&2"}

MAGIC = b"VXN\x1a"
# The runs, by name: their program and arguments around the destination.
RUNS = {
    "calc": ("calc", ["1000"]),
    "reader": ("reader", ["pi.bin"]),
    "reader -inverse": ("reader", ["pi.bin", "-inverse"]),
}
TEXT_ARGS = {"calc": ["-fancy:raw"], "reader": ["-fancy:raw", "-nostats"]}
# (run, destination name, binary, where the bytes arrive): "appended" is
# standard output appended to a file that held "KEEP\n"; "out" is a link
# of the user's to /dev/stdout. A text listing of "reader -inverse" comes
# with a notice of the digits it leaves out.
KEPT_AND_COMPLETE = (
    ("calc", "/dev/stdout", False, "appended"),
    ("calc", "/dev/fd/1", True, "appended"),
    ("calc", "/proc/self/fd/1", False, "appended"),
    ("calc", "out", False, "appended"),
    ("reader", "/dev/stdout", True, "appended"),
    ("reader", "/dev/fd/1", False, "appended"),
    ("reader", "/proc/self/fd/1", False, "appended"),
    ("calc", "fifo", True, "fifo"),
    ("calc", "/dev/fd/%d", True, "pipe"),
    ("calc", "/dev/stdout", True, "stdout"),
    ("calc", "/dev/fd/1", False, "stdout"),
    ("calc", "out", True, "stdout"),
    ("reader", "fifo", True, "fifo"),
    ("reader", "/dev/fd/%d", True, "pipe"),
    ("reader", "/dev/stdout", True, "stdout"),
    ("reader", "/proc/self/fd/1", False, "stdout"),
    ("reader -inverse", "/dev/fd/%d", True, "pipe"),
    ("reader -inverse", "/proc/self/fd/1", True, "appended"),
    ("reader -inverse", "out", False, "stdout"),
    ("calc", "/dev/fd/3", True, "stdout"),
    ("calc", "/dev/fd/3", False, "appended"),
    ("reader", "/dev/fd/3", True, "appended"),
    ("reader -inverse", "/dev/fd/3", False, "stdout"),
    ("calc", "/dev/stderr", True, "stderr"),
    ("calc", "/dev/fd/4", False, "stderr"),
    ("reader", "/dev/stderr", True, "stderr"),
    ("reader -inverse", "/dev/stderr", False, "stderr"),
)
# Where the destination is the program's own standard output or standard
# error, its console lines and messages go to the other one.
OWN_STREAM = ("stdout", "appended", "stderr")

# Refused runs: (program, arguments, message). The reader's are refused
# when the number is read, after the destination is opened: not even the
# statistics in front of the digits may reach the destination. A command
# line refused after it names the destination keeps the banner out too.
REFUSALS = (
    ("reader", ["p1.bin", "-square"], UNDETERMINED),
    ("reader", ["damaged.bin"], "Checksum error\n"),
    ("reader", ["long.bin"], "Unable to complete read\n"),
    ("reader", ["zero.bin", "-inverse"], "Zero has no inverse\n"),
    ("reader", ["pi.bin", "-skip:0,10"], "Invalid parameter\n"),
    ("calc", ["1000", "-binary", "-bogus"], "Invalid option\n"),
)
# (where the destination's bytes would arrive, its name)
REFUSED_AT = (
    ("appended", "/dev/stdout"),
    ("stdout", "/dev/stdout"),
    ("stdout", "/dev/fd/3"),
    ("stderr", "/dev/stderr"),
    ("fifo", "fifo"),
    ("pipe", "/dev/fd/%d"),
)

# Binary results for a terminal, and a terminal that the run does not have
# (it runs in a session of its own): (program, arguments, destination,
# message). "stdout" is /dev/stdout with standard output on the terminal,
# "pts" the terminal by its own name. A large digit count shows that no
# computation ran; the reader's run would be refused for its transformed
# value once the number is read, so the terminal's refusal comes first.
TERMINAL_REFUSALS = (
    ("calc", ["100m", "-binary"], "stdout", FAILED_WRITE[0]),
    ("calc", ["100m", "-binary"], "pts", FAILED_WRITE[0]),
    ("reader", ["p1.bin", "-binary", "-square"], "stdout", FAILED_WRITE[0]),
    ("reader", ["p1.bin", "-binary", "-square"], "pts", FAILED_WRITE[0]),
    ("calc", ["100m"], "/dev/tty", NO_DESTINATION),
    ("reader", ["pi.bin"], "/dev/tty", NO_DESTINATION),
)

# Runs with standard descriptors closed (the reader's notice of a listing
# cut short goes to standard error): (run, extra arguments, descriptors,
# destination). A destination /dev/stderr is standard error on the file.
CLOSED_DESCRIPTORS = (
    ("reader -inverse", [], (1, 2), "closed.out"),
    ("reader -inverse", ["-binary"], (2,), "closed.out"),
    ("reader", [], (0, 1, 2), "closed.out"),
    ("calc", ["-checksum"], (0, 1, 2), "closed.out"),
    ("reader -inverse", [], (1,), "/dev/stderr"),
)


# Report lines that a fast run leaves out or a slow one adds.
TIMING_LINES = re.compile(r"^(.* time|Processor utilization) : .*\n", re.M)


def timeless(text):
    """A report with its figures masked, as two runs of one command give
    it: times, dates and memory differ; the name line and digits stay."""
    head, name, digits = text.partition(" = ")
    return TIMING_LINES.sub("", re.sub(r"[0-9]+", "#", head)) + name + digits


def read_until(stream, text, seconds):
    """What the stream gives until a line holds text, the stream ends or
    the time is up."""
    seen = b""
    deadline = time.monotonic() + seconds
    while text.encode() not in seen.rpartition(b"\n")[0]:
        left = deadline - time.monotonic()
        if left <= 0 or not select.select([stream], [], [], left)[0]:
            break
        chunk = os.read(stream.fileno(), 65536)
        if not chunk:
            break
        seen += chunk
    return seen.decode("latin-1")


def end_if_running(proc):
    if proc.poll() is None:
        proc.kill()
        proc.communicate()


def read_terminal(master):
    """What the programs wrote to a pseudo-terminal whose other end is
    closed now."""
    seen = b""
    while select.select([master], [], [], 0)[0]:
        try:
            chunk = os.read(master, 65536)
        except OSError:  # EIO: nobody holds the other end any more
            break
        if not chunk:
            break
        seen += chunk
    return seen


class Drain(threading.Thread):
    """Reads a pipe or FIFO to its end while the program runs."""

    def __init__(self, opener):
        super().__init__(daemon=True)
        self.opener = opener
        self.data = b""

    def run(self):
        with self.opener() as f:
            self.data = f.read()


class OutputStreamsTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.calc = Calculator()
        cls.dir = cls.calc.dir
        cls.fifo = os.path.join(cls.dir, "fifo")
        os.mkfifo(cls.fifo)
        cls.calc.add_reader()
        _, e, code = cls.calc.run(["1000", "pi.bin", "-binary"])
        assert (e, code) == ("", 0), e
        os.symlink("/dev/stdout", os.path.join(cls.dir, "out"))
        cls.log = os.path.join(cls.dir, "log")
        cls.make_refused_sources()

    @classmethod
    def make_refused_sources(cls):
        """p1.bin, too short for its square; damaged.bin, a number that
        disagrees with its checksum; long.bin, bytes behind the number;
        zero.bin, a stored 0."""
        for args in (["1", "p1.bin", "-binary"], ["1000", "sum.bin", "-binary", "-checksum"]):
            _, e, code = cls.calc.run(args)
            assert (e, code) == ("", 0), e
        with open(os.path.join(cls.dir, "sum.bin"), "rb") as f:
            sound = f.read()
        words = (len(sound) - number_at(sound) - 40) * 8 // 30
        with open(os.path.join(cls.dir, "damaged.bin"), "wb") as f:
            f.write(with_word_changed(sound, words // 2, 1))
        with open(os.path.join(cls.dir, "pi.bin"), "rb") as f:
            pi = f.read()
        with open(os.path.join(cls.dir, "long.bin"), "wb") as f:
            f.write(pi + b"\0")
        result_file(os.path.join(cls.dir, "zero.bin"), 4, 1, 1, 20, [], 0)

    @classmethod
    def tearDownClass(cls):
        cls.calc.close()

    def command(self, program, args):
        if program == "calc":
            return self.calc.command(args)
        return ([EMULATOR] if EMULATOR else []) + [os.path.join(self.dir, READER)] + args

    def start(self, program, args, stdout=subprocess.PIPE, pass_fds=(), redirection=None,
              **popen_args):
        """Starts the run; a redirection ("3>&1") is made by a shell as the
        user's would make it."""
        command = self.command(program, args)
        if redirection:
            command = ["/bin/sh", "-c", "exec %s %s" % (shlex.join(command), redirection)]
        return subprocess.Popen(command, stdin=subprocess.DEVNULL, stdout=stdout,
                                stderr=subprocess.PIPE, cwd=self.dir, pass_fds=pass_fds,
                                **popen_args)

    def release_fifo(self, drain):
        """Ends a drain still waiting for a writer: the program never came."""
        if drain.is_alive():
            try:
                os.close(os.open(self.fifo, os.O_WRONLY | os.O_NONBLOCK))
            except OSError:
                pass
        drain.join(timeout=60)

    def run_to(self, program, args, where, name):
        """Runs with the destination so named; (the destination's bytes, what
        the stream of messages got, status). The messages go to standard
        error, or to standard output for a destination on standard error."""
        drain, pass_fds, w, stdout = None, (), None, subprocess.PIPE
        redirection = DUPLICATES.get(name)
        if where == "appended":
            with open(self.log, "wb") as f:
                f.write(b"KEEP\n")
            stdout = open(self.log, "ab")
        elif where == "fifo":
            drain = Drain(lambda: open(self.fifo, "rb"))
        elif where == "pipe":
            r, w = os.pipe()
            name, pass_fds = name % w, (w,)
            drain = Drain(lambda: os.fdopen(r, "rb"))
        if drain:
            drain.start()
        proc = self.start(program, args[:1] + [name] + args[1:], stdout=stdout,
                          pass_fds=pass_fds, redirection=redirection)
        if stdout is not subprocess.PIPE:
            stdout.close()
        if w is not None:
            os.close(w)
        out, err = proc.communicate(timeout=300)
        if drain:
            self.release_fifo(drain)
        if where == "appended":
            with open(self.log, "rb") as f:
                out = f.read()
        got = {"stdout": out, "appended": out, "stderr": err}.get(
            where, drain.data if drain else b"")
        messages = out if where == "stderr" else err
        return got.decode("latin-1"), messages.decode("latin-1"), proc.returncode

    def assert_console_moved(self, where, messages, code):
        """The messages' stream holds the console lines when the result took
        a standard stream, else nothing; no run failed."""
        self.assertEqual(code, 0, messages)
        if where in OWN_STREAM:
            self.assertTrue(messages.startswith("\nvx"), messages[:200])
            self.assertNotIn("Unable", messages)
        else:
            self.assertEqual(messages, "")

    def test_pipes_and_devices_by_name_are_written_in_place(self):
        runs = (("calc", ["1000", "-fancy:raw"]), ("reader", ["pi.bin", "-fancy:raw", "-nostats"]))
        for program, args in runs:
            for where, name in DESTINATIONS:
                with self.subTest(program=program, name=name):
                    got, err, code = self.run_to(program, args, where, name)
                    self.assert_console_moved(where, err, code)
                    self.assertTrue(got.endswith(PI_LINE), got[-200:])

    def listing(self, source):
        proc = self.start("reader", [source, "-nostats", "-fancy:raw"])
        out, err = proc.communicate(timeout=120)
        self.assertNotIn("Unable", err.decode())
        return out.decode("latin-1")

    def read_back(self, got):
        """The listing of the binary result in got, behind whatever console
        lines came first."""
        data = got.encode("latin-1")
        self.assertIn(MAGIC, data)
        with open(os.path.join(self.dir, "back.bin"), "wb") as f:
            f.write(data[data.index(MAGIC):])
        return self.listing("back.bin")

    def to_file(self, run, args):
        """What a run writes to an ordinary file given as its destination."""
        program, first = RUNS[run]
        path = os.path.join(self.dir, "file.out")
        proc = self.start(program, first[:1] + [path] + first[1:] + args)
        _, err = proc.communicate(timeout=120)
        self.assertEqual(proc.returncode, 0, err)
        self.assertNotIn(b"Unable", err)
        with open(path, "rb") as f:
            return f.read().decode("latin-1")

    def assert_as_in_a_file(self, run, binary, got, file_bytes, expected):
        """got holds what the file holds: for the reader's copy byte for
        byte, else the same figures and digits, one banner at most."""
        if binary:
            self.assertTrue(got.startswith(MAGIC.decode("latin-1")), got[:200])
            self.assertEqual(self.read_back(got), expected)
            if run == "reader":
                self.assertEqual(got, file_bytes)
        else:
            self.assertEqual(timeless(got), timeless(file_bytes))
            if run != "reader -inverse":
                self.assertTrue(got.endswith(PI_LINE), got[-200:])

    def test_results_by_descriptor_name_keep_what_was_there_and_read_back(self):
        # The listings of the results written to ordinary files, pi's
        # checked against the value computed here.
        proc = self.start("reader", ["pi.bin", "inv.bin", "-binary", "-inverse"])
        _, err = proc.communicate(timeout=120)
        self.assertEqual((err.decode(), proc.returncode), ("", 0))
        expected = {"calc": self.listing("pi.bin"), "reader -inverse": self.listing("inv.bin")}
        expected["reader"] = expected["calc"]
        self.assertTrue(expected["calc"].endswith(PI_LINE))
        for run, name, binary, where in KEPT_AND_COMPLETE:
            program, args = RUNS[run]
            extra = ["-binary"] if binary else TEXT_ARGS[program]
            with self.subTest(run=run, name=name, binary=binary, where=where):
                got, messages, code = self.run_to(program, args + extra, where, name)
                self.assert_console_moved(where, messages, code)
                if run == "reader -inverse" and not binary:
                    self.assertRegex(messages, NOTICE)
                if where == "appended":
                    self.assertTrue(got.startswith("KEEP\n"), got[:200])
                    got = got[len("KEEP\n"):]
                if where in OWN_STREAM:
                    self.assert_as_in_a_file(run, binary, got, self.to_file(run, extra),
                                             expected[run])
                elif binary:
                    self.assertEqual(self.read_back(got), expected[run])
                else:
                    self.assertTrue(got.endswith(PI_LINE), got[-200:])

    def test_closed_standard_descriptors_leave_the_result_alone(self):
        def closing(fds):
            return lambda: [os.close(fd) for fd in fds]

        for run, extra, fds, name in CLOSED_DESCRIPTORS:
            program, first = RUNS[run]
            args = first[:1] + [name] + first[1:] + extra
            with self.subTest(run=run, extra=extra, closed=fds, name=name):
                path = os.path.join(self.dir, "closed.out")
                with open(path, "wb") as stderr:
                    proc = subprocess.Popen(self.command(program, args), cwd=self.dir,
                                            stderr=stderr if name == "/dev/stderr" else None,
                                            preexec_fn=closing(fds))
                self.assertEqual(proc.wait(timeout=120), 0)
                with open(path, "rb") as f:
                    got = f.read().decode("latin-1")
                file_bytes = self.to_file(run, extra)
                if "-binary" in extra:
                    self.assertEqual(self.read_back(got), self.read_back(file_bytes))
                else:
                    self.assertEqual(timeless(got), timeless(file_bytes))

    def test_refused_run_writes_nothing_to_its_destination(self):
        for program, args, message in REFUSALS:
            for where, name in REFUSED_AT:
                with self.subTest(program=program, args=args, name=name, where=where):
                    got, messages, code = self.run_to(program, args, where, name)
                    self.assertEqual(got, "KEEP\n" if where == "appended" else "")
                    self.assertEqual(code, 1)
                    if where in OWN_STREAM:
                        self.assertTrue(messages.startswith("\nvx"), messages[:200])
                        self.assertTrue(messages.endswith(message), messages[-200:])
                    else:
                        self.assertEqual(messages, message)

    def test_calculator_messages_stay_out_of_a_result_on_standard_error(self):
        # A settings file that cannot be read is ignored with a notice; a
        # swap folder that is not there ends the run.
        os.mkdir(self.calc.ini)
        self.addCleanup(os.rmdir, self.calc.ini)
        got, messages, code = self.run_to("calc", ["1000", "-fancy:raw"], "stderr", "/dev/stderr")
        self.assertEqual(code, 0, messages)
        self.assertTrue(messages.startswith("\nvx"), messages[:200])
        self.assertIn("\nSettings file ", messages)
        self.assertEqual(timeless(got), timeless(self.to_file("calc", ["-fancy:raw"])))
        got, messages, code = self.run_to("calc", ["1000", "-swap:nowhere"], "stderr", "/dev/stderr")
        self.assertEqual((got, code), ("", 1))
        self.assertIn("\nUnable to create swap files in nowhere ", messages)

    def test_terminal_refused_before_the_work(self):
        for program, args, where, message in TERMINAL_REFUSALS:
            with self.subTest(program=program, args=args, where=where):
                master, slave = os.openpty()
                self.addCleanup(os.close, master)
                name = {"stdout": "/dev/stdout", "pts": os.ttyname(slave)}.get(where, where)
                proc = self.start(program, args[:1] + [name] + args[1:],
                                  stdout=slave if where == "stdout" else subprocess.PIPE,
                                  start_new_session=True)
                os.close(slave)
                try:
                    out, err = proc.communicate(timeout=60 if EMULATOR else 20)
                except subprocess.TimeoutExpired:
                    end_if_running(proc)
                    self.fail("still at work")
                console = (out or b"").decode("latin-1") + err.decode("latin-1")
                self.assertEqual(read_terminal(master), b"")
                self.assertEqual(proc.returncode, 1, console)
                self.assertNotIn("Computation of", console)
                if where == "stdout":
                    self.assertTrue(err.decode().endswith(message), console)
                else:
                    self.assertEqual(err.decode(), message)

    def test_reader_refuses_its_source_under_a_descriptor_name(self):
        with open(os.path.join(self.dir, "pi.bin"), "rb") as source:
            before = source.read()
            fd = source.fileno()
            for name in ("/dev/fd/%d" % fd, "/proc/self/fd/%d" % fd):
                with self.subTest(name=name):
                    proc = self.start("reader", ["pi.bin", name], pass_fds=(fd,))
                    _, err = proc.communicate(timeout=120)
                    self.assertEqual((err.decode(), proc.returncode),
                                     ("Unable to create destination file\n", 1))
                    source.seek(0)
                    self.assertEqual(source.read(), before)

    def test_console_lines_arrive_before_the_run_ends(self):
        # The run waits in the open of a FIFO destination that nobody reads
        # yet: whatever it printed before must be there already.
        runs = (("calc", ["1000", "fifo", "-fancy:raw"], "Total memory used : "),
                ("reader", ["pi.bin", "fifo", "-fancy:raw"], "Contact: "))
        for program, args, last_line in runs:
            with self.subTest(program=program):
                proc = self.start(program, args)
                self.addCleanup(end_if_running, proc)
                seen = read_until(proc.stdout, last_line, 120)
                self.assertIsNone(proc.poll(), seen)
                self.assertIn(last_line, seen)
                drain = Drain(lambda: open(self.fifo, "rb"))
                drain.start()
                out, err = proc.communicate(timeout=300)
                drain.join(timeout=60)
                self.assertEqual((err.decode(), proc.returncode), ("", 0))
                self.assertTrue(drain.data.decode("latin-1").endswith(PI_LINE))
                if program == "calc":
                    self.assertIn("Computation of Pi to 1,000 digits\n", seen)
                    self.assertIn("\nSeries size : ", seen)

    def test_help_that_cannot_be_written_fails(self):
        runs = [("calc", args) for args in (["-h"], ["-license"], [])]
        runs += [("reader", args) for args in (["-h"], ["-license"], [], ["pi.bin", "-license"])]
        with open("/dev/full", "wb") as full:
            for program, args in runs:
                with self.subTest(program=program, args=args):
                    proc = self.start(program, args, stdout=full)
                    _, err = proc.communicate(timeout=120)
                    self.assertEqual((err.decode(), proc.returncode), FAILED_WRITE)


if __name__ == "__main__":
    unittest.main()
