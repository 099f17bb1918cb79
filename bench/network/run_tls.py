#!/usr/bin/env python3
"""Runs the TLS benchmark: the player against the same work done by curl or
the openssl command, on 127.0.0.1, the best of several rounds, then prints
the ratios against their targets.

    run_tls.py PLAYER [--rounds N] [--scale F] [--smoke]

  fetch   a script fetches 100 MB from `openssl s_server -WWW` through a
          verified TLS socket; curl fetching it is the reference (target 1.5x)
  cipher  a script encrypts then decrypts 64 MB with aes-256-cbc (key form);
          `openssl enc` doing the same on a file is the reference (target 2x)
"""
import argparse
import os
import shutil
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
SCRIPT = os.path.join(HERE, "tls.kv")
CERTIFICATES = os.path.join(HERE, "..", "..", "tests", "fixtures", "make_tls_certificates.py")
KEY_HEX = "30313233343536373839616263646566" * 2
IV_HEX = "66656463626139383736353433323130"


def player_milliseconds(player_path, folder, *arguments):
    out = subprocess.run([player_path, "-ui", SCRIPT] + [str(a) for a in arguments], cwd=folder,
                         capture_output=True, text=True, timeout=600)
    words = out.stdout.split()
    if out.returncode != 0 or not words or not ("[]" in out.stdout or "[eof]" in out.stdout):
        sys.exit("the player failed: %s %s" % (out.stdout, out.stderr))
    return float(words[0]) / 1000.0


def start_server(folder):
    server = subprocess.Popen(["openssl", "s_server", "-WWW", "-accept", "127.0.0.1:0", "-cert", "server.pem",
                               "-key", "server.key"], cwd=folder, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                              stderr=subprocess.DEVNULL, text=True)
    for line in server.stdout:
        if line.startswith("ACCEPT"):
            # Whatever it prints later must not fill the pipe.
            subprocess.Popen(["cat"], stdin=server.stdout, stdout=subprocess.DEVNULL)
            return server, int(line.strip().rsplit(":", 1)[1])
    sys.exit("openssl s_server did not start")


def curl_fetch(folder, port):
    start = time.perf_counter()
    subprocess.run(["curl", "-s", "-S", "--cacert", "ca.pem", "-o", "/dev/null",
                    "https://localhost:%d/big.bin" % port], cwd=folder, check=True)
    return time.perf_counter() - start


def openssl_cipher(folder):
    start = time.perf_counter()
    for arguments in (["-in", "plain.bin", "-out", "encrypted.bin"], ["-d", "-in", "encrypted.bin", "-out", "back.bin"]):
        subprocess.run(["openssl", "enc", "-aes-256-cbc", "-K", KEY_HEX, "-iv", IV_HEX, "-nosalt"] + arguments,
                       cwd=folder, check=True)
    return time.perf_counter() - start


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("player")
    parser.add_argument("--rounds", type=int, default=3)
    parser.add_argument("--scale", type=float, default=1.0, help="fraction of the full sizes")
    parser.add_argument("--smoke", action="store_true", help="only check that every workload runs")
    options = parser.parse_args()
    player = os.path.abspath(options.player)
    fetch_size = max(1, int(100 * 1000 * 1000 * options.scale))
    cipher_size = max(1, int(64 * 1024 * 1024 * options.scale))
    folder = tempfile.mkdtemp(prefix="halvex-tls-")
    try:
        subprocess.run([sys.executable, "-S", CERTIFICATES, folder], check=True)
        with open(os.path.join(folder, "big.bin"), "wb") as data:
            data.write(b"x" * fetch_size)
        with open(os.path.join(folder, "plain.bin"), "wb") as data:
            data.write(b"x" * cipher_size)
        server, port = start_server(folder)
        rows = [
            ("fetch", 1.5, lambda: player_milliseconds(player, folder, "fetch", port, "big.bin"),
             lambda: curl_fetch(folder, port)),
            ("cipher", 2.0, lambda: player_milliseconds(player, folder, "cipher", cipher_size),
             lambda: openssl_cipher(folder)),
        ]
        failed = False
        print("%-12s %10s %10s %7s %7s" % ("workload", "player s", "peer s", "ratio", "target"))
        for name, target, ours, theirs in rows:
            mine = min(ours() for _ in range(options.rounds))
            reference = min(theirs() for _ in range(options.rounds))
            ratio = mine / reference if reference > 0 else float("inf")
            failed = failed or ratio > target
            print("%-12s %10.3f %10.3f %7.2f %7.1f%s" % (name, mine, reference, ratio, target,
                                                         "" if ratio <= target else "  MISSED"))
        server.stdin.close()
        server.terminate()
        server.wait()
    finally:
        shutil.rmtree(folder, ignore_errors=True)
    return 1 if failed and not options.smoke else 0


if __name__ == "__main__":
    sys.exit(main())
