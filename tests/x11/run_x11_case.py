#!/usr/bin/env python3
"""Runs one X11 case of the player: starts an Xvfb of its own (-displayfd,
ended by its pid), runs `halvex-mac CASE.kv` without -ui on it in an empty
folder, and drives it with xdotool, xwd and x11_test_helper. The script's
handlers write what they saw to log.txt (put goes to the system log here);
the case waits for each line it needs before the next step.

    run_x11_case.py CASE PLAYER HELPER

Exits 0 when the case holds, 1 when it does not, and 77 (skipped) when
Xvfb, xdotool, xwd, xprop or xwininfo is missing; under CI=true a missing
tool fails the case instead, as tools/install-deps installs them all."""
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


def missing_tool(tool):
    """The exit status of a case that cannot run without the tool."""
    if os.environ.get("CI") == "true":
        print("failed: no %s, which tools/install-deps installs" % tool)
        return 1
    print("skipped: no %s" % tool)
    return SKIPPED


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
            ["Xvfb", "-displayfd", str(write_end), "-screen", "0", "1024x768x24", "-nolisten", "tcp",
             # A keymap set before the player connects outlives its client.
             "-noreset"],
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
            if self.app.poll() is not None:
                raise CaseFailed("the player ended with status %d before its window %r showed\nstderr: %s" %
                                 (self.app.returncode, name, self.stderr()))
            time.sleep(0.05)
        raise CaseFailed("no window %r\nstderr: %s" % (name, self.stderr()))

    def window_origin(self, window):
        """The window's top left on the screen."""
        place = dict(line.split("=") for line in self.xdotool("getwindowgeometry", "--shell", window).split())
        return int(place["X"]), int(place["Y"])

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


def window_input(session, clicks, expected_log):
    """window_input.kv: typing into the focused field, the clicks that
    clicks(session, at) makes, then a move, a resize and a close from
    outside; the log against expected_log."""
    session.start_player("window_input.kv")
    session.wait_for_line("ready")
    window = session.window("x11input")
    left, top = session.window_origin(window)

    def at(x, y):
        session.xdotool("mousemove", str(left + x), str(top + y))

    # Typing into the focused field, then Return.
    at(200, 120)
    session.xdotool("type", "--delay", "60", "hi")
    session.wait_for_line("keyUp i")
    session.xdotool("key", "Return")
    session.wait_for_line("returnInField hi")
    clicks(session, at, left, top)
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
    expected = open(os.path.join(HERE, expected_log), encoding="utf-8").read().splitlines()
    if session.log() != expected:
        raise CaseFailed("log:\n%s\nexpected:\n%s\nstderr: %s" % ("\n".join(session.log()), "\n".join(expected), session.stderr()))


def click_and_double_click(session, at):
    at(80, 40)
    session.xdotool("click", "1")
    session.wait_for_line("mouseUp 1 Push")
    time.sleep(0.6)
    session.xdotool("click", "--repeat", "2", "--delay", "80", "1")
    session.wait_for_line("mouseDoubleUp 1 Push")
    time.sleep(0.6)


def case_window_input(session):
    def clicks(session, at, left, top):
        # A click, a double click, a release outside, a Control-click.
        click_and_double_click(session, at)
        session.xdotool("mousedown", "1")
        session.xdotool("mousemove", str(left + 600), str(top + 500))
        session.xdotool("mouseup", "1")
        session.wait_for_line("mouseRelease 1 Push")
        time.sleep(0.6)
        at(80, 40)
        session.xdotool("keydown", "ctrl", "click", "1", "keyup", "ctrl")
        session.wait_for_line("mouseUp 3 Push")

    window_input(session, clicks, "window_input.log")


def case_widget_input(session):
    # The widget modules, assembled by the module tool the build names.
    for module in ("widget_logbook", "widget_log"):
        session.run(os.environ["HALVEX_MODULE_TOOL"], "assemble",
                    os.path.join(HERE, "..", "modules", module + ".hma"),
                    "-o", os.path.join(session.work, module + ".hmb"))
    session.start_player("widget_input.kv")
    session.wait_for_line("ready")
    window = session.window("x11widget")
    left, top = session.window_origin(window)

    def at(x, y):
        session.xdotool("mousemove", str(left + x), str(top + y))

    session.xdotool("key", "--window", window, "s")
    session.wait_for_line("snap 300 200")
    session.compare_window(window, "snap 300 200", "snap.raw")
    # Moves and a click, a double click, a press released outside the
    # window (which the window reports as a cancelled release).
    at(60, 50)
    at(70, 60)
    session.xdotool("click", "1")
    time.sleep(0.6)
    session.xdotool("click", "--repeat", "2", "--delay", "80", "1")
    time.sleep(0.6)
    session.xdotool("mousedown", "1")
    session.xdotool("mousemove", str(left + 600), str(top + 500))
    session.xdotool("mouseup", "1")
    time.sleep(0.3)
    # The wheel, up then down, over the widget.
    at(80, 60)
    session.xdotool("click", "4")
    session.xdotool("click", "5")
    time.sleep(0.3)
    # The wheel over a widget inside a group.
    session.xdotool("key", "--window", window, "g")
    session.wait_for_line("grouped")
    at(80, 160)
    session.xdotool("click", "4")
    time.sleep(0.3)
    session.xdotool("key", "--window", window, "l")
    session.wait_for_line("logged")
    expected = open(os.path.join(HERE, "widget_input.log"), encoding="utf-8").read().splitlines()
    if session.log() != expected:
        raise CaseFailed("log:\n%s\nexpected:\n%s\nstderr: %s" % ("\n".join(session.log()), "\n".join(expected), session.stderr()))


