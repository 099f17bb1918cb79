#!/usr/bin/env python3
"""Writes one capsule of a named kind to a file, for the player's capsule
cases: damaged capsules the packer never writes, and sections the engine
cannot act on.

Usage: make_capsule.py KIND OUTPUT
"""
import gzip
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "fixtures"))
from make_capsule_seeds import (BANNER, CHECKSUM, END, EXTERNAL, MODULE, PROLOGUE,  # noqa: E402
                                SCRIPT_STACK, checked, compress, prologue, section)

MAIN = section(SCRIPT_STACK, b'script "main"\non startUp\n  quit 7\nend startUp\n')
# The banner marks that it opened; the main stack quits 12 when it sees the
# mark at "startUp".
BANNER_STACK = gzip.compress(b'script "banner"\nglobal gBanner\non openStack\n  put "shown" into gBanner\nend openStack\n')
AFTER_BANNER = section(SCRIPT_STACK, b'script "main"\nglobal gBanner\non startUp\n'
                       b'  if gBanner = "shown" then quit 12\n  quit 1\nend startUp\n')

# A module section naming a builtin module (in another case) loads it.
LISTS_EXTENSIONS = section(SCRIPT_STACK, b'script "main"\non startUp\n'
                           b'  put the loadedExtensions\n  quit 9\nend startUp\n')

KINDS = {
    "bad_checksum": compress(prologue(0) + MAIN + section(CHECKSUM, b"\0" * 16) + section(END)),
    "after_end": compress(checked(prologue(0), MAIN) + section(END) + MAIN),
    "unknown_type": compress(checked(prologue(0)) + section(15, b"?") + section(END)),
    "short_prologue": compress(section(PROLOGUE, b"\0\0") + section(END)),
    "uneven_length": compress(checked(prologue(0), MAIN) + section(END), padding=False) + b"\0",
    "no_stack": compress(checked(prologue(0)) + section(END)),
    "module": compress(checked(prologue(0), MAIN, section(MODULE, b"OX\x02\x00")) + section(END)),
    "module_builtin": compress(checked(prologue(0), LISTS_EXTENSIONS, section(MODULE, b"COM.Ombrelix.Math"))
                              + section(END)),
    "module_name": compress(checked(prologue(0), MAIN, section(MODULE, b"com.example.nothing")) + section(END)),
    "external": compress(checked(prologue(0), MAIN, section(EXTERNAL, b"math\0")) + section(END)),
    "banner_missing": compress(checked(prologue(3), MAIN) + section(END)),
    "banner_damaged": compress(checked(prologue(3), section(BANNER, b"not gzip"), MAIN) + section(END)),
    "banner_invalid": compress(checked(prologue(3), section(BANNER, gzip.compress(b"")), MAIN) + section(END)),
    "banner_shown": compress(checked(prologue(1), section(BANNER, BANNER_STACK), AFTER_BANNER) + section(END)),
}


def main():
    if len(sys.argv) != 3 or sys.argv[1] not in KINDS:
        sys.exit("usage: make_capsule.py {%s} OUTPUT" % ",".join(KINDS))
    with open(sys.argv[2], "wb") as output:
        output.write(KINDS[sys.argv[1]])


if __name__ == "__main__":
    main()
