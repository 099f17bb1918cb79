#!/usr/bin/env python3
"""Runs the module benchmark: the same work as bytecode run by
`halvex-module call` and as script handlers run by `halvex-mac -ui`, timed
in turn in the same run (the best of several rounds, as the machine is
shared), then prints the ratios.

    run_module.py HALVEX_MODULE HALVEX_MAC [--rounds N] [--smoke]

calls: handlers t0 to t20, each of t0-t19 calling the next twice and t20
returning (2,097,151 calls). moves: a handler of 1,000 LoadConstant and
CopyRegister pairs into typed locals run 1,000 times, against a script
handler of 1,000 `put` pairs called 1,000 times. Target: the bytecode at
most the script's time. --smoke runs tiny sizes once each and checks only
that both sides run.
"""
import argparse
import os
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "peer"))
from run_peer import run_once  # noqa: E402

# Full sizes, and the smoke run's.
SIZES = {"depth": 20, "moves": 1000, "repeats": 1000}
SMOKE_SIZES = {"depth": 3, "moves": 10, "repeats": 2}

def calls_module(depth):
    lines = ["module b.calls", "  use __builtin__", "  import type undefined from __builtin__"]
    for i in range(depth + 1):
        lines.append("  %shandler t%d() returns undefined" % ("export " if i == 0 else "", i))
        if i < depth:
            lines += ["    Call t%d, r0" % (i + 1)] * 2
        lines += ["    Return", "  end handler"]
    return "\n".join(lines + ["end module", ""])


def calls_script(depth):
    lines = ['script "calls"', "on startUp", "  get t0()", '  put "done"', "  quit 0", "end startUp"]
    for i in range(depth + 1):
        lines.append("function t%d" % i)
        if i < depth:
            lines += ["  get t%d()" % (i + 1)] * 2
        lines += ["  return empty", "end t%d" % i]
    return "\n".join(lines + [""])


def moves_module(moves):
    lines = ["module b.moves", "  use __builtin__", "  import type number from __builtin__",
             "  import type undefined from __builtin__", "  export handler moves() returns undefined",
             "    local a as number", "    local b as number"]
    for i in range(moves):
        lines += ["    LoadConstant a, %d" % i, "    CopyRegister b, a"]
    return "\n".join(lines + ["    Return", "  end handler", "end module", ""])


def moves_script(moves, repeats):
    lines = ['script "moves"', "on startUp", "  repeat %d times" % repeats, "    moves", "  end repeat",
             '  put "done"', "  quit 0", "end startUp", "on moves"]
    for i in range(moves):
        lines += ["  put %d into a" % i, "  put a into b"]
    return "\n".join(lines + ["end moves", ""])


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("module_tool")
    parser.add_argument("player")
    parser.add_argument("--rounds", type=int, default=3)
    parser.add_argument("--smoke", action="store_true", help="tiny sizes; no target checked")
    options = parser.parse_args()
    sizes = SMOKE_SIZES if options.smoke else SIZES
    rounds = 1 if options.smoke else options.rounds
    depth, moves, repeats = sizes["depth"], sizes["moves"], sizes["repeats"]
    with tempfile.TemporaryDirectory(prefix="halvex-bench-module.") as folder:
        def write(name, text):
            path = os.path.join(folder, name)
            with open(path, "w", encoding="utf-8") as out:
                out.write(text)
            return path

        def assemble(name, text):
            source = write(name + ".hma", text)
            target = os.path.join(folder, name + ".hmb")
            subprocess.run([options.module_tool, "assemble", source, "-o", target], check=True)
            return target

        workloads = [
            ("calls", 2 ** (depth + 1) - 1,
             [options.module_tool, "call", assemble("calls", calls_module(depth)), "--", "t0()"],
             [options.player, "-ui", write("calls.kv", calls_script(depth))]),
            ("moves", 2 * moves * repeats,
             [options.module_tool, "call", assemble("moves", moves_module(moves)), "--repeat",
              str(repeats), "--", "moves()"],
             [options.player, "-ui", write("moves.kv", moves_script(moves, repeats))]),
        ]
        print("%-8s %10s %10s %10s %8s  %s" % ("workload", "count", "bytecode", "script", "ratio", "target"))
        missed = 0
        for name, count, bytecode, script in workloads:
            best = {}
            for _ in range(rounds):
                for side, command, printed in (("bytecode", bytecode, "<null>"), ("script", script, "done")):
                    elapsed, _, out = run_once(command, False)
                    if out != printed:
                        sys.exit("%s: %s printed %r" % (name, side, out))
                    best[side] = min(best.get(side, elapsed), elapsed)
            ratio = best["bytecode"] / max(best["script"], 1e-6)
            ok = ratio <= 1.0
            missed += not ok
            print("%-8s %10d %9.3fs %9.3fs %8.2f  %s" % (name, count, best["bytecode"], best["script"], ratio,
                                                     "ok" if ok else "MISSED (1.00)"))
            sys.stdout.flush()
        print("targets missed: %d" % missed)
        return 0


if __name__ == "__main__":
    sys.exit(main())
