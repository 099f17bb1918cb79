#!/usr/bin/env python3
"""Button menus popped up on Xvfb and used as a person would.

    run_menu_case.py engine_menus PLAYER HELPER
        halvex-mac or halvex-win runs engine_menus.kv: menus the engine
        draws itself (an unbordered pulldown, an option menu, a cascade, a
        popup and a combo box under the Motif look, a named menu stack, the
        option list of the Windows 95 look, the option panel of the
        Macintosh look and an unbordered pulldown under the macOS theme)
        open as windows at their places and choose by press-drag-release
        and by click, a cascade by the keys; Escape and a click away from
        the player's windows cancel (halvex-win's button then hears
        "mouseRelease");
        the named menu's window shows its snapshot.
    run_menu_case.py menus PLAYER HELPER
        halvex-mac runs menus.kv: a bordered pulldown opens below its
        button and is used with the keys (a submenu by Right) and the mouse
        (a submenu opened by pointing); Escape cancels with no menuPick; an
        option menu taller than the screen fits the screen, scrolls with
        the wheel and takes type-ahead; the stack's menu bar shows along the
        top of the screen, which the working screenRect leaves out while it
        shows, and
        its pulldowns are reached from the application menu by Right and
        their items by their Command keys;
        under the Motif look an unbordered pulldown's panel (a window of
        the engine's) opens below its button.

Exits 0 when the case holds, 1 when it does not, 77 when Xvfb, xdotool or
xwd is missing (see run_x11_case.run_case)."""
import os
import sys
import time

from run_x11_case import STEP_SECONDS, CaseFailed, run_case

MENU = "^Halvex menu$"
SCREEN_HEIGHT = 768
BAR_HEIGHT = 24


def menu_windows(session):
    return session.xdotool("search", "--name", MENU, check=False).split()


def geometry(session, window):
    place = dict(line.split("=") for line in session.xdotool("getwindowgeometry", "--shell", window).split())
    return int(place["X"]), int(place["Y"]), int(place["WIDTH"]), int(place["HEIGHT"])


def wait_for_menus(session, count):
    """Waits until count menu windows show; answers them, oldest first."""
    deadline = time.monotonic() + STEP_SECONDS
    while time.monotonic() < deadline:
        found = menu_windows(session)
        if len(found) == count:
            return found
        time.sleep(0.05)
    raise CaseFailed("%d menu windows, not %d\nlog: %s\nstderr: %s" %
                     (len(menu_windows(session)), count, session.log(), session.stderr()))


def player_class(session):
    """The WM_CLASS the player's windows show in xwininfo's tree."""
    return '"%s" "Halvex")' % os.path.basename(session.player)


def panel_places(session):
    """The places of the player's windows without a name (menu panels)."""
    tree = session.run("xwininfo", "-root", "-children")
    places = []
    for line in tree.splitlines():
        if "(has no name)" in line and player_class(session) in line:
            geometry_text = line.split()[-2]
            _, x, y = geometry_text.split("+")
            places.append((int(x), int(y)))
    return places


