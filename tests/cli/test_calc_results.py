"""A result is never lost: an older result file survives whole when its
successor cannot be written completely or the run is killed while
writing it, and a run killed before its output leaves no new file."""

import os
import resource
import signal
import subprocess
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from vxn_support import EMULATOR, SUFFIX, Calculator, mount_volume, unmount_volume  # noqa: E402

IS_64 = SUFFIX == "64"
OLD = bytes(range(256)) * 80  # 20 KB: fits the small volume, unlike the new result
WRITERS = ([], ["-binary"])
FAILED_WRITE = ("Unable to complete write\n", 1)


def limit_file_size():
    resource.setrlimit(resource.RLIMIT_FSIZE, (32 * 1024, 32 * 1024))


class ResultTest(unittest.TestCase):
    def setUp(self):
        self.calc = Calculator()

    def tearDown(self):
        self.calc.close()

    def put_old(self, path):
        with open(path, "wb") as f:
            f.write(OLD)

    def read(self, path):
        with open(path, "rb") as f:
            return f.read()

    def test_full_disk_keeps_the_old_result(self):
        volume = mount_volume("48k")
        if volume is None:
            self.skipTest("no tmpfs can be mounted here")
        self.addCleanup(unmount_volume, volume)
        dest = os.path.join(volume, "pi.out")
        for writer in WRITERS:
            with self.subTest(writer=writer):
                self.put_old(dest)
                _, e, code = self.calc.run(["100k", dest] + writer)
                self.assertEqual((e, code), FAILED_WRITE)
                self.assertEqual(self.read(dest), OLD)
                self.assertEqual(os.listdir(volume), ["pi.out"])

    def test_file_size_limit_keeps_the_old_result(self):
        dest = os.path.join(self.calc.dir, "pi.out")
        for writer in WRITERS:
            with self.subTest(writer=writer):
                self.put_old(dest)
                _, e, code = self.calc.run(["100k", "pi.out"] + writer,
                                           preexec_fn=limit_file_size)
                self.assertEqual((e, code), FAILED_WRITE)
                self.assertEqual(self.read(dest), OLD)
                self.assertFalse([n for n in os.listdir(self.calc.dir) if n.startswith("pi.out.")])
        # With room to write, the new result replaces all of the old one.
        _, e, code = self.calc.run(["1000", "pi.out"])
        self.assertEqual((e, code), ("", 0))
        text = self.read(dest)
        self.assertTrue(text.rstrip().endswith(b"2164201989  : 1000"), text[-100:])
        self.assertNotIn(OLD[:64], text)

    def start(self, args):
        return subprocess.Popen(self.calc.command(args), stdin=subprocess.DEVNULL,
                                stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                                cwd=self.calc.dir)

    def test_kill_while_writing_keeps_the_old_result(self):
        """The run is stopped at the fsync of its written temporary file (a
        preloaded fsync stops it) and killed there."""
        dest = os.path.join(self.calc.dir, "e.out")
        self.put_old(dest)
        env = {"LD_PRELOAD": os.path.join(os.environ["VX_TEST_BIN_DIR"], "fsync_fault.so"),
               "VX_FSYNC_STOP": "1"}
        emulated = [a for name, value in env.items() for a in ("-E", name + "=" + value)]
        proc = subprocess.Popen(self.calc.command(["100k", "e.out", "-exp"],
                                                  emulated if EMULATOR else ()),
                                stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                stderr=subprocess.DEVNULL, cwd=self.calc.dir,
                                env=None if EMULATOR else dict(os.environ, **env))
        _, status = os.waitpid(proc.pid, os.WUNTRACED)
        self.assertTrue(os.WIFSTOPPED(status), "the run ended before its fsync")
        temps = [n for n in os.listdir(self.calc.dir) if n.startswith("e.out.")]
        self.assertEqual(len(temps), 1, temps)
        proc.send_signal(signal.SIGKILL)
        proc.wait()
        self.assertEqual(self.read(dest), OLD)
        # Only a killed run leaves its temporary file, with the whole result.
        self.assertTrue(self.read(os.path.join(self.calc.dir, temps[0])).startswith(b"vxn"))

    def test_kill_while_computing_leaves_no_new_file(self):
        proc = self.start(["32mi", "e.out", "-exp"])
        time.sleep(1)
        proc.send_signal(signal.SIGKILL)
        self.assertEqual(proc.wait(), -signal.SIGKILL)
        self.assertFalse([n for n in os.listdir(self.calc.dir) if n.startswith("e.out")])


if __name__ == "__main__":
    unittest.main()
