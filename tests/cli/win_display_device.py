"""halvex-win without -ui opens its display device: the screen, the work
area, the double-click interval, the drag distance and the hilite colour it
reads from the registry (set first through halvex-win -ui; missing or empty
gives the default), and a message sent in time reaches its handler through
the pump. Usage: win_display_device.py HALVEX_WIN FOLDER_OF_STACKS"""
import os
import shutil
import subprocess
import sys
import tempfile

player, stacks = sys.argv[1:3]
failures = []
for name, hilite, colour in [("missing", None, "0,0,128"), ("empty", "", "0,0,128"), ("set", "10 20 30", "10,20,30")]:
    work = tempfile.mkdtemp(prefix="halvex-display-")
    environment = {key: value for key, value in os.environ.items() if key != "DISPLAY"}
    environment.update(HALVEX_WIN_REGISTRY=os.path.join(work, "registry"), HALVEX_PROPERTIES=os.path.join(work, "out"),
                       HOME=work, ASAN_OPTIONS="detect_leaks=0")
    if hilite is not None:
        environment["HALVEX_HILITE"] = hilite
        subprocess.run([player, "-ui", os.path.join(stacks, "win_set_hilite.kv")], env=environment, cwd=work,
                       check=True, timeout=60)
    run = subprocess.run([player, os.path.join(stacks, "win_display_device.kv")], env=environment, cwd=work,
                         timeout=60)
    expected = "0,0,1024,768\n0,0,1024,768\n500\n4\n%s\nlater ran\n" % colour
    try:
        with open(environment["HALVEX_PROPERTIES"]) as handle:
            written = handle.read()
    except FileNotFoundError:
        written = "<nothing written>"
    if run.returncode != 7 or written != expected:
        failures.append(name)
        print("%s: exit %d, wrote %r, expected %r" % (name, run.returncode, written, expected))
    shutil.rmtree(work, ignore_errors=True)
sys.exit(1 if failures else 0)