def case_menus(session):
    session.start_player("menus.kv")
    session.wait_for_line("ready")
    window = session.window("x11menus")
    left, top, _, _ = geometry(session, window)
    rects = {}
    for line in session.log():
        if line.startswith("button "):
            _, name, rect = line.split()
            rects[name] = [int(value) for value in rect.split(",")]

    def move(x, y):
        session.xdotool("mousemove", str(x), str(y))

    def click_button(name):
        x1, y1, x2, y2 = rects[name]
        move(left + (x1 + x2) // 2, top + (y1 + y2) // 2)
        session.xdotool("click", "1")

    def menu_picks():
        return [line for line in session.log() if line.startswith("menuPick")]

    # The pulldown opens below its button; Down, Down, Right opens the
    # submenu at its first item; Down, Return chooses its second.
    click_button("Pull")
    pulldown = wait_for_menus(session, 1)[0]
    x, y, width, height = geometry(session, pulldown)
    if (x, y) != (left + rects["Pull"][0], top + rects["Pull"][3] + 1):
        raise CaseFailed("the pulldown is at %d,%d" % (x, y))
    session.xdotool("key", "--delay", "80", "Down", "Down", "Right")
    wait_for_menus(session, 2)
    session.xdotool("key", "--delay", "80", "Down", "Return")
    session.wait_for_line("menuPick Pull Colours|Green")
    wait_for_menus(session, 0)
    # By the mouse: pointing at Colours opens its submenu beside it; a click
    # there chooses (the press opened the menu, the release left it open).
    click_button("Pull")
    x, y, width, height = geometry(session, wait_for_menus(session, 1)[0])
    move(x + 30, y + 5 + 22 + 11)
    submenu = wait_for_menus(session, 2)[1]
    sub_x, sub_y, _, _ = geometry(session, submenu)
    if sub_x < x + width - 4 or abs(sub_y - (y + 22)) > 2:
        raise CaseFailed("the submenu is at %d,%d beside a menu at %d,%d" % (sub_x, sub_y, x, y))
    move(sub_x + 10, y + 5 + 22 + 11)
    move(sub_x + 30, sub_y + 5 + 11)
    session.xdotool("click", "1")
    session.wait_for_line("menuPick Pull Colours|Red")
    wait_for_menus(session, 0)
    # A click on the disabled item chooses nothing; Escape cancels.
    click_button("Pull")
    x, y, width, height = geometry(session, wait_for_menus(session, 1)[0])
    move(x + 30, y + 5 + 44 + 11)
    session.xdotool("click", "1")
    time.sleep(0.3)
    session.xdotool("key", "Escape")
    wait_for_menus(session, 0)
    click_button("Mark")
    session.wait_for_line("mouseUp Mark")
    if menu_picks() != ["menuPick Pull Colours|Green", "menuPick Pull Colours|Red"]:
        raise CaseFailed("after Escape: %r" % menu_picks())
    working = [line for line in session.log() if line.startswith("working ")]
    if working != ["working 0,%d,1024,768" % BAR_HEIGHT]:
        raise CaseFailed("with the menu bar: %r" % working)

    # Hidden, the bar leaves the whole screen to work in.
    click_button("Hide")
    session.wait_for_line("shown 0,%d,1024,768" % BAR_HEIGHT)
    if "hidden 0,0,1024,768" not in session.log():
        raise CaseFailed("with the menu bar hidden: %r" % session.log()[-2:])

    # The screen menu bar: the application menu's title first, then the
    # stack's menus; Right goes from one pulldown to the next.
    bar = session.xdotool("search", "--name", "^Halvex menu bar$").split()[0]
    if geometry(session, bar) != (0, 0, 1024, BAR_HEIGHT):
        raise CaseFailed("the menu bar is at %r" % (geometry(session, bar),))
    move(20, BAR_HEIGHT // 2)
    session.xdotool("click", "1")
    application = geometry(session, wait_for_menus(session, 1)[0])
    session.xdotool("key", "Right")
    deadline = time.monotonic() + STEP_SECONDS
    while geometry(session, wait_for_menus(session, 1)[0])[0] <= application[0]:
        if time.monotonic() > deadline:
            raise CaseFailed("Right did not pull the File menu down")
        time.sleep(0.05)
    file_menu = geometry(session, wait_for_menus(session, 1)[0])
    if file_menu[1] != BAR_HEIGHT:
        raise CaseFailed("the File menu is at %r" % (file_menu,))
    session.xdotool("key", "--delay", "80", "Down", "Down", "Return")
    session.wait_for_line("menuPick File Open")
    wait_for_menus(session, 0)
    # By the mouse: pressed on its title, dragged to its first item.
    move(file_menu[0] + 15, BAR_HEIGHT // 2)
    session.xdotool("mousedown", "1")
    wait_for_menus(session, 1)
    move(file_menu[0] + 30, BAR_HEIGHT + 8)
    move(file_menu[0] + 30, BAR_HEIGHT + 5 + 11)
    session.xdotool("mouseup", "1")
    session.wait_for_line("menuPick File New")
    wait_for_menus(session, 0)
    # Command (Super) with an item's key chooses it, no menu showing: the
    # bar's pulldowns are bordered, so the items are the native menus'.
    move(left + 300, top + 150)
    session.xdotool("key", "super+w")
    session.wait_for_line("menuPick File Close")
    session.xdotool("key", "super+c")
    session.wait_for_line("menuPick Edit Copy")
    if menu_windows(session):
        raise CaseFailed("a key equivalent showed a menu")

    # Taller than the screen: the window ends at the screen's bottom, its
    # first item over the button; five wheel clicks scroll five rows.
    click_button("Long")
    x, y, width, height = geometry(session, wait_for_menus(session, 1)[0])
    if (x, y + 5) != (left + rects["Long"][0], top + rects["Long"][1]) or y + height != SCREEN_HEIGHT:
        raise CaseFailed("the long menu is at %d,%d, %d high" % (x, y, height))
    move(x + 40, y + 5 + 3 * 22 + 11)
    session.xdotool("click", "--repeat", "5", "--delay", "60", "5")
    time.sleep(0.3)
    session.xdotool("click", "1")
    session.wait_for_line("menuPick Long Item 9")
    wait_for_menus(session, 0)
    # Type-ahead finds the item, Return chooses it.
    click_button("Long")
    wait_for_menus(session, 1)
    session.xdotool("type", "--delay", "60", "item 42")
    session.xdotool("key", "Return")
    session.wait_for_line("menuPick Long Item 42")
    wait_for_menus(session, 0)

    # The engine's own panel: a stack window below the button.
    x1, y1, x2, y2 = rects["Mark"]
    move(left + (x1 + x2) // 2, top + (y1 + y2) // 2)
    session.xdotool("keydown", "shift", "click", "1", "keyup", "shift")
    session.wait_for_line("motif")
    click_button("Motif")
    wanted = (left + rects["Motif"][0], top + rects["Motif"][3])
    deadline = time.monotonic() + STEP_SECONDS
    while wanted not in panel_places(session):
        if time.monotonic() > deadline:
            raise CaseFailed("no panel at %r: %r" % (wanted, panel_places(session)))
        time.sleep(0.05)


# Rows of the engine's panels: Motif and Macintosh items are 22 high below
# a border of 2 (Motif) or 1 (Macintosh); list lines are 18 high.
ITEM = 22
LINE = 18


def engine_panels(session):
    """The player's windows other than the stack's and the menu bar, as
    (x, y, width, height, xid), oldest first."""
    tree = session.run("xwininfo", "-root", "-children")
    panels = []
    for line in tree.splitlines():
        fields = line.split()
        if player_class(session) not in line or "x11enginemenus" in line:
            continue
        size, x, y = fields[-2].split("+")
        width, height = size.split("x")
        panels.append((int(x), int(y), int(width), int(height), fields[0]))
    return list(reversed(panels))


def wait_for_panels(session, count):
    """Once no panel is left, also until the player has let the pointer
    go: a click while a closed menu still holds the pointer grabbed would
    reach the menu's window, not the one clicked."""
    deadline = time.monotonic() + STEP_SECONDS
    while time.monotonic() < deadline:
        found = engine_panels(session)
        if len(found) == count and (count > 0 or not pointer_grabbed(session)):
            return found
        time.sleep(0.05)
    raise CaseFailed("%d panels, not %d (pointer %s)\nlog: %s\nstderr: %s" %
                     (len(engine_panels(session)), count, "grabbed" if pointer_grabbed(session) else "free",
                      session.log(), session.stderr()))


def pointer_grabbed(session):
    return session.run(session.helper, "pointer-grab").strip() == "grabbed"


def case_engine_menus(session):
    session.start_player("engine_menus.kv")
    session.wait_for_line("ready")
    window = session.window("x11enginemenus")
    left, top, _, _ = geometry(session, window)
    rects = {}
    for line in session.log():
        if line.startswith("button "):
            _, name, rect = line.split()
            x1, y1, x2, y2 = (int(value) for value in rect.split(","))
            rects[name] = (left + x1, top + y1, left + x2, top + y2)

    def move(x, y):
        session.xdotool("mousemove", str(x), str(y))
        # The engine tracks each move before the next.
        time.sleep(0.15)

    def centre(name):
        x1, y1, x2, y2 = rects[name]
        return (x1 + x2) // 2, (y1 + y2) // 2

    def open_by(name, action="click", at=None):
        # Not the second click of a double click with the last one.
        time.sleep(0.6)
        move(*(at or centre(name)))
        session.xdotool(action, "1")
        return wait_for_panels(session, 1)[0]

    def choose(x, y, action="click", picked=None, times=1):
        """Picked is the log line the choice writes, for the times-th time."""
        move(x, y)
        session.xdotool(action, "1")
        if picked is not None:
            session.wait_for_line(picked, times)
        wait_for_panels(session, 0)

    def expect_place(what, panel, x, y):
        if panel[:2] != (x, y):
            raise CaseFailed("%s: the panel is at %d,%d, not %d,%d" % (what, panel[0], panel[1], x, y))

    # A pulldown's panel opens below its button; pressed, dragged to an
    # item and released there, or clicked open and clicked on an item.
    panel = open_by("Pull", "mousedown")
    expect_place("pulldown", panel, rects["Pull"][0], rects["Pull"][3])
    move(panel[0] + 30, panel[1] + 2 + ITEM // 2)
    choose(panel[0] + 30, panel[1] + 2 + ITEM + ITEM // 2, "mouseup", "menuPick Pull Two")
    panel = open_by("Pull")
    choose(panel[0] + 30, panel[1] + 2 + 2 * ITEM + ITEM // 2, picked="menuPick Pull Three")
    # Escape closes it with nothing chosen, and so does a click away from
    # every window of the player.
    open_by("Pull")
    session.xdotool("key", "Escape")
    wait_for_panels(session, 0)
    open_by("Pull")
    choose(900, 700)

    # An option menu's current item opens over the button.
    button_middle = centre("Opt")[1]
    panel = open_by("Opt")
    if panel[1] + 2 + ITEM // 2 != button_middle:
        raise CaseFailed("the option panel is at %r over a button centred at %d" % (panel[:2], button_middle))
    choose(panel[0] + 30, panel[1] + 2 + ITEM + ITEM // 2, picked="menuPick Opt Green")
    panel = open_by("Opt", "mousedown")
    if panel[1] + 2 + ITEM + ITEM // 2 != button_middle:
        raise CaseFailed("Green is not over the button: the panel is at %r" % (panel[:2],))
    # A release this soon after the press would keep it open.
    time.sleep(0.3)
    move(panel[0] + 30, panel[1] + 2 + ITEM + ITEM // 2)
    choose(panel[0] + 30, panel[1] + 2 + 2 * ITEM + ITEM // 2, "mouseup", "menuPick Opt Blue")

    # A cascade opens its submenu beside the item, dragged and clicked.
    for action, row, picked in (("mousedown", 1, "Green"), ("click", 0, "Red")):
        panel = open_by("Casc", action)
        move(panel[0] + 30, panel[1] + 2 + ITEM // 2)
        move(panel[0] + 30, panel[1] + 2 + ITEM + ITEM // 2)
        submenu = wait_for_panels(session, 2)[1]
        if not (panel[0] + panel[2] - 8 <= submenu[0] <= panel[0] + panel[2]) or \
                abs(submenu[1] - (panel[1] + 2 + ITEM)) > 4:
            raise CaseFailed("the submenu is at %r beside a panel at %r" % (submenu[:2], panel[:4]))
        move(submenu[0] + 20, submenu[1] + 2 + ITEM // 2)
        choose(submenu[0] + 20, submenu[1] + 2 + row * ITEM + ITEM // 2,
               "mouseup" if action == "mousedown" else "click", "menuPick Casc Colours|" + picked)
    # By the keys: the panel opened by a click has its first item focused;
    # Right opens the submenu of the focused cascade item.
    open_by("Casc")
    session.xdotool("key", "--delay", "120", "Down", "Right")
    wait_for_panels(session, 2)
    session.xdotool("key", "--delay", "120", "Down", "Return")
    session.wait_for_line("menuPick Casc Colours|Green", 2)
    wait_for_panels(session, 0)
    # Both panels of a cascade close at a click away from them.
    panel = open_by("Casc")
    move(panel[0] + 30, panel[1] + 2 + ITEM + ITEM // 2)
    wait_for_panels(session, 2)
    choose(900, 700)

    # A popup opens at the mouse; a combo box's list below the box.
    at = (centre("Pop")[0] + 10, centre("Pop")[1])
    panel = open_by("Pop", at=at)
    expect_place("popup", panel, *at)
    choose(panel[0] + 30, panel[1] + 2 + ITEM + ITEM // 2, picked="menuPick Pop Beta")
    panel = open_by("Combo", at=(rects["Combo"][2] - 10, centre("Combo")[1]))
    expect_place("combo box", panel, rects["Combo"][0], rects["Combo"][3])
    choose(panel[0] + 30, panel[1] + 2 + LINE + LINE // 2, picked="menuPick Combo South")

    # A named menu stack: its window shows what the stack draws.
    panel = open_by("Named")
    expect_place("named menu", panel, rects["Named"][0], rects["Named"][3])
    session.wait_for_line("snap Sizes 80 48")
    session.compare_window(panel[4], "snap Sizes 80 48", "snap-Sizes.raw")
    choose(panel[0] + 40, panel[1] + 35, picked="menuPick Named Large")

    # The Windows 95 look's option list below the button; the Macintosh
    # look's panel with the current item over the button.
    move(*centre("Look"))
    session.xdotool("click", "1")
    session.wait_for_line("look Windows 95")
    panel = open_by("Opt")
    expect_place("Windows 95 option list", panel, rects["Opt"][0], rects["Opt"][3])
    choose(panel[0] + 30, panel[1] + 1 + LINE // 2, picked="menuPick Opt Red")
    move(*centre("Look"))
    session.xdotool("click", "1")
    session.wait_for_line("look Macintosh")
    panel = open_by("Opt")
    if panel[1] + 1 + ITEM // 2 != button_middle:
        raise CaseFailed("the Macintosh option panel is at %r" % (panel[:2],))
    choose(panel[0] + 30, panel[1] + 1 + ITEM + ITEM // 2, picked="menuPick Opt Green", times=2)
    # Under the macOS theme an unbordered pulldown is still the engine's.
    move(*centre("Look"))
    session.xdotool("click", "1")
    session.wait_for_line("look Appearance Manager")
    panel = open_by("Pull", "mousedown")
    expect_place("pulldown under the macOS theme", panel, rects["Pull"][0], rects["Pull"][3])
    move(panel[0] + 30, panel[1] + 2 + ITEM // 2)
    choose(panel[0] + 30, panel[1] + 2 + 2 * ITEM + ITEM // 2, "mouseup", "menuPick Pull Three", 2)

    picks = [line for line in session.log() if line.startswith(("menuPick", "mouseRelease"))]
    # halvex-mac's panel is dismissed by a click away; halvex-win's stack
    # window holds the capture, so the button hears that click's release
    # over no item and says so.
    windows = os.path.basename(session.player) == "halvex-win"
    away = lambda name: ["mouseRelease " + name] if windows else []  # noqa: E731
    expected = ["menuPick Pull Two", "menuPick Pull Three"] + away("Pull") + \
        ["menuPick Opt Green", "menuPick Opt Blue",
         "menuPick Casc Colours|Green", "menuPick Casc Colours|Red", "menuPick Casc Colours|Green"] + \
        away("Casc") + ["menuPick Pop Beta",
                        "menuPick Combo South", "menuPick Named Large", "menuPick Opt Red", "menuPick Opt Green",
                        "menuPick Pull Three"]
    if picks != expected:
        raise CaseFailed("chosen: %r\nstderr: %s" % (picks, session.stderr()))


CASES = {"menus": case_menus, "engine_menus": case_engine_menus}


def main():
    if len(sys.argv) != 4 or sys.argv[1] not in CASES:
        print(__doc__, file=sys.stderr)
        return 1
    return run_case(sys.argv[1], sys.argv[2], sys.argv[3], CASES[sys.argv[1]])


if __name__ == "__main__":
    sys.exit(main())
