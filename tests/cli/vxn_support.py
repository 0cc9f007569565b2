"""Runs a private copy of the built calculator, so that its settings file
(beside the program) belongs to one test alone."""

import itertools
import os
import shutil
import subprocess
import tempfile

SUFFIX = os.environ.get("VX_SUFFIX", "")
PROGRAM = "vxn" + SUFFIX
READER = "vxr" + SUFFIX
EMULATOR = os.environ.get("VX_EMULATOR", "")
DATA_DIR = os.path.join(os.path.dirname(os.path.abspath(__file__)), "data")

BANNER = (
    "\n" + PROGRAM + " 4.00, mathematical constants calculator."
    " Copyright (c) 2026 The vxn developers\n"
    "Contact: vxn-developers@example.org\n"
)
USAGE = "usage: vxn digits[k|m|g] [destfile] [options|-h]\n"


def other_build():
    """(command prefix, calculator, reader) of the other build's programs,
    the 32-bit ones under the emulator; None when that build is not there."""
    here = os.environ["VX_PROGRAM_DIR"]
    is_64 = SUFFIX == "64"
    other_dir = os.path.join(os.path.dirname(os.path.dirname(here)),
                             "i386" if is_64 else "x64", "bin")
    calc = os.path.join(other_dir, "vxn" if is_64 else "vxn64")
    reader = os.path.join(other_dir, "vxr" if is_64 else "vxr64")
    if not (os.path.exists(calc) and os.path.exists(reader)):
        return None
    return [EMULATOR or "qemu-i386"] if is_64 else [], calc, reader


def read_data(name):
    with open(os.path.join(DATA_DIR, name), encoding="ascii") as f:
        return f.read()


class Calculator:
    def __init__(self):
        self.dir = tempfile.mkdtemp(prefix="vxn_cli_")
        self.path = os.path.join(self.dir, PROGRAM)
        shutil.copy2(os.path.join(os.environ["VX_PROGRAM_DIR"], PROGRAM), self.path)
        self.ini = os.path.join(self.dir, PROGRAM + ".ini")

    def add_reader(self):
        """A copy of the built reader beside the calculator, which reads the
        calculator's settings file; its path."""
        path = os.path.join(self.dir, READER)
        shutil.copy2(os.path.join(os.environ["VX_PROGRAM_DIR"], READER), path)
        return path

    def command(self, args, emulator_args=()):
        return ([EMULATOR] + list(emulator_args) if EMULATOR else []) + [self.path] + list(args)

    def run(self, args, merge=False, emulator_args=(), preexec_fn=None, timeout=120):
        r = subprocess.run(
            self.command(args, emulator_args),
            stdin=subprocess.DEVNULL,
            stdout=subprocess.PIPE,
            stderr=subprocess.STDOUT if merge else subprocess.PIPE,
            cwd=self.dir,
            timeout=timeout,
            preexec_fn=preexec_fn,
        )
        err = "" if merge else r.stderr.decode("latin-1")
        return r.stdout.decode("latin-1"), err, r.returncode

    def write_ini(self, text):
        with open(self.ini, "w", encoding="ascii") as f:
            f.write(text)

    def read_ini(self):
        with open(self.ini, encoding="ascii") as f:
            return f.read()

    def section(self, name):
        """The section's key/value pairs in file order."""
        pairs, inside = [], False
        for line in self.read_ini().splitlines():
            s = line.strip()
            if s.startswith("["):
                inside = s[1:-1].strip().lower() == name.lower()
            elif inside and "=" in s and not s.startswith(";"):
                k, v = s.split("=", 1)
                pairs.append((k.strip(), v.strip()))
        return pairs

    def close(self):
        shutil.rmtree(self.dir, ignore_errors=True)


def mount_volume(size, read_only=False):
    """A private tmpfs of the given size ("64k") on a new directory, so
    that a test can fill a disk; None when mounting is not allowed."""
    path = tempfile.mkdtemp(prefix="vxn_vol_")
    options = "size=" + size + (",ro" if read_only else "")
    r = subprocess.run(["mount", "-t", "tmpfs", "-o", options, "tmpfs", path],
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    if r.returncode != 0:
        os.rmdir(path)
        return None
    return path


def mount_ext2(kib):
    """A private ext2 file system of kib KiB, made in an image file beside a
    new directory and loop-mounted there: one that reserves no room ahead
    (no fallocate) and rewrites a file's blocks in place. None when
    mkfs.ext2 or a loop mount is not available here."""
    path = tempfile.mkdtemp(prefix="vxn_ext2_")
    image = path + ".img"
    with open(image, "wb") as f:
        f.truncate(kib * 1024)
    for command in (["mkfs.ext2", "-q", "-F", image], ["mount", "-o", "loop", image, path]):
        try:
            made = subprocess.run(command, stdout=subprocess.DEVNULL,
                                  stderr=subprocess.DEVNULL).returncode == 0
        except FileNotFoundError:
            made = False
        if not made:
            unmount_volume(path)
            return None
    return path


def unmount_volume(path):
    """Takes off a volume of mount_volume or mount_ext2, with its loop
    device and its image."""
    subprocess.run(["umount", "-d", path], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    shutil.rmtree(path, ignore_errors=True)
    if os.path.exists(path + ".img"):
        os.remove(path + ".img")


def fill_volume(path):
    """Fills the volume's free space, so that the next block asked for
    there fails with ENOSPC. A file grows until it gets no block; a new
    one takes what is left, where growing needed a block to map the next
    one (ext2)."""
    for i in itertools.count():
        written = 0
        try:
            fd = os.open(os.path.join(path, "filler%d" % i), os.O_WRONLY | os.O_CREAT, 0o600)
        except OSError:
            return
        try:
            while True:
                n = os.write(fd, bytes(1024))
                if n == 0:
                    break
                written += n
        except OSError:
            pass
        finally:
            os.close(fd)
        if written == 0:
            return


def bind_file(source, onto):
    """Mounts the file source over the file onto, as containers hand a file
    to a program; False when mounting is not allowed."""
    r = subprocess.run(["mount", "--bind", source, onto],
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    return r.returncode == 0


def unbind_file(onto):
    subprocess.run(["umount", onto], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
