"""The calculator in a hostile environment: odd settings files, a settings
file that cannot be saved, and swap paths that cannot take swap files."""

import os
import shutil
import subprocess
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from vxn_support import (BANNER, EMULATOR, PROGRAM, Calculator, mount_volume,  # noqa: E402
                         unmount_volume)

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

    @unittest.skipIf(EMULATOR, "a run above the smallest memory limit takes minutes emulated")
    def test_full_swap_volume_is_fatal_with_its_path_and_reason(self):
        # The smaller volume fills while a swap file is written, the larger
        # one while a view of a swap file is.
        reports = [("8m", "\nSwap file creation failure\nHeap: "),
                   ("12m", "\nSwap file read/write failure\n")]
        for size, head in reports:
            with self.subTest(size=size):
                volume = mount_volume(size)
                if volume is None:
                    self.skipTest("no tmpfs can be mounted here")
                o, e, code = self.calc.run(["8mi", "e.txt", "-exp", "-mem:32m", "-swap:" + volume])
                left = os.listdir(volume)
                unmount_volume(volume)
                self.assertTrue(e.startswith(head), e)
                self.assertTrue(e.endswith("\nSwap path: %s (No space left on device)\n" % volume),
                                e)
                self.assertEqual(code, 3)
                self.assertEqual(left, [])
                self.assertEqual(sorted(os.listdir(self.calc.dir)), [PROGRAM])


if __name__ == "__main__":
    unittest.main()
