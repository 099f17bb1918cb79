"""The browser widget of browser_widget.hma on a card, in a player without
-ui, against page_http_peer.py on 127.0.0.1: the player's standard output
must be the expected file, with "@PAGES@" standing for the pages' address,
and its exit status 0.
Usage: browser_widget.py PLAYER MODULE_TOOL MODULE STACK PAGES EXPECTED"""
import difflib
import os
import shutil
import subprocess
import sys
import tempfile

player, module_tool, module, stack, pages, expected_path = map(os.path.abspath, sys.argv[1:7])
peer = os.path.join(os.path.dirname(os.path.realpath(__file__)), "..", "support", "peers", "page_http_peer.py")
work = tempfile.mkdtemp(prefix="halvex-browser-widget-")
server = subprocess.Popen([sys.executable, peer, pages], stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
try:
    address = "http://127.0.0.1:%d" % int(server.stdout.readline())
    shutil.copy(stack, work)
    subprocess.run([module_tool, "assemble", module, "-o", os.path.join(work, "browser_widget.hmb")], check=True)
    environment = {key: value for key, value in os.environ.items() if key != "DISPLAY"}
    environment.update(HOME=work, HALVEX_PAGES=address, ASAN_OPTIONS="detect_leaks=0")
    run = subprocess.run([player, os.path.basename(stack)], cwd=work, env=environment, timeout=120,
                         stdout=subprocess.PIPE, text=True)
    with open(expected_path) as handle:
        expected = handle.read().replace("@PAGES@", address).splitlines()
    answers = run.stdout.splitlines()
    if answers != expected or run.returncode != 0:
        sys.stdout.writelines(line + "\n" for line in difflib.unified_diff(expected, answers, "expected", "output"))
        print("exit status %d" % run.returncode)
        sys.exit(1)
finally:
    server.stdin.close()
    server.wait(timeout=10)
    shutil.rmtree(work, ignore_errors=True)
