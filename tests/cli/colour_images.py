"""Pictures with colour information come out in sRGB on a player without
-ui: the generator's PNGs (gAMA with cHRM, sRGB, an iCCP profile with red
and green swapped, with and without alpha) and its CMYK JPEG, read back as
the patches' pixels colour_images.kv writes. Without the display profile
(the stand-ins' setting) the swapped profile changes nothing.
Usage: colour_images.py PLAYER GENERATOR STACK"""
import os
import shutil
import subprocess
import sys
import tempfile

player, generator, stack = sys.argv[1:4]
RED, GREEN, BLUE, BLACK, WHITE = (255, 0, 0), (0, 255, 0), (0, 0, 255), (0, 0, 0), (255, 255, 255)
failures = []


def near(pixel, colour, slack=2):
    return all(abs(a - b) <= slack for a, b in zip(pixel, colour))


def run(extra):
    work = tempfile.mkdtemp(prefix="halvex-colour-")
    try:
        subprocess.run([sys.executable, "-S", generator, work], check=True, timeout=120)
        shutil.copy(stack, work)
        environment = {key: value for key, value in os.environ.items() if key != "DISPLAY"}
        environment.update(HOME=work, HALVEX_WIN_REGISTRY=os.path.join(work, "registry"), **extra)
        status = subprocess.run([player, os.path.basename(stack)], cwd=work, env=environment, timeout=120).returncode
        if status != 0:
            failures.append("%s: exit status %d" % (extra, status))
            return {}
        pictures = {}
        with open(os.path.join(work, "colours.txt"), newline="") as handle:
            for line in handle.read().splitlines():
                if line:
                    name, patches = line.split(":")
                    pictures[name] = [tuple(int(v) for v in patch.split(",")) for patch in patches.split()]
        return pictures
    finally:
        shutil.rmtree(work, ignore_errors=True)


def check(pictures, name, expectations, setting):
    patches = pictures.get(name, [])
    if len(patches) != len(expectations):
        failures.append("%s %s: %d patches" % (setting, name, len(patches)))
        return
    for index, ((alpha, *colour), (want_alpha, test, text)) in enumerate(zip(patches, expectations)):
        if alpha != want_alpha or not test(colour):
            failures.append("%s %s patch %d: alpha %d colour %s, expected alpha %d and %s" %
                            (setting, name, index + 1, alpha, colour, want_alpha, text))


def is_colour(colour):
    return lambda pixel: near(pixel, colour), "%s within 2" % (colour,)


PRIMARIES = [is_colour(c) for c in (RED, GREEN, BLUE, BLACK, WHITE)]
SWAPPED = [is_colour(c) for c in (GREEN, RED, BLUE, BLACK, WHITE)]
CMYK = [is_colour(WHITE),
        (lambda p: p[0] < 64, "red below 64 (cyan)"),
        (lambda p: p[1] < 64, "green below 64 (magenta)"),
        (lambda p: p[2] < 64, "blue below 64 (yellow)"),
        (lambda p: max(p) < 64, "all below 64 (black)")]


def opaque(expectations):
    return [(255, test, text) for test, text in expectations]


for setting, extra, swapped in [("with the display profile", {}, SWAPPED),
                                ("without it", {"HALVEX_STANDIN_NO_DISPLAY_PROFILE": "1"}, PRIMARIES)]:
    pictures = run(extra)
    check(pictures, "calibrated.png", opaque(PRIMARIES), setting)
    check(pictures, "srgb.png", opaque(PRIMARIES), setting)
    check(pictures, "swapped.png", opaque(swapped), setting)
    check(pictures, "swapped_alpha.png", opaque(swapped) + [(128,) + swapped[0]], setting)
    check(pictures, "cmyk.jpg", opaque(CMYK), setting)

for failure in failures:
    print(failure)
sys.exit(1 if failures else 0)
