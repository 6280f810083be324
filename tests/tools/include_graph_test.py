#!/usr/bin/env python3
"""The include-cycle check on small trees written for each case."""

import contextlib
import importlib.util
import io
import pathlib
import sys
import tempfile
import unittest

SCRIPT = pathlib.Path(__file__).resolve().parents[2] / "tools" / "include_graph.py"
spec = importlib.util.spec_from_file_location("include_graph", SCRIPT)
include_graph = importlib.util.module_from_spec(spec)
spec.loader.exec_module(include_graph)


def run_on(files):
    """Writes {path under kestro/: [included paths]} to a fresh tree; returns (exit status, output)."""
    with tempfile.TemporaryDirectory() as root:
        for name, includes in files.items():
            path = pathlib.Path(root, "kestro", name)
            path.parent.mkdir(parents=True, exist_ok=True)
            path.write_text("".join(f'#include "kestro/{target}"\n' for target in includes)
                            + "#include <vector>\n")
        output = io.StringIO()
        sys.argv = ["include_graph.py", root]
        with contextlib.redirect_stdout(output):
            status = include_graph.main()
        return status, output.getvalue()


class IncludeGraphTest(unittest.TestCase):
    CASES = {
        "layers that include only downwards": (
            {"host/entry.cpp": ["core/manager.hpp", "support/text.hpp"],
             "core/manager.hpp": ["support/text.hpp"], "support/text.hpp": []},
            0, ["no cycle"]),
        "includes inside one folder draw no arrow": (
            {"core/a.hpp": ["core/b.hpp"], "core/b.hpp": ["core/a.hpp"]},
            0, ["no cycle"]),
        "two folders that include each other": (
            {"core/di/container.hpp": ["core/manager/observer.hpp"],
             "core/manager/manager.hpp": ["core/di/container.hpp"], "core/manager/observer.hpp": []},
            1, ["include cycle: kestro/core/di -> kestro/core/manager -> kestro/core/di",
                "kestro/core/di/container.hpp:1 includes kestro/core/manager/",
                "kestro/core/manager/manager.hpp:1 includes kestro/core/di/"]),
        "a cycle through three folders, in a source file": (
            {"a/one.cpp": ["b/two.hpp"], "b/two.hpp": ["c/three.hpp"], "c/three.hpp": ["a/one.hpp"],
             "a/one.hpp": []},
            1, ["include cycle: kestro/a -> kestro/b -> kestro/c -> kestro/a"]),
        "two separate cycles are both told": (
            {"a/x.hpp": ["b/x.hpp"], "b/x.hpp": ["a/x.hpp"], "c/x.hpp": ["d/x.hpp"], "d/x.hpp": ["c/x.hpp"]},
            1, ["kestro/a -> kestro/b -> kestro/a", "kestro/c -> kestro/d -> kestro/c", "2 cycle(s)"]),
    }

    def test_cases(self):
        for name, (files, status, lines) in self.CASES.items():
            with self.subTest(name):
                actual_status, output = run_on(files)
                self.assertEqual(actual_status, status, output)
                for line in lines:
                    self.assertIn(line, output)


if __name__ == "__main__":
    unittest.main()
