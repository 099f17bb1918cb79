#!/usr/bin/env python3
"""Runs the examples of README.md and docs/*.md as a newcomer would, each
file's in a fresh folder of its own, and checks that the files they link
to are there.

The files mark them with comments before fenced blocks:
  <!-- readme-example: file NAME -->   the block is written to NAME
  <!-- readme-example: command -->     each line is run by the shell, in order
  <!-- readme-example: window-command WINDOW STEP... -->
                                       the block's one line is started on an
                                       Xvfb of its own; once the window whose
                                       name begins with WINDOW shows, each STEP
                                       ("click X,Y" in the window) is made;
                                       when the output block is printed the
                                       window is asked to close, and the
                                       program must then end with status 0
  <!-- readme-example: output -->      what the command block before prints
Commands name the optimised tree ("build/release/"); this runs them against
the tree under test. Without Xvfb or xdotool the window examples are
skipped (status 77 when all else holds), and fail under CI=true.

  run_readme_examples.py SOURCE TREE X11_HELPER
"""
import glob
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "x11"))
from run_x11_case import SKIPPED, STEP_SECONDS, CaseFailed, Session, missing_tool  # noqa: E402

MARK = re.compile(r"<!-- readme-example: (file (\S+)|command|window-command ([^>]*?)|output) -->\n"
                  r"```[^\n]*\n(.*?)```", re.S)
CLICK = re.compile(r"click (\d+),(\d+)")
LINK = re.compile(r"\]\(([^)#:]+)\)")


class Examples:
    def __init__(self, tree, helper):
        self.tree = tree
        self.helper = helper
        self.failures = 0
        self.skipped = 0
        self.env = dict(os.environ)
        self.env.pop("DISPLAY", None)

    def fail(self, text):
        print("FAIL: " + text)
        self.failures += 1

    def command(self, line):
        return line.replace("build/release/", self.tree + "/")

    def run_lines(self, body, work):
        """Runs each line in turn; what they print."""
        printed = ""
        for line in body.splitlines():
            done = subprocess.run(["bash", "-c", self.command(line)], cwd=work, env=self.env, capture_output=True,
                                  text=True, timeout=120, stdin=subprocess.DEVNULL)
            printed += done.stdout
            if done.returncode != 0 or done.stderr:
                self.fail(f"{line}\n  status {done.returncode}\n  stderr: {done.stderr!r}")
        return printed

    def run_in_window(self, steps, body, expected, work):
        """Runs the block's line on an Xvfb, makes the steps, closes the
        window once the expected output is there; what it printed, or None
        when it could not run here."""
        for tool in ("Xvfb", "xdotool"):
            if shutil.which(tool) is None:
                if missing_tool(tool) == SKIPPED:
                    self.skipped += 1
                else:
                    self.failures += 1
                return None
        name, *actions = steps.split(None, 1)
        actions = CLICK.findall(actions[0]) if actions else []
        session = Session(None, self.helper, work)
        # The names Session reads the player's streams from.
        out_path = os.path.join(work, "out.txt")
        err_path = os.path.join(work, "err.txt")
        try:
            session.start_server()
            with open(out_path, "wb") as out, open(err_path, "wb") as err:
                session.app = subprocess.Popen(["bash", "-c", "exec " + self.command(body.strip())], cwd=work,
                                               env=session.env, stdout=out, stderr=err, stdin=subprocess.DEVNULL)
            window = session.window(name)
            wait_until_shown(session, window)
            left, top = session.window_origin(window)
            for x, y in actions:
                session.xdotool("mousemove", str(left + int(x)), str(top + int(y)), "click", "1")
            wait_for_output(session, out_path, expected)
            session.run(self.helper, "delete", window)
            status = session.app.wait(STEP_SECONDS)
            if status != 0 or session.stderr():
                self.fail(f"{body.strip()}\n  status {status}\n  stderr: {session.stderr()!r}")
            with open(out_path, encoding="utf-8", errors="replace") as out:
                return out.read()
        except (CaseFailed, subprocess.TimeoutExpired) as failure:
            self.fail(f"{body.strip()}: {failure}")
            return None
        finally:
            session.stop()

    def run_file(self, path):
        """Runs the file's examples; the number of output blocks checked."""
        with open(path, encoding="utf-8") as f:
            text = f.read()
        for target in LINK.findall(text):
            if not os.path.exists(os.path.join(os.path.dirname(path), target)):
                self.fail(f"{path} links to {target}, which is not there")
        checked = 0
        matches = list(MARK.finditer(text))
        last_output = None
        with tempfile.TemporaryDirectory() as work:
            for index, match in enumerate(matches):
                kind, name, steps, body = match.group(1), match.group(2), match.group(3), match.group(4)
                if name:
                    with open(os.path.join(work, name), "w", encoding="utf-8") as f:
                        f.write(body)
                elif kind == "command":
                    last_output = self.run_lines(body, work)
                elif steps is not None:
                    following = matches[index + 1] if index + 1 < len(matches) else None
                    if following is None or following.group(1) != "output":
                        self.fail(f"{path}: a window command is not followed by its output block")
                        continue
                    last_output = self.run_in_window(steps, body, following.group(4), work)
                    if last_output is None:
                        last_output = "skipped"
                else:
                    checked += 1
                    if last_output is None:
                        self.fail(f"{path}: an output block follows no command block")
                    elif last_output != "skipped" and last_output != body:
                        self.fail(f"{path}: example {checked} printed\n{last_output}\ninstead of\n{body}")
                    last_output = None
        return checked


def wait_until_shown(session, window):
    """Waits until the window is mapped: a click before that is lost."""
    deadline = time.monotonic() + STEP_SECONDS
    while window not in session.xdotool("search", "--onlyvisible", "--name", ".", check=False).split():
        if session.app.poll() is not None or time.monotonic() > deadline:
            raise CaseFailed("the window %s never showed\nstderr: %s" % (window, session.stderr()))
        time.sleep(0.05)


def wait_for_output(session, path, expected):
    """Waits until the program has printed as much as the expected text, or
    ended."""
    deadline = time.monotonic() + STEP_SECONDS
    while os.path.getsize(path) < len(expected.encode("utf-8")):
        if session.app.poll() is not None or time.monotonic() > deadline:
            return
        time.sleep(0.05)


def main():
    source, tree, helper = sys.argv[1], os.path.abspath(sys.argv[2]), os.path.abspath(sys.argv[3])
    examples = Examples(tree, helper)
    files = [os.path.join(source, "README.md")] + sorted(glob.glob(os.path.join(source, "docs", "*.md")))
    for path in files:
        if examples.run_file(path) == 0 and path.endswith("README.md"):
            examples.fail("README.md marks no example")
    print(f"{len(files)} files, {examples.failures} failures, {examples.skipped} window examples skipped")
    if examples.failures:
        return 1
    return SKIPPED if examples.skipped else 0


if __name__ == "__main__":
    sys.exit(main())
