#!/usr/bin/env python3
"""The practice application in a window on Xvfb, used as a person would:
the kind chosen in its menu with the mouse and with the keys, answers
typed into the answer field, Return, and clicks on Check and Next.

    run_practice_case.py window PLAYER HELPER STACK PROBLEMS
        the player runs practice_window.kv, which opens the application's
        stack (STACK, with its problem stack PROBLEMS) in its window and logs
        what the fields show; the case chooses kinds in the kind menu
        (halvex-mac's native menu, halvex-win's list panel drawn by the
        engine, whose window is compared with the engine's drawing of it),
        reads the verdicts there and compares the window with each card's
        snapshot.
    run_practice_case.py packed PRACTICE HELPER
        the packed application itself: the answers of its terminal mode for
        the same seed, typed in its window, reach the summary and the kept
        scores.
    run_practice_case.py closing PRACTICE HELPER
        the packed application closed by a person: its window's close box
        while its kind menu shows ends the run with status 0, and so does
        Alt+F4 on halvex-win.

Exits 0 when the case holds, 1 when it does not, 77 when Xvfb, xdotool or
xwd is missing (see run_x11_case.run_case)."""
import os
import subprocess
import sys
import time

from run_x11_case import STEP_SECONDS, CaseFailed, run_case, snapshot_line
import xwd_reader

TITLE = "Arithmetic Practice"
SCORES = os.path.join("Documents", "Halvex Practice Scores.txt")


def answer_of(problem):
    """The answer of "8 + 9 =" or "6 x 7 =" as text."""
    left, operator, right = problem.split()[:3]
    left, right = int(left), int(right)
    return str({"+": left + right, "-": left - right, "x": left * right}[operator])


def shown_lines(session):
    return [line for line in session.log() if line.startswith(("problem ", "summary "))]


def wait_for_shown(session, seen, accept=lambda line: True):
    """Waits for a line of what the window shows beyond the first seen ones
    that accept takes; answers it and the count of lines seen."""
    deadline = time.monotonic() + STEP_SECONDS
    while time.monotonic() < deadline:
        lines = shown_lines(session)
        for index in range(seen, len(lines)):
            if accept(lines[index]):
                return lines[index], index + 1
        if session.app.poll() is not None:
            break
        time.sleep(0.05)
    raise CaseFailed("the window did not show what was wanted after %r\nstderr: %s" %
                     (shown_lines(session)[seen - 1:], session.stderr()))


def parts(line):
    """problem, verdict and score of a "problem ..." line."""
    return line[len("problem "):].split(" | ")


