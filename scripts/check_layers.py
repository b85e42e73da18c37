#!/usr/bin/env python3
"""Fails when a source file includes a header of a layer above its own (a layer may
use itself and the layers below it).

The core, from the bottom: foundation; datafile; export and view; device; transfer.
Above it the programs: cli, sim and gui, each of which may use the whole core but
not one another. Inside gui the toolkit is the bottom and app the top; the three between
(live, viewer, dialogs) are siblings that share only what sits in the toolkit.
Usage: check_layers.py [SRC_DIR]   (default: src/ beside this script's folder)
       check_layers.py --self-test  (the rule against a table of cases and a small tree)
"""
import os
import re
import sys
import tempfile

CORE = {"foundation": 0, "datafile": 1, "export": 2, "view": 2, "device": 3, "transfer": 4}
GUI = {"toolkit": 0, "live": 1, "viewer": 1, "dialogs": 1, "app": 2}
INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"/]+)/')


def allowed(area, sub, target):
    """area: core, gui, cli, sim; sub: the file's subsystem; target: included folder."""
    if area == "core":
        return target in CORE and CORE[target] <= CORE[sub]
    if target in CORE:
        return True
    if area == "gui":
        return target in GUI and (target == sub or GUI[target] < GUI[sub])
    return target == area  # cli and sim: the core and themselves


# (file's area, file's subsystem, included folder, allowed): the order the check holds.
CASES = [
    ("core", "foundation", "foundation", True),
    ("core", "foundation", "datafile", False),
    ("core", "transfer", "device", True),
    ("core", "device", "transfer", False),
    ("gui", "toolkit", "device", True),
    ("gui", "toolkit", "live", False),
    ("gui", "live", "toolkit", True),
    ("gui", "live", "live", True),
    ("gui", "live", "viewer", False),
    ("gui", "dialogs", "live", False),
    ("gui", "viewer", "dialogs", False),
    ("gui", "app", "dialogs", True),
    ("gui", "dialogs", "app", False),
    ("cli", "cli", "transfer", True),
    ("cli", "cli", "live", False),
    ("sim", "sim", "cli", False),
]


# A small tree walked as the real one is: (file, its text, whether it is reported).
TREE = [
    ("gui/live/a.cpp", '#include "viewer/grid_panel.h"\n', True),
    ("gui/dialogs/b.h", '#include "toolkit/buttons.h"\n#include "live/base_panel.h"\n', True),
    ("gui/viewer/c.cpp", '#include "dialogs/connect_panel.h"\n', True),
    ("gui/app/startup/d.cpp", '#include "dialogs/connect_panel.h"\n#include "app/form1.h"\n', False),
    ("gui/toolkit/e.cpp", '#include "device/source_owner.h"\n', False),
    ("core/device/f.cpp", '#include "transfer/temp_files.h"\n', True),
]


def self_test():
    wrong = [c for c in CASES if allowed(*c[:3]) != c[3]]
    for area, sub, target, expected in wrong:
        print(f"{area}/{sub} including {target}/: {'allowed' if not expected else 'refused'}, expected the other")
    with tempfile.TemporaryDirectory() as root:
        for rel, text, _ in TREE:
            path = os.path.join(root, *rel.split("/"))
            os.makedirs(os.path.dirname(path), exist_ok=True)
            with open(path, "w", encoding="utf-8") as f:
                f.write(text)
        bad, files = check(root)
        reported = {b.split(":")[0].replace(os.sep, "/") for b in bad}
        for rel, _, expected in TREE:
            if (rel in reported) != expected:
                print(f"{rel}: {'reported' if not expected else 'not reported'}, expected the other")
                wrong.append(rel)
        if files != len(TREE):
            print(f"{files} files read of {len(TREE)}")
            wrong.append("files")
    print(f"layers: {len(CASES)} cases and a tree of {len(TREE)} files, {len(wrong)} wrong")
    return 1 if wrong else 0


def main():
    if sys.argv[1:] == ["--self-test"]:
        return self_test()
    root = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), "..", "src")
    bad, files = check(os.path.normpath(root))
    for b in bad:
        print(b)
    print(f"layers: {files} files, {len(bad)} includes against the order")
    return 1 if bad or files == 0 else 0


def check(root):
    """The includes against the order under `root`, and how many files were read."""
    bad = []
    files = 0
    for dirpath, _, names in os.walk(root):
        rel = os.path.relpath(dirpath, root).split(os.sep)
        if rel[0] in ("core", "gui") and len(rel) >= 2:
            area, sub = rel[0], rel[1]
            if (area == "core" and sub not in CORE) or (area == "gui" and sub not in GUI):
                bad.append(f"{dirpath}: a folder outside the known layers")
                continue
        elif rel[0] in ("cli", "sim"):
            area, sub = rel[0], rel[0]
        else:
            continue
        for name in sorted(names):
            if not name.endswith((".h", ".cpp")):
                continue
            files += 1
            path = os.path.join(dirpath, name)
            with open(path, encoding="utf-8") as f:
                for no, line in enumerate(f, 1):
                    m = INCLUDE.match(line)
                    if m and not allowed(area, sub, m.group(1)):
                        bad.append(f"{os.path.relpath(path, root)}:{no}: {area}/{sub} includes {m.group(1)}/")
    return bad, files


if __name__ == "__main__":
    sys.exit(main())
