#!/usr/bin/env python3
"""Runs one X11 case of halvex-win the way run_x11_case.py runs
halvex-mac's (an Xvfb of its own, the script without -ui in an empty
folder, xdotool and x11_test_helper driving it), for what Windows does
otherwise: a Control-click is a left click, Control-period stops a
script, Control chords are the field's shortcuts, a dead key's accent waits unseen for the key that ends it, the
window hints follow the window styles, the system cursors are the
server's own, a shown window whose blend level drops is replaced by a
layered one, and a snapshot's area is dragged out over the whole screen.

    run_win_x11_case.py CASE PLAYER HELPER

Exits 0 when the case holds, 1 when it does not, and 77 (skipped) when a
tool is missing (a failure under CI=true)."""
import os
import shutil
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
from run_x11_case import (STEP_SECONDS, CaseFailed, click_and_double_click,  # noqa: E402
                          control_keys, expect_lines, missing_tool, run_case, wait_for_screen, window_input,
                          window_look, window_look_backdrop, window_look_clicks)


def case_window_input(session):
    def clicks(session, at, left, top):
        # A click, a double click, a Control-click (a left click on
        # Windows) and a right click.
        click_and_double_click(session, at)
        session.xdotool("keydown", "ctrl", "click", "1", "keyup", "ctrl")
        session.wait_for_line("mouseUp 1 Push", 3)
        time.sleep(0.6)
        session.xdotool("click", "3")
        session.wait_for_line("mouseUp 3 Push")

    window_input(session, clicks, "window_input_win.log")


def case_dead_keys(session):
    if shutil.which("setxkbmap") is None:
        return missing_tool("setxkbmap")
    session.run("setxkbmap", "-layout", "us", "-variant", "intl")
    session.start_player("dead_keys.kv")
    session.wait_for_line("ready")
    window = session.window("x11deadkeys")
    session.xdotool("mousemove", "--window", window, "100", "40")
    session.xdotool("key", "--delay", "60", "dead_acute", "e")
    session.wait_for_line("keyUp \u00e9")
    session.xdotool("key", "--delay", "60", "x")
    session.wait_for_line("field \u00e9x")
    session.wait_for_line("keyUp x")
    keys = [line for line in session.log() if line.startswith("key")]
    if keys != ["keyDown \u00e9", "keyUp \u00e9", "keyDown x", "keyUp x"]:
        raise CaseFailed("keys: %s" % keys)
    if "field \u00b4" in session.log():
        raise CaseFailed("the accent showed in the field: %s" % session.log())


def case_control_keys(session):
    # Control is the engine's control: Control+A selects all, Control+C
    # copies, Control+V pastes it back in its place, and Control+E types
    # nothing.
    control_keys(session, "ctrl", ["commandKeyDown a down", "commandKeyDown c down", "commandKeyDown v down",
                                   "commandKeyDown e down", "keyDown x up"],
                 "field hello worldx | char 13 to 12 of field 1", "field hello worldx | char 1 to 0 of field 1",
                 "field hello worldx | char 13 to 12 of field 1")


def case_abort_key(session):
    session.start_player("abort_key_win.kv")
    session.wait_for_line("spinning")
    window = session.window("x11abortwin")
    session.xdotool("mousemove", "--window", window, "50", "50")
    session.xdotool("keydown", "ctrl+period")
    pressed = time.monotonic()
    try:
        session.wait_for_line("stopped")
        taken = time.monotonic() - pressed
    finally:
        session.xdotool("keyup", "ctrl+period")
    if taken > 1.0:
        raise CaseFailed("Control-period took %.2f s to end the loop" % taken)


def case_window_look(session):
    windows, hints = window_look(session)
    # The styles' table: a palette and a modeless stack are tool windows, a
    # fixed size has no resize box, the ghost is half opaque, the shaped
    # stack a popup no window manager frames.
    expect_lines("the document", hints("x11look"), [
        "_NET_WM_WINDOW_TYPE(ATOM) = _NET_WM_WINDOW_TYPE_NORMAL",
        "_MOTIF_WM_HINTS(_MOTIF_WM_HINTS) = 0x3, 0x3e, 0x7e, 0x0, 0x0",
        "_NET_WM_WINDOW_OPACITY:  not found."])
    expect_lines("the document's size limits", hints("x11look"), [
        "\t\tprogram specified minimum size: 200 by 150",
        "\t\tprogram specified maximum size: 640 by 480"])
    expect_lines("the palette", hints("x11palette"), ["_NET_WM_WINDOW_TYPE(ATOM) = _NET_WM_WINDOW_TYPE_UTILITY"])
    expect_lines("the fixed stack", hints("x11fixed"), [
        "_MOTIF_WM_HINTS(_MOTIF_WM_HINTS) = 0x3, 0x4, 0x1a, 0x0, 0x0",
        "\t\tprogram specified minimum size: 160 by 120",
        "\t\tprogram specified maximum size: 160 by 120"])
    expect_lines("the ghost", hints("x11ghost"), ["_NET_WM_WINDOW_OPACITY(CARDINAL) = 2139062143"])
    expect_lines("the shaped stack", hints("x11shaped"), [
        "_NET_WM_WINDOW_TYPE(ATOM) = _NET_WM_WINDOW_TYPE_POPUP_MENU"])
    shape = session.run("xwininfo", "-id", windows["x11shaped"], "-shape")
    expect_lines("the shaped stack's shape", shape, ["  Window shape extents:  20x30+0+0",
                                                     "  Override Redirect State: yes"])

    window_look_clicks(session, windows)
    # The backdrop, a popup the hidden window owns, shows behind the stacks.
    window_look_backdrop(session, windows)


