#!/usr/bin/env python3
"""Counts the object files of a library that stand in one link-level cycle.

  scripts/link-cycles.py [BUILD_DIR] [LIBRARY] [MAX]      (defaults: build kelp_platform, no MAX)

An object uses another when it leaves undefined a symbol that the other defines (strong
definitions only: inline functions and templates, defined weakly in every object that uses
them, tie nothing). Prints each strongly connected component of more than one object, largest
first, and the size of the largest. With MAX, fails (exit status 1) when the largest holds more
than MAX objects.
"""
import pathlib
import subprocess
import sys


def symbols(obj, *flags):
    out = subprocess.run(["nm", *flags, str(obj)], capture_output=True, text=True, check=True).stdout
    for line in out.splitlines():
        parts = line.split()
        if len(parts) >= 2:
            yield parts[-2], parts[-1]


def components(graph):
    index, low, stack, on_stack, found = {}, {}, [], set(), []

    def visit(node):
        index[node] = low[node] = len(index)
        stack.append(node)
        on_stack.add(node)
        for nxt in graph[node]:
            if nxt not in index:
                visit(nxt)
                low[node] = min(low[node], low[nxt])
            elif nxt in on_stack:
                low[node] = min(low[node], index[nxt])
        if low[node] == index[node]:
            part = []
            while True:
                top = stack.pop()
                on_stack.discard(top)
                part.append(top)
                if top == node:
                    break
            found.append(sorted(part))

    for node in graph:
        if node not in index:
            visit(node)
    return found


def main():
    build = pathlib.Path(sys.argv[1] if len(sys.argv) > 1 else "build")
    library = sys.argv[2] if len(sys.argv) > 2 else "kelp_platform"
    root = build / "CMakeFiles" / f"{library}.dir"
    # Only the library's own members: a build folder may keep objects of sources since moved away.
    source = pathlib.Path(__file__).resolve().parent.parent
    archive = subprocess.run(["ar", "t", str(build / f"lib{library}.a")], capture_output=True, text=True, check=True)
    members = set(archive.stdout.split())
    objects = sorted(obj for obj in root.rglob("*.o")
                     if obj.name in members and (source / str(obj.relative_to(root)).removesuffix(".o")).exists())
    if not objects:
        sys.exit(f"no object files under {root}")
    names = {obj: str(obj.relative_to(root)).removesuffix(".o") for obj in objects}
    definer = {}
    for obj in objects:
        for kind, sym in symbols(obj, "--defined-only"):
            if kind in "TDBR":
                definer[sym] = obj
    graph = {}
    for obj in objects:
        used = {definer[sym] for kind, sym in symbols(obj, "-u") if sym in definer}
        graph[names[obj]] = sorted(names[o] for o in used if o != obj)
    cycles = sorted((c for c in components(graph) if len(c) > 1), key=len, reverse=True)
    for cycle in cycles:
        print(f"{len(cycle)} objects in one cycle: " + " ".join(cycle))
    largest = len(cycles[0]) if cycles else 0
    print(f"{len(objects)} objects; largest cycle: {largest}")
    if len(sys.argv) > 3 and largest > int(sys.argv[3]):
        sys.exit(f"more than {sys.argv[3]} objects in one cycle")


if __name__ == "__main__":
    main()
