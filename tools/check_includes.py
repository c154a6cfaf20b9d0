#!/usr/bin/python3
"""Checks that every include goes down the house, never up or sideways.

Rooms are the top-level folders; a room's ui/ folder (at any depth) is its
widget room. Logic rooms stand on floors; a logic room includes its own room
and rooms on lower floors only, never a widget header. A widget room may
include any logic room below app/ and cli/, its own room, and widget rooms of
lower floors. Benchmarks drive the logic (with the tests' builders), never
the window; tests may include anything. Includes are by base name, so a base name must be unique.

Usage: check_includes.py [ROOT]   (exit 0 clean, 1 with the offending lines)
"""
import os
import re
import sys

FLOORS = {
    "core": 0, "settings": 0.5,
    "store": 1, "attach": 1, "backup": 1,
    "intake": 2, "search": 2,
    "send": 3,
    "app": 4, "cli": 4,
}
FREE = {"tests"}          # may include anything
DRIVERS = {"bench"}       # logic below app/ and cli/, no widgets
SKIP_DIRS = {"build", "build-asan", ".git", "dist"}
INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.M)


def room_of(rel):
    parts = rel.split(os.sep)
    top = parts[0]
    ui = "ui" in parts[1:-1]
    return top, ui


def sources(root):
    for top in sorted(os.listdir(root)):
        if top in SKIP_DIRS or not os.path.isdir(os.path.join(root, top)):
            continue
        if top not in FLOORS and top not in FREE and top not in DRIVERS:
            continue
        for dirpath, dirnames, filenames in os.walk(os.path.join(root, top)):
            dirnames[:] = sorted(d for d in dirnames if d not in SKIP_DIRS)
            for f in sorted(filenames):
                if f.endswith((".h", ".cpp")):
                    yield os.path.relpath(os.path.join(dirpath, f), root)


def allowed(src, dst):
    (s, sui), (d, dui) = src, dst
    if s in FREE:
        return True
    if s in DRIVERS:
        return d in DRIVERS or d in FREE or (d in FLOORS and FLOORS[d] < 4 and not dui)
    if d not in FLOORS:
        return False            # nothing of tests/ or bench/ in the program
    if s == d:
        return sui or not dui or s == "app"   # logic never includes its own widgets; main() starts the window
    fs, fd = FLOORS[s], FLOORS[d]
    if s in ("app", "cli") and s != d and d in ("app", "cli"):
        return s == "cli" and not dui    # cli uses the shell's logic, never the window
    if not sui:
        return not dui and fd < fs
    if not dui:
        return fd < 4 or s == "app"
    return fd < fs


def check(root):
    headers, faults = {}, []
    for rel in sources(root):
        if rel.endswith(".h"):
            name = os.path.basename(rel)
            if name in headers:
                faults.append(f"{rel}: header name also used by {headers[name]}")
            else:
                headers[name] = rel
    for rel in sources(root):
        with open(os.path.join(root, rel), encoding="utf-8", errors="replace") as f:
            text = f.read()
        for m in INCLUDE.finditer(text):
            target = headers.get(os.path.basename(m.group(1)))
            if target is None:
                continue        # generated or outside headers
            src, dst = room_of(rel), room_of(target)
            if not allowed(src, dst):
                line = text.count("\n", 0, m.start()) + 1
                where = lambda r: r[0] + ("/ui" if r[1] else "")
                faults.append(f"{rel}:{line}: {where(src)} may not include {target} ({where(dst)})")
    return faults


def main():
    root = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), "..")
    faults = check(os.path.abspath(root))
    for f in faults:
        print(f)
    if faults:
        print(f"{len(faults)} include(s) against the floors", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