def case_window(session, stack, problems):
    session.env.update(HALVEX_PRACTICE_STACK=stack, HALVEX_PRACTICE_PROBLEMS=problems, HOME=session.work)
    session.start_player("practice_window.kv")
    session.wait_for_line("ready")
    window = session.window(TITLE)
    left, top = session.window_origin(window)
    centres, rects = {}, {}
    for line in session.log():
        if line.startswith("button "):
            _, name, rect = line.split()
            x1, y1, x2, y2 = (int(value) for value in rect.split(","))
            centres[name] = (left + (x1 + x2) // 2, top + (y1 + y2) // 2)
            rects[name] = (left + x1, top + y1, left + x2, top + y2)

    def click(name):
        session.xdotool("mousemove", str(centres[name][0]), str(centres[name][1]), "click", "1")

    def type_text(text):
        # Keys go to the window under the pointer; the answer field has the focus.
        session.xdotool("mousemove", str(left + 380), str(top + 88))
        session.xdotool("type", "--delay", "40", text)

    shown, seen = wait_for_shown(session, 0)
    session.wait_for_line("snap Problem 480 300")
    session.compare_window(window, snapshot_line(session, "Problem"), "snap-Problem.raw")
    shown, seen = choose_kinds(session, window, centres["Kind"], rects["Kind"], seen)
    shown, seen = choose_kinds_by_keys(session, centres["Kind"], rects["Kind"], seen)
    right = 0
    for number in range(1, 11):
        problem, verdict, score = parts(shown)
        if verdict != "Type your answer and click Check." or score != "Score: %d of %d" % (right, number - 1):
            raise CaseFailed("problem %d shows %r" % (number, shown))
        answer = answer_of(problem)
        if number == 3:
            # Not a number: a polite verdict, and the problem stays.
            type_text("seven")
            session.xdotool("key", "Return")
            shown, seen = wait_for_shown(session, seen)
            if parts(shown)[1] != '"seven" is not a number: please type digits, like 12.':
                raise CaseFailed("after \"seven\": %r" % shown)
            session.xdotool("key", *["BackSpace"] * 5)
        wrong = number == 2
        type_text(str(int(answer) + 1) if wrong else answer)
        if number % 2:
            session.xdotool("key", "Return")
        else:
            click("Check")
        if not wrong:
            right += 1
        expected = "%s %s %s." % ("Not quite:" if wrong else "Right!", problem, answer)
        shown, seen = wait_for_shown(session, seen, lambda line: line.startswith("problem ") and
                                     parts(line)[1] != "Type your answer and click Check." and
                                     not parts(line)[1].startswith('"'))
        if parts(shown)[1:] != [expected, "Score: %d of %d" % (right, number)]:
            raise CaseFailed("problem %d (%s): %r" % (number, answer, shown))
        # The next problem comes by itself after a moment, or at once on Next.
        if number % 3 != 1:
            click("Next")
        shown, seen = wait_for_shown(session, seen, lambda line: not line.startswith("problem ") or
                                     parts(line)[1] == "Type your answer and click Check.")
    if shown != "summary You answered 9 of 10 correctly. / This was your first session.":
        raise CaseFailed("summary: %r" % shown)
    session.wait_for_line("snap Summary 480 300")
    session.compare_window(window, snapshot_line(session, "Summary"), "snap-Summary.raw")
    with open(os.path.join(session.work, SCORES), encoding="utf-8") as scores:
        kept = scores.read().split("\n")
    if len(kept) != 2 or kept[1] != "" or kept[0].split("\t")[1:] != ["Addition", "9", "10"]:
        raise CaseFailed("scores kept: %r" % kept)


# halvex-mac's kind menu is its native menu: the checked item over the
# button, rows of 22 below a padding of 5.
MENU = "^Halvex menu$"
ROW = 22
MENU_PADDING = 5
HIGHLIGHT = (51, 112, 230)
# halvex-win's is the engine's list panel of the Windows 95 look, below the
# button, its lines as high as the button's text and 4 more in all; the
# current line is lit in the hilite colour (dark blue without a setting).
LIST_HIGHLIGHT = (0, 0, 128)
KINDS = 3


def is_windows(session):
    # halvex-win itself, or the application packed into it.
    return os.path.basename(session.player) in ("halvex-win", "halvex-practice-win")


def menu_windows(session):
    if not is_windows(session):
        return session.xdotool("search", "--name", MENU, check=False).split()
    tree = session.run("xwininfo", "-root", "-children")
    return [line.split()[0] for line in tree.splitlines()
            if "(has no name)" in line and '"halvex-win" "Halvex")' in line]


def menu_window(session, shown=True):
    """The kind menu's window once it shows (or None once it is gone)."""
    deadline = time.monotonic() + STEP_SECONDS
    while time.monotonic() < deadline:
        found = menu_windows(session)
        if bool(found) == shown:
            return found[0] if found else None
        time.sleep(0.05)
    raise CaseFailed("the menu did %sshow\nstderr: %s" % ("not " if shown else "not stop to ", session.stderr()))


def root_pixels(session, left, top, width, height):
    dump = subprocess.run(["xwd", "-root", "-silent"], env=session.env, capture_output=True,
                          timeout=STEP_SECONDS).stdout
    return [row[left:left + width] for row in xwd_reader.read_xwd(dump)[2][top:top + height]]


def open_kind_menu(session, centre, button, item):
    """Clicks the kind menu open with the item checked; answers its window,
    its place and the screen y of each item's middle."""
    # Not the second click of a double click with the last one.
    time.sleep(0.6)
    session.xdotool("mousemove", str(centre[0]), str(centre[1]), "click", "1")
    menu = menu_window(session)
    x, y, width, height = (int(value) for value in
                           (dict(line.split("=") for line in session.xdotool(
                               "getwindowgeometry", "--shell", menu).split())[key]
                            for key in ("X", "Y", "WIDTH", "HEIGHT")))
    place = (x, y, width, height)
    if not is_windows(session):
        if (x, y + MENU_PADDING + item * ROW) != button[:2] or height != 2 * MENU_PADDING + KINDS * ROW:
            raise CaseFailed("the menu is at %d,%d (%dx%d) for the button at %r" % (x, y, width, height, button))
        return menu, place, lambda row: y + MENU_PADDING + row * ROW + ROW // 2
    # The lines' height is the lit line's, once the list has drawn it.
    deadline = time.monotonic() + STEP_SECONDS
    while True:
        pixels = window_pixels(session, menu)
        lit = [row for row in range(height) if pixels[row][3] == LIST_HIGHLIGHT]
        if lit or time.monotonic() > deadline:
            break
        time.sleep(0.05)
    line = len(lit)
    if (x, y, width) != (button[0], button[3], button[2] - button[0]) or not lit or \
            lit != list(range(lit[0], lit[0] + line)) or height != KINDS * line + 4:
        raise CaseFailed("the list is at %r for the button at %r, lit at %r" % (place, button, lit))
    first = y + lit[0] - item * line
    # The engine keeps an option menu open at a release within a quarter
    # of a second of the click that opened it.
    time.sleep(0.3)
    return menu, place, lambda row: first + row * line + line // 2


def choose_kinds(session, window, centre, button, seen):
    """Subtraction chosen by dragging, then Addition by clicking: each
    starts a session of its kind. Answers the line shown and lines seen."""
    menu, (x, y, width, height), middle = open_kind_menu(session, centre, button, 0)
    # The menu's window shows what it drew: the checked item lit, the
    # others below it.
    if is_windows(session):
        compare_with_drawing(session, menu, (x, y, width, height))
    pixels = window_pixels(session, menu)
    if pixels != root_pixels(session, x, y, width, height):
        raise CaseFailed("the screen does not show the menu's window")
    lit = LIST_HIGHLIGHT if is_windows(session) else HIGHLIGHT
    if pixels[middle(0) - y][6] != lit or pixels[middle(1) - y][6] == lit:
        raise CaseFailed("the checked item is not the lit one")
    picture = os.environ.get("HALVEX_PRACTICE_SCREENSHOT")
    if picture:
        left, top = session.window_origin(window)
        xwd_reader.write_png(picture, root_pixels(session, left, top, 480, 300))
    # The release of the press that opened it left it open: Escape closes
    # it with nothing chosen.
    session.xdotool("key", "Escape")
    menu_window(session, shown=False)
    # Pressed on the button, dragged to Subtraction and released there (not
    # so soon after the press that the release would keep it open).
    time.sleep(0.6)
    session.xdotool("mousemove", str(centre[0]), str(centre[1]), "mousedown", "1")
    menu = menu_window(session)
    session.xdotool("mousemove", str(centre[0]), str((centre[1] + middle(1)) // 2), "mousemove", str(centre[0]),
                    str(middle(1)))
    # Released once the menu has followed the pointer to Subtraction: on a
    # loaded machine it may not have tracked the moves yet.
    deadline = time.monotonic() + STEP_SECONDS
    while window_pixels(session, menu)[middle(1) - y][6] != lit and time.monotonic() < deadline:
        time.sleep(0.05)
    time.sleep(0.3)
    session.xdotool("mouseup", "1")
    shown, seen = wait_for_shown(session, seen, lambda line: line.startswith("problem ") and " - " in line)
    menu_window(session, shown=False)
    # Click, release, click: the menu opens with Subtraction checked.
    menu, _, middle = open_kind_menu(session, centre, button, 1)
    session.xdotool("mousemove", str(centre[0]), str(middle(0)), "click", "1")
    shown, seen = wait_for_shown(session, seen, lambda line: line.startswith("problem ") and " + " in line)
    menu_window(session, shown=False)
    return shown, seen


def compare_with_drawing(session, menu, place):
    """halvex-win's list is the engine's own panel: its window equals the
    display device's snapshot of its place, which its stand-in composes
    from the windows' stores, not from X."""
    x, y, width, height = place
    line = "snap menu %d %d" % (width, height)
    # Renamed into place whole: the script looks for it every 50 ms.
    writing = os.path.join(session.work, "menu-request.part")
    with open(writing, "w", encoding="utf-8") as request:
        request.write("%d,%d,%d,%d" % (x, y, x + width, y + height))
    os.rename(writing, os.path.join(session.work, "menu-request.txt"))
    session.wait_for_line(line)
    session.compare_window(menu, line, "snap-menu.raw")


def choose_kinds_by_keys(session, centre, button, seen):
    """The kind menu, clicked open, chosen with the keys: Down and Return
    choose Subtraction, a typed letter and Return Addition again; in
    halvex-win's list End and Home light the last and the first line."""
    lit = LIST_HIGHLIGHT if is_windows(session) else HIGHLIGHT

    def wait_for_lit(menu, top, row):
        deadline = time.monotonic() + STEP_SECONDS
        while window_pixels(session, menu)[row - top][6] != lit:
            if time.monotonic() > deadline:
                raise CaseFailed("the menu did not light line %d after the key\nstderr: %s" % (row, session.stderr()))
            time.sleep(0.05)

    menu, (_, y, _, _), middle = open_kind_menu(session, centre, button, 0)
    session.xdotool("key", "Down")
    wait_for_lit(menu, y, middle(1))
    if is_windows(session):
        session.xdotool("key", "End")
        wait_for_lit(menu, y, middle(KINDS - 1))
        session.xdotool("key", "Home")
        wait_for_lit(menu, y, middle(0))
        session.xdotool("key", "Down")
        wait_for_lit(menu, y, middle(1))
    session.xdotool("key", "Return")
    shown, seen = wait_for_shown(session, seen, lambda line: line.startswith("problem ") and " - " in line)
    menu_window(session, shown=False)
    menu, (_, y, _, _), middle = open_kind_menu(session, centre, button, 1)
    session.xdotool("key", "a")
    wait_for_lit(menu, y, middle(0))
    session.xdotool("key", "Return")
    shown, seen = wait_for_shown(session, seen, lambda line: line.startswith("problem ") and " + " in line)
    menu_window(session, shown=False)
    return shown, seen


def window_pixels(session, window):
    dump = subprocess.run(["xwd", "-id", window, "-silent"], env=session.env, capture_output=True,
                          timeout=STEP_SECONDS).stdout
    return xwd_reader.read_xwd(dump)[2]


def wait_for_pixels(session, window, rows, wanted):
    """Waits until wanted takes the window's rows."""
    deadline = time.monotonic() + STEP_SECONDS
    while time.monotonic() < deadline:
        if wanted(window_pixels(session, window)[rows]):
            return
        time.sleep(0.05)
    raise CaseFailed("the window did not show what was wanted\nstderr: %s" % session.stderr())


def case_packed(session, practice):
    arguments = ["seed=5", "kind=Multiplication"]
    home = os.path.join(session.work, "terminal")
    os.mkdir(home)
    # The terminal mode tells the answers of the seed's ten problems.
    terminal = subprocess.run([practice, "-ui"] + arguments, input="0\n" * 10, capture_output=True, text=True,
                              env=dict(session.env, HOME=home), timeout=STEP_SECONDS * 4)
    answers = [line.split(" = ")[1].rstrip(".") for line in terminal.stdout.splitlines()
               if line.startswith(("Not quite:", "Right!"))]
    if len(answers) != 10:
        raise CaseFailed("terminal mode: %r" % terminal.stdout)
    window, (left, top) = start_packed(session, practice, arguments)
    session.xdotool("mousemove", str(left + 380), str(top + 88))
    # Rows of the window: each Return changes the score for good and shows
    # the verdict for a moment (a loaded machine may look too late to see
    # it); the next problem puts the first verdict back.
    verdict_rows, score_rows = slice(180, 200), slice(222, 246)
    wait_for_pixels(session, window, verdict_rows, lambda rows: len({pixel for row in rows for pixel in row}) > 1)
    pixels = window_pixels(session, window)
    waiting, score = pixels[verdict_rows], pixels[score_rows]
    for number, answer in enumerate(answers, 1):
        session.xdotool("type", "--delay", "40", answer)
        session.xdotool("key", "Return")
        if number < len(answers):
            wait_for_pixels(session, window, score_rows, lambda rows: rows != score)
            wait_for_pixels(session, window, verdict_rows, lambda rows: rows == waiting)
            score = window_pixels(session, window)[score_rows]
    scores_path = os.path.join(session.work, SCORES)
    deadline = time.monotonic() + STEP_SECONDS
    while not os.path.exists(scores_path):
        if time.monotonic() > deadline:
            raise CaseFailed("no scores kept\nstderr: %s" % session.stderr())
        time.sleep(0.05)
    with open(scores_path, encoding="utf-8") as scores:
        kept = scores.read()
    if kept.split("\t")[1:] != ["Multiplication", "10", "10\n"]:
        raise CaseFailed("scores kept: %r" % kept)
    session.run(session.helper, "delete", window)
    if session.app.wait(STEP_SECONDS) != 0:
        raise CaseFailed("status %d\nstderr: %s" % (session.app.returncode, session.stderr()))


def start_packed(session, practice, arguments=()):
    """The packed application started in its window: the window and its
    top left on the screen."""
    session.app = subprocess.Popen([practice] + list(arguments), cwd=session.work,
                                   env=dict(session.env, HOME=session.work),
                                   stdout=open(os.path.join(session.work, "out.txt"), "wb"),
                                   stderr=open(os.path.join(session.work, "err.txt"), "wb"))
    window = session.window(TITLE)
    return window, session.window_origin(window)


# The Kind button's middle in the window, as make_practice_stack.kv places it.
KIND_MIDDLE = (120, 32)


def wait_for_first_problem(session, window):
    """The session has started: the verdict line shows its text."""
    wait_for_pixels(session, window, slice(180, 200), lambda rows: len({pixel for row in rows for pixel in row}) > 1)


def wait_for_end(session, how):
    try:
        status = session.app.wait(STEP_SECONDS)
    except subprocess.TimeoutExpired:
        raise CaseFailed("%s left the application running\nstderr: %s" % (how, session.stderr()))
    if status != 0:
        raise CaseFailed("%s: status %d\nstderr: %s" % (how, status, session.stderr()))


def case_closing(session, practice):
    # Closed while its kind menu shows: halvex-win's list closes with the
    # window; halvex-mac's menu tracks as the Mac's does, and the window
    # closes once Escape ends it.
    window, (left, top) = start_packed(session, practice)
    wait_for_first_problem(session, window)
    session.xdotool("mousemove", str(left + KIND_MIDDLE[0]), str(top + KIND_MIDDLE[1]), "click", "1")
    menu_window(session)
    session.run(session.helper, "delete", window)
    if not is_windows(session):
        session.xdotool("key", "Escape")
    wait_for_end(session, "closing the window with its menu open")
    if is_windows(session):
        # Alt+F4 is the window's close box.
        window, (left, top) = start_packed(session, practice)
        wait_for_first_problem(session, window)
        session.xdotool("mousemove", str(left + KIND_MIDDLE[0]), str(top + KIND_MIDDLE[1] + 60))
        session.xdotool("key", "alt+F4")
        wait_for_end(session, "Alt+F4")


def main():
    if len(sys.argv) < 4 or sys.argv[1] not in ("window", "packed", "closing"):
        print(__doc__, file=sys.stderr)
        return 1
    if sys.argv[1] == "window":
        stack, problems = os.path.abspath(sys.argv[4]), os.path.abspath(sys.argv[5])
        case = lambda session: case_window(session, stack, problems)  # noqa: E731
    elif sys.argv[1] == "packed":
        case = lambda session: case_packed(session, session.player)  # noqa: E731
    else:
        case = lambda session: case_closing(session, session.player)  # noqa: E731
    return run_case(sys.argv[1], sys.argv[2], sys.argv[3], case)


if __name__ == "__main__":
    sys.exit(main())
