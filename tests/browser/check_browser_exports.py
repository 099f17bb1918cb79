"""Checks a player's dynamic symbols for the browser library.

Usage: check_browser_exports.py PROGRAM HEADER

Exactly the functions the header declares KV_API are exported under their
plain names, KvBrowserGetRect and KvBrowserSetRect under their C++ names
(the browser pointer and a KvBrowserRect reference), and nothing else of
the library: its internal operations and classes stay hidden.
"""
import re
import subprocess
import sys

CXX_NAMES = {"_Z16KvBrowserGetRectP9KvBrowserR13KvBrowserRect", "_Z16KvBrowserSetRectP9KvBrowserR13KvBrowserRect"}


def main():
    program, header = sys.argv[1], sys.argv[2]
    with open(header) as source:
        text = source.read()
    declared = set(re.findall(r"^KV_API [^;(]*?\b(KvBrowser\w+)\(", text, re.M))
    listing = subprocess.run(["nm", "-D", "--defined-only", program], capture_output=True, text=True,
                             check=True).stdout
    exported = {line.split()[-1] for line in listing.splitlines() if "KvBrowser" in line}
    wanted = declared | CXX_NAMES
    missing, extra = sorted(wanted - exported), sorted(exported - wanted)
    for name in missing:
        print("not exported: " + name)
    for name in extra:
        print("exported but not part of the API: " + name)
    if len(declared) < 70 or missing or extra:
        return 1
    print("%s exports the %d browser functions" % (program, len(wanted)))
    return 0


if __name__ == "__main__":
    sys.exit(main())
