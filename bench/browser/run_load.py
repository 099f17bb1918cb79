#!/usr/bin/env python3
"""Runs the page load benchmark: a 2 MB page of 10,000 elements and one
script, served by python3's http.server on 127.0.0.1, from the load request
to the page engine's load-complete event, against curl fetching the same
page in the same run; the best of several rounds of each. The target is
3x curl.

    run_load.py DRIVER PAGE-PROGRAM [--rounds N] [--smoke]

The smoke run loads a small page once and checks no ratio.
"""
import argparse
import os
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
PEER = os.path.join(HERE, "..", "..", "tests", "support", "peers", "page_http_peer.py")


def write_page(folder, elements):
    # About 200 bytes an element: 10,000 make 2 MB.
    filler = "x" * 160
    rows = "".join('<div class="row" id="r%d"><span>%s</span></div>\n' % (i, filler) for i in range(elements))
    script = "<script>var total = 0; for (var i = 0; i < 1000; i++) total += i;</script>"
    path = os.path.join(folder, "page.html")
    with open(path, "w") as page:
        page.write("<html><head>" + script + "</head><body>\n" + rows + "</body></html>\n")
    return os.path.getsize(path)


def best_curl(url, rounds):
    best = None
    for _ in range(rounds):
        began = time.perf_counter()
        subprocess.run(["curl", "-s", "-o", os.devnull, "--noproxy", "*", url], check=True)
        elapsed = time.perf_counter() - began
        best = elapsed if best is None else min(best, elapsed)
    return best


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("driver")
    parser.add_argument("program")
    parser.add_argument("--rounds", type=int, default=5)
    parser.add_argument("--smoke", action="store_true")
    arguments = parser.parse_args()
    rounds = 1 if arguments.smoke else arguments.rounds
    with tempfile.TemporaryDirectory() as folder:
        size = write_page(folder, 100 if arguments.smoke else 10000)
        peer = subprocess.Popen([sys.executable, PEER, folder], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                text=True)
        try:
            url = "http://127.0.0.1:%s/page.html" % peer.stdout.readline().strip()
            curl = best_curl(url, rounds)
            answer = subprocess.run([arguments.driver, arguments.program, url, str(rounds)], check=True,
                                    capture_output=True, text=True)
            engine = float(answer.stdout)
        finally:
            peer.stdin.close()
            peer.wait()
    ratio = engine / curl if curl > 0 else float("inf")
    print("page load, %d bytes: page engine %.4f s, curl %.4f s, ratio %.2f (target 3)" % (size, engine, curl, ratio))
    if not arguments.smoke and ratio > 3:
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
