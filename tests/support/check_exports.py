"""Checks that PROGRAM exports the C API of the archives it links.

Usage: check_exports.py PROGRAM ARCHIVE...

Every global, default-visibility symbol an archive defines whose name begins
with Kv or kKv must be in the program's dynamic symbol table (nm -D).
"""
import subprocess
import sys


def api_names(archive):
    listing = subprocess.run(["readelf", "-Ws", "--wide", archive], capture_output=True, text=True,
                             check=True).stdout
    names = set()
    for line in listing.splitlines():
        fields = line.split()
        # Num: Value Size Type Bind Vis Ndx Name
        if len(fields) < 8 or not fields[0].endswith(":"):
            continue
        kind, bind, visibility, section, name = fields[3], fields[4], fields[5], fields[6], fields[7]
        if bind in ("GLOBAL", "WEAK") and visibility == "DEFAULT" and section != "UND" and \
                kind in ("FUNC", "OBJECT") and (name.startswith("Kv") or name.startswith("kKv")):
            names.add(name)
    return names


def exported_names(program):
    listing = subprocess.run(["nm", "-D", "--defined-only", program], capture_output=True, text=True,
                             check=True).stdout
    return {line.split()[-1] for line in listing.splitlines() if line.strip()}


def main():
    program, archives = sys.argv[1], sys.argv[2:]
    wanted = set()
    for archive in archives:
        wanted |= api_names(archive)
    missing = sorted(wanted - exported_names(program))
    if not wanted:
        print("no C API found in the archives")
        return 1
    if missing:
        print("%s does not export %d names of its C API:" % (program, len(missing)))
        for name in missing:
            print("  " + name)
        return 1
    print("%s exports all %d names" % (program, len(wanted)))
    return 0


if __name__ == "__main__":
    sys.exit(main())
