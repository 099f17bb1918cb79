#!/usr/bin/env python3
"""Runs the module benchmark: the same work as bytecode run by
`halvex-module call` and as script handlers run by `halvex-mac -ui`, timed
in turn in the same run (the best of several rounds, as the machine is
shared), then prints the ratios.

    run_module.py HALVEX_MODULE HALVEX_MAC [--rounds N] [--smoke]

calls: handlers t0 to t20, each of t0-t19 calling the next twice and t20
returning (2,097,151 calls). moves: a handler of 1,000 LoadConstant and
CopyRegister pairs into typed locals run 1,000 times, against a script
handler of 1,000 `put` pairs called 1,000 times. add1: a counted loop
calling add1(x) 1,000,000 times, add1 adding 1 through one builtin integer
call, against a script function `return x + 1` in a repeat loop. fib: a
recursive fib(25) (242,785 calls) whose comparison, subtractions and sum
are builtin integer calls, against the same script function. Target: the
bytecode at most the script's time. --smoke runs tiny sizes once each and checks only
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
SIZES = {"depth": 20, "moves": 1000, "repeats": 1000, "adds": 1000000, "fib": 25}
SMOKE_SIZES = {"depth": 3, "moves": 10, "repeats": 2, "adds": 10, "fib": 5}

# The arithmetic module code needs: the integer handlers of the builtin
# arithmetic module, each with an out slot.
ARITHMETIC_HEADER = """  use __builtin__
  use com.ombrelix.foreign
  use com.ombrelix.arithmetic
  import type number from __builtin__
  import type uint from __builtin__
  import handler RepeatCounted from __builtin__
  import handler KvArithmeticEvalIntegerPlusInteger from com.ombrelix.arithmetic
  import handler KvArithmeticEvalIntegerMinusInteger from com.ombrelix.arithmetic
  import handler KvArithmeticEvalIntegerIsLessThanInteger from com.ombrelix.arithmetic
"""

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


def add1_module():
    return "module b.add1\n" + ARITHMETIC_HEADER + """  handler add1(in x as number) returns number
    LoadConstant r1, 1
    Call KvArithmeticEvalIntegerPlusInteger, r2, x, r1, r3
    Return r3
  end handler
  export handler add1Loop(in n as number) returns number
    local count as uint
    local total as number
    CopyRegister count, n
    LoadConstant total, 0
  top:
    Call RepeatCounted, r3, count
    GotoIfFalse r3, done
    Call add1, total, total
    Goto top
  done:
    Return total
  end handler
end module
"""


def add1_script(adds):
    return "\n".join(['script "add1"', "on startUp", "  put 0 into tTotal", "  repeat %d times" % adds,
                      "    put add1(tTotal) into tTotal", "  end repeat", "  put tTotal", "  quit 0", "end startUp",
                      "function add1 x", "  return x + 1", "end add1", ""])


def fib_module():
    return "module b.fib\n" + ARITHMETIC_HEADER + """  export handler fib(in n as number) returns number
    LoadConstant r1, 2
    Call KvArithmeticEvalIntegerIsLessThanInteger, r2, n, r1, r3
    GotoIfFalse r3, recurse
    Return n
  recurse:
    LoadConstant r1, 1
    Call KvArithmeticEvalIntegerMinusInteger, r2, n, r1, r4
    Call fib, r5, r4
    LoadConstant r1, 2
    Call KvArithmeticEvalIntegerMinusInteger, r2, n, r1, r4
    Call fib, r6, r4
    Call KvArithmeticEvalIntegerPlusInteger, r2, r5, r6, r7
    Return r7
  end handler
end module
"""


def fib_script(n):
    return "\n".join(['script "fib"', "on startUp", "  put fib(%d)" % n, "  quit 0", "end startUp",
                      "function fib n", "  if n < 2 then return n", "  return fib(n - 1) + fib(n - 2)",
                      "end fib", ""])


def fib(n):
    a, b = 0, 1
    for _ in range(n):
        a, b = b, a + b
    return a


def fib_calls(n):
    return 2 * fib(n + 1) - 1


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("module_tool")
    parser.add_argument("player")
    # fib runs some 12 ms a side: three rounds leave its best to the machine's load.
    parser.add_argument("--rounds", type=int, default=15)
    parser.add_argument("--smoke", action="store_true", help="tiny sizes; no target checked")
    options = parser.parse_args()
    sizes = SMOKE_SIZES if options.smoke else SIZES
    rounds = 1 if options.smoke else options.rounds
    depth, moves, repeats = sizes["depth"], sizes["moves"], sizes["repeats"]
    adds, fib_n = sizes["adds"], sizes["fib"]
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
             [options.player, "-ui", write("calls.kv", calls_script(depth))], "<null>", "done"),
            ("moves", 2 * moves * repeats,
             [options.module_tool, "call", assemble("moves", moves_module(moves)), "--repeat",
              str(repeats), "--", "moves()"],
             [options.player, "-ui", write("moves.kv", moves_script(moves, repeats))], "<null>", "done"),
            ("add1", adds,
             [options.module_tool, "call", assemble("add1", add1_module()), "--", "add1Loop(%d)" % adds],
             [options.player, "-ui", write("add1.kv", add1_script(adds))], str(adds), str(adds)),
            ("fib", fib_calls(fib_n),
             [options.module_tool, "call", assemble("fib", fib_module()), "--", "fib(%d)" % fib_n],
             [options.player, "-ui", write("fib.kv", fib_script(fib_n))], str(fib(fib_n)), str(fib(fib_n))),
        ]
        print("%-8s %10s %10s %10s %8s  %s" % ("workload", "count", "bytecode", "script", "ratio", "target"))
        missed = 0
        for name, count, bytecode, script, bytecode_prints, script_prints in workloads:
            best = {}
            for _ in range(rounds):
                for side, command, printed in (("bytecode", bytecode, bytecode_prints),
                                               ("script", script, script_prints)):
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
