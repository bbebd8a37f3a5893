#!/usr/bin/env python3
"""Fails when two of the project's libraries depend on each other, directly or round a longer
loop. A library depends on another when its CMakeLists.txt links it or when one of its sources
includes a header of the other's folder. Usage: scripts/check-layers.py [source root]"""

import os
import re
import sys

ROOT = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), ".."))
AREAS = ("platform", "client", "server", "db", "tests", "bench")
SOURCE_EXT = (".cpp", ".h")

ADD_LIBRARY = re.compile(r"\b(?:corv_add_library|add_library)\s*\(\s*([A-Za-z0-9_]+)")
CALL = re.compile(r"\b(corv_add_library|target_link_libraries)\s*\(([^)]*)\)", re.S)
INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.M)


def strip_comments(text):
    return re.sub(r"#[^\n]*", "", text)


def find_libraries():
    """folder (relative to ROOT) -> library name, for every folder that builds a library."""
    folders = {}
    for area in AREAS:
        for dirpath, dirnames, filenames in os.walk(os.path.join(ROOT, area)):
            dirnames.sort()
            if "CMakeLists.txt" not in filenames:
                continue
            with open(os.path.join(dirpath, "CMakeLists.txt"), encoding="utf-8") as f:
                text = strip_comments(f.read())
            for name in ADD_LIBRARY.findall(text):
                folders[os.path.relpath(dirpath, ROOT)] = name
    return folders


def link_edges(folders):
    """(library, linked library, where) for every link between two of the project's libraries."""
    names = set(folders.values())
    edges = []
    for folder in folders:
        with open(os.path.join(ROOT, folder, "CMakeLists.txt"), encoding="utf-8") as f:
            text = strip_comments(f.read())
        for _, args in CALL.findall(text):
            words = args.split()
            if not words or words[0] not in names:
                continue
            for word in words[1:]:
                if word in names and word != words[0]:
                    edges.append((words[0], word, folder + "/CMakeLists.txt"))
    return edges


def include_edges(folders):
    """(library, included library, where) for every include of another library's header."""
    edges = []
    for folder, name in folders.items():
        path = os.path.join(ROOT, folder)
        for file in sorted(os.listdir(path)):
            if not file.endswith(SOURCE_EXT):
                continue
            with open(os.path.join(path, file), encoding="utf-8", errors="replace") as f:
                text = f.read()
            for target in INCLUDE.findall(text):
                if "/" not in target:
                    continue
                owner = folders.get(os.path.dirname(os.path.normpath(target)))
                if owner and owner != name:
                    edges.append((name, owner, folder + "/" + file + ': #include "' + target + '"'))
    return edges


def find_cycle(graph):
    """One loop of the graph as a list of libraries, or None."""
    state = {}
    stack = []

    def visit(node):
        state[node] = 1
        stack.append(node)
        for nxt in sorted(graph.get(node, ())):
            if state.get(nxt) == 1:
                return stack[stack.index(nxt):] + [nxt]
            if nxt not in state:
                found = visit(nxt)
                if found:
                    return found
        stack.pop()
        state[node] = 2
        return None

    for node in sorted(graph):
        if node not in state:
            found = visit(node)
            if found:
                return found
    return None


def main():
    folders = find_libraries()
    edges = link_edges(folders) + include_edges(folders)
    graph = {}
    why = {}
    for a, b, where in edges:
        graph.setdefault(a, set()).add(b)
        why.setdefault((a, b), where)
    cycle = find_cycle(graph)
    if cycle:
        print("Libraries depend on each other: " + " -> ".join(cycle), file=sys.stderr)
        for a, b in zip(cycle, cycle[1:]):
            print("  %s -> %s  (%s)" % (a, b, why[(a, b)]), file=sys.stderr)
        return 1
    print("Layers: %d libraries, no loop." % len(folders))
    return 0


if __name__ == "__main__":
    sys.exit(main())
