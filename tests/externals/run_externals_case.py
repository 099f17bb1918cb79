#!/usr/bin/env python3
"""Runs one externals case: CASE.kv by the player without -ui, with the
player and the plug-ins together in one folder (the engine's folder, where
"./name" points) and the stack in another (the current folder). Compares
standard output with CASE.out and the exit status with CASE.status (0 when
absent); standard error must be empty. For halvex-win CASE.win.out stands
in for CASE.out where it exists. With CASE.pack (KIND=VALUE
arguments of halvex-pack on one line), CASE.kv is packed with them as the
main stack of a standalone beside the plug-ins, which then runs instead.
    run_externals_case.py PLAYER PACKER PLUGIN_FOLDER CASE.kv"""
import os
import shutil
import subprocess
import sys
import tempfile


def place(source, folder):
    target = os.path.join(folder, os.path.basename(source))
    try:
        os.link(source, target)
    except OSError:
        shutil.copy2(source, target)


def main():
    player, packer, plugins, case = sys.argv[1:5]
    base = os.path.splitext(case)[0]
    with tempfile.TemporaryDirectory(dir=os.path.dirname(os.path.realpath(player))) as work:
        engine = os.path.join(work, "engine")
        current = os.path.join(work, "current")
        os.mkdir(engine)
        os.mkdir(current)
        place(os.path.realpath(player), engine)
        for name in os.listdir(plugins):
            if name.endswith(".so"):
                place(os.path.join(plugins, name), engine)
        shutil.copy(case, current)
        environment = dict(os.environ, TZ="UTC", LC_ALL="C")
        environment.pop("DISPLAY", None)
        command = [os.path.join(engine, os.path.basename(player)), os.path.basename(case)]
        if os.path.exists(base + ".pack"):
            packed = os.path.join(engine, "packed")
            subprocess.run([packer, "--player", command[0], "--output", packed, "--dat",
                            "script-only-stack=" + case] + open(base + ".pack").read().split(), check=True)
            command = [packed]
        run = subprocess.run(command, cwd=current, env=environment, capture_output=True, timeout=100)
    expected_file = base + ".out"
    if os.path.basename(player) == "halvex-win" and os.path.exists(base + ".win.out"):
        expected_file = base + ".win.out"
    expected = open(expected_file, "rb").read()
    status_file = base + ".status"
    status = int(open(status_file).read()) if os.path.exists(status_file) else 0
    failed = False
    if run.stdout != expected:
        sys.stdout.write("standard output differs:\n--- expected\n%s\n--- got\n%s\n"
                         % (expected.decode(errors="replace"), run.stdout.decode(errors="replace")))
        failed = True
    if run.stderr:
        sys.stdout.write("standard error:\n%s\n" % run.stderr.decode(errors="replace"))
        failed = True
    if run.returncode != status:
        sys.stdout.write("exit status %d, expected %d\n" % (run.returncode, status))
        failed = True
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
