#!/usr/bin/env python3
"""Runs the examples of README.md as a newcomer would, in a fresh folder.

The README marks them with comments before fenced blocks:
  <!-- readme-example: file NAME -->   the block is written to NAME
  <!-- readme-example: command -->     each line is run by the shell, in order
  <!-- readme-example: output -->      what the command block before prints
Commands name the optimised tree ("build/release/"); this runs them against
the tree under test.

  run_readme_examples.py README TREE
"""
import os
import re
import subprocess
import sys
import tempfile

MARK = re.compile(r"<!-- readme-example: (file (\S+)|command|output) -->\n```[^\n]*\n(.*?)```", re.S)


def main():
    readme, tree = sys.argv[1], os.path.abspath(sys.argv[2])
    with open(readme, encoding="utf-8") as f:
        text = f.read()
    env = dict(os.environ)
    env.pop("DISPLAY", None)
    failures = 0
    examples = 0
    last_output = None
    with tempfile.TemporaryDirectory() as work:
        for match in MARK.finditer(text):
            kind, name, body = match.group(1), match.group(2), match.group(3)
            if name:
                with open(os.path.join(work, name), "w", encoding="utf-8") as f:
                    f.write(body)
            elif kind == "command":
                last_output = ""
                for line in body.splitlines():
                    command = line.replace("build/release/", tree + "/")
                    done = subprocess.run(["bash", "-c", command], cwd=work, env=env, capture_output=True,
                                          text=True, timeout=120, stdin=subprocess.DEVNULL)
                    last_output += done.stdout
                    if done.returncode != 0 or done.stderr:
                        print(f"FAIL: {line}\n  status {done.returncode}\n  stderr: {done.stderr!r}")
                        failures += 1
            else:
                examples += 1
                if last_output is None:
                    print("FAIL: an output block follows no command block")
                    failures += 1
                elif last_output != body:
                    print(f"FAIL: example {examples} printed\n{last_output}\ninstead of\n{body}")
                    failures += 1
                last_output = None
    if examples == 0:
        print("FAIL: README.md marks no example")
        failures += 1
    print(f"{examples} examples, {failures} failures")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