def wait_for_screen(session, points, what):
    """Waits until each (x, y, (r, g, b)) of points holds on the root
    window's dump."""
    deadline = time.monotonic() + STEP_SECONDS
    while True:
        dump = subprocess.run(["xwd", "-root", "-silent"], env=session.env, capture_output=True,
                              timeout=STEP_SECONDS).stdout
        rows = xwd_reader.read_xwd(dump)[2]
        wrong = [(x, y, rows[y][x], wanted) for x, y, wanted in points if tuple(rows[y][x]) != tuple(wanted)]
        if not wrong:
            return
        if time.monotonic() > deadline:
            raise CaseFailed("%s: (x, y, shown, wanted) %s" % (what, wrong))
        time.sleep(0.1)


def screen_pixel(session, x, y):
    dump = subprocess.run(["xwd", "-root", "-silent"], env=session.env, capture_output=True,
                          timeout=STEP_SECONDS).stdout
    return tuple(xwd_reader.read_xwd(dump)[2][y][x])


def wait_for_screen_change(session, x, y, before, what):
    """Waits until the screen's pixel at x, y is no longer before."""
    deadline = time.monotonic() + STEP_SECONDS
    while screen_pixel(session, x, y) == before:
        if time.monotonic() > deadline:
            raise CaseFailed("%s: the screen at %d,%d stays %s" % (what, x, y, before))
        time.sleep(0.1)


def window_rows(session, window):
    """The window's dump as rows of (r, g, b)."""
    dump = subprocess.run(["xwd", "-id", window, "-silent"], env=session.env, capture_output=True,
                          timeout=STEP_SECONDS).stdout
    return xwd_reader.read_xwd(dump)[2]


def window_shows(session, window, what, points):
    """Waits until each (x, y, (r, g, b)) of points holds in the window."""
    deadline = time.monotonic() + STEP_SECONDS
    while True:
        rows = window_rows(session, window)
        wrong = [(x, y, rows[y][x], colour) for x, y, colour in points if rows[y][x] != colour]
        if not wrong:
            return
        if time.monotonic() > deadline:
            raise CaseFailed("%s: (x, y, shown, wanted) %s" % (what, wrong))
        time.sleep(0.1)


def window_titled(session, window, title):
    """Waits until the window's name is the title."""
    deadline = time.monotonic() + STEP_SECONDS
    while True:
        shown = session.xdotool("getwindowname", window).strip()
        if shown == title:
            return
        if time.monotonic() > deadline:
            raise CaseFailed("the window's title is %r, not %r" % (shown, title))
        time.sleep(0.1)


def case_wait_repaint(session):
    """A card change made before a wait with messages, and one made by a
    click handled inside it, show in the window (picture and title) while
    the handler still waits."""
    session.start_player("wait_repaint.kv")
    session.wait_for_line("ready")
    window = session.window("x11waitpaint")
    red, blue = (220, 40, 40), (40, 40, 220)
    left, top = session.window_origin(window)
    window_shows(session, window, "the first card", [(20, 20, red), (300, 200, red)])
    session.xdotool("key", "--window", window, "g")
    session.wait_for_line("waiting")
    window_shows(session, window, "the second card during the wait", [(20, 20, blue), (300, 200, blue)])
    window_titled(session, window, "x11waitpaint (2) *")
    session.xdotool("mousemove", str(left + 160), str(top + 120), "click", "1")
    session.wait_for_line("mouseUp card 2")
    window_shows(session, window, "the first card again during the wait", [(20, 20, red), (300, 200, red)])
    window_titled(session, window, "x11waitpaint (1) *")
    if "released" in session.log():
        raise CaseFailed("the wait ended too soon: %s" % session.log())
    session.xdotool("key", "--window", window, "r")
    session.wait_for_line("released")


def wait_for_area(session, window, area, wanted, what):
    """Waits until the window's pixels in area (left, top, right, bottom),
    as rows of (r, g, b), satisfy wanted."""
    left, top, right, bottom = area
    deadline = time.monotonic() + STEP_SECONDS
    while not wanted([row[left:right] for row in window_rows(session, window)[top:bottom]]):
        if time.monotonic() > deadline:
            raise CaseFailed(what)
        time.sleep(0.1)


