#!/usr/bin/env python3
"""The practice application in a window on Xvfb, used as a person would:
the kind chosen in its menu, answers typed into the answer field, Return,
and clicks on Check and Next.

    run_practice_case.py window PLAYER HELPER STACK PROBLEMS [--no-kind-menu]
        the player runs practice_window.kv, which opens the application's
        stack (STACK, with its problem stack PROBLEMS) in its window and logs
        what the fields show; the case chooses kinds in the kind menu (not
        with --no-kind-menu: halvex-win's menus do not show on X), reads the
        verdicts there and compares the window with each card's snapshot.
    run_practice_case.py packed PRACTICE HELPER
        the packed application itself: the answers of its terminal mode for
        the same seed, typed in its window, reach the summary and the kept
        scores.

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


def window_origin(session, window):
    geometry = session.xdotool("getwindowgeometry", "--shell", window)
    place = dict(line.split("=") for line in geometry.split())
    return int(place["X"]), int(place["Y"])


def case_window(session, stack, problems, kind_menu):
    session.env.update(HALVEX_PRACTICE_STACK=stack, HALVEX_PRACTICE_PROBLEMS=problems, HOME=session.work)
    session.start_player("practice_window.kv")
    session.wait_for_line("ready")
    window = session.window(TITLE)
    left, top = window_origin(session, window)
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
    if kind_menu:
        shown, seen = choose_kinds(session, window, centres["Kind"], rects["Kind"], seen)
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


MENU = "^Halvex menu$"
ROW = 22
MENU_PADDING = 5
HIGHLIGHT = (51, 112, 230)


def menu_window(session, shown=True):
    """The popped-up menu's window once it shows (or None once it is gone)."""
    deadline = time.monotonic() + STEP_SECONDS
    while time.monotonic() < deadline:
        found = session.xdotool("search", "--name", MENU, check=False).split()
        if bool(found) == shown:
            return found[0] if found else None
        time.sleep(0.05)
    raise CaseFailed("the menu did %sshow\nstderr: %s" % ("not " if shown else "not stop to ", session.stderr()))


def root_pixels(session, left, top, width, height):
    dump = subprocess.run(["xwd", "-root", "-silent"], env=session.env, capture_output=True,
                          timeout=STEP_SECONDS).stdout
    return [row[left:left + width] for row in xwd_reader.read_xwd(dump)[2][top:top + height]]


def open_kind_menu(session, centre, button, item):
    """Presses the kind menu; its window, with the item over the button."""
    session.xdotool("mousemove", str(centre[0]), str(centre[1]), "click", "1")
    menu = menu_window(session)
    x, y, width, height = (int(value) for value in
                           (dict(line.split("=") for line in session.xdotool(
                               "getwindowgeometry", "--shell", menu).split())[key]
                            for key in ("X", "Y", "WIDTH", "HEIGHT")))
    if (x, y + MENU_PADDING + item * ROW) != button[:2] or height != 2 * MENU_PADDING + 3 * ROW:
        raise CaseFailed("the menu is at %d,%d (%dx%d) for the button at %r" % (x, y, width, height, button))
    return menu, (x, y, width, height)


def choose_kinds(session, window, centre, button, seen):
    """Subtraction chosen by dragging, then Addition by clicking: each
    starts a session of its kind. Answers the line shown and lines seen."""
    menu, (x, y, width, height) = open_kind_menu(session, centre, button, 0)
    # The menu on the screen is what it drew: the checked item lit over
    # the button, the others below it.
    pixels = window_pixels(session, menu)
    if pixels != root_pixels(session, x, y, width, height):
        raise CaseFailed("the screen does not show the menu's window")
    if pixels[MENU_PADDING + ROW // 2][6] != HIGHLIGHT or pixels[MENU_PADDING + ROW + ROW // 2][6] == HIGHLIGHT:
        raise CaseFailed("the checked item is not the lit one")
    picture = os.environ.get("HALVEX_PRACTICE_SCREENSHOT")
    if picture:
        left, top = window_origin(session, window)
        xwd_reader.write_png(picture, root_pixels(session, left, top, 480, 300))
    # The release of the press that opened it left it open: Escape closes
    # it with nothing chosen.
    session.xdotool("key", "Escape")
    menu_window(session, shown=False)
    session.xdotool("mousemove", str(centre[0]), str(centre[1]), "mousedown", "1")
    menu_window(session)
    session.xdotool("mousemove", str(centre[0]), str(centre[1] + ROW // 2), "mousemove", str(centre[0]),
                    str(centre[1] + ROW), "mouseup", "1")
    shown, seen = wait_for_shown(session, seen, lambda line: line.startswith("problem ") and " - " in line)
    menu_window(session, shown=False)
    # Click, release, click: the menu opens with Subtraction over the button.
    menu, _ = open_kind_menu(session, centre, button, 1)
    session.xdotool("mousemove", str(centre[0]), str(centre[1] - ROW), "click", "1")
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
    session.app = subprocess.Popen([practice] + arguments, cwd=session.work, env=dict(session.env, HOME=session.work),
                                   stdout=open(os.path.join(session.work, "out.txt"), "wb"),
                                   stderr=open(os.path.join(session.work, "err.txt"), "wb"))
    window = session.window(TITLE)
    left, top = window_origin(session, window)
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


def main():
    if len(sys.argv) < 4 or sys.argv[1] not in ("window", "packed"):
        print(__doc__, file=sys.stderr)
        return 1
    if sys.argv[1] == "window":
        stack, problems = os.path.abspath(sys.argv[4]), os.path.abspath(sys.argv[5])
        kind_menu = "--no-kind-menu" not in sys.argv[6:]
        case = lambda session: case_window(session, stack, problems, kind_menu)  # noqa: E731
    else:
        case = lambda session: case_packed(session, session.player)  # noqa: E731
    return run_case(sys.argv[1], sys.argv[2], sys.argv[3], case)


if __name__ == "__main__":
    sys.exit(main())
