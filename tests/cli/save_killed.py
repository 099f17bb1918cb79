#!/usr/bin/env python3
"""Kills the player with SIGKILL at 50 moments while it saves a stack of some
megabytes over and over (save_loop.kv), and reads the file after each kill
with the player itself (check_saved.kv): the stack must always read as a
complete stack, never older than the one read before, and its "~" backup,
when one is left, as a complete older one. A save after the last kill must
clear every temporary file the killed saves left.

The kill moments are spread over the time this machine takes to open the
stack and save it twice, measured first: a loaded machine only
stretches the span.

Usage: save_killed.py PLAYER
"""
import glob
import os
import random
import shutil
import signal
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
KILLS = 50


def run(player, work, *arguments):
    done = subprocess.run([player, "-ui", *arguments], cwd=work, capture_output=True, text=True, timeout=300)
    if done.returncode != 0 or done.stderr:
        sys.exit("%s failed (%d): %s%s" % (" ".join(arguments), done.returncode, done.stdout, done.stderr))
    return done.stdout.strip()


def timed_run(player, work, *arguments):
    start = time.monotonic()
    run(player, work, *arguments)
    return time.monotonic() - start


def cards_in(player, work, name):
    said = run(player, work, "check_saved.kv", name)
    if not said.startswith("complete "):
        sys.exit("after a kill, %s reads as: %s" % (name, said))
    return int(said.split()[1])


def temporaries(work):
    return glob.glob(os.path.join(work, "big.stack.*.tmp"))


def main():
    player = os.path.realpath(sys.argv[1])
    work = tempfile.mkdtemp(prefix="halvex-save-killed-")
    try:
        for script in ("save_loop.kv", "check_saved.kv"):
            shutil.copy(os.path.join(HERE, script), work)
        run(player, work, "save_loop.kv", "0")
        size = os.path.getsize(os.path.join(work, "big.stack"))
        if size < 2_000_000:
            sys.exit("the stack is only %d bytes" % size)
        # How long a start that opens the stack takes, and one save after it.
        opening = timed_run(player, work, "save_loop.kv", "0")
        saving = max(timed_run(player, work, "save_loop.kv", "1") - opening, 0.05)
        previous = cards_in(player, work, "big.stack")
        first = previous
        random.seed(86)
        left_behind = backups = 0
        for kill in range(KILLS):
            saver = subprocess.Popen([player, "-ui", "save_loop.kv", "1000"], cwd=work,
                                     stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            # Moments spread from half way through opening the stack to
            # some two saves after it.
            span = opening * 0.5 + saving * 2
            time.sleep(opening * 0.5 + span * kill / KILLS + random.random() * saving)
            if saver.poll() is not None:
                sys.exit("the saving player ended before its kill (status %d)" % saver.returncode)
            saver.send_signal(signal.SIGKILL)
            saver.wait()
            cards = cards_in(player, work, "big.stack")
            if cards < previous:
                sys.exit("kill %d: the stack went back from %d to %d cards" % (kill, previous, cards))
            previous = cards
            if os.path.exists(os.path.join(work, "big.stack~")):
                backups += 1
                older = cards_in(player, work, "big.stack~")
                if older > cards:
                    sys.exit("kill %d: the backup has %d cards, the stack %d" % (kill, older, cards))
            # The next save clears what this one left.
            left_behind += len(temporaries(work))
        run(player, work, "save_loop.kv", "1")
        if temporaries(work):
            sys.exit("temporary files left after a save: %s" % temporaries(work))
        if os.path.exists(os.path.join(work, "big.stack~")):
            sys.exit("a save that succeeded left its backup")
        if previous == first:
            sys.exit("no save completed between the kills")
        print("%d kills: %d to %d cards; %d temporaries and %d backups left by killed saves" %
              (KILLS, first, previous, left_behind, backups))
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
