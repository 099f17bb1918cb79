#!/usr/bin/env python3
"""halvex-win's update of a whole 800 x 600 card window on X against
halvex-mac's update of the same card, in one run: the two stand-ins link
into no one program, so their benchmarks (each on an Xvfb of its own) run
in turns, and the times are summed over the rounds so that the machine's
load weighs on both alike. The goal is halvex-win within 1.5x of
halvex-mac; a missed goal is reported, never a failure.

    run_window_updates.py MAC_BENCH WIN_BENCH [--rounds N] [--min-time S] [--smoke]

Exits 1 only when a benchmark program fails to run."""
import argparse
import json
import subprocess
import sys

GOAL = 1.5
BENCHMARKS = (("halvex-mac", "BM_X11UpdateWholeCard"), ("halvex-win", "BM_WinX11PaintWholeCard"))


def seconds_per_update(program, name, min_time):
    """The benchmark's time per update; None when it was skipped."""
    run = subprocess.run([program, "--benchmark_filter=^%s$" % name, "--benchmark_format=json",
                          "--benchmark_min_time=%s" % min_time], capture_output=True, text=True, timeout=600)
    if run.returncode != 0:
        raise RuntimeError("%s failed (%d): %s" % (program, run.returncode, run.stderr.strip()))
    entry = json.loads(run.stdout)["benchmarks"][0]
    if entry.get("error_occurred"):
        print("%s skipped: %s" % (name, entry.get("error_message", "")))
        return None
    scale = {"ns": 1e-9, "us": 1e-6, "ms": 1e-3, "s": 1.0}[entry.get("time_unit", "ns")]
    return entry["real_time"] * scale


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("mac_bench")
    parser.add_argument("win_bench")
    parser.add_argument("--rounds", type=int, default=3)
    parser.add_argument("--min-time", default="0.5")
    parser.add_argument("--smoke", action="store_true", help="one short round, as the tests run it")
    options = parser.parse_args()
    rounds, min_time = (1, "0.01") if options.smoke else (options.rounds, options.min_time)
    programs = {"halvex-mac": options.mac_bench, "halvex-win": options.win_bench}
    totals = {player: 0.0 for player, _ in BENCHMARKS}
    try:
        for _ in range(rounds):
            for player, name in BENCHMARKS:
                seconds = seconds_per_update(programs[player], name, min_time)
                if seconds is None:
                    return 0
                totals[player] += seconds
    except (OSError, RuntimeError, subprocess.TimeoutExpired, ValueError, KeyError, IndexError) as failure:
        print(failure, file=sys.stderr)
        return 1
    mac, win = totals["halvex-mac"] / rounds, totals["halvex-win"] / rounds
    ratio = win / mac if mac > 0 else 0
    print("whole card window: halvex-win %.3f ms, halvex-mac %.3f ms per update, ratio %.2f (goal <= %.1f: %s)" %
          (win * 1e3, mac * 1e3, ratio, GOAL, "met" if ratio <= GOAL else "missed"))
    return 0


if __name__ == "__main__":
    sys.exit(main())
