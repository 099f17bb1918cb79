"""halvex-win's single-instance hand-off, as two launches of a packed
player see it: the second gives its command line to the first and ends;
another main stack name, or a first instance that was killed, lets it start
normally. Usage: win_relaunch.py HALVEX_PACK HALVEX_WIN FOLDER_OF_STACKS"""
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time

pack, player, stacks = sys.argv[1:4]
work = tempfile.mkdtemp(prefix="halvex-relaunch-")
failures = []


def check(condition, what):
    if not condition:
        failures.append(what)
        print("FAILED:", what)


def packed(name, stack):
    output = os.path.join(work, name)
    subprocess.run([pack, "--player", player, "--output", output, "--dat",
                    "script-only-stack=" + os.path.join(stacks, stack)], check=True)
    return output


def read_log():
    try:
        with open(log) as handle:
            return handle.read()
    except FileNotFoundError:
        return ""


def wait_for(text, seconds=30):
    end = time.monotonic() + seconds
    while time.monotonic() < end:
        if text in read_log():
            return True
        time.sleep(0.05)
    return False


def pid_files():
    folder = os.path.join(work, "home", ".local", "share", "._Ombrelix_.")
    return sorted(os.listdir(folder)) if os.path.isdir(folder) else []


runtime = os.path.join(work, "runtime")
os.makedirs(runtime, mode=0o700)
log = os.path.join(work, "log")
environment = {key: value for key, value in os.environ.items() if not key.startswith("XDG_")}
environment.update(HOME=os.path.join(work, "home"), XDG_RUNTIME_DIR=runtime, HALVEX_RELAUNCH_LOG=log,
                   ASAN_OPTIONS="detect_leaks=0")
environment.pop("DISPLAY", None)

main = packed("relauncher", "win_relaunch_main.kv")
other = packed("other", "win_relaunch_other.kv")
try:
    first = subprocess.Popen([main], env=environment, cwd=work)
    check(wait_for("started"), "the first instance starts")
    check(len(pid_files()) == 1, "the first instance holds one pid file")

    started = time.monotonic()
    second = subprocess.run([main, "a", "b c", "d\\e"], env=environment, cwd=work, timeout=60)
    check(second.returncode == 0, "the second launch exits 0 (%d)" % second.returncode)
    check(time.monotonic() - started < 20, "the second launch ends at once")
    check(wait_for("relaunch|a|b c|d/e\n"), "the first instance logs the second's arguments")
    check(read_log().count("started") == 1, "the second launch does not start")

    # The same executable with another main stack: a different identity.
    shutil.copy(main + ".dat", main + ".dat.own")
    shutil.copy(other + ".dat", main + ".dat")
    third = subprocess.run([main], env=environment, cwd=work, timeout=60)
    check(third.returncode == 0 and "other started" in read_log(), "another main stack name starts normally")

    # A killed instance leaves its pid file, which no longer blocks.
    shutil.copy(main + ".dat.own", main + ".dat")
    first.send_signal(signal.SIGKILL)
    first.wait()
    check(len(pid_files()) >= 1, "the killed instance's pid file stays")
finally:
    if first.poll() is None:
        first.kill()

# The same player again, after the kill.
stale = pid_files()
with open(log, "w"):
    pass
restarted = subprocess.Popen([main], env=environment, cwd=work)
try:
    check(wait_for("started"), "a launch after the kill starts normally")
    current = pid_files()
    check(len(current) == 1 and not set(stale) & set(current), "the killed instance's pid file is deleted")
finally:
    open(log + ".stop", "w").close()
    try:
        restarted.wait(timeout=30)
    except subprocess.TimeoutExpired:
        restarted.kill()
check(restarted.returncode == 0, "the restarted instance quits when told")
check(pid_files() == [], "a pid file goes with its instance")

shutil.rmtree(work, ignore_errors=True)
sys.exit(1 if failures else 0)
