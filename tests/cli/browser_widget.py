"""The browser widget of browser_widget.hma on a card, in a player without
-ui, against page_http_peer.py on 127.0.0.1: the player's standard output
must be the expected file, with "@PAGES@" standing for the pages' address,
and its exit status 0. Given CEF_LIBRARY and PAGE_PROGRAM (halvex-win), the
player runs as a copy in the stack's folder, with the CEF library in CEF/
and Externals/CEF/ beside it, each with locales/ and the page program.
Usage: browser_widget.py PLAYER MODULE_TOOL MODULE STACK PAGES EXPECTED [CEF_LIBRARY PAGE_PROGRAM]"""
import difflib
import os
import shutil
import subprocess
import sys
import tempfile

player, module_tool, module, stack, pages, expected_path = map(os.path.abspath, sys.argv[1:7])
cef = [os.path.abspath(path) for path in sys.argv[7:9]]
peer = os.path.join(os.path.dirname(os.path.realpath(__file__)), "..", "support", "peers", "page_http_peer.py")
work = tempfile.mkdtemp(prefix="halvex-browser-widget-")
server = subprocess.Popen([sys.executable, peer, pages], stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
try:
    address = "http://127.0.0.1:%d" % int(server.stdout.readline())
    shutil.copy(stack, work)
    subprocess.run([module_tool, "assemble", module, "-o", os.path.join(work, "browser_widget.hmb")], check=True)
    if cef:
        # halvex-win looks for its CEF folders beside itself.
        library, page_program = cef
        player = shutil.copy(player, work)
        for folder in ("CEF", os.path.join("Externals", "CEF")):
            os.makedirs(os.path.join(work, folder, "locales"))
            shutil.copy(library, os.path.join(work, folder, "libcef.so"))
            os.symlink(page_program, os.path.join(work, folder, "webtrellis-cefprocess.exe"))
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
