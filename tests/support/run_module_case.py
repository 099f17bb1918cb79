"""Runs one tests/modules case: TOOL CASE (the case's path without .run).

The .run file is one argument line, split as a shell would (quotes and
backslashes, no expansion), with @DIR@ standing for tests/modules. The tool
runs in a fresh folder; its standard output, standard error and status are
compared with CASE.out, CASE.err and CASE.status (missing: empty, empty, 0).
"""
import os
import shlex
import subprocess
import sys
import tempfile


def expected(path, default):
    try:
        with open(path, "rb") as handle:
            return handle.read()
    except FileNotFoundError:
        return default


def main():
    tool, case = sys.argv[1], sys.argv[2]
    folder = os.path.dirname(os.path.abspath(case))
    with open(case + ".run", encoding="utf-8") as handle:
        line = handle.read().strip()
    arguments = [word.replace("@DIR@", folder) for word in shlex.split(line)]
    with tempfile.TemporaryDirectory(prefix="halvex-module.") as work:
        result = subprocess.run([tool] + arguments, cwd=work, capture_output=True, timeout=60)
    failed = False
    for name, actual in (("out", result.stdout), ("err", result.stderr)):
        wanted = expected(case + "." + name, b"").replace(b"@DIR@", folder.encode())
        if actual != wanted:
            failed = True
            sys.stdout.write("standard %s differs:\n--- expected\n%s--- actual\n%s" % (
                "output" if name == "out" else "error", wanted.decode(errors="replace"),
                actual.decode(errors="replace")))
    status = int(expected(case + ".status", b"0").strip() or b"0")
    if result.returncode != status:
        failed = True
        sys.stdout.write("status %d, expected %d\n" % (result.returncode, status))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
