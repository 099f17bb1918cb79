"""A TCP peer on 127.0.0.1 for the socket tests and the benchmark.

Usage: tcp_peer.py MODE [TEXT]. Prints the port it listens on, then serves
connections one after another until its standard input ends:
  echo        sends back what it receives, until the client closes
  send TEXT   sends TEXT (backslash escapes allowed) and closes
  silent      reads and never answers; closes when the client does
"""
import codecs
import socket
import sys
import threading

mode = sys.argv[1]
text = codecs.decode(sys.argv[2], "unicode_escape").encode("latin-1") if len(sys.argv) > 2 else b""


def serve(connection):
    with connection:
        if mode == "send":
            connection.sendall(text)
            return
        while True:
            data = connection.recv(65536)
            if not data:
                return
            if mode == "echo":
                connection.sendall(data)


listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
listener.bind(("127.0.0.1", 0))
listener.listen(16)
print(listener.getsockname()[1], flush=True)


def accept_all():
    while True:
        connection, _ = listener.accept()
        threading.Thread(target=serve, args=(connection,), daemon=True).start()


threading.Thread(target=accept_all, daemon=True).start()
sys.stdin.read()
