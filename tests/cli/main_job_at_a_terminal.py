#!/usr/bin/env python3
"""The main job as a person runs it: tools/run-main-job at a terminal (a
pseudo-terminal here), answering each problem it asks, then its summary.

    main_job_at_a_terminal.py RUN_MAIN_JOB BUILD_TREE

The job must read the answers typed at the terminal: a job that cannot
read its terminal stops or is killed, and the summary never comes."""
import os
import pty
import re
import select
import sys
import tempfile
import time

PROBLEM = re.compile(rb"Problem (\d+): (\d+) ([-+x]) (\d+) = \?")
SUMMARY = re.compile(rb"You answered (\d+) of (\d+) correctly\.")
ENDED = re.compile(rb"halvex-practice exited with status (\d+)")
# Only a bound on a stuck job: every step waits for the text it needs.
LIMIT_SECONDS = 240


def answer(first, operator, second):
    first, second = int(first), int(second)
    return {b"+": first + second, b"-": first - second, b"x": first * second}[operator]


def main():
    run_main_job, build = sys.argv[1], sys.argv[2]
    home = tempfile.mkdtemp(prefix="main-job-home-")
    pid, terminal = pty.fork()
    if pid == 0:
        os.environ["HOME"] = home
        os.execvp("bash", ["bash", run_main_job, build])
    seen = b""
    answered = set()
    deadline = time.monotonic() + LIMIT_SECONDS
    while not ENDED.search(seen):
        if time.monotonic() > deadline:
            sys.exit("no end of the job within %d s; the terminal showed:\n%s" % (LIMIT_SECONDS, seen.decode(errors="replace")))
        ready, _, _ = select.select([terminal], [], [], 1)
        if not ready:
            continue
        try:
            chunk = os.read(terminal, 4096)
        except OSError:
            break
        if not chunk:
            break
        seen += chunk
        for problem in PROBLEM.finditer(seen):
            number = int(problem.group(1))
            if number not in answered:
                answered.add(number)
                os.write(terminal, b"%d\n" % answer(*problem.group(2, 3, 4)))
    _, status = os.waitpid(pid, 0)
    text = seen.decode(errors="replace")
    summary = SUMMARY.search(seen)
    ended = ENDED.search(seen)
    if summary is None or summary.group(1, 2) != (b"10", b"10"):
        sys.exit("no summary of ten right answers; the terminal showed:\n" + text)
    if ended is None or ended.group(1) != b"0" or os.waitstatus_to_exitcode(status) != 0:
        sys.exit("the job did not end with status 0; the terminal showed:\n" + text)
    print(summary.group(0).decode())


if __name__ == "__main__":
    main()