def case_cursors(session):
    """The system cursors by their Xcursor names (whose pictures are the
    server's), then a picture made into an icon cursor with its pixels and
    hot spot."""
    session.start_player("cursors.kv")
    session.wait_for_line("ready")
    window = session.window("x11cursors")
    session.xdotool("mousemove", "--window", window, "150", "100")

    def cursor(x=0, y=0):
        return session.run(session.helper, "cursor", str(x), str(y)).split()

    def wait_until(what, holds):
        deadline = time.monotonic() + STEP_SECONDS
        while not holds():
            if time.monotonic() > deadline:
                raise CaseFailed("%s: the cursor is %s" % (what, cursor()))
            time.sleep(0.05)

    def picture():
        return [cursor(x, y) for x, y in ((0, 0), (4, 4), (6, 10), (8, 8), (10, 6), (11, 11), (12, 4))]

    arrow = picture()
    session.xdotool("key", "c")
    session.wait_for_line("cross")
    wait_until("the crosshair", lambda: picture() != arrow)
    cross = picture()
    session.xdotool("key", "w")
    session.wait_for_line("watch")
    wait_until("the watch", lambda: picture() not in (arrow, cross))
    session.xdotool("key", "p")
    session.wait_for_line("picture")
    wait_until("the picture's red", lambda: cursor(1, 1) == "8 8 2 3 FFFF0000".split())
    wait_until("the picture's blue", lambda: cursor(6, 6) == "8 8 2 3 FF0000FF".split())


def case_layered_window(session):
    """A shown window whose blend level drops below 100 is replaced by a
    layered X window at the same place and still under the window above
    it, half opaque, showing the card and taking its clicks; the old X
    window is gone."""
    session.start_player("layered_window.kv")
    session.wait_for_line("ready")
    old = session.window("x11layered")

    def geometry(window):
        return dict(line.split("=") for line in session.xdotool("getwindowgeometry", "--shell", window).split()
                    if not line.startswith("WINDOW="))

    placed = geometry(old)
    session.window("x11cover")
    cover, card = (40, 160, 60), (200, 220, 255)
    wait_for_screen(session, [(350, 250, cover), (250, 150, card)], "the cover over the stack")
    session.xdotool("mousemove", "250", "150")
    session.xdotool("key", "b")
    session.wait_for_line("blended")
    deadline = time.monotonic() + STEP_SECONDS
    while True:
        found = [window for window in session.xdotool("search", "--name", "^x11layered", check=False).split()
                 if window != old]
        if found:
            break
        if time.monotonic() > deadline:
            raise CaseFailed("no new window\nstderr: %s" % session.stderr())
        time.sleep(0.05)
    made = found[0]
    # In the old window's place: still under the cover.
    wait_for_screen(session, [(350, 250, cover), (250, 150, card)], "the new window under the cover")
    if geometry(made) != placed:
        raise CaseFailed("the new window is at %s, the old one was at %s" % (geometry(made), placed))
    if session.run("xwininfo", "-id", old, check=False).find("x11layered") >= 0:
        raise CaseFailed("the old window is still there")
    expect_lines("the new window", session.run("xprop", "-id", made), [
        "_NET_WM_WINDOW_OPACITY(CARDINAL) = 2139062143"])
    session.xdotool("mousemove", "--window", made, "60", "36")
    session.xdotool("click", "1")
    session.wait_for_line("mouseUp Push")


def case_snapshot_selection(session):
    """import snapshot without an area: the cross cursor comes over the
    whole screen, a drag over the card chooses a snapshot of its size and
    colour, and a click chooses nothing."""
    session.start_player("snapshot_selection.kv")
    session.wait_for_line("ready")
    window = session.window("x11snapshot")
    left, top = session.window_origin(window)
    wait_for_screen(session, [(left + 100, top + 70, (0, 200, 0))], "the card")

    def cursor():
        return session.run(session.helper, "cursor", "0", "0").split()

    # Away from the card, where nothing of ours is, the pointer's picture
    # is the server's own.
    session.xdotool("mousemove", "900", "700")
    plain = cursor()

    def choose(count):
        session.xdotool("mousemove", "900", "700")
        session.xdotool("key", "--window", window, "s")
        session.wait_for_line("choosing", count)
        deadline = time.monotonic() + STEP_SECONDS
        while cursor() == plain:
            if time.monotonic() > deadline:
                raise CaseFailed("no selection over the screen: the cursor is still %s" % plain)
            time.sleep(0.05)

    choose(1)
    session.xdotool("mousemove", str(left + 50), str(top + 40), "mousedown", "1")
    for step in range(1, 6):
        session.xdotool("mousemove", str(left + 50 + step * 20 - 1), str(top + 40 + step * 12 - 1))
    session.xdotool("mouseup", "1")
    session.wait_for_line("snapshot 100 60 0,200,0")
    choose(2)
    session.xdotool("mousemove", str(left + 60), str(top + 60), "click", "1")
    deadline = time.monotonic() + STEP_SECONDS
    while not any(line.startswith("no snapshot ") for line in session.log()):
        if time.monotonic() > deadline:
            raise CaseFailed("a click chose something: %s\nstderr: %s" % (session.log(), session.stderr()))
        time.sleep(0.05)


CASES = {"window_look": case_window_look, "window_input": case_window_input, "dead_keys": case_dead_keys,
         "abort_key": case_abort_key, "control_keys": case_control_keys, "cursors": case_cursors,
         "layered_window": case_layered_window, "snapshot_selection": case_snapshot_selection}


def main():
    if len(sys.argv) != 4 or sys.argv[1] not in CASES:
        print(__doc__, file=sys.stderr)
        return 1
    return run_case(sys.argv[1], sys.argv[2], sys.argv[3], CASES[sys.argv[1]])


if __name__ == "__main__":
    sys.exit(main())
