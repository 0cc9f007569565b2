"""The calculator in a hostile environment: odd settings files, a settings
file that cannot be saved, and swap paths that cannot take swap files (the
reader's too)."""

import os
import shutil
import subprocess
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from vxn_support import (BANNER, EMULATOR, PROGRAM, READER, Calculator,  # noqa: E402
                         mount_volume, other_build, unmount_volume)

MB = 1 << 20
SETTINGS_IGNORED = " ignored: not an ordinary file of at most 1048576 bytes\n"
SAVE_FAILED = "Unable to save options as default values\n"


class SettingsFileTest(unittest.TestCase):
    def setUp(self):
        self.calc = Calculator()

    def tearDown(self):
        self.calc.close()

    def test_what_is_no_settings_file_is_ignored_with_a_notice(self):
        garbage = os.path.join(self.calc.dir, "garbage")
        with open(garbage, "wb") as f:
            f.write(b"[Options]\nNoCache=1\n" + b"\xff" * (20 * MB))
        fifo = os.path.join(self.calc.dir, "fifo")
        os.mkfifo(fifo)
        for target in ("/dev/zero", fifo, garbage):
            with self.subTest(target=target):
                os.symlink(target, self.calc.ini)
                o, e, code = self.calc.run(["1000", "-stats"])
                os.unlink(self.calc.ini)
                self.assertEqual(e, "Settings file " + self.calc.ini + SETTINGS_IGNORED)
                self.assertEqual(code, 0)
                self.assertIn("Total time : ", o)
                self.assertNotIn("o FFT caching disabled", o)

    def test_settings_file_through_a_link_is_read_and_saved(self):
        real = os.path.join(self.calc.dir, "saved.ini")
        with open(real, "w", encoding="ascii") as f:
            f.write("[Options]\nNoCache=1\n")
        os.symlink("saved.ini", self.calc.ini)
        o, e, code = self.calc.run(["1000", "-stats"])
        self.assertEqual((e, code), ("", 0))
        self.assertIn("o FFT caching disabled\n", o)
        o, e, code = self.calc.run(["-save", "-noswap"])
        self.assertEqual((e, code), ("", 0))
        self.assertIn("o Saving options as default values\n", o)
        self.assertTrue(os.path.islink(self.calc.ini))
        self.assertIn(("NoSwap", "1"), self.calc.section("Options"))

    def test_save_into_a_directory_says_it_failed(self):
        os.mkdir(self.calc.ini)
        o, e, code = self.calc.run(["-save", "-nocache"])
        self.assertEqual(e, "Settings file " + self.calc.ini + SETTINGS_IGNORED + SAVE_FAILED)
        self.assertEqual(code, 1)
        self.assertNotIn("o Saving options", o)
        self.assertTrue(os.path.isdir(self.calc.ini))

    def test_save_on_a_read_only_volume_keeps_the_old_options(self):
        volume = mount_volume("4m")
        if volume is None:
            self.skipTest("no tmpfs can be mounted here")
        self.addCleanup(unmount_volume, volume)
        program = os.path.join(volume, PROGRAM)
        shutil.copy2(self.calc.path, program)
        with open(program + ".ini", "w", encoding="ascii") as f:
            f.write("[Options]\nNoCache=1\n")
        subprocess.run(["mount", "-o", "remount,ro", volume], check=True)
        self.calc.path = program
        o, e, code = self.calc.run(["-save", "-nocache-", "-noswap"])
        self.assertEqual((e, code), (SAVE_FAILED, 1))
        self.assertNotIn("o Saving options", o)
        o, e, code = self.calc.run(["1000", "-stats", "-noswap"])
        self.assertEqual((e, code), ("", 0))
        self.assertIn("o FFT caching disabled\n", o)


class SwapPathTest(unittest.TestCase):
    def setUp(self):
        self.calc = Calculator()

    def tearDown(self):
        self.calc.close()

    def test_unusable_swap_paths_are_refused_before_the_work(self):
        plain = os.path.join(self.calc.dir, "plain")
        open(plain, "w").close()
        cases = [
            (os.path.join(self.calc.dir, "missing"), "No such file or directory"),
            (plain, "Not a directory"),
        ]
        volume = mount_volume("64k", read_only=True)
        if volume is not None:
            self.addCleanup(unmount_volume, volume)
            cases.append((volume, "Read-only file system"))
        for path, reason in cases:
            with self.subTest(path=path):
                o, e, code = self.calc.run(["1000", "e.txt", "-exp", "-swap:" + path])
                self.assertEqual(
                    (o, e, code),
                    (BANNER, "Unable to create swap files in %s (%s)\n" % (path, reason), 1))
        self.assertEqual(sorted(os.listdir(self.calc.dir)), sorted([PROGRAM, "plain"]))

    def make_pi_file(self, args):
        """The calculator's run, by the other build's where this one is
        emulated (the computation would take minutes); False when there is
        none."""
        command = self.calc.command(args)
        if EMULATOR:
            other = other_build()
            if other is None:
                return False
            command = other[0] + [other[1]] + args
        r = subprocess.run(command, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                           stderr=subprocess.PIPE, cwd=self.calc.dir, timeout=120)
        self.assertEqual((r.stderr, r.returncode), (b"", 0))
        return True

    def test_full_swap_volume_is_fatal_with_its_path_and_reason(self):
        reader = self.calc.add_reader()
        has_pi = self.make_pi_file(["5mi", "pi.bin", "-binary"])
        files = sorted([PROGRAM, READER] + (["pi.bin"] if has_pi else []))
        # The smaller volume of each program fills while a swap file is
        # written, the larger one while a view of a swap file is. The reader
        # has its destination open by then: its temporary file goes too.
        runs = [("calc", "8m", ["8mi", "e.txt", "-exp"], "\nSwap file creation failure\nHeap: "),
                ("calc", "12m", ["8mi", "e.txt", "-exp"], "\nSwap file read/write failure\n"),
                ("reader", "1m", ["pi.bin", "inv.txt", "-inverse"],
                 "\nSwap file creation failure\nHeap: "),
                ("reader", "2m", ["pi.bin", "inv.txt", "-inverse"],
                 "\nSwap file read/write failure\n")]
        for program, size, args, head in runs:
            with self.subTest(program=program, size=size):
                if program == "calc" and EMULATOR:
                    self.skipTest("a run above the smallest memory limit takes minutes emulated")
                if program == "reader" and not has_pi:
                    self.skipTest("no calculator that is not emulated")
                volume = mount_volume(size)
                if volume is None:
                    self.skipTest("no tmpfs can be mounted here")
                args = args + ["-mem:32m", "-swap:" + volume]
                if program == "calc":
                    _, e, code = self.calc.run(args)
                else:
                    r = subprocess.run(([EMULATOR] if EMULATOR else []) + [reader] + args,
                                       stdin=subprocess.DEVNULL, capture_output=True,
                                       cwd=self.calc.dir, timeout=120)
                    e, code = r.stderr.decode("latin-1"), r.returncode
                left = os.listdir(volume)
                unmount_volume(volume)
                self.assertTrue(e.startswith(head), e)
                self.assertTrue(e.endswith("\nSwap path: %s (No space left on device)\n" % volume),
                                e)
                self.assertEqual(code, 3)
                self.assertEqual(left, [])
                self.assertEqual(sorted(os.listdir(self.calc.dir)), files)


if __name__ == "__main__":
    unittest.main()
