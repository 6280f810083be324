#!/usr/bin/env python3
"""Fails when the folders under kestro/ include each other in a cycle.

Each folder is one library, and a library can only sit above the ones it includes: two folders that
include each other, directly or through others, cannot be built, read or tested one after the other.
The check reads the `#include "kestro/..."` lines of every source under <root>/kestro, draws an arrow
from a file's folder to the folder of each header it includes, and prints every cycle it finds, with an
include line that makes each arrow.

    include_graph.py [root]     root defaults to the current directory; exit status 1 on a cycle
"""

import collections
import pathlib
import re
import sys

INCLUDE = re.compile(r'^\s*#\s*include\s*"(kestro/[^"]+)"')
SOURCES = {".hpp", ".cpp", ".h", ".cc"}


def read_graph(root):
    """folder -> {included folder -> first include line that makes the arrow}"""
    graph = collections.defaultdict(dict)
    for path in sorted((root / "kestro").rglob("*")):
        if path.suffix not in SOURCES or not path.is_file():
            continue
        folder = path.parent.relative_to(root).as_posix()
        graph[folder]
        for number, line in enumerate(path.read_text(errors="replace").splitlines(), 1):
            match = INCLUDE.match(line)
            if not match:
                continue
            target = pathlib.PurePosixPath(match.group(1)).parent.as_posix()
            if target != folder:
                graph[folder].setdefault(target, f"{path.relative_to(root).as_posix()}:{number}")
    return graph


def strong_components(graph):
    """Tarjan's algorithm, iteratively; the components of more than one folder."""
    index, low, on_stack, stack, found = {}, {}, set(), [], []
    for start in sorted(graph):
        if start in index:
            continue
        work = [(start, iter(sorted(graph[start])))]
        index[start] = low[start] = len(index)
        stack.append(start)
        on_stack.add(start)
        while work:
            node, children = work[-1]
            child = next(children, None)
            if child is None:
                work.pop()
                if work:
                    low[work[-1][0]] = min(low[work[-1][0]], low[node])
                if low[node] == index[node]:
                    component = []
                    while True:
                        member = stack.pop()
                        on_stack.discard(member)
                        component.append(member)
                        if member == node:
                            break
                    if len(component) > 1:
                        found.append(sorted(component))
            elif child not in index:
                index[child] = low[child] = len(index)
                stack.append(child)
                on_stack.add(child)
                work.append((child, iter(sorted(graph.get(child, {})))))
            elif child in on_stack:
                low[node] = min(low[node], index[child])
    return found


def shortest_cycle(graph, component):
    """A shortest cycle through the component's first folder, as a list of folders."""
    start, inside = component[0], set(component)
    previous = {start: None}
    queue = collections.deque([start])
    while queue:
        node = queue.popleft()
        for child in sorted(graph.get(node, {})):
            if child == start:
                path = [node]
                while previous[path[-1]] is not None:
                    path.append(previous[path[-1]])
                return path[::-1] + [start]
            if child in inside and child not in previous:
                previous[child] = node
                queue.append(child)
    return component


def main():
    root = pathlib.Path(sys.argv[1] if len(sys.argv) > 1 else ".")
    graph = read_graph(root)
    components = strong_components(graph)
    for component in components:
        cycle = shortest_cycle(graph, component)
        print("include cycle: " + " -> ".join(cycle))
        for source, target in zip(cycle, cycle[1:]):
            print(f"  {graph[source][target]} includes {target}/")
        if len(component) > len(cycle) - 1:
            print("  (folders in the same knot: " + ", ".join(component) + ")")
    arrows = sum(len(targets) for targets in graph.values())
    print(f"include graph: {len(graph)} folders, {arrows} arrows, "
          + (f"{len(components)} cycle(s)" if components else "no cycle"))
    return 1 if components else 0


if __name__ == "__main__":
    sys.exit(main())
