#!/usr/bin/env python3
"""Checks the include graph of src/: every folder includes only itself and the layers below
it, so no two folders include each other.

Usage: check_layers.py <src folder>
Prints each upward or sideways include as "file:line: includes <header> (<from> -> <to>)"
and exits with 1 when there is any; a file in a folder the layer list does not name is an
error as well, so a new folder has to take its place in the list first."""
import pathlib
import re
import sys

# Lowest first; folders on one line are one layer and may not include each other.
LAYERS = [
    ["platform/core"],
    ["platform/win"],
    ["platform/dbf", "platform/zip", "platform/gui"],
    ["library"],
    ["tables"],
    ["shell"],
    ["engine"],
    ["release/program", "release/firm"],
    ["app"],
]
RANK = {folder: rank for rank, layer in enumerate(LAYERS) for folder in layer}
INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"')


def folder_of(relative: str):
    """The layer folder a path inside src/ belongs to (the longest listed prefix), or None."""
    best = None
    for folder in RANK:
        if (relative == folder or relative.startswith(folder + "/")) and (
                best is None or len(folder) > len(best)):
            best = folder
    return best


def check(src: pathlib.Path):
    faults = []
    for path in sorted(src.rglob("*")):
        if path.suffix not in (".h", ".cpp") or not path.is_file():
            continue
        rel = path.relative_to(src).as_posix()
        own = folder_of(rel)
        if own is None:
            faults.append(f"{rel}: folder not in the layer list")
            continue
        lines = path.read_text(encoding="utf-8", errors="replace").splitlines()
        for number, line in enumerate(lines, 1):
            m = INCLUDE.match(line)
            if not m:
                continue
            header = m.group(1)
            target = folder_of(header)
            if target is None:
                if (src / header).exists():
                    faults.append(f"{rel}:{number}: includes {header} (folder not in the layer list)")
                continue
            if target != own and RANK[target] >= RANK[own]:
                faults.append(f"{rel}:{number}: includes {header} ({own} -> {target})")
    return faults


def main(argv):
    if len(argv) != 2:
        print(__doc__, file=sys.stderr)
        return 2
    src = pathlib.Path(argv[1])
    if not src.is_dir():
        print(f"{src}: no such folder", file=sys.stderr)
        return 2
    faults = check(src)
    for fault in faults:
        print(fault)
    if faults:
        print(f"{len(faults)} include(s) against the layer order", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
