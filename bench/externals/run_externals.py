#!/usr/bin/env python3
"""Times external calls against script calls: the player, without -ui, runs
bench/scripts/externals.kv beside the test plug-ins and prints the
milliseconds of a million calls of a new-interface function, of an
old-interface function and of a one-line script function; this prints each
external's ratio to the script call (the goal is 2 or less).
    run_externals.py PLAYER PLUGIN_FOLDER [CALLS]"""
import os
import shutil
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))


def main():
    player, plugins = sys.argv[1:3]
    calls = sys.argv[3] if len(sys.argv) > 3 else "1000000"
    with tempfile.TemporaryDirectory() as work:
        engine = os.path.join(work, "engine")
        os.mkdir(engine)
        shutil.copy2(player, engine)
        for name in os.listdir(plugins):
            if name.endswith(".so"):
                shutil.copy2(os.path.join(plugins, name), engine)
        script = os.path.join(HERE, "..", "scripts", "externals.kv")
        shutil.copy(script, work)
        run = subprocess.run([os.path.join(engine, os.path.basename(player)), "externals.kv"], cwd=work,
                             env=dict(os.environ, HALVEX_BENCH_CALLS=calls, ASAN_OPTIONS="detect_leaks=0"), capture_output=True, text=True,
                             timeout=600)  # a timing run, not a leak check
    if run.returncode != 0:
        sys.exit("the player failed (%d): %s" % (run.returncode, run.stderr))
    times = dict(line.split() for line in run.stdout.splitlines())
    script = max(int(times["script"]), 1)
    print("calls %s: script %s ms, new interface %s ms (%.2fx), old interface %s ms (%.2fx)"
          % (times["calls"], times["script"], times["new"], int(times["new"]) / script, times["old"],
             int(times["old"]) / script))


if __name__ == "__main__":
    main()
