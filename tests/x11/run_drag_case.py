#!/usr/bin/env python3
"""Runs the drag case of a player on an Xvfb of its own against a tkdnd
peer under wish: text and two files dragged from the peer arrive in the
script, which logs the drag's messages and data; a script's text and a
field's selection dragged to the peer arrive there, with the drop's action
(or none after Escape) back in the script; a drag dropped on a window that
takes no drops ends with none and sends that window nothing; a drag inside
the player stays there.

    run_drag_case.py PLAYER HELPER

Exits 0 when the case holds, 1 when it does not, and 77 (skipped) when
wish or its tkdnd package is missing."""
import os
import shutil
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
from run_x11_case import SKIPPED, STEP_SECONDS, CaseFailed, run_case  # noqa: E402

# Where the peer's halves and the player's fields are on the root.
PEER_TEXT = (650, 50)
PEER_FILES = (850, 50)
PLAYER_TARGET_FIELD = (300, 170)
PLAYER_SOURCE_FIELD = (300, 310)
# The button "dragger", and the first word of the field "source".
PLAYER_BUTTON = (200, 380)
PLAYER_SELECTION = (135, 268)
PEER_DROP = (650, 50)
# Where the peer's window is: x, y, width and height.
PEER_AREA = (600, 0, 300, 100)


class Printer:
    """A process whose printed lines the case waits for."""

    def __init__(self, name, command, env):
        self.name = name
        self.process = subprocess.Popen(command, env=env, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                                        text=True)
        self.lines = []

    def wait_for(self, prefix):
        os.set_blocking(self.process.stdout.fileno(), False)
        deadline = time.monotonic() + STEP_SECONDS
        while time.monotonic() < deadline:
            line = self.process.stdout.readline()
            if line:
                self.lines.append(line.rstrip("\n"))
                if line.startswith(prefix):
                    return line.rstrip("\n")
                continue
            if self.process.poll() is not None:
                break
            time.sleep(0.05)
        raise CaseFailed("the %s said no %r: %s" % (self.name, prefix, self.lines))

    def kill(self):
        """Ends the process; the lines it printed."""
        if self.process.poll() is None:
            self.process.kill()
            self.process.wait()
        rest = self.process.stdout.read() or ""
        self.lines.extend(rest.splitlines())
        return self.lines


class Peer(Printer):
    def __init__(self, session, files, takes="copy"):
        super().__init__("peer", ["wish", os.path.join(HERE, "tkdnd_peer.tcl")] + files,
                         dict(session.env, PEER_TAKES=takes))
        self.session = session
        self.wait_for("ready")

    def stop(self):
        self.kill()
        # The server takes its window down a moment later; the next peer's
        # drags must not find it.
        deadline = time.monotonic() + STEP_SECONDS
        while self.session.xdotool("search", "--name", "^tkdnd peer$", check=False).split():
            if time.monotonic() > deadline:
                raise CaseFailed("the peer's window stayed")
            time.sleep(0.05)


def drag(session, start, end, keys=(), escape=False):
    """Presses at start, moves to end in steps (holding the keys on the
    way) and releases there, after Escape when asked."""
    session.xdotool("mousemove", str(start[0]), str(start[1]))
    session.xdotool("mousedown", "1")
    steps = 8
    for step in range(1, steps + 1):
        x = start[0] + (end[0] - start[0]) * step // steps
        y = start[1] + (end[1] - start[1]) * step // steps
        if step == steps - 2:
            for key in keys:
                session.xdotool("keydown", key)
        session.xdotool("mousemove", str(x), str(y))
        time.sleep(0.25)
        if step == steps - 1:
            for key in keys:
                session.xdotool("keyup", key)
    # Held still, the peer sends its position again.
    time.sleep(0.8)
    if escape:
        session.xdotool("key", "Escape")
    session.xdotool("mouseup", "1")


def expect_line(session, line):
    session.wait_for_line(line)


def drag_from_peer(session, files, start, end, keys=()):
    """One drag from a fresh peer (tkdnd 2.6 runs one drag a process on X);
    the peer's line for its end."""
    peer = Peer(session, files)
    try:
        drag(session, start, end, keys)
        return peer.wait_for("ended")
    finally:
        peer.stop()


def case_drags_in(session, files):
    ended = drag_from_peer(session, files, PEER_TEXT, PLAYER_TARGET_FIELD)
    expect_line(session, "drop text: dragged été text")
    log = session.log()
    for line in ("move over target", "enter target: html,rtf,styles,text,unicode",
                 "drop keys: html,rtf,styles,text,unicode", "drop destination: target", "drop files: "):
        if line not in log:
            raise CaseFailed("no %r in %s" % (line, log))
    if "control down at a move" in log:
        raise CaseFailed("control seen without it held: %s" % log)
    if ended != "ended 1 copy":
        raise CaseFailed("the peer's drag: %r" % ended)

    ended = drag_from_peer(session, files, PEER_FILES, PLAYER_SOURCE_FIELD, keys=("ctrl",))
    expect_line(session, "drop files: ~/a b.txt|~/c%d.txt")
    log = session.log()
    # Held for a move or two, then released before the drop.
    moves = [line for line in log if line.startswith("control ")]
    if moves != ["control down at a move", "control up at a move"]:
        raise CaseFailed("control at the moves: %s" % log)
    if "enter source: files,text" not in log or "drop keys: files,text" not in log:
        raise CaseFailed("the files' keys: %s" % log)
    if ended != "ended 1 copy":
        raise CaseFailed("the peer's second drag: %r" % ended)


