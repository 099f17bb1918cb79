#!/usr/bin/env python3
"""Runs the clipboard case of a player on an Xvfb of its own: what the
script copies reads back with xclip under each target, what xclip puts
reads in the script, and a peer that owns the selection but never answers
costs a bounded wait.

    run_clipboard_case.py PLAYER HELPER

Exits 0 when the case holds, 1 when it does not, and 77 (skipped) when a
tool is missing."""
import os
import shutil
import struct
import subprocess
import sys
import time
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
from run_x11_case import SKIPPED, STEP_SECONDS, CaseFailed, run_case  # noqa: E402

TEXT = "café → naïve"
WEBP = b"RIFF\x04\x00\x00\x00WEBP"


def png(width, height, seed):
    """A PNG of pseudo-random pixels (hard to compress, so about 4 bytes
    a pixel), each row unfiltered."""
    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))
    noise = (seed.to_bytes(4, "little") + os.urandom(width * height * 4))[:width * height * 4]
    rows = b"".join(b"\x00" + noise[row * width * 4:(row + 1) * width * 4] for row in range(height))
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0)) +
            chunk(b"IDAT", zlib.compress(rows, 0)) + chunk(b"IEND", b""))


class Clipboard:
    def __init__(self, session, window, windows):
        self.session = session
        self.window = window
        self.windows = windows

    def key(self, key, line):
        count = self.session.log().count(line) + 1
        self.session.xdotool("key", "--window", self.window, key)
        self.session.wait_for_line(line, count)

    def out(self, target):
        result = subprocess.run(["xclip", "-selection", "clipboard", "-o", "-t", target], env=self.session.env,
                                capture_output=True, timeout=STEP_SECONDS)
        if result.returncode != 0:
            raise CaseFailed("xclip -o -t %s failed: %s" % (target, result.stderr.decode(errors="replace")))
        return result.stdout

    def targets(self):
        return self.out("TARGETS").decode().split()

    def put(self, target, data):
        """xclip owns the selection with the data (its server child stays
        until another client takes it over)."""
        path = os.path.join(self.session.work, "put.bin")
        with open(path, "wb") as put:
            put.write(data)
        subprocess.run(["xclip", "-selection", "clipboard", "-t", target, "-i", path], env=self.session.env,
                       stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                       timeout=STEP_SECONDS, check=True)
        deadline = time.monotonic() + STEP_SECONDS
        while target not in self.targets():
            if time.monotonic() > deadline:
                raise CaseFailed("xclip did not take the clipboard")
            time.sleep(0.05)

    def last(self, prefix):
        lines = [line for line in self.session.log() if line.startswith(prefix)]
        return lines[-1] if lines else None


def expect(label, got, wanted):
    if got != wanted:
        raise CaseFailed("%s: %r, wanted %r" % (label, got, wanted))


def case_out(board):
    windows = board.windows
    board.key("t", "copied text")
    targets = board.targets()
    for target in ("UTF8_STRING", "text/plain;charset=utf-8"):
        if target not in targets:
            raise CaseFailed("TARGETS %s lacks %s" % (targets, target))
        expect(target, board.out(target).decode("utf-8"), TEXT)
    expect("STRING of text Latin-1 lacks", "STRING" in targets, False)
    board.key("l", "copied latin")
    expect("STRING", board.out("STRING"), "café".encode("latin-1"))
    expect("UTF8_STRING", board.out("UTF8_STRING"), "café".encode("utf-8"))

    board.key("s", "copied styled")
    html = board.out("text/html").decode("utf-8")
    if "<b>bold</b>" not in html or "Version:" in html:
        raise CaseFailed("text/html: %r" % html)
    rtf = board.out("text/rtf")
    if not rtf.startswith(b"{\\rtf1") or b"\\b" not in rtf:
        raise CaseFailed("text/rtf: %r" % rtf)

    image = png(8, 8, 7)
    with open(os.path.join(board.session.work, "out.png"), "wb") as out:
        out.write(image)
    board.key("i", "copied image")
    expect("image/png", board.out("image/png"), image)
    if windows:
        bmp = board.out("image/bmp")
        expect("image/bmp signature", bmp[:2], b"BM")
        expect("image/bmp size", struct.unpack("<I", bmp[2:6])[0], len(bmp))
        expect("image/bmp pixel offset", struct.unpack("<I", bmp[10:14])[0], 14 + struct.unpack("<I", bmp[14:18])[0])
        expect("image/bmp width", struct.unpack("<i", bmp[18:22])[0], 8)
    # Past 4 MB the transfer goes by INCR.
    board.key("b", "copied big text")
    expect("big text", board.out("UTF8_STRING") == b"abcdefgh" * (1 << 20), True)
    large = png(1200, 1100, 3)
    with open(os.path.join(board.session.work, "out.png"), "wb") as out:
        out.write(large)
    board.key("i", "copied image")
    expect("a large image/png", board.out("image/png") == large, True)

    board.key("f", "copied files")
    work = board.session.work
    expect("text/uri-list", board.out("text/uri-list").decode(),
           "file://%s/a%%20b.txt\r\nfile://%s/c%%25d.txt\r\n" % (work, work))

    # Written under that name, it goes out as the MIME type.
    board.key("v", "copied webp")
    if "image/webp" not in board.targets():
        raise CaseFailed("TARGETS %s lacks image/webp" % board.targets())
    expect("image/webp", board.out("image/webp"), WEBP)

    # Answered while a script loops.
    board.key("t", "copied text")
    board.key("w", "looping")
    expect("while looping", board.out("UTF8_STRING").decode("utf-8"), TEXT)
    if "looped" in board.session.log():
        raise CaseFailed("the loop ended before the answer")
    board.session.wait_for_line("looped")


