"""Single-key reads and console rows on a pseudo-terminal."""
import fcntl
import os
import signal
import struct
import subprocess
import sys
import termios
import time

TOOL = os.path.join(os.environ["VX_TEST_BIN_DIR"], "console_child")
EMULATOR = [os.environ["VX_EMULATOR"]] if os.environ.get("VX_EMULATOR") else []
FAILURES = []


def check(cond, what):
    if not cond:
        FAILURES.append(what)
        print("FAIL:", what)


def terminal(rows):
    master, slave = os.openpty()
    fcntl.ioctl(slave, termios.TIOCSWINSZ, struct.pack("HHHH", rows, 80, 0, 0))
    return master, slave


def start(args, stdin, stdout):
    return subprocess.Popen(EMULATOR + [TOOL] + args, stdin=stdin, stdout=stdout,
                            stderr=subprocess.PIPE)


def wait_for_raw_mode(slave, proc):
    deadline = time.time() + 60
    while time.time() < deadline and proc.poll() is None:
        if not termios.tcgetattr(slave)[3] & termios.ICANON:
            return True
        time.sleep(0.02)
    return False


def pending(master):
    os.set_blocking(master, False)
    try:
        return os.read(master, 1024)
    except (BlockingIOError, OSError):
        return b""


def mode_restored(slave):
    iflag, _, _, lflag = termios.tcgetattr(slave)[:4]
    return bool(lflag & termios.ICANON and lflag & termios.ECHO and iflag & termios.ICRNL)


def test_enter_arrives_as_13_without_echo():
    master, slave = terminal(25)
    proc = start(["key"], slave, slave)
    check(wait_for_raw_mode(slave, proc), "raw mode while waiting")
    os.write(master, b"\r")
    _, err = proc.communicate(timeout=60)
    check(err == b"key=13 canon=1 echo=1 icrnl=1\n", "enter key: %r" % err)
    check(pending(master) == b"", "no echo")
    os.close(master)
    os.close(slave)


def test_interrupt_restores_mode():
    master, slave = terminal(25)
    proc = start(["key"], slave, slave)
    check(wait_for_raw_mode(slave, proc), "raw mode before interrupt")
    proc.send_signal(signal.SIGINT)
    proc.communicate(timeout=60)
    check(proc.returncode == -signal.SIGINT, "ended by the interrupt: %r" % proc.returncode)
    check(mode_restored(slave), "mode restored after interrupt")
    os.close(master)
    os.close(slave)


def test_failing_input_gives_0():
    master, slave = terminal(25)
    proc = start(["key"], slave, slave)
    check(wait_for_raw_mode(slave, proc), "raw mode before hangup")
    os.close(master)
    _, err = proc.communicate(timeout=60)
    check(err.startswith(b"key=0"), "hung-up terminal: %r" % err)
    os.close(slave)
    proc = start(["key"], subprocess.DEVNULL, subprocess.DEVNULL)
    _, err = proc.communicate(timeout=60)
    check(err == b"key=0\n", "input no terminal: %r" % err)


def test_rows():
    for rows, expected in ((40, b"rows=40\n"), (10, b"rows=25\n")):
        master, slave = terminal(rows)
        _, err = start(["rows"], slave, slave).communicate(timeout=60)
        check(err == expected, "rows %d: %r" % (rows, err))
        os.close(master)
        os.close(slave)
    _, err = start(["rows"], subprocess.DEVNULL, subprocess.PIPE).communicate(timeout=60)
    check(err == b"rows=25\n", "rows of a pipe: %r" % err)


if __name__ == "__main__":
    test_enter_arrives_as_13_without_echo()
    test_interrupt_restores_mode()
    test_failing_input_gives_0()
    test_rows()
    sys.exit(1 if FAILURES else 0)
