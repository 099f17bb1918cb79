#!/usr/bin/env python3
"""Runs the peer benchmark: each workload of workloads.kv by the player and
the same work in tclsh and lua5.4, timed in turn in the same run (the best
of several rounds, as the machine is shared), then prints the ratios.

    run_peer.py PLAYER [--rounds N] [--only WORKLOAD,...] [--scale F] [--wall]
    run_peer.py PLAYER --baseline OTHER_PLAYER [...]

With --baseline the player is timed against the other player instead (for
halvex-win, halvex-mac), on the same workloads and on a 64 MB text file
read whole and by lines.
"""
import argparse
import os
import resource
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))

# Workload, its count, and the targets: at most that factor of Tcl's time;
# where a Lua factor is given, at most that many times Lua's. "startup"
# does no work: it is each program's start and exit, also within 20 ms.
# fib(30) makes some 2.7 million calls, so that the calls row measures
# calls rather than the start.
WORKLOADS = [
    ("startup", 0, 1.5, None),
    ("arithmetic", 5000000, 1.0, 3.0),
    ("real", 2000000, 1.0, None),
    ("strings", 200000, 1.0, None),
    ("arrays", 500000, 0.7, None),
    ("calls", 30, 1.0, 2.0),
    ("switch", 1000000, 1.0, None),
    ("chunks", 1000000, 1.0, None),
    ("numbertext", 1000000, 1.0, None),
]


# Against another player: workload, its count (for the file reads, the
# file's size in MB) and the largest ratio allowed.
BASELINE_WORKLOADS = [(name, count, 1.25 if name == "startup" else 1.1) for name, count, _, _ in WORKLOADS] + [
    ("readwhole", 64, 1.2),
    ("readlines", 64, 1.2),
]


def run_once(command, wall):
    """CPU time (user + system; or wall time) in seconds, peak resident size
    in KB and the output (one short line, so the pipe cannot fill before the
    child ends). CPU time by default: on a shared machine wall time mostly
    measures the other jobs."""
    start = time.perf_counter()
    child = subprocess.Popen(command, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    _, status, usage = os.wait4(child.pid, 0)
    elapsed = time.perf_counter() - start
    if not wall:
        elapsed = usage.ru_utime + usage.ru_stime
    out, err = child.stdout.read(), child.stderr.read()
    child.stdout.close()
    child.stderr.close()
    if status != 0:
        sys.exit("failed: %s\n%s" % (" ".join(command), err.decode(errors="replace")))
    return elapsed, usage.ru_maxrss, out.decode(errors="replace").strip()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("player")
    parser.add_argument("--rounds", type=int, default=3)
    parser.add_argument("--only", default="")
    parser.add_argument("--scale", type=float, default=1.0)
    parser.add_argument("--wall", action="store_true", help="time by the wall clock, not CPU time")
    parser.add_argument("--baseline", default="", help="another player to time the player against")
    options = parser.parse_args()
    only = set(filter(None, options.only.split(",")))
    if options.baseline:
        sys.exit(compare_players(options, only))

    peers = {
        "halvex": [options.player, "-ui", os.path.join(HERE, "workloads.kv")],
        "tcl": ["tclsh", os.path.join(HERE, "workloads.tcl")],
        "lua": ["lua5.4", os.path.join(HERE, "workloads.lua")],
    }
    print("%-11s %9s %8s %8s %8s  %s" % ("workload", "count", "/tcl", "/lua", "mem/tcl", "targets"))
    missed = 0
    for name, count, tcl_factor, lua_factor in WORKLOADS:
        if only and name not in only:
            continue
        if name not in ("calls", "startup"):
            count = max(1, int(count * options.scale))
        best = {}
        memory = {}
        outputs = {}
        for _ in range(options.rounds):
            for peer, command in peers.items():
                elapsed, kb, out = run_once(command + [name, str(count)], options.wall)
                best[peer] = min(best.get(peer, elapsed), elapsed)
                memory[peer] = min(memory.get(peer, kb), kb)
                outputs[peer] = out
        if len(set(outputs.values())) != 1:
            sys.exit("%s: the peers disagree: %r" % (name, outputs))
        # A child's peak counts the runner's own size from before the exec,
        # so only peaks above it say anything.
        floor = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss
        memory = memory["halvex"] / memory["tcl"] if min(memory.values()) > 2 * floor else None
        to_tcl = best["halvex"] / best["tcl"]
        to_lua = best["halvex"] / best["lua"]
        verdict = []
        if name == "startup":
            ms = best["halvex"] * 1000
            verdict.append("%.1f ms %s" % (ms, "ok" if ms < 20 else "MISSED (20 ms)"))
        verdict.append("tcl ok" if to_tcl <= tcl_factor else "tcl MISSED (%.1fx)" % tcl_factor)
        if lua_factor is not None:
            verdict.append("lua ok" if to_lua <= lua_factor else "lua MISSED (%.1fx)" % lua_factor)
        if name == "arrays":
            verdict.append("mem ok" if memory is not None and memory <= 1.0 else "mem MISSED")
        missed += sum("MISSED" in v for v in verdict)
        shown = "%8.2f" % memory if memory is not None else "%8s" % "-"
        print("%-11s %9d %8.2f %8.2f %s  %s" % (name, count, to_tcl, to_lua, shown, ", ".join(verdict)))
        sys.stdout.flush()
    print("targets missed: %d" % missed)


def write_text_file(path, megabytes):
    """Lines of 64 bytes, none empty, up to the size asked for."""
    line = ("%063d\n" % 0).encode()
    with open(path, "wb") as out:
        out.write(line * (megabytes * 1024 * 1024 // len(line)))


def compare_players(options, only):
    """The player against the baseline player; answers the targets missed."""
    script = os.path.join(HERE, "workloads.kv")
    players = {"player": options.player, "baseline": options.baseline}
    print("%-11s %9s %9s  %s" % ("workload", "count", "/baseline", "target"))
    missed = 0
    with tempfile.TemporaryDirectory() as folder:
        for name, count, limit in BASELINE_WORKLOADS:
            if only and name not in only:
                continue
            extra = []
            if name.startswith("read"):
                count = max(1, int(count * options.scale))
                extra = [os.path.join(folder, "text.txt")]
                if not os.path.exists(extra[0]):
                    write_text_file(extra[0], count)
            elif name not in ("calls", "startup"):
                count = max(1, int(count * options.scale))
            best = {}
            outputs = {}
            for _ in range(options.rounds):
                for peer, player in players.items():
                    elapsed, _, out = run_once([player, "-ui", script, name, str(count)] + extra, options.wall)
                    best[peer] = min(best.get(peer, elapsed), elapsed)
                    outputs[peer] = out
            if len(set(outputs.values())) != 1:
                sys.exit("%s: the players disagree: %r" % (name, outputs))
            ratio = best["player"] / max(best["baseline"], 1e-6)
            ok = ratio <= limit
            missed += not ok
            print("%-11s %9d %9.2f  %s" % (name, count, ratio, "ok" if ok else "MISSED (%.2fx)" % limit))
            sys.stdout.flush()
    print("targets missed: %d" % missed)
    return 0


if __name__ == "__main__":
    main()
