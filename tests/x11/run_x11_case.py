#!/usr/bin/env python3
"""Runs one X11 case of the player: starts an Xvfb of its own (-displayfd,
ended by its pid), runs `halvex-mac CASE.kv` without -ui on it in an empty
folder, and drives it with xdotool, xwd and x11_test_helper. The script's
handlers write what they saw to log.txt (put goes to the system log here);
the case waits for each line it needs before the next step.

    run_x11_case.py CASE PLAYER HELPER

Exits 0 when the case holds, 1 when it does not, and 77 (skipped) when
Xvfb, xdotool or xwd is missing."""
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "support"))
import xwd_reader  # noqa: E402

SKIPPED = 77
# Long enough for a sanitizer build on a loaded machine.
STEP_SECONDS = 30


class CaseFailed(Exception):
    pass


class Session:
    def __init__(self, player, helper, work):
        self.player = player
        self.helper = helper
        self.work = work
        self.xvfb = None
        self.app = None
        self.env = None

    def start_server(self):
        read_end, write_end = os.pipe()
        self.xvfb = subprocess.Popen(
            ["Xvfb", "-displayfd", str(write_end), "-screen", "0", "1024x768x24", "-nolisten", "tcp"],
            pass_fds=(write_end,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(write_end)
        number = b""
        with os.fdopen(read_end, "rb") as pipe:
            number = pipe.readline().strip()
        if not number:
            raise CaseFailed("Xvfb did not start")
        self.env = dict(os.environ, DISPLAY=":" + number.decode(), TZ="UTC", LC_ALL="C",
                        ASAN_OPTIONS="detect_leaks=0")

    def start_player(self, script):
        shutil.copy(os.path.join(HERE, script), self.work)
        self.app = subprocess.Popen([self.player, script], cwd=self.work, env=self.env,
                                    stdout=open(os.path.join(self.work, "out.txt"), "wb"),
                                    stderr=open(os.path.join(self.work, "err.txt"), "wb"))

    def stop(self):
        for process in (self.app, self.xvfb):
            if process is not None and process.poll() is None:
                process.send_signal(signal.SIGTERM)
                try:
                    process.wait(10)
                except subprocess.TimeoutExpired:
                    process.kill()
                    process.wait()

    def run(self, *command, check=True):
        result = subprocess.run(list(command), env=self.env, capture_output=True, text=True, timeout=STEP_SECONDS)
        if check and result.returncode != 0:
            raise CaseFailed("%s failed: %s" % (" ".join(command), result.stderr.strip()))
        return result.stdout

    def xdotool(self, *arguments, check=True):
        return self.run("xdotool", *arguments, check=check)

    def log(self):
        try:
            with open(os.path.join(self.work, "log.txt"), encoding="utf-8") as log:
                return log.read().splitlines()
        except FileNotFoundError:
            return []

    def wait_for_line(self, line, count=1):
        """Waits until the log holds the line count times."""
        deadline = time.monotonic() + STEP_SECONDS
        while time.monotonic() < deadline:
            if self.log().count(line) >= count:
                return
            if self.app.poll() is not None:
                break
            time.sleep(0.05)
        raise CaseFailed("no %r in the log (%d wanted): %s\nstderr: %s" %
                         (line, count, self.log(), self.stderr()))

    def stderr(self):
        with open(os.path.join(self.work, "err.txt"), encoding="utf-8", errors="replace") as err:
            return err.read()

    def window(self, name):
        deadline = time.monotonic() + STEP_SECONDS
        while time.monotonic() < deadline:
            found = self.xdotool("search", "--name", "^%s" % name, check=False).split()
            if found:
                return found[0]
            time.sleep(0.05)
        raise CaseFailed("no window %r" % name)

    def compare_window(self, window, snapshot_line, snapshot_file):
        """The window's dump equals the snapshot; waits for the window to
        show it (an exposed area is put again a moment later)."""
        fields = snapshot_line.split()
        width, height = int(fields[-2]), int(fields[-1])
        with open(os.path.join(self.work, snapshot_file), "rb") as raw:
            snapshot = (width, height, xwd_reader.read_raw_argb(raw.read(), width, height))
        deadline = time.monotonic() + STEP_SECONDS
        while True:
            dump = subprocess.run(["xwd", "-id", window, "-silent"], env=self.env, capture_output=True,
                                  timeout=STEP_SECONDS).stdout
            difference = xwd_reader.first_difference(xwd_reader.read_xwd(dump), snapshot)
            if difference is None:
                return
            if time.monotonic() > deadline:
                raise CaseFailed("%s: %s" % (snapshot_file, difference))
            time.sleep(0.1)


def snapshot_line(session, name):
    return next(line for line in session.log() if line.startswith("snap %s " % name))


def case_window_pixels(session):
    session.start_player("window_pixels.kv")
    session.wait_for_line("ready")
    window = session.window("x11pixels")
    # After opening.
    session.xdotool("key", "--window", window, "s")
    session.wait_for_line("snap 1 320 240")
    session.compare_window(window, "snap 1 320 240", "snap-1.raw")
    # After a resize: a fresh store, drawn again.
    session.xdotool("windowsize", window, "360", "280")
    session.wait_for_line("resizeStack 360 280")
    session.xdotool("key", "--window", window, "s")
    session.wait_for_line("snap 2 360 280")
    session.compare_window(window, "snap 2 360 280", "snap-2.raw")
    # Covered and uncovered: put again from the store, with no redraw.
    geometry = session.xdotool("getwindowgeometry", "--shell", window)
    place = dict(line.split("=") for line in geometry.split())
    session.run(session.helper, "cover", place["X"], place["Y"], "200", "150")
    session.compare_window(window, "snap 2 360 280", "snap-2.raw")


def case_window_input(session):
    session.start_player("window_input.kv")
    session.wait_for_line("ready")
    window = session.window("x11input")
    left, top = [int(value) for value in
                 (line.split("=")[1] for line in session.xdotool("getwindowgeometry", "--shell", window).split()
                  if line[0] in "XY")]

    def at(x, y):
        session.xdotool("mousemove", str(left + x), str(top + y))

    # Typing into the focused field, then Return.
    at(200, 120)
    session.xdotool("type", "--delay", "60", "hi")
    session.wait_for_line("keyUp i")
    session.xdotool("key", "Return")
    session.wait_for_line("returnInField hi")
    # A click, a double click, a release outside, a Control-click.
    at(80, 40)
    session.xdotool("click", "1")
    session.wait_for_line("mouseUp 1 Push")
    time.sleep(0.6)
    session.xdotool("click", "--repeat", "2", "--delay", "80", "1")
    session.wait_for_line("mouseDoubleUp 1 Push")
    time.sleep(0.6)
    session.xdotool("mousedown", "1")
    session.xdotool("mousemove", str(left + 600), str(top + 500))
    session.xdotool("mouseup", "1")
    session.wait_for_line("mouseRelease 1 Push")
    time.sleep(0.6)
    at(80, 40)
    session.xdotool("keydown", "ctrl", "click", "1", "keyup", "ctrl")
    session.wait_for_line("mouseUp 3 Push")
    # The window moved and resized from outside.
    session.xdotool("windowmove", window, "200", "150")
    session.wait_for_line("moveStack 200,150,600,450")
    session.xdotool("windowsize", window, "420", "320")
    session.wait_for_line("resizeStack 420 320")
    # Asked to close, as a window manager's close button does.
    session.run(session.helper, "delete", window)
    session.wait_for_line("closeStackRequest")
    deadline = time.monotonic() + STEP_SECONDS
    while session.xdotool("search", "--name", "^x11input", check=False).split():
        if time.monotonic() > deadline:
            raise CaseFailed("the window is still there after closing")
        time.sleep(0.05)
    expected = open(os.path.join(HERE, "window_input.log"), encoding="utf-8").read().splitlines()
    if session.log() != expected:
        raise CaseFailed("log:\n%s\nexpected:\n%s" % ("\n".join(session.log()), "\n".join(expected)))


def case_abort_key(session):
    session.start_player("abort_key.kv")
    session.wait_for_line("spinning")
    session.xdotool("keydown", "super+period")
    pressed = time.monotonic()
    try:
        session.wait_for_line("stopped")
        taken = time.monotonic() - pressed
    finally:
        session.xdotool("keyup", "super+period")
    if taken > 1.0:
        raise CaseFailed("Command-period took %.2f s to end the loop" % taken)


CASES = {"window_pixels": case_window_pixels, "window_input": case_window_input, "abort_key": case_abort_key}


def run_case(name, player, helper, case):
    """Runs case(session) on an Xvfb of its own: 0 when it holds, 1 when it
    does not, SKIPPED without Xvfb, xdotool or xwd."""
    for tool in ("Xvfb", "xdotool", "xwd"):
        if shutil.which(tool) is None:
            print("skipped: no %s" % tool)
            return SKIPPED
    work = tempfile.mkdtemp()
    session = Session(os.path.abspath(player), os.path.abspath(helper), work)
    try:
        session.start_server()
        case(session)
        return 0
    except (CaseFailed, subprocess.TimeoutExpired, xwd_reader.XwdError) as failure:
        print("%s: %s" % (name, failure))
        return 1
    finally:
        session.stop()
        shutil.rmtree(work, ignore_errors=True)


def main():
    if len(sys.argv) != 4 or sys.argv[1] not in CASES:
        print(__doc__, file=sys.stderr)
        return 1
    return run_case(sys.argv[1], sys.argv[2], sys.argv[3], CASES[sys.argv[1]])


if __name__ == "__main__":
    sys.exit(main())
