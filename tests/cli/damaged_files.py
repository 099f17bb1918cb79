#!/usr/bin/env python3
"""Damaged files through the player, as a user meets them: a small mutator
makes several hundred damaged stack files, HyperCard stacks, pictures and
capsules from the fuzz seeds and corpora (truncations, flipped bytes, huge
counts); damaged_files.kv opens the stacks with "go stack" and the pictures
with "import paint" and as an image's filename, and a copy of the player
packed to read its capsule from "<player>.dat" starts from each damaged
capsule. Every file must read or give one
of the errors its reader names; the player must end with its own status and
nothing on standard error (where a sanitizer would report).

Usage: damaged_files.py PLAYER DAT_PLAYER FUZZ_CORPUS_FOLDER
"""
import os
import random
import re
import shutil
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))

# Per folder: the corpora it is made from, how many files, their extension.
KINDS = {
    "stacks": (["stack_file_fuzz", "stack_record_fuzz"], 220, ".stack"),
    "hypercard": (["hc_import_fuzz"], 100, ".stak"),
    "pictures": (["image_import_fuzz", "image_png_fuzz", "image_gif_fuzz", "image_jpeg_fuzz", "image_bmp_fuzz",
                  "image_xbm_fuzz", "image_xpm_fuzz", "image_xwd_fuzz", "image_netpbm_fuzz", "image_rle_fuzz"],
                 160, ""),
}
CAPSULES = 40

STACK_ERRORS = {
    "file is not a stack",
    "stack is corrupted, check for ~ backup file",
    "stack was produced by a newer version",
    "stack was corrupted by a non-binary file transfer",
    "failed to load script only stack",
    # What "go" says when a stack that read leaves it no card or stack.
    "No such card",
    "no such card",
    "No such a card",
    "can't find stack",
    # A script-only stack whose script does not compile.
    "script error",
}
ALLOWED = {
    "stacks": STACK_ERRORS,
    "hypercard": STACK_ERRORS,
    # The import's own error: the file is no picture it can read.
    "import": {"error 263"},
    # An image whose file opens but gives no picture stays empty.
    "filename": {"not decoded", "could not open image"},
}


def mutate(data, rng):
    """A damaged copy: cut short, bytes flipped, or a count made huge."""
    data = bytearray(data)
    how = rng.randrange(4)
    if how == 0 and len(data) > 1:
        return bytes(data[:rng.randrange(1, len(data))])
    for _ in range(1 + rng.randrange(3 if how == 3 else 1)):
        if how in (1, 3) and data:
            for _ in range(1 + rng.randrange(8)):
                data[rng.randrange(len(data))] ^= 1 << rng.randrange(8)
        if how in (2, 3) and len(data) >= 4:
            at = rng.randrange(len(data) - 3)
            data[at:at + 4] = rng.choice([b"\xff\xff\xff\xff", b"\x7f\xff\xff\xff", b"\x80\x00\x00\x00",
                                          b"\x00\x00\xff\xff", b"\xff\xff\x00\x00"])
    return bytes(data)


def seeds_of(corpus, names):
    found = []
    for name in names:
        folder = os.path.join(corpus, name)
        if os.path.isdir(folder):
            for leaf in sorted(os.listdir(folder)):
                path = os.path.join(folder, leaf)
                if os.path.isfile(path) and os.path.getsize(path) > 0:
                    found.append(path)
    return found


def make_damaged(corpus, work, rng):
    for folder, (names, count, extension) in KINDS.items():
        os.makedirs(os.path.join(work, folder))
        seeds = seeds_of(corpus, names)
        if not seeds:
            sys.exit("no seeds for " + folder)
        for index in range(count):
            seed = seeds[rng.randrange(len(seeds))]
            suffix = extension or os.path.splitext(seed)[1]
            with open(seed, "rb") as source, open(os.path.join(work, folder, "%03d%s" % (index, suffix)), "wb") as out:
                out.write(mutate(source.read(), rng))


def check_script_run(player, work):
    done = subprocess.run([player, "-ui", "damaged_files.kv"], cwd=work, capture_output=True, timeout=1500)
    stderr = done.stderr.decode("utf-8", "replace")
    if done.returncode != 0 or stderr:
        sys.exit("the player ended with status %d:\n%s" % (done.returncode, stderr[-4000:]))
    seen = {}
    for line in done.stdout.decode("mac_roman").splitlines():
        where, _, said = line.partition(": ")
        kind = where.split()[0] if " " in where else where.split("/")[0]
        # The compiler's list: error number, line, column, token.
        if re.match(r"\d+,\d+,\d+", said):
            said = "script error"
        if said != "opened" and said not in ALLOWED[kind]:
            sys.exit("%s gave an error no reader names: %s" % (where, said))
        seen.setdefault(kind, {}).setdefault(said, 0)
        seen[kind][said] += 1
    for folder, (_, count, _) in KINDS.items():
        kinds = ["import", "filename"] if folder == "pictures" else [folder]
        for kind in kinds:
            if sum(seen.get(kind, {}).values()) != count:
                sys.exit("%s: %d of %d files reported" % (kind, sum(seen.get(kind, {}).values()), count))
    return seen


def check_capsules(dat_player, corpus, work, rng):
    copy = os.path.join(work, "player")
    shutil.copy(dat_player, copy)
    seeds = seeds_of(corpus, ["capsule_fuzz"])
    seen = {}
    for _ in range(CAPSULES):
        # The target's first byte only picks its piece size.
        with open(seeds[rng.randrange(len(seeds))], "rb") as source, open(copy + ".dat", "wb") as out:
            out.write(mutate(source.read()[1:], rng))
        done = subprocess.run([copy, "-ui"], cwd=work, capture_output=True, timeout=120)
        stderr = done.stderr.decode("utf-8", "replace")
        if done.returncode == 255 and stderr.startswith("Startup error - ") and stderr.count("\n") == 1:
            said = stderr.strip()
        elif "Sanitizer" in stderr or done.returncode < 0:
            sys.exit("a damaged capsule ended the player (status %d):\n%s" % (done.returncode, stderr[-4000:]))
        else:
            said = "ran (status %d)" % done.returncode
        seen[said] = seen.get(said, 0) + 1
    return seen


def main():
    player = os.path.realpath(sys.argv[1])
    dat_player = os.path.realpath(sys.argv[2])
    corpus = sys.argv[3]
    rng = random.Random(86)
    work = tempfile.mkdtemp(prefix="halvex-damaged-")
    try:
        shutil.copy(os.path.join(HERE, "damaged_files.kv"), work)
        make_damaged(corpus, work, rng)
        seen = check_script_run(player, work)
        seen["capsules"] = check_capsules(dat_player, corpus, work, rng)
        for kind in sorted(seen):
            print(kind + ": " + ", ".join("%s %d" % (said, n) for said, n in sorted(seen[kind].items())))
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
