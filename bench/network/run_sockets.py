#!/usr/bin/env python3
"""Runs the socket benchmark: the player against the same work done by
socat or python3 alone, on 127.0.0.1, the best of several rounds, then
prints the ratios against their targets.

    run_sockets.py PLAYER [--rounds N] [--scale F] [--smoke]

  read        the player reads 100 MB until eof from socat; socat receiving
              the same from socat is the reference (target 1.5x)
  write       the player writes 100 MB to socat; socat sending the same to
              socat is the reference (target 1.5x)
  roundtrips  10,000 writes of 100 bytes, each answered, with a python3 echo
              peer; a python3 client is the reference (target 2x)
"""
import argparse
import os
import socket
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
PEERS = os.path.join(HERE, "..", "..", "tests", "support", "peers")
SCRIPT = os.path.join(HERE, "sockets.kv")


def free_port():
    with socket.socket() as probe:
        probe.bind(("127.0.0.1", 0))
        return probe.getsockname()[1]


def wait_for_listener(port):
    for _ in range(500):
        try:
            socket.create_connection(("127.0.0.1", port), timeout=1).close()
            return
        except OSError:
            time.sleep(0.01)
    sys.exit("nothing listens on port %d" % port)


def socat_receiver(port):
    receiver = subprocess.Popen(["socat", "-u", "TCP-LISTEN:%d,bind=127.0.0.1,reuseaddr" % port, "OPEN:/dev/null"])
    # A probe connection would be taken for the transfer: wait on the port instead.
    for _ in range(500):
        if subprocess.run(["ss", "-ltnH", "sport = :%d" % port], capture_output=True, text=True).stdout.strip():
            return receiver
        time.sleep(0.01)
    sys.exit("socat did not listen")


def player(player_path, *arguments):
    return subprocess.Popen([player_path, "-ui", SCRIPT] + [str(a) for a in arguments], stdout=subprocess.PIPE,
                            text=True)


def milliseconds_of(process):
    out, _ = process.communicate(timeout=600)
    if process.returncode != 0:
        sys.exit("the player failed: %s" % out)
    return float(out.split("\n")[-2].split()[0]) / 1000.0


def socat_transfer(data_path):
    port = free_port()
    receiver = socat_receiver(port)
    start = time.perf_counter()
    subprocess.run(["socat", "-u", "OPEN:" + data_path, "TCP:127.0.0.1:%d" % port], check=True)
    receiver.wait()
    return time.perf_counter() - start


def player_read(player_path, data_path):
    process = player(player_path, "read")
    port = int(process.stdout.readline())
    subprocess.run(["socat", "-u", "OPEN:" + data_path, "TCP:127.0.0.1:%d" % port], check=True)
    return milliseconds_of(process)


def player_write(player_path, size):
    port = free_port()
    receiver = socat_receiver(port)
    seconds = milliseconds_of(player(player_path, "write", size, port))
    receiver.wait()
    return seconds


def echo_peer():
    peer = subprocess.Popen([sys.executable, "-S", os.path.join(PEERS, "tcp_peer.py"), "echo"],
                            stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
    return peer, int(peer.stdout.readline())


def python_roundtrips(count):
    peer, port = echo_peer()
    with socket.create_connection(("127.0.0.1", port)) as client:
        message = b"x" * 100
        start = time.perf_counter()
        for _ in range(count):
            client.sendall(message)
            got = 0
            while got < 100:
                got += len(client.recv(100 - got))
        seconds = time.perf_counter() - start
    peer.stdin.close()
    peer.wait()
    return seconds


def player_roundtrips(player_path, count):
    peer, port = echo_peer()
    seconds = milliseconds_of(player(player_path, "roundtrips", count, port))
    peer.stdin.close()
    peer.wait()
    return seconds


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("player")
    parser.add_argument("--rounds", type=int, default=3)
    parser.add_argument("--scale", type=float, default=1.0, help="fraction of the full sizes")
    parser.add_argument("--smoke", action="store_true", help="only check that every workload runs")
    options = parser.parse_args()
    size = max(1, int(100 * 1000 * 1000 * options.scale))
    count = max(1, int(10000 * options.scale))
    with tempfile.NamedTemporaryFile(prefix="halvex-sockets-") as data:
        data.write(b"x" * size)
        data.flush()
        rows = [
            ("read", 1.5, lambda: player_read(options.player, data.name), lambda: socat_transfer(data.name)),
            ("write", 1.5, lambda: player_write(options.player, size), lambda: socat_transfer(data.name)),
            ("roundtrips", 2.0, lambda: player_roundtrips(options.player, count), lambda: python_roundtrips(count)),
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
    return 1 if failed and not options.smoke else 0


if __name__ == "__main__":
    sys.exit(main())
