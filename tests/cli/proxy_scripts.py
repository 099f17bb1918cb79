"""Proxy auto-configuration on a player without -ui: proxy_scripts.kv's
answers (written to proxies.txt) must be proxy_scripts.expected. The script
host's limit is lowered to 1.5 s, so the endless scripts end quickly.
Usage: proxy_scripts.py PLAYER STACK EXPECTED"""
import difflib
import os
import shutil
import subprocess
import sys
import tempfile

player, stack, expected_path = sys.argv[1:4]
work = tempfile.mkdtemp(prefix="halvex-proxy-")
try:
    shutil.copy(stack, work)
    environment = {key: value for key, value in os.environ.items() if key != "DISPLAY"}
    environment.update(HOME=work, HALVEX_WIN_REGISTRY=os.path.join(work, "registry"),
                       HALVEX_SCRIPT_HOST_LIMIT_MS="1500")
    status = subprocess.run([player, os.path.basename(stack)], cwd=work, env=environment, timeout=120).returncode
    if status != 0:
        print("exit status %d" % status)
        sys.exit(1)
    with open(os.path.join(work, "proxies.txt"), newline="") as handle:
        answers = handle.read().splitlines()
    with open(expected_path) as handle:
        expected = handle.read().splitlines()
    if answers != expected:
        sys.stdout.writelines(line + "\n" for line in difflib.unified_diff(expected, answers, "expected", "answers"))
        sys.exit(1)
finally:
    shutil.rmtree(work, ignore_errors=True)