def case_in(board):
    windows = board.windows
    board.put("UTF8_STRING", TEXT.encode("utf-8"))
    board.key("r", "text: " + TEXT)
    board.put("STRING", "café".encode("latin-1"))
    board.key("r", "text: café")
    board.put("text/html", "<p><b>bold</b> café</p>".encode("utf-8"))
    board.key("h", "rtf has bold: true")
    expect("html", board.last("html has bold:"), "html has bold: true")
    image = png(8, 8, 9)
    board.put("image/png", image)
    board.key("p", "pasted image")
    with open(os.path.join(board.session.work, "in.png"), "rb") as pasted:
        expect("pasted image/png", pasted.read(), image)
    large = png(1200, 1100, 5)
    board.put("image/png", large)
    board.key("p", "pasted image")
    with open(os.path.join(board.session.work, "in.png"), "rb") as pasted:
        expect("a large pasted image/png", pasted.read() == large, True)
    work = board.session.work
    board.put("text/uri-list", ("# two files\r\nfile://%s/a%%20b.txt\r\nfile://%s/c%%25d.txt\r\n" %
                                (work, work)).encode())
    board.key("g", "files: ~/a b.txt|~/c%d.txt")
    board.put("UTF8_STRING", TEXT.encode("utf-8"))
    wanted = "CF_UNICODETEXT" if windows else "public.utf8-plain-text"
    raw_keys(board, lambda keys: wanted in keys)
    # A target no table names reads under the player's name for it.
    board.put("image/webp", WEBP)
    raw_keys(board, lambda keys: keys == ["image/webp" if windows else "public.mime-type:image/webp"])


def raw_keys(board, holds):
    count = len([line for line in board.session.log() if line.startswith("raw:")])
    board.session.xdotool("key", "--window", board.window, "k")
    deadline = time.monotonic() + STEP_SECONDS
    while len([line for line in board.session.log() if line.startswith("raw:")]) <= count:
        if time.monotonic() > deadline:
            raise CaseFailed("no raw keys: %s" % board.session.log())
        time.sleep(0.05)
    keys = board.last("raw:")[len("raw: "):].split(",")
    if not holds(keys):
        raise CaseFailed("raw keys: %s" % keys)


def case_silent_peer(board):
    """A peer that owns the selection and never answers, and one that dies
    mid-transfer: each costs a bounded wait and leaves empty contents."""
    session = board.session
    silent = subprocess.Popen([session.helper, "own-clipboard-silently"], env=session.env,
                              stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
    try:
        if silent.stdout.readline().strip() != b"owned":
            raise CaseFailed("the helper did not take the clipboard")
        started = time.monotonic()
        board.key("r", "text: ")
        if time.monotonic() - started > 10:
            raise CaseFailed("the silent peer cost %.1f s" % (time.monotonic() - started))
    finally:
        silent.kill()
        silent.wait()
    # One that dies after beginning an INCR transfer.
    dying = subprocess.Popen([session.helper, "own-clipboard-then-die"], env=session.env,
                             stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
    try:
        if dying.stdout.readline().strip() != b"owned":
            raise CaseFailed("the helper did not take the clipboard")
        started = time.monotonic()
        board.key("r", "text: ")
        if time.monotonic() - started > 10:
            raise CaseFailed("the dying peer cost %.1f s" % (time.monotonic() - started))
        expect("the dying peer's end", dying.wait(STEP_SECONDS), 0)
    finally:
        if dying.poll() is None:
            dying.kill()
            dying.wait()
    # The next copy owns the selection again.
    board.key("t", "copied text")
    expect("after the silent peer", board.out("UTF8_STRING").decode("utf-8"), TEXT)


def case_clipboard(session, windows):
    for tool in ("xclip",):
        if shutil.which(tool) is None:
            print("skipped: no %s" % tool)
            return SKIPPED
    session.start_player("clipboard.kv")
    session.wait_for_line("ready")
    board = Clipboard(session, session.window("x11clipboard"), windows)
    case_out(board)
    case_in(board)
    case_silent_peer(board)
    return 0


def main():
    if len(sys.argv) != 3:
        print(__doc__, file=sys.stderr)
        return 1
    windows = "halvex-win" in os.path.basename(sys.argv[1])
    return run_case("clipboard", sys.argv[1], sys.argv[2], lambda session: case_clipboard(session, windows))


if __name__ == "__main__":
    sys.exit(main())
