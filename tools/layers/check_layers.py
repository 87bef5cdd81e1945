#!/usr/bin/env python3
"""Checks the include graph of src/: every folder includes only itself and the layers below
it, and no folders include each other in a circle, also the folders inside one layer
(platform/dbf and platform/dbf/index, say).

Usage: check_layers.py <src folder>
Prints each upward or sideways include as "file:line: includes <header> (<from> -> <to>)"
and each circle of folders as "cycle: a -> b -> a (a/x.h:3 includes b/y.h, ...)", and exits
with 1 when there is any; a file in a folder the layer list does not name is an error as
well, so a new folder has to take its place in the list first."""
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


def cycles(edges):
    """The circles of the folder graph `edges` ({folder: {folder: first include}}): one
    circle, as a list of folders, for each group of folders that reach each other."""
    index, low, stack, on_stack, groups = {}, {}, [], set(), []

    def visit(node):  # Tarjan's strongly connected components
        index[node] = low[node] = len(index)
        stack.append(node)
        on_stack.add(node)
        for nxt in sorted(edges.get(node, {})):
            if nxt not in index:
                visit(nxt)
                low[node] = min(low[node], low[nxt])
            elif nxt in on_stack:
                low[node] = min(low[node], index[nxt])
        if low[node] == index[node]:
            group = set()
            while True:
                member = stack.pop()
                on_stack.discard(member)
                group.add(member)
                if member == node:
                    break
            if len(group) > 1:
                groups.append(group)

    for node in sorted(edges):
        if node not in index:
            visit(node)
    circles = []
    for group in groups:
        # A shortest way back to the group's first folder, through the group only.
        start = min(group)
        paths = {start: [start]}
        queue = [start]
        circle = None
        while queue and circle is None:
            node = queue.pop(0)
            for nxt in sorted(edges.get(node, {})):
                if nxt == start:
                    circle = paths[node] + [start]
                    break
                if nxt in group and nxt not in paths:
                    paths[nxt] = paths[node] + [nxt]
                    queue.append(nxt)
        circles.append(circle)
    return sorted(circles)


def check(src: pathlib.Path):
    faults = []
    edges = {}  # folder -> {included folder: "file:line includes header"}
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
            if (src / header).is_file():
                here, there = path.parent.relative_to(src).as_posix(), pathlib.PurePosixPath(header).parent.as_posix()
                if here != there:
                    edges.setdefault(here, {}).setdefault(there, f"{rel}:{number} includes {header}")
            target = folder_of(header)
            if target is None:
                if (src / header).exists():
                    faults.append(f"{rel}:{number}: includes {header} (folder not in the layer list)")
                continue
            if target != own and RANK[target] >= RANK[own]:
                faults.append(f"{rel}:{number}: includes {header} ({own} -> {target})")
    for circle in cycles(edges):
        steps = [edges[a][b] for a, b in zip(circle, circle[1:])]
        faults.append(f"cycle: {' -> '.join(circle)} ({', '.join(steps)})")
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
        print(f"{len(faults)} fault(s) against the layer order", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
