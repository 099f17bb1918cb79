"""Runs a printing case of a player without -ui and compares what it left.

Usage: run_print_case.py [--windows] PLAYER CASE.kv [--cupsd]

The case runs in a folder of its own with HOME there, HALVEX_PRINT_FOLDER
its "prints" folder and CUPS_SERVER a socket in it: none is there unless
--cupsd starts a private cupsd on it (a Unix socket only, browsing off) with
two file: queues over the PPD beside this script, "Halvex_Test" and
"Second" (the default), whose filter logs the copies and options of each
job. Exit status 77 (skipped) when cupsd cannot start, a failure under CI=true.

The script writes "report.txt" and quits. What is compared with CASE.out:
the report, where a line "sample FILE X Y" is followed by the colour of that
point of FILE's first page at 72 dpi, then for each PDF in the folder (a
queue's device files too) its stable facts as the script tests' .pdf.out
gives them, then the filter log's copies and sides (--cupsd). With
--windows the player is halvex-win: CASE.win.out stands in for CASE.out
where it exists, and the registry is a file in the case's folder.
"""
import getpass
import grp
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time

here = os.path.dirname(os.path.realpath(__file__))
sys.path.insert(0, os.path.join(here, "..", "support"))
import pdf_summary  # noqa: E402

SKIP = 77

CUPSD_CONF = """Listen {work}/cups.sock
Browsing Off
BrowseLocalProtocols none
DefaultAuthType None
WebInterface No
LogLevel warn
<Location />
  Order allow,deny
  Allow all
</Location>
<Policy default>
  <Limit All>
    Order deny,allow
    Allow all
  </Limit>
</Policy>
"""

CUPS_FILES_CONF = """ServerRoot {cups}/root
CacheDir {cups}/cache
StateDir {cups}/state
RequestRoot {cups}/spool
TempDir {cups}/tmp
ServerBin {cups}/bin
DataDir /usr/share/cups
AccessLog {cups}/log/access_log
ErrorLog {cups}/log/error_log
PageLog {cups}/log/page_log
FileDevice Yes
User {user}
Group {group}
SystemGroup {system_group}
Sandboxing Relaxed
"""

FILTER = """#!/bin/sh
# job user title copies options [file]: logs the job, passes the PDF on.
echo "copies=$4 options=$5" >> {log}
if [ -n "$6" ]; then exec cat "$6"; else exec cat; fi
"""


