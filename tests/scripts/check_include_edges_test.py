#!/usr/bin/env python3
"""check_include_edges.py on small trees: the edges it lets pass and refuses."""
import pathlib
import subprocess
import sys
import tempfile
import unittest

CHECKER = pathlib.Path(__file__).with_name("check_include_edges.py")
TABLE = """# a comment
unchecked: tests
low:
high: low
"""


def run_on(files):
    with tempfile.TemporaryDirectory() as root:
        for name, text in files.items():
            path = pathlib.Path(root, name)
            path.parent.mkdir(parents=True, exist_ok=True)
            path.write_text(text, encoding="utf-8")
        table = pathlib.Path(root, "table.txt")
        table.write_text(TABLE, encoding="utf-8")
        done = subprocess.run([sys.executable, CHECKER, root, table], capture_output=True, text=True)
        return done.returncode, done.stdout


class IncludeEdges(unittest.TestCase):
    def test_edges(self):
        cases = [
            # (files, refused lines; none means the tree passes)
            ({"high/a.cpp": '#include "low/b.h"\n#include "high/c.h"\n', "low/b.h": ""}, []),
            ({"low/b.cpp": '#include <vector>\n#include "json.hpp"\n#include "nowhere/x.h"\n'}, []),
            ({"low/b.h": "", "high/a.h": "", "low/deep/b.cpp": '// one\n  #  include "high/a.h"\n'},
             ["low/deep/b.cpp:2: low/ includes high/a.h, and high/ is not on low's line of the table"]),
            ({"low/b.h": "", "new/n.cpp": '#include "low/b.h"\n'},
             ["new/n.cpp:1: new/ includes low/b.h, and low/ is not on new's line of the table"]),
            ({"high/a.h": "", "tests/t.cpp": '#include "high/a.h"\n', "build/CMakeCache.txt": "",
              "build/g.cpp": '#include "high/a.h"\n', ".hidden/h.cpp": '#include "high/a.h"\n',
              "low/notes.txt": '#include "high/a.h"\n'}, []),
        ]
        for files, refused in cases:
            with self.subTest(files=sorted(files)):
                code, out = run_on(files)
                self.assertEqual(out.splitlines(), refused)
                self.assertEqual(code, 1 if refused else 0)


if __name__ == "__main__":
    unittest.main()
