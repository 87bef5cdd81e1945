#!/usr/bin/env python3
"""What check_layers.py must refuse, on small trees of its own."""
import pathlib
import subprocess
import sys
import tempfile
import unittest

CHECKER = pathlib.Path(__file__).with_name("check_layers.py")


def run(files):
    """Runs the checker on a src/ tree of `files` ({path: [included headers]})."""
    with tempfile.TemporaryDirectory() as tmp:
        src = pathlib.Path(tmp)
        for path, includes in files.items():
            (src / path).parent.mkdir(parents=True, exist_ok=True)
            (src / path).write_text("".join(f'#include "{h}"\n' for h in includes))
        done = subprocess.run([sys.executable, str(CHECKER), str(src)], capture_output=True, text=True)
        return done.returncode, done.stdout


class CheckLayers(unittest.TestCase):
    def test_cases(self):
        base = {"platform/core/a.h": [], "platform/dbf/table.h": ["platform/core/a.h"]}
        cases = [
            ("downward includes", {"platform/dbf/index/cdx.h": ["platform/dbf/table.h"]}, 0, ""),
            ("upward include", {"platform/core/b.h": ["platform/dbf/table.h"]}, 1,
             "platform/core/b.h:1: includes platform/dbf/table.h (platform/core -> platform/dbf)"),
            ("sideways within a layer", {"platform/zip/z.h": ["platform/dbf/table.h"]}, 1,
             "(platform/zip -> platform/dbf)"),
            ("circle of folders within a layer folder",
             {"platform/dbf/index/cdx.h": ["platform/dbf/table.h"],
              "platform/dbf/table.cpp": ["platform/dbf/index/cdx.h"]}, 1,
             "cycle: platform/dbf -> platform/dbf/index -> platform/dbf"),
            ("circle through three folders",
             {"platform/dbf/expr/e.h": ["platform/dbf/table.h"],
              "platform/dbf/index/cdx.h": ["platform/dbf/expr/e.h"],
              "platform/dbf/v.h": ["platform/dbf/index/cdx.h"]}, 1,
             "cycle: platform/dbf -> platform/dbf/index -> platform/dbf/expr -> platform/dbf"),
            ("folder not in the layer list", {"extra/x.h": []}, 1, "extra/x.h: folder not in the layer list"),
        ]
        for name, files, code, text in cases:
            with self.subTest(name):
                got_code, out = run({**base, **files})
                self.assertEqual(got_code, code, out)
                self.assertIn(text, out)


if __name__ == "__main__":
    unittest.main()