def case_focus_ring(session):
    """In each look a click gives the push button the focus and its ring;
    the focus then goes to the field (a click, then Tab), and the window
    must show the button as the card's snapshot without the focus does."""
    session.start_player("focus_ring.kv")
    session.wait_for_line("ready")
    window = session.window("x11focusring")
    left, top = session.window_origin(window)
    # The button (20,20,140,52) with room for a ring outside it, as the
    # script snapshots it; the rings lie within 6 pixels of its edges. The
    # label inside is left out: snapshots smooth text unlike the window.
    ring_area = (12, 12, 148, 60)
    width, height = ring_area[2] - ring_area[0], ring_area[3] - ring_area[1]

    def band(pixels):
        return [pixel for y, row in enumerate(pixels) for x, pixel in enumerate(row)
                if not (14 <= x < 122 and 14 <= y < 34)]

    # The player's own look focuses a push button on Windows only.
    looks = [("1", "Motif", "click"), ("2", "Windows 95", "Tab")]
    if "platform Win32" in session.log():
        looks.append(("0", "Appearance Manager", "click"))
    for count, (key, look, move) in enumerate(looks, 1):
        session.xdotool("mousemove", str(left + 250), str(top + 200))
        session.xdotool("key", "--window", window, key)
        session.wait_for_line("look " + look)
        with open(os.path.join(session.work, "look-%d.raw" % count), "rb") as raw:
            unfocused = xwd_reader.read_raw_argb(raw.read(), width, height)
        wait_for_area(session, window, ring_area, lambda pixels: band(pixels) == band(unfocused),
                      "%s: the window differs from the card's snapshot" % look)
        # A point of its own each time, so that no click doubles the last.
        session.xdotool("mousemove", str(left + 10 + 30 * count), str(top + 36), "click", "1")
        session.wait_for_line("mouseUp Push", count)
        wait_for_area(session, window, ring_area, lambda pixels: band(pixels) != band(unfocused),
                      "%s: the button shows no focus ring" % look)
        if move == "Tab":
            session.xdotool("key", "--window", window, "Tab")
        else:
            session.xdotool("mousemove", str(left + 60 + 30 * count), str(top + 95), "click", "1")
        session.wait_for_line("focusOut Push", count)
        wait_for_area(session, window, ring_area, lambda pixels: band(pixels) == band(unfocused),
                      "%s: the focus ring stays after the focus went to the field" % look)


def case_widget_popup(session):
    """The popup's presses reach it through its own window, not the
    stack's, and the card shows through the popup's transparent corners."""
    session.run(os.environ["HALVEX_MODULE_TOOL"], "assemble",
                os.path.join(HERE, "..", "modules", "widget_popup.hma"),
                "-o", os.path.join(session.work, "widget_popup.hmb"))
    session.start_player("widget_popup.kv")
    session.wait_for_line("ready")
    window = session.window("x11popup")
    left, top = session.window_origin(window)

    def click(x, y):
        session.xdotool("mousemove", str(left + x), str(top + y))
        session.xdotool("click", "1")

    # Inside the popup (150,150 to 210,190 of the stack), then on the opener
    # in the stack's window, at a point the popup's own rectangle would hold.
    for count, (x, y, line) in enumerate(((180, 170, "it [picked] result []"),
                                          (30, 30, "it [] result [Cancel]")), 1):
        session.xdotool("mousemove", str(left + 20), str(top + 20))
        session.xdotool("key", "--window", window, "p")
        session.wait_for_line("shown", count)
        # The popup draws a red disc on transparency.
        wait_for_screen(session, [(left + 151, top + 151, (255, 255, 255)), (left + 208, top + 188, (255, 255, 255)),
                                  (left + 180, top + 170, (255, 0, 0))], "the popup over the card")
        click(x, y)
        session.wait_for_line(line)
    # The opener's menu at 30,80, then its second item (about 24 high from
    # 81), reached as a hand would: over the first item, then down to it.
    card = screen_pixel(session, left + 40, top + 95)
    click(60, 40)
    wait_for_screen_change(session, left + 40, top + 95, card, "the opener's menu")
    for y in (95, 118):
        session.xdotool("mousemove", str(left + 40), str(top + y))
        time.sleep(0.3)
    session.xdotool("mousedown", "1")
    time.sleep(0.2)
    session.xdotool("mouseup", "1")
    time.sleep(0.5)
    session.xdotool("key", "--window", window, "k")
    session.wait_for_line("picked [Two]")


def wait_for_prefix(session, prefix):
    """Waits for a line of the log that starts with prefix; answers it."""
    deadline = time.monotonic() + STEP_SECONDS
    while time.monotonic() < deadline:
        found = [line for line in session.log() if line.startswith(prefix)]
        if found:
            return found[0]
        if session.app.poll() is not None:
            break
        time.sleep(0.05)
    raise CaseFailed("no line %r in the log: %s\nstderr: %s" % (prefix, session.log(), session.stderr()))


def start_screen(session):
    session.start_player("screen.kv")
    session.wait_for_line("ready")
    window = session.window("x11screen")
    return (window,) + session.window_origin(window)