def drag_ends(session):
    """The log's lines for the ends of the drags so far."""
    return [line for line in session.log() if line.startswith("drag ended:")]


def wait_for_drag_end(session, ends):
    """The line for the drag's end, once the log holds more than ends."""
    deadline = time.monotonic() + STEP_SECONDS
    while len(drag_ends(session)) <= ends:
        if time.monotonic() > deadline:
            raise CaseFailed("the drag did not end: %s" % session.log())
        time.sleep(0.05)
    return drag_ends(session)[-1]


def drag_to_peer(session, window, allowed, start, takes, escape=False):
    """One engine drag, with the actions the key allows, from the start to
    a fresh peer taking the action; the script's line for its end and the
    peer's for the drop (None without one)."""
    count = session.log().count("allowed " + allowed)
    session.xdotool("key", "--window", window, "c" if allowed == "copy" else "m")
    session.wait_for_line("allowed " + allowed, count + 1)
    if start == PLAYER_SELECTION:
        session.xdotool("key", "--window", window, "s")
        session.wait_for_line("allowed " + allowed, count + 2)
    peer = Peer(session, [], takes)
    try:
        ends = len(drag_ends(session))
        drag(session, start, PEER_DROP, escape=escape)
        ended = wait_for_drag_end(session, ends)
        dropped = None if escape else peer.wait_for("dropped")
        return ended, dropped
    except CaseFailed as failure:
        raise CaseFailed("dragging %s from %s: %s\nlog: %s" % (allowed, start, failure, session.log()))
    finally:
        peer.stop()


def case_drags_out(session, window):
    for allowed, start, takes, escape, wanted_end, wanted_drop in (
            ("copy", PLAYER_BUTTON, "copy", False, "drag ended: copy", "dropped copy UTF8_STRING {from a script}"),
            ("move,copy", PLAYER_BUTTON, "move", False, "drag ended: move",
             "dropped move UTF8_STRING {from a script}"),
            ("move,copy", PLAYER_SELECTION, "move", False, "drag ended: move", "dropped move UTF8_STRING dragged"),
            ("move,copy", PLAYER_BUTTON, "move", True, "drag ended: none", None)):
        ended, dropped = drag_to_peer(session, window, allowed, start, takes, escape)
        if (ended, dropped) != (wanted_end, wanted_drop):
            raise CaseFailed("dragging %s to the peer (%s): %r, %r" % (allowed, takes, ended, dropped))
    # Over a window that is no drag target the drag asks no one: that
    # window gets no message, and the drop there does nothing.
    count = session.log().count("allowed copy")
    session.xdotool("key", "--window", window, "c")
    session.wait_for_line("allowed copy", count + 1)
    watcher = Printer("watcher", [session.helper, "watch"] + [str(value) for value in PEER_AREA], session.env)
    try:
        watcher.wait_for("shown")
        ends = len(drag_ends(session))
        drag(session, PLAYER_BUTTON, PEER_DROP)
        ended = wait_for_drag_end(session, ends)
    finally:
        got = watcher.kill()
    if ended != "drag ended: none" or got != ["shown"]:
        raise CaseFailed("dropped on a window that takes no drops: %r; it got %s" % (ended, got))
    # Between the player's own fields the drag stays in-process.
    count = session.log().count("allowed copy")
    session.xdotool("key", "--window", window, "c")
    session.wait_for_line("allowed copy", count + 1)
    drag(session, PLAYER_BUTTON, PLAYER_TARGET_FIELD)
    session.wait_for_line("drop text: from a script")
    session.wait_for_line("drag ended: copy", 2)


def case_drag(session):
    if shutil.which("wish") is None:
        print("skipped: no wish")
        return SKIPPED
    probe = subprocess.run(["wish"], input="if {[catch {package require tkdnd}]} {exit 1}\nexit 0\n",
                           env=session.env, capture_output=True, text=True, timeout=STEP_SECONDS)
    if probe.returncode != 0:
        print("skipped: no tkdnd")
        return SKIPPED
    files = [os.path.join(session.work, name) for name in ("a b.txt", "c%d.txt")]
    for path in files:
        with open(path, "w") as made:
            made.write("x")
    session.start_player("drag.kv")
    session.wait_for_line("ready")
    window = session.window("x11drag")
    case_drags_in(session, files)
    case_drags_out(session, window)
    return 0


def main():
    if len(sys.argv) != 3:
        print(__doc__, file=sys.stderr)
        return 1
    return run_case("drag", sys.argv[1], sys.argv[2], case_drag)


if __name__ == "__main__":
    sys.exit(main())