def start_cupsd(work):
    cupsd = shutil.which("cupsd") or "/usr/sbin/cupsd"
    lpadmin = shutil.which("lpadmin")
    if not os.path.exists(cupsd) or lpadmin is None:
        return None, "no cupsd or lpadmin"
    cups = os.path.join(work, "cups")
    for name in ("root", "cache", "state", "spool", "tmp", "bin/filter", "log", "device"):
        os.makedirs(os.path.join(cups, name), exist_ok=True)
    # The filter and the jobs run as the daemon's user.
    for name in ("log", "device", "tmp"):
        os.chmod(os.path.join(cups, name), 0o777)
    os.symlink("/usr/lib/cups/daemon", os.path.join(cups, "bin", "daemon"))
    # As root the daemon runs jobs as lp; otherwise all runs as this user.
    if os.getuid() == 0:
        user, group, system_group = "lp", "lp", "root"
        os.chmod(work, 0o755)
    else:
        user, group = getpass.getuser(), grp.getgrgid(os.getgid()).gr_name
        system_group = "root" if group != "root" else "sys"
    with open(os.path.join(cups, "root", "cupsd.conf"), "w") as handle:
        handle.write(CUPSD_CONF.format(work=work))
    with open(os.path.join(cups, "root", "cups-files.conf"), "w") as handle:
        handle.write(CUPS_FILES_CONF.format(cups=cups, user=user, group=group, system_group=system_group))
    filter_path = os.path.join(cups, "bin", "filter", "halvex-passthru")
    with open(filter_path, "w") as handle:
        handle.write(FILTER.format(log=os.path.join(cups, "log", "filter.log")))
    os.chmod(filter_path, 0o755)
    process = subprocess.Popen([cupsd, "-f", "-c", os.path.join(cups, "root", "cupsd.conf"),
                                "-s", os.path.join(cups, "root", "cups-files.conf")],
                               stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    socket = os.path.join(work, "cups.sock")
    for _ in range(100):
        if os.path.exists(socket) or process.poll() is not None:
            break
        time.sleep(0.05)
    if not os.path.exists(socket):
        stop_cupsd(process)
        return None, "cupsd did not start"
    environment = dict(os.environ, CUPS_SERVER=socket)
    ppd = os.path.join(here, "print_test_printer.ppd")
    for name in ("Halvex_Test", "Second"):
        device = "file://" + os.path.join(cups, "device", name.lower() + ".pdf")
        if subprocess.run([lpadmin, "-p", name, "-E", "-v", device, "-P", ppd], env=environment,
                          stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL).returncode != 0:
            stop_cupsd(process)
            return None, "lpadmin refused the queues"
    subprocess.run([lpadmin, "-d", "Second"], env=environment, stdout=subprocess.DEVNULL,
                   stderr=subprocess.DEVNULL)
    return process, None


def stop_cupsd(process):
    if process.poll() is None:
        process.send_signal(signal.SIGTERM)
        try:
            process.wait(10)
        except subprocess.TimeoutExpired:
            process.kill()
            process.wait()


def wait_for_jobs(work):
    environment = dict(os.environ, CUPS_SERVER=os.path.join(work, "cups.sock"))
    for _ in range(200):
        queued = subprocess.run(["lpstat", "-o"], env=environment, stdout=subprocess.PIPE,
                                stderr=subprocess.DEVNULL).stdout.strip()
        if not queued:
            return
        time.sleep(0.1)


def filter_log(work):
    path = os.path.join(work, "cups", "log", "filter.log")
    lines = ["-- filter log"]
    if os.path.exists(path):
        with open(path) as handle:
            for line in handle:
                words = line.split()
                kept = [w for w in words if w.startswith(("copies=", "sides=", "Duplex="))]
                lines.append(" ".join(kept))
    return lines


def sample(work, name, x, y):
    ppm = subprocess.run(["pdftoppm", "-r", "72", "-f", "1", "-l", "1", "-x", x, "-y", y, "-W", "1", "-H", "1",
                          os.path.join(work, name)], stdout=subprocess.PIPE, stderr=subprocess.DEVNULL).stdout
    if len(ppm) < 3:
        return "no page"
    return "%d %d %d" % tuple(ppm[-3:])


def pdf_lines(work):
    lines = []
    found = []
    for root, _, files in os.walk(work):
        for name in files:
            path = os.path.join(root, name)
            if name.endswith(".pdf"):
                found.append(os.path.relpath(path, work))
    for relative in sorted(found):
        lines.append("== " + relative)
        path = os.path.join(work, relative)
        for part in (pdf_summary.info, pdf_summary.text, pdf_summary.images):
            lines.extend(part(path))
    return lines


def expected_file(case, windows):
    base = os.path.splitext(case)[0]
    if windows and os.path.exists(base + ".win.out"):
        return base + ".win.out"
    return base + ".out"


def main():
    arguments = sys.argv[1:]
    windows = arguments[:1] == ["--windows"]
    if windows:
        arguments = arguments[1:]
    player, case = os.path.realpath(arguments[0]), os.path.realpath(arguments[1])
    with_cupsd = "--cupsd" in arguments[2:]
    work = tempfile.mkdtemp(prefix="print_case_")
    cupsd = None
    try:
        os.makedirs(os.path.join(work, "prints"))
        shutil.copy(case, work)
        if with_cupsd:
            cupsd, reason = start_cupsd(work)
            if cupsd is None:
                # tools/install-deps installs cupsd: under CI its absence fails.
                if os.environ.get("CI") == "true":
                    print("failed: " + reason)
                    return 1
                print("skipped: " + reason)
                return SKIP
        environment = {key: value for key, value in os.environ.items() if key != "DISPLAY"}
        environment.update(HOME=work, TZ="UTC", LC_ALL="C", CUPS_SERVER=os.path.join(work, "cups.sock"),
                           HALVEX_PRINT_FOLDER=os.path.join(work, "prints"), ASAN_OPTIONS="detect_leaks=0")
        if windows:
            environment["HALVEX_WIN_REGISTRY"] = os.path.join(work, "registry")
        run = subprocess.run(["timeout", "--kill-after=5", "60", player, os.path.basename(case)], cwd=work,
                             env=environment, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        lines = ["exit %d" % run.returncode]
        if run.stderr:
            lines.append("-- stderr")
            lines.extend(run.stderr.decode("utf-8", "replace").splitlines())
        report = os.path.join(work, "report.txt")
        if os.path.exists(report):
            with open(report, encoding="mac_roman") as handle:
                for line in handle.read().replace("\r", "\n").rstrip("\n").split("\n"):
                    lines.append(line)
                    words = line.split()
                    if len(words) == 4 and words[0] == "sample":
                        lines.append("  " + sample(work, *words[1:]))
        os.remove(os.path.join(work, os.path.basename(case)))
        if cupsd is not None:
            wait_for_jobs(work)
        lines.extend(pdf_lines(work))
        if cupsd is not None:
            lines.extend(filter_log(work))
        got = "\n".join(lines) + "\n"
        expected_path = expected_file(case, windows)
        with open(expected_path, encoding="utf-8") as handle:
            expected = handle.read()
        if got != expected:
            sys.stdout.write("--- expected %s\n%s--- got\n%s" % (expected_path, expected, got))
            return 1
        return 0
    finally:
        if cupsd is not None:
            stop_cupsd(cupsd)
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
