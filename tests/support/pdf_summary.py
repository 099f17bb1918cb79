"""Prints what a script test's .pdf.out compares for the PDFs a test wrote.

Usage: pdf_summary.py PROBE REQUEST_FILE, run in the test's folder. Each
"== NAME" line of the request gives NAME's stable facts through poppler-utils
and qpdf (pdfinfo's pages, page size, metadata and destinations, the text as
pdftotext -layout lays it out, pdffonts without subset tags and object
numbers, pdfimages -list's image columns, the outlines and link annotations
of qpdf --json); each "== NAME page N ARGS..." renders page N with pdftoppm
at 72 dpi and prints what the PNG probe gives for ARGS; each "== NAME words"
gives every word of pdftotext -bbox with its page and its box's top-left
corner in whole points. A file that qpdf --check finds damaged shows its
report first, so it never matches; the status is then 1.
"""
import json
import os
import re
import subprocess
import sys


def run(arguments):
    result = subprocess.run(arguments, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
    return result.stdout.decode("utf-8", "replace")


def check(name):
    """qpdf --check's complaints; nothing for a sound file."""
    result = subprocess.run(["qpdf", "--check", name], stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
    if result.returncode == 0:
        return []
    report = result.stdout.decode("utf-8", "replace").splitlines()
    return ["-- qpdf --check failed with status %d" % result.returncode] + report


def info(name):
    lines = []
    stable = ("Title", "Subject", "Keywords", "Author", "Creator", "Pages", "Page size")
    for line in run(["pdfinfo", name]).splitlines():
        key = line.split(":", 1)[0]
        if key in stable:
            lines.append(re.sub(r"\s+", " ", line))
    lines.append("-- destinations")
    for line in run(["pdfinfo", "-dests", name]).splitlines()[1:]:
        lines.append(re.sub(r"\s+", " ", line.strip()))
    return lines


def text(name):
    pages = run(["pdftotext", "-layout", name, "-"]).split("\f")
    lines = []
    for number, page in enumerate(pages[:-1] if len(pages) > 1 else pages, 1):
        lines.append("-- text of page %d" % number)
        lines.extend(line.rstrip() for line in page.rstrip("\n").split("\n") if page.strip())
    return lines


def fonts(name):
    lines = ["-- fonts"]
    for line in run(["pdffonts", name]).splitlines()[2:]:
        words = line.split()
        if len(words) < 7:
            continue
        # Name, type words, encoding, emb, sub, uni; not the object number.
        lines.append(re.sub(r"^[A-Z]{6}\+", "", " ".join(words[:-2])))
    return [lines[0]] + sorted(lines[1:])


def images(name):
    lines = ["-- images"]
    for line in run(["pdfimages", "-list", name]).splitlines()[2:]:
        words = line.split()
        # page num type width height color comp bpc enc interp
        lines.append(" ".join(words[:10]))
    return lines


def resolve(objects, value):
    while isinstance(value, str) and value.endswith(" R"):
        value = objects.get("obj:" + value, {}).get("value")
    return value


def outlines_and_links(name):
    try:
        document = json.loads(run(["qpdf", "--json", name]))
    except ValueError:
        return ["-- qpdf could not read " + name]
    objects = {key: value for key, value in document.get("qpdf", [{}, {}])[1].items()}
    lines = ["-- outlines"]

    def walk(items, depth):
        for item in items:
            flag = "open" if item.get("open") else "closed"
            lines.append("%s%s page %s %s" % ("  " * depth, item.get("title"), item.get("destpageposfrom1"), flag))
            walk(item.get("kids", []), depth + 1)

    walk(document.get("outlines", []), 0)
    lines.append("-- links")
    for page in document.get("pages", []):
        page_object = resolve(objects, page.get("object")) or {}
        for annotation in resolve(objects, page_object.get("/Annots")) or []:
            annotation = resolve(objects, annotation) or {}
            if annotation.get("/Subtype") != "/Link":
                continue
            rect = " ".join("%g" % round(v, 1) for v in resolve(objects, annotation.get("/Rect")) or [])
            action = resolve(objects, annotation.get("/A")) or {}
            target = action.get("/URI") or annotation.get("/Dest") or action.get("/D")
            target = target[2:] if isinstance(target, str) and target.startswith("u:") else target
            lines.append("page %d [%s] %s" % (page.get("pageposfrom1"), rect, target))
    return lines


def page_picture(probe, name, number, arguments):
    stem = "%s-page%s" % (name, number)
    run(["pdftoppm", "-r", "72", "-png", "-singlefile", "-f", number, "-l", number, name, stem])
    if not os.path.exists(stem + ".png"):
        return ["no page %s in %s" % (number, name)]
    return run([probe, stem + ".png"] + arguments).rstrip("\n").split("\n")


def word_boxes(name):
    lines = []
    page = 0
    for line in run(["pdftotext", "-bbox", name, "-"]).splitlines():
        line = line.strip()
        if line.startswith("<page "):
            page += 1
        match = re.match(r'<word xMin="([\d.]+)" yMin="([\d.]+)" xMax="[\d.]+" yMax="[\d.]+">(.*)</word>', line)
        if match:
            lines.append("page %d %s at %d,%d" % (page, match.group(3), round(float(match.group(1))),
                                                  round(float(match.group(2)))))
    return lines


def main():
    probe, request = sys.argv[1], sys.argv[2]
    with open(request, encoding="utf-8") as handle:
        headings = [line.rstrip("\n") for line in handle if line.startswith("== ")]
    damaged = False
    for heading in headings:
        print(heading)
        words = heading[3:].split()
        if not os.path.exists(words[0]):
            print("no file " + words[0])
        elif len(words) >= 3 and words[1] == "page":
            print("\n".join(page_picture(probe, words[0], words[2], words[3:])))
        elif len(words) == 2 and words[1] == "words":
            print("\n".join(word_boxes(words[0])))
        else:
            complaints = check(words[0])
            damaged = damaged or bool(complaints)
            for lines in (complaints, info(words[0]), text(words[0]), fonts(words[0]), images(words[0]),
                          outlines_and_links(words[0])):
                if lines:
                    print("\n".join(lines))
    return 1 if damaged else 0


if __name__ == "__main__":
    sys.exit(main())
