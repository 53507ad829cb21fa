#!/usr/bin/env python3
"""The file-length check on small trees: a new long file, a known one that grew, and a known one split
but still listed all fail; fixtures and build trees are not judged; the real tree passes."""
import unittest
from pathlib import Path

import small_tree  # first: it puts tools/ on the path
import check_file_length  # noqa: E402


def text(lines):
    return "int a;\n" * lines


def complaints(files, known):
    return small_tree.complaints(check_file_length.problems, files, known)


class CheckFileLength(unittest.TestCase):
    def test_each_regression_is_named(self):
        cases = [
            ({"shell/a.cpp": text(1001)}, {}, "shell/a.cpp has 1001 lines, more than 1000"),
            ({"tests/ppc/a_test.cpp": text(1200)}, {}, "a_test.cpp has 1200 lines"),
            ({"tools/a.py": text(1001)}, {}, "tools/a.py has 1001 lines"),
            ({"shell/a.cpp": text(1300)}, {"shell/a.cpp": 1200}, "grew from 1200 to 1300 lines"),
            ({"shell/a.cpp": text(1000)}, {"shell/a.cpp": 1200}, "no longer over 1000 lines: drop it"),
            ({}, {"shell/gone.cpp": 1200}, "no longer over 1000 lines: drop it"),
        ]
        for files, known, why in cases:
            with self.subTest(why=why):
                found = complaints({"shell/keep.cpp": text(5), **files}, known)
                self.assertEqual(len(found), 1, found)
                self.assertIn(why, found[0])

    def test_short_files_known_ones_that_shrank_fixtures_and_builds_pass(self):
        files = {
            "shell/a.cpp": text(1000),
            "windows/b.h": text(1100),
            "tests/fixtures/programs/big.c": text(5000),
            "build/CMakeCache.txt": "",
            "build/gen/moc.cpp": text(5000),
            "docs/notes.md": text(5000),
        }
        self.assertEqual(complaints(files, {"windows/b.h": 1150}), [])

    def test_the_real_tree_passes(self):
        self.assertEqual(list(check_file_length.problems(Path(__file__).resolve().parents[2])), [])


if __name__ == "__main__":
    unittest.main()
