#!/usr/bin/env python3
"""Checks a web module's link map (wasm-ld --print-map): every initialised or zeroed
global of the firmware's objects lies between the markers of web/firmware_bounds.cpp, and
nothing else does, so that a reset restores exactly the firmware's globals.
usage: check_web_layout.py MAP FIRMWARE_TARGET"""
import re
import sys

# An input section: "   150ca    37c51        2         path/to/x.o:(.data.BACK_COLOR)".
SECTION = re.compile(r"^\s*([0-9a-f]+)\s+[0-9a-f]+\s+([0-9a-f]+)\s+(\S.*):\((\.(data|bss)\.?[^)]*)\)\s*$")


def main():
    path, firmware = sys.argv[1], sys.argv[2]
    sections = []
    with open(path) as f:
        for line in f:
            m = SECTION.match(line)
            if m:
                sections.append((int(m.group(1), 16), int(m.group(2), 16), m.group(3), m.group(4), m.group(5)))
    problems = []
    firmware_dir = "/" + firmware + ".dir/"
    for kind in ("data", "bss"):
        marks = {s[3]: s[0] for s in sections if s[3].startswith(".%s.pd_web_%s_" % (kind, kind))}
        lo, hi = marks.get(".%s.pd_web_%s_begin" % (kind, kind)), marks.get(".%s.pd_web_%s_end" % (kind, kind))
        if lo is None or hi is None:
            problems.append("the %s markers are not in the map" % kind)
            continue
        for addr, size, obj, name, k in sections:
            if k != kind or size == 0 or "pd_web_" in name:
                continue
            mine, inside = firmware_dir in obj, lo <= addr < hi
            if mine != inside:
                where = "outside" if mine else "inside"
                problems.append("%s of %s at %#x is %s the firmware's bounds" % (name, obj, addr, where))
    if not sections:
        problems.append("no data sections in " + path)
    for p in problems[:20]:
        print("check_web_layout: " + p, file=sys.stderr)
    sys.exit(1 if problems else 0)


if __name__ == "__main__":
    main()