def case_screen(session):
    """The screen as the display device reads it: the colour under the
    mouse and the dropper's pick, the stack's rectangle of it against the
    window's own snapshot and scaled to another size, the pointer's place
    away from the player's windows and over another program's window, the
    pointer moved by the script, and the mouse button as a handler's loop
    reads it."""
    window, left, top = start_screen(session)
    for x, y, colour in ((200, 100, "220,40,40"), (40, 200, "200,220,255")):
        session.xdotool("mousemove", str(left + x), str(top + y))
        session.xdotool("key", "--window", window, "c")
        session.wait_for_line("mouseColor " + colour)
    # The dropper picks the colour under the mouse as the pen's.
    session.xdotool("key", "--window", window, "t")
    session.wait_for_line("dropper")
    session.xdotool("mousemove", str(left + 250), str(top + 120), "click", "1")
    session.wait_for_line("penColor 220,40,40")
    session.xdotool("key", "--window", window, "s")
    if wait_for_prefix(session, "same ") != "same %d" % (320 * 240 * 4):
        raise CaseFailed("the screen's rectangle: %s" % session.log()[-1])
    # Scaled to the size asked for, not cut: the card's colour on the left,
    # the block's on the right.
    session.xdotool("key", "--window", window, "z")
    session.wait_for_line("scaled 20 14 200,220,255 220,40,40")
    # Another program's window is on the screen too.
    other = subprocess.Popen(["wish"], stdin=subprocess.PIPE, stdout=subprocess.PIPE, env=session.env, text=True)
    try:
        other.stdin.write("wm overrideredirect . 1\nwm geometry . 100x80+600+420\n"
                          ". configure -background #3366cc\nupdate\nputs shown\nflush stdout\n")
        other.stdin.flush()
        other.stdout.readline()
        wait_for_screen(session, [(650, 460, (0x33, 0x66, 0xcc))], "the other program's window")
        session.xdotool("mousemove", "650", "460")
        session.xdotool("key", "--window", window, "c")
        session.wait_for_line("mouseColor 51,102,204")
    finally:
        other.kill()
        other.wait()
    session.xdotool("mousemove", "700", "600")
    session.xdotool("key", "--window", window, "m")
    session.wait_for_line("screenMouseLoc 700,600")
    # A script moves the pointer.
    session.xdotool("key", "--window", window, "w")
    session.wait_for_line("warped")
    place = dict(line.split("=") for line in session.xdotool("getmouselocation", "--shell").split())
    if (place["X"], place["Y"]) != ("600", "500"):
        raise CaseFailed("the pointer is at %s,%s after the script moved it" % (place["X"], place["Y"]))
    # A handler's loop on the mouse sees the release, though no event of
    # it is taken while the loop runs.
    session.xdotool("mousemove", str(left + 40), str(top + 200), "mousedown", "1")
    session.wait_for_line("pressed")
    session.xdotool("mouseup", "1")
    session.wait_for_line("let go")


def case_screen_input(session):
    """Import snapshot of the area a person drags out on the snapshot window
    (from bottom right to top left), then of a click without a drag, which
    takes the whole screen."""
    window, left, top = start_screen(session)

    def drag_on_overlay(*points):
        session.xdotool("mousemove", str(left + 40), str(top + 200))
        session.xdotool("key", "--window", window, "i")
        deadline = time.monotonic() + STEP_SECONDS
        while not session.xdotool("search", "--name", "^Halvex snapshot$", check=False).split():
            if time.monotonic() > deadline or session.app.poll() is not None:
                raise CaseFailed("no snapshot window\nstderr: %s" % session.stderr())
            time.sleep(0.05)
        (x, y), rest = points[0], points[1:]
        session.xdotool("mousemove", str(x), str(y), "mousedown", "1")
        for x, y in rest:
            session.xdotool("mousemove", str(x), str(y))
        session.xdotool("mouseup", "1")

    drag_on_overlay((left + 250, top + 150), (left + 220, top + 130), (left + 190, top + 110))
    imported = wait_for_prefix(session, "imported ")
    if imported != "imported 60 40 220,40,40":
        raise CaseFailed("the dragged area: %s" % imported)
    drag_on_overlay((500, 400))
    whole = [line for line in session.log() if line.startswith("imported ")]
    deadline = time.monotonic() + STEP_SECONDS
    while len(whole) < 2 and time.monotonic() < deadline:
        time.sleep(0.05)
        whole = [line for line in session.log() if line.startswith("imported ")]
    if len(whole) < 2 or not whole[1].startswith("imported 1024 768 "):
        raise CaseFailed("a click without a drag: %r\nstderr: %s" % (whole, session.stderr()))


def case_dead_keys(session):
    # A keyboard whose apostrophe is the acute dead key, before the player
    # reads the keymap (setxkbmap comes with Xvfb's server files).
    if shutil.which("setxkbmap") is None:
        return missing_tool("setxkbmap")
    session.run("setxkbmap", "-layout", "us", "-variant", "intl")
    session.start_player("dead_keys.kv")
    session.wait_for_line("ready")
    window = session.window("x11deadkeys")
    session.xdotool("mousemove", "--window", window, "100", "40")
    session.xdotool("key", "--delay", "60", "dead_acute")
    session.wait_for_line("field \u00b4")
    session.xdotool("key", "--delay", "60", "e")
    session.wait_for_line("field \u00e9")
    session.wait_for_line("keyUp \u00e9")
    session.xdotool("key", "--delay", "60", "x")
    session.wait_for_line("field \u00e9x")
    session.wait_for_line("keyUp x")
    keys = [line for line in session.log() if line.startswith("key")]
    if keys != ["keyDown \u00e9", "keyUp \u00e9", "keyDown x", "keyUp x"]:
        raise CaseFailed("keys: %s" % keys)
    fields = [line for line in session.log() if line.startswith("field")]
    if fields != ["field \u00b4", "field \u00e9", "field \u00e9x"]:
        raise CaseFailed("field texts: %s" % fields)


def control_keys(session, command, messages, typed, at_start, at_end):
    """Control chords typed into a field holding "hello world", then the
    letter x: the key messages the field's handlers heard are MESSAGES, no
    chord changed the text, and x made the field line TYPED. Then, with the
    emacsKeyBindings on, COMMAND+a and COMMAND+e move the insertion point
    to the line's start and end (the field lines AT_START and AT_END)."""
    session.start_player("control_keys.kv")
    session.wait_for_line("ready")
    window = session.window("x11controlkeys")
    session.xdotool("mousemove", "--window", window, "100", "40")
    session.xdotool("key", "--delay", "100", "ctrl+a", "ctrl+c", "ctrl+v", "ctrl+e", "x")
    session.wait_for_line(typed)
    keys = [line for line in session.log() if line.split(" ")[0] in ("keyDown", "commandKeyDown")]
    if keys != messages:
        raise CaseFailed("key messages: %s" % keys)
    texts = [line.split(" | ")[0] for line in session.log() if line.startswith("field ")]
    if texts[:-1] != ["field hello world"] * (len(texts) - 1):
        raise CaseFailed("a chord changed the text: %s" % session.log())
    session.xdotool("key", "F2")
    session.wait_for_line("emacs")
    session.xdotool("key", command + "+a")
    session.wait_for_line(at_start)
    seen = session.log().count(at_end)
    session.xdotool("key", command + "+e")
    session.wait_for_line(at_end, seen + 1)


