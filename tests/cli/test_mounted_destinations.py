"""A destination that is a mount point (one file mounted over it, as
containers hand a file to a program) cannot be replaced by a rename: both
programs copy the whole result into it in place, once the room for all of
it is certain, and where that fails too they keep the whole result beside
it and name that file after the error."""

import os
import re
import shutil
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from test_reader_listings import pi_scaled  # noqa: E402
from vxn_support import (EMULATOR, SUFFIX, Calculator, bind_file, fill_volume,  # noqa: E402
                         mount_ext2, mount_volume, unbind_file, unmount_volume)

READER = "vxr" + SUFFIX
PI_LINE = "Pi = 3." + str(pi_scaled(1000))[1:] + "\n"
DEST = "{dest}"
KEPT = re.compile(r"Unable to complete write\nThe complete result is kept in (.+)\n")

# (run, program, arguments, kind of result). The reader's output is the
# same at every run, byte for byte; the calculator's holds its times.
RUNS = (
    ("calc text", "calc", ["1000", DEST, "-fancy:raw"], "text"),
    ("calc binary", "calc", ["1000", DEST, "-binary"], "binary"),
    ("reader binary", "reader", ["pi.bin", DEST, "-binary"], "binary"),
    ("reader text", "reader", ["pi.bin", DEST, "-fancy:raw"], "text"),
)
# The mounted file's permission bits at each run: the copy keeps them,
# less set-id and sticky bits, as a result renamed into place would.
HELD_MODES = (0o640, 0o6755, 0o7640, 0o640)

# Results of more than a page (4096 bytes), of both programs: a copy of one
# into a file of a page on a full ext2 volume would overwrite that page
# before it found no block for the next.
LONG_RUNS = (
    ("calc binary", "calc", ["10000", DEST, "-binary"], "binary"),
    ("reader text", "reader", ["pi10000.bin", DEST, "-fancy:raw"], "text"),
)
OLDER_PAGE = (b"older result\n" * 316)[:4096]

# An unprivileged user and group (nobody, nogroup).
OTHER_USER = 65534


class MountedDestinationTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.calc = Calculator()
        cls.dir = cls.calc.dir
        cls.calc.add_reader()
        _, e, code = cls.calc.run(["1000", "pi.bin", "-binary"])
        assert (e, code) == ("", 0), e
        # The same runs to ordinary files.
        cls.plain = {}
        for i, (run, program, args, _) in enumerate(RUNS):
            name = "plain%d" % i
            r = cls.start(program, [a.replace(DEST, name) for a in args])
            assert (r.stderr, r.returncode) == (b"", 0), (run, r.stderr)
            cls.plain[run] = os.path.join(cls.dir, name)

    @classmethod
    def tearDownClass(cls):
        cls.calc.close()

    @classmethod
    def start(cls, program, args, user=None, env=None):
        """env: variables for the program alone (under the emulator, for
        the emulated program, not for the emulator)."""
        emulated_env = [a for name, value in (env or {}).items()
                        for a in ("-E", name + "=" + value)]
        command = cls.calc.command(args, emulated_env) if program == "calc" else \
            ([EMULATOR] + emulated_env if EMULATOR else []) + \
            [os.path.join(cls.dir, READER)] + args
        if user is not None:
            command = ["setpriv", "--reuid=%d" % user, "--regid=%d" % user,
                       "--clear-groups"] + command
        return subprocess.run(command, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                              stderr=subprocess.PIPE, cwd=cls.dir, timeout=300,
                              env=dict(os.environ, **env) if env and not EMULATOR else None)

    def read(self, path):
        with open(path, "rb") as f:
            return f.read()

    def pi_line(self, path, kind):
        """The last line of the result, of a binary one as the reader lists it."""
        if kind == "binary":
            r = subprocess.run(([EMULATOR] if EMULATOR else []) +
                               [os.path.join(self.dir, READER), path, "-nostats", "-fancy:raw"],
                               stdin=subprocess.DEVNULL, capture_output=True, timeout=120)
            self.assertEqual((r.stderr, r.returncode), (b"", 0))
            text = r.stdout.decode("latin-1")
        else:
            text = self.read(path).decode("latin-1")
        return text[text.rindex("\n", 0, len(text) - 1) + 1:]

    def assert_whole_result(self, path, run, program, kind):
        self.assertEqual(self.pi_line(path, kind), PI_LINE)
        if program == "reader":
            self.assertEqual(self.read(path), self.read(self.plain[run]))

    def mount_over(self, held, name):
        """The destination name in the run's directory, with held mounted
        over it; the mount is taken off however the test ends."""
        dest = os.path.join(self.dir, name)
        open(dest, "wb").close()
        self.addCleanup(os.remove, dest)
        if not bind_file(held, dest):
            self.skipTest("no file can be mounted here")
        self.addCleanup(unbind_file, dest)
        return dest

    def left_beside(self, name):
        return sorted(n for n in os.listdir(self.dir) if n.startswith(name + "."))

    def kept_file(self, r, name):
        """The file that the run's messages name as keeping its whole
        result, the only one beside the destination; removed at the end."""
        err = r.stderr.decode()
        match = KEPT.fullmatch(err)
        self.assertIsNotNone(match, err)
        self.assertEqual(r.returncode, 1)
        kept = match.group(1)
        self.assertEqual(self.left_beside(name), [kept])
        self.addCleanup(os.remove, os.path.join(self.dir, kept))
        return os.path.join(self.dir, kept)

    def test_mount_point_gets_the_result_in_place(self):
        elsewhere = tempfile.mkdtemp(prefix="vxn_held_")
        self.addCleanup(shutil.rmtree, elsewhere, True)
        for i, ((run, program, args, kind), mode) in enumerate(zip(RUNS, HELD_MODES)):
            with self.subTest(run=run, mode=oct(mode)):
                held = os.path.join(elsewhere, "held%d" % i)
                with open(held, "wb") as f:
                    f.write(b"older result\n" * 500)
                os.chmod(held, mode)
                name = "in_place%d" % i
                dest = self.mount_over(held, name)
                before = os.stat(dest)
                r = self.start(program, [a.replace(DEST, name) for a in args])
                self.assertEqual((r.stderr.decode(), r.returncode), ("", 0))
                after = os.stat(dest)
                self.assertEqual((after.st_ino, after.st_mode),
                                 (before.st_ino, before.st_mode & ~0o7000))
                self.assert_whole_result(held, run, program, kind)
                self.assertEqual(self.left_beside(name), [])

    def test_write_only_file_of_another_user_gets_the_result(self):
        """The user may write the mounted file but not read it, nor the
        result's temporary file, which takes its permission bits."""
        if os.geteuid() != 0 or shutil.which("setpriv") is None:
            self.skipTest("no other user to run as")
        elsewhere = tempfile.mkdtemp(prefix="vxn_held_")
        self.addCleanup(shutil.rmtree, elsewhere, True)
        # The user works in the run's directory and reads the binary result.
        os.chmod(self.dir, 0o777)
        self.addCleanup(os.chmod, self.dir, 0o700)
        os.chmod(os.path.join(self.dir, "pi.bin"), 0o644)
        for i, (run, program, args, kind) in enumerate(RUNS):
            if kind != "text":
                continue
            with self.subTest(run=run):
                held = os.path.join(elsewhere, "held%d" % i)
                with open(held, "wb") as f:
                    f.write(b"older result\n" * 500)
                os.chown(held, OTHER_USER, OTHER_USER)
                os.chmod(held, 0o200)
                name = "write_only%d" % i
                self.mount_over(held, name)
                r = self.start(program, [a.replace(DEST, name) for a in args], OTHER_USER)
                self.assertEqual((r.stderr.decode(), r.returncode), ("", 0))
                self.assert_whole_result(held, run, program, kind)
                self.assertEqual(self.left_beside(name), [])

    def test_result_is_kept_where_the_mount_point_cannot_take_it(self):
        volume = mount_volume("64k")
        if volume is None:
            self.skipTest("no tmpfs can be mounted here")
        self.addCleanup(unmount_volume, volume)
        # Empty files need no block: each copy into one asks for its first.
        helds = [os.path.join(volume, "held%d" % i) for i in range(len(RUNS))]
        for held in helds:
            open(held, "wb").close()
        fill_volume(volume)
        for i, (run, program, args, kind) in enumerate(RUNS):
            with self.subTest(run=run):
                name = "kept%d" % i
                self.mount_over(helds[i], name)
                r = self.start(program, [a.replace(DEST, name) for a in args])
                kept = self.kept_file(r, name)
                self.assert_whole_result(kept, run, program, kind)
                self.assertEqual(self.read(helds[i]), b"")

    def test_fatal_failure_leaves_only_a_whole_result(self):
        """A run that ends with a fatal report while it puts its result in
        place (a fault in fsync here) removes the temporary file until the
        rename, and the older file stays; once the rename has failed, that
        file holds the only whole result, and stays as after a kill."""
        elsewhere = tempfile.mkdtemp(prefix="vxn_held_")
        self.addCleanup(shutil.rmtree, elsewhere, True)
        fault = os.path.join(os.environ["VX_TEST_BIN_DIR"], "fsync_fault.so")
        for i, (run, program, args, kind) in enumerate(RUNS):
            # The temporary file's fsync, and the mounted file's after the copy.
            for mounted, at in ((False, "1"), (True, "2")):
                with self.subTest(run=run, mounted=mounted):
                    name = "fatal%d%s" % (i, "_mounted" if mounted else "")
                    if mounted:
                        held = os.path.join(elsewhere, name)
                        with open(held, "wb") as f:
                            f.write(b"older result\n")
                        self.mount_over(held, name)
                    else:
                        with open(os.path.join(self.dir, name), "wb") as f:
                            f.write(b"older result\n")
                        self.addCleanup(os.remove, os.path.join(self.dir, name))
                    r = self.start(program, [a.replace(DEST, name) for a in args],
                                   env={"LD_PRELOAD": fault, "VX_FSYNC_FAULT": at})
                    self.assertTrue(r.stderr.startswith(b"\nSwap file read/write failure\n"),
                                    r.stderr)
                    self.assertEqual(r.returncode, 3)
                    left = self.left_beside(name)
                    if not mounted:
                        self.assertEqual(left, [])
                        self.assertEqual(self.read(os.path.join(self.dir, name)),
                                         b"older result\n")
                        continue
                    self.assertEqual(len(left), 1, left)
                    kept = os.path.join(self.dir, left[0])
                    self.addCleanup(os.remove, kept)
                    self.assert_whole_result(kept, run, program, kind)

    def test_copy_begins_only_when_the_room_for_it_is_certain(self):
        """On ext2, which reserves nothing ahead, the free space must hold
        the whole result; a full volume leaves the mounted file as it was."""
        volume = mount_ext2(512)
        if volume is None:
            self.skipTest("no ext2 volume can be loop-mounted here")
        self.addCleanup(unmount_volume, volume)
        r = self.start("calc", ["10000", "pi10000.bin", "-binary"])
        self.assertEqual((r.stderr, r.returncode), (b"", 0))
        # The last line of a whole result, as in the same result in an ordinary file.
        pi_line = self.pi_line(os.path.join(self.dir, "pi10000.bin"), "binary")
        self.assertEqual((pi_line[:20], len(pi_line)), (PI_LINE[:20], len("Pi = 3.") + 10000 + 1))
        # The runs with room first, then the same on the full volume.
        runs = [(run, False) for run in LONG_RUNS] + [(run, True) for run in LONG_RUNS]
        helds = [os.path.join(volume, "held%d" % i) for i in range(len(runs))]
        for held in helds:
            with open(held, "wb") as f:
                f.write(OLDER_PAGE)
        for i, ((run, program, args, kind), full) in enumerate(runs):
            if i == len(LONG_RUNS):
                fill_volume(volume)
            with self.subTest(run=run, full=full):
                name = "ext2_%d" % i
                self.mount_over(helds[i], name)
                r = self.start(program, [a.replace(DEST, name) for a in args])
                if not full:
                    self.assertEqual((r.stderr.decode(), r.returncode), ("", 0))
                    self.assertEqual(self.pi_line(helds[i], kind), pi_line)
                    self.assertEqual(self.left_beside(name), [])
                    continue
                self.assertEqual(self.pi_line(self.kept_file(r, name), kind), pi_line)
                self.assertEqual(self.read(helds[i]), OLDER_PAGE)


if __name__ == "__main__":
    unittest.main()