def case_control_keys(session):
    # halvex-mac: Control is the Mac's Control key, which only tells the
    # scripts; Command (Super) is the engine's control for the shortcuts.
    control_keys(session, "super", ["keyDown a down", "keyDown c down", "keyDown v down", "keyDown e down",
                                    "keyDown x up"], "field hellox world | char 7 to 6 of field 1",
                 "field hellox world | char 1 to 0 of field 1", "field hellox world | char 13 to 12 of field 1")


def case_server_lost(session):
    """The X server ends while keys and clicks are on their way: the player
    ends with status 1, saying so, and nothing is freed twice on the way."""
    session.start_player("window_input.kv")
    session.wait_for_line("ready")
    window = session.window("x11input")
    session.xdotool("mousemove", "--window", window, "200", "120")
    typing = subprocess.Popen(["xdotool", "type", "--delay", "2", "abcdefghij" * 40], env=session.env,
                              stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    time.sleep(0.5)
    session.xvfb.terminate()
    session.xvfb.wait()
    typing.kill()
    typing.wait()
    try:
        status = session.app.wait(STEP_SECONDS)
    except subprocess.TimeoutExpired:
        raise CaseFailed("the player did not end when the server did")
    errors = session.stderr()
    if status != 1 or "connection was lost" not in errors or "Sanitizer" in errors:
        raise CaseFailed("status %d, stderr: %s" % (status, errors))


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


def expect_lines(what, text, lines):
    missing = [line for line in lines if line not in text.splitlines()]
    if missing:
        raise CaseFailed("%s lacks %s:\n%s" % (what, missing, text))


def window_look(session):
    """Starts window_look.kv; its windows by name, and the reader of a
    window's hints."""
    session.start_player("window_look.kv")
    session.wait_for_line("ready")
    windows = {name: session.window(name) for name in ("x11look", "x11palette", "x11fixed", "x11ghost", "x11shaped")}

    def hints(name):
        return session.run("xprop", "-id", windows[name], "_NET_WM_WINDOW_TYPE", "_NET_WM_STATE",
                           "_MOTIF_WM_HINTS", "_NET_WM_WINDOW_OPACITY", "WM_NORMAL_HINTS")

    return windows, hints


def click_at(session, x, y, line, count=1):
    """Clicks at the screen point and waits for the script's line."""
    session.xdotool("mousemove", str(x), str(y), "click", "1")
    session.wait_for_line(line, count)


def window_look_clicks(session, windows):
    """Through the transparent half and through the ghost to the stack
    below; the shaped stack's opaque half and the ghost once it takes the
    mouse."""
    def click(x, y, line, count=1):
        click_at(session, x, y, line, count)

    click(330, 165, "mouseUp x11look")
    click(310, 165, "mouseUp x11shaped")
    click(200, 300, "mouseUp x11look", 2)
    # Keys go to the document, which is not the focused window.
    session.xdotool("key", "--window", windows["x11look"], "g")
    session.wait_for_line("ghost takes the mouse")
    # Away from the last click, which this one would double.
    click(250, 320, "mouseUp x11ghost")


def case_window_look(session):
    windows, hints = window_look(session)
    # Window types, the palette's floating, the widgets a window manager
    # offers (a palette may zoom, never minimise), a fixed size without a
    # resize box, the ghost's opacity.
    expect_lines("the document", hints("x11look"), [
        "_NET_WM_WINDOW_TYPE(ATOM) = _NET_WM_WINDOW_TYPE_NORMAL",
        "_MOTIF_WM_HINTS(_MOTIF_WM_HINTS) = 0x3, 0x3e, 0x7e, 0x0, 0x0",
        "_NET_WM_WINDOW_OPACITY:  not found."])
    expect_lines("the palette", hints("x11palette"), [
        "_NET_WM_WINDOW_TYPE(ATOM) = _NET_WM_WINDOW_TYPE_UTILITY",
        "_NET_WM_STATE(ATOM) = _NET_WM_STATE_ABOVE",
        "_MOTIF_WM_HINTS(_MOTIF_WM_HINTS) = 0x3, 0x36, 0x5e, 0x0, 0x0"])
    expect_lines("the fixed stack", hints("x11fixed"), [
        "_MOTIF_WM_HINTS(_MOTIF_WM_HINTS) = 0x3, 0x24, 0x1a, 0x0, 0x0",
        "\t\tprogram specified minimum size: 160 by 120",
        "\t\tprogram specified maximum size: 160 by 120"])
    expect_lines("the ghost", hints("x11ghost"), ["_NET_WM_WINDOW_OPACITY(CARDINAL) = 2139062143"])
    # The shaped stack is its image's opaque half, without widgets.
    expect_lines("the shaped stack", hints("x11shaped"), ["_MOTIF_WM_HINTS(_MOTIF_WM_HINTS) = 0x3, 0x4, 0x0, 0x0, 0x0"])
    shape = session.run("xwininfo", "-id", windows["x11shaped"], "-shape")
    expect_lines("the shaped stack's shape", shape, ["  Window shape extents:  20x30+0+0"])

    window_look_clicks(session, windows)
    window_look_backdrop(session, windows)


def window_look_backdrop(session, windows):
    """The backdrop fills the screen below the stacks and takes clicks,
    until it is set to none."""
    def wait_for_root(x, y, wanted, equal=True):
        deadline = time.monotonic() + STEP_SECONDS
        while (screen_pixel(session, x, y) == wanted) != equal:
            if time.monotonic() > deadline:
                raise CaseFailed("root pixel %d,%d is %s (%s %s wanted)" %
                                 (x, y, screen_pixel(session, x, y), "" if equal else "not", wanted))
            time.sleep(0.1)

    backdrop = (40, 80, 120)
    session.xdotool("key", "--window", windows["x11look"], "b")
    session.wait_for_line("backdrop")
    wait_for_root(900, 700, backdrop)
    wait_for_root(120, 120, backdrop, equal=False)
    click_at(session, 900, 700, "mouseUpInBackdrop 1")
    session.wait_for_line("mouseDownInBackdrop 1")
    session.xdotool("key", "--window", windows["x11look"], "n")
    session.wait_for_line("no backdrop")
    wait_for_root(900, 700, backdrop, equal=False)


def case_window_title(session):
    """A stack whose rectangle and colour are set before its first show,
    after the start-up, opens with its title."""
    session.start_player("window_title.kv")
    session.window("x11title")


def case_cursors(session):
    session.start_player("cursors.kv")
    session.wait_for_line("ready")
    window = session.window("x11cursors")
    session.xdotool("mousemove", "--window", window, "150", "100")

    def cursor(x=0, y=0):
        return session.run(session.helper, "cursor", str(x), str(y)).split()

    def wait_for_cursor(what, x, y, expected):
        deadline = time.monotonic() + STEP_SECONDS
        while cursor(x, y) != expected.split():
            if time.monotonic() > deadline:
                raise CaseFailed("%s: the cursor is %s, not %s" % (what, cursor(x, y), expected))
            time.sleep(0.05)

    arrow = cursor()
    session.xdotool("key", "c")
    session.wait_for_line("cross")
    deadline = time.monotonic() + STEP_SECONDS
    while cursor()[:4] == arrow[:4]:
        if time.monotonic() > deadline:
            raise CaseFailed("the crosshair never replaced the arrow %s" % arrow)
        time.sleep(0.05)
    # The watch: black where its image is, white inside its mask, clear
    # outside; the picture with its own pixels and hot spot.
    session.xdotool("key", "w")
    session.wait_for_line("watch")
    wait_for_cursor("the watch", 6, 0, "16 16 8 8 FF000000")
    wait_for_cursor("the watch", 5, 4, "16 16 8 8 FFFFFFFF")
    wait_for_cursor("the watch", 0, 0, "16 16 8 8 00000000")
    session.xdotool("key", "p")
    session.wait_for_line("picture")
    wait_for_cursor("the picture", 1, 1, "8 8 2 3 FFFF0000")
    wait_for_cursor("the picture", 6, 6, "8 8 2 3 FF0000FF")


def case_card_tools(session):
    """The pointer's rubber band while the button is down (dotted, selecting
    what it meets, giving back what it leaves) and a button dragged out with
    the button tool, in the window's pixels."""
    session.start_player("card_tools.kv")
    session.wait_for_line("ready")
    window = session.window("x11tools")
    left, top = session.window_origin(window)

    def at(x, y):
        session.xdotool("mousemove", str(left + x), str(top + y))

    def pixels():
        dump = subprocess.run(["xwd", "-id", window, "-silent"], env=session.env, capture_output=True,
                              timeout=STEP_SECONDS).stdout
        return xwd_reader.read_xwd(dump)[2]

    def wait_for_pixels(what, check):
        deadline = time.monotonic() + STEP_SECONDS
        while True:
            rows = pixels()
            failure = check(rows)
            if failure is None:
                return
            if time.monotonic() > deadline:
                raise CaseFailed("%s: %s" % (what, failure))
            time.sleep(0.1)

    white = (255, 255, 255)

    def band(x0, y0, x1, y1):
        """A dotted outline on the band's edges: dark and white pixels
        along its top and left edges, white inside and outside."""
        def check(rows):
            edges = [rows[y0][x] for x in range(x0 + 4, x1 - 4)] + [rows[y][x0] for y in range(y0 + 4, y1 - 4)]
            dark = sum(1 for pixel in edges if max(pixel) < 128)
            if dark < len(edges) // 4 or dark == len(edges):
                return "the edges are not dotted: %d of %d dark" % (dark, len(edges))
            for x, y in ((x1 - 8, y1 - 8), (x1 + 8, y1 + 8), (x1 + 8, (y0 + y1) // 2)):
                if rows[y][x] != white:
                    return "pixel %d,%d is %s" % (x, y, rows[y][x])
            return None
        return check

    def no_band(rows):
        for x, y in ((60, 110), (100, 110), (150, 90)):
            if rows[y][x] != white:
                return "pixel %d,%d is %s" % (x, y, rows[y][x])
        return None

    # Pressed on the empty card and dragged up and left over "Left".
    at(150, 150)
    session.xdotool("mousedown", "1")
    for step in range(1, 12):
        at(150 - step * 10, 150 - step * 10)
    session.wait_for_line("selectedObjectChanged Left")
    wait_for_pixels("the band to 40,40", band(40, 40, 150, 150))
    # Shrunk off "Left" it gives "Left" back; still dotted where it is now.
    for step in range(1, 7):
        at(40 + step * 10, 40 + step * 10)
    session.wait_for_line("selectedObjectChanged Left", 2)
    wait_for_pixels("the band to 100,100", band(100, 100, 150, 150))
    session.xdotool("mouseup", "1")
    session.wait_for_line("objectSelectionEnded false false")
    wait_for_pixels("the band gone", no_band)
    # The button tool: a press, a drag and a release make a button.
    session.xdotool("key", "--window", window, "b")
    session.wait_for_line("button tool")
    at(40, 120)
    session.xdotool("mousedown", "1")
    for step in range(1, 6):
        at(40 + step * 20, 120 + step * 12)
    session.xdotool("mouseup", "1")
    def made_by_tool():
        log = session.log()
        return [line for line in log[log.index("button tool"):] if line.startswith("newButton ")]
    deadline = time.monotonic() + STEP_SECONDS
    while not made_by_tool():
        if time.monotonic() > deadline:
            raise CaseFailed("no newButton: %s\nstderr: %s" % (session.log(), session.stderr()))
        time.sleep(0.05)
    made = made_by_tool()[0].split()[1]
    x0, y0, x1, y1 = [int(value) for value in made.split(",")]
    if (x0, y0) != (40, 120) or abs(x1 - 141) > 1 or abs(y1 - 181) > 1:
        raise CaseFailed("the button's rect is %s" % made)

    def dark(rows, points):
        for x, y in points:
            if max(rows[y][x]) >= 128:
                return "pixel %d,%d is %s" % (x, y, rows[y][x])
        return None

    # Made and selected: the handles at its corners and the middles of its
    # sides. Under the browse tool the plain button: its dark lower and
    # right edges, no handle outside it.
    middle_x, middle_y = (x0 + x1) // 2, (y0 + y1) // 2
    wait_for_pixels("the new button's handles", lambda rows: dark(rows, (
        (x0 - 2, y0 - 2), (middle_x, y0 - 2), (x1 + 1, y1 + 1), (x0 - 2, middle_y))))
    session.xdotool("key", "--window", window, "n")
    session.wait_for_line("browse tool")

    # halvex-win draws it through the Windows theme: a grey frame all round
    # a lighter grey face.
    themed = os.path.basename(session.player) == "halvex-win"

    def plain_button(rows):
        if themed:
            for x, y in ((middle_x, y1 - 1), (x1 - 1, middle_y), (middle_x, y0), (x0, middle_y)):
                if not 128 <= max(rows[y][x]) < 200:
                    return "frame pixel %d,%d is %s" % (x, y, rows[y][x])
            if not 200 <= max(rows[middle_y][middle_x]) < 255:
                return "face pixel %d,%d is %s" % (middle_x, middle_y, rows[middle_y][middle_x])
            failure = None
        else:
            failure = dark(rows, ((middle_x, y1 - 1), (x1 - 1, middle_y)))
        outside = ((x0 - 2, y0 - 2), (middle_x, y0 - 3), (x1 + 2, y1 + 2))
        if failure is None:
            for x, y in outside + (() if themed else ((middle_x, middle_y),)):
                if rows[y][x] != white:
                    return "pixel %d,%d is %s" % (x, y, rows[y][x])
        return failure
    wait_for_pixels("the new button", plain_button)
    # The two buttons of the set-up announce themselves first.
    expected = ["ready", "selectedObjectChanged Left", "objectSelectionStarted", "selectedObjectChanged Left",
                "objectSelectionEnded false false", "button tool", "selectedObjectChanged button id 1005",
                "selectedObjectChanged button id 1005", "browse tool"]
    seen = [line for line in session.log() if not line.startswith("newButton ")]
    if seen[:len(expected)] != expected:
        raise CaseFailed("log: %s" % session.log())


def case_player_window(session):
    """Players show movie.avi in the window: red left, blue right, swapped
    when mirrored; the frames move on while it plays; of two players over
    one another the upper shows; with a border and the controller bar the
    movie shows inside them, then again after another card; another card
    shows none."""
    subprocess.run([sys.executable, os.path.join(HERE, "..", "fixtures", "make_media_files.py"), session.work],
                   check=True, timeout=STEP_SECONDS)
    session.start_player("player_window.kv")
    session.wait_for_line("ready 20,20,84,68")
    window = session.window("x11player")
    red, blue, white, card = (255, 0, 0), (0, 0, 255), (255, 255, 255), (0, 200, 0)

    def shows(what, points):
        window_shows(session, window, what, points)

    shows("the first frame", [(30, 44, red), (70, 44, blue), (24, 44, white), (10, 44, card), (90, 44, card)])
    session.xdotool("key", "--window", window, "m")
    session.wait_for_line("mirrored")
    shows("mirrored", [(30, 44, blue), (70, 44, red), (79, 44, white), (24, 44, blue)])
    session.xdotool("key", "--window", window, "p")
    session.wait_for_line("stopped at the end true")
    # The last frames' column is further right.
    shows("played", [(24, 44, red), (70, 44, blue)])
    _, _, rows = xwd_reader.read_xwd(subprocess.run(["xwd", "-id", window, "-silent"], env=session.env,
                                                    capture_output=True, timeout=STEP_SECONDS).stdout)
    if not any(rows[44][20 + x] == white for x in range(5, 14)):
        raise CaseFailed("no later frame shown: %s" % rows[44][20:40])
    session.xdotool("key", "--window", window, "g")
    session.wait_for_line("grouped 120,100,184,148 120,100,184,148")
    shows("the upper player", [(130, 124, red), (174, 124, blue)])
    session.xdotool("key", "--window", window, "l")
    session.wait_for_line("swapped true")
    shows("the lower player raised", [(130, 124, blue), (174, 124, red)])
    def framed(what, line):
        """The movie inside the border of the player's rectangle (the last
        item of the line), the engine's controller bar below it: neither is
        covered by the movie's view."""
        left, top, right, bottom = [int(value) for value in line.split()[-1].split(",")]
        middle = top + (bottom - 26 - top) // 2
        uncovered = ((left, middle), (left + 1, middle), (right - 1, middle), ((left + right) // 2, bottom - 20),
                     ((left + right) // 2, bottom - 8))
        movie = (right - 14, top + 10)
        deadline = time.monotonic() + STEP_SECONDS
        while True:
            dump = subprocess.run(["xwd", "-id", window, "-silent"], env=session.env, capture_output=True,
                                  timeout=STEP_SECONDS).stdout
            _, _, rows = xwd_reader.read_xwd(dump)
            covered = [(x, y, rows[y][x]) for x, y in uncovered if tuple(rows[y][x]) in (red, blue)]
            shown = tuple(rows[movie[1]][movie[0]])
            if not covered and shown == blue:
                return
            if time.monotonic() > deadline:
                raise CaseFailed("%s: the movie covers %s, shows %s at %s" % (what, covered, shown, movie))
            time.sleep(0.1)

    session.xdotool("key", "--window", window, "b")
    session.wait_for_line("framed 20,20,84,94")
    framed("framed", "framed 20,20,84,94")
    session.xdotool("key", "--window", window, "c")
    session.wait_for_line("other card 2")
    shows("another card", [(30, 44, card), (70, 44, card), (130, 124, card), (174, 124, card)])
    session.xdotool("key", "--window", window, "k")
    deadline = time.monotonic() + STEP_SECONDS
    while not any(line.startswith("back to card 1 ") for line in session.log()):
        if time.monotonic() > deadline or session.app.poll() is not None:
            raise CaseFailed("not back on the first card: %s\nstderr: %s" % (session.log(), session.stderr()))
        time.sleep(0.05)
    # Opened again, the movie's natural size takes the border in.
    framed("back on the first card", next(line for line in session.log() if line.startswith("back to card 1 ")))


def case_browser_window(session):
    """A browser widget's area shows white in the window, the card around
    it. Given HALVEX_CEF_LIBRARY and HALVEX_PAGE_PROGRAM (halvex-win), the
    player runs as a copy with the CEF stand-in in Externals/CEF beside it."""
    session.run(os.environ["HALVEX_MODULE_TOOL"], "assemble",
                os.path.join(HERE, "..", "modules", "browser_widget.hma"),
                "-o", os.path.join(session.work, "browser_widget.hmb"))
    library = os.environ.get("HALVEX_CEF_LIBRARY")
    if library:
        session.player = shutil.copy(session.player, session.work)
        folder = os.path.join(session.work, "Externals", "CEF")
        os.makedirs(os.path.join(folder, "locales"))
        shutil.copy(library, os.path.join(folder, "libcef.so"))
        os.symlink(os.environ["HALVEX_PAGE_PROGRAM"], os.path.join(folder, "webtrellis-cefprocess.exe"))
    session.start_player("browser_window.kv")
    session.wait_for_line("ready 40,30,240,150")
    window = session.window("x11browser")
    left, top = session.window_origin(window)
    white, card = (255, 255, 255), (0, 200, 0)
    wait_for_screen(session, [(left + x, top + y, colour) for x, y, colour in (
        (40, 30, white), (140, 90, white), (239, 149, white),
        (39, 90, card), (140, 29, card), (240, 149, card), (239, 150, card))], "the browser's area")
    if "no browser" in session.log():
        raise CaseFailed("no browser was made: %s" % session.log())


CASES = {"window_pixels": case_window_pixels, "card_tools": case_card_tools, "window_input": case_window_input, "abort_key": case_abort_key,
         "window_look": case_window_look, "cursors": case_cursors, "dead_keys": case_dead_keys,
         "server_lost": case_server_lost, "player_window": case_player_window, "widget_input": case_widget_input,
         "widget_popup": case_widget_popup, "browser_window": case_browser_window, "screen": case_screen,
         "screen_input": case_screen_input, "control_keys": case_control_keys, "wait_repaint": case_wait_repaint,
         "focus_ring": case_focus_ring, "window_title": case_window_title}


def run_case(name, player, helper, case):
    """Runs case(session) on an Xvfb of its own: 0 when it holds, 1 when it
    does not, SKIPPED without Xvfb, xdotool, xwd, xprop or xwininfo."""
    for tool in ("Xvfb", "xdotool", "xwd", "xprop", "xwininfo"):
        if shutil.which(tool) is None:
            return missing_tool(tool)
    work = tempfile.mkdtemp()
    session = Session(os.path.abspath(player), os.path.abspath(helper), work)
    try:
        session.start_server()
        return case(session) or 0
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
