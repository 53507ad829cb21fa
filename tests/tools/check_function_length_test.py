#!/usr/bin/env python3
"""The function-length check on small trees: a new long function, a known one that grew, and a known one
split but still listed all fail; the real tree passes."""
import unittest
from pathlib import Path

import small_tree  # first: it puts tools/ on the path
import check_function_length  # noqa: E402


def body(lines):
    return "int f(int a) {\n" + "  a += 1;\n" * (lines - 3) + "  return a;\n}\n"


def complaints(files, known):
    return small_tree.complaints(check_function_length.problems, files, known)


class CheckFunctionLength(unittest.TestCase):
    def test_each_regression_is_named(self):
        cases = [
            ({"shell/a.cpp": body(101)}, {}, "f has 101 lines, more than 100"),
            ({"ppc/a.h": "#pragma once\ninline " + body(120)}, {}, "f has 120 lines"),
            ({"shell/a.cpp": body(130)}, {("shell/a.cpp", "f"): 120}, "f grew from 120 to 130 lines"),
            ({"shell/a.cpp": body(100)}, {("shell/a.cpp", "f"): 120}, "no longer over 100 lines: drop it"),
            ({}, {("shell/gone.cpp", "f"): 120}, "no longer over 100 lines: drop it"),
            ({"shell/a.cpp": body(110)}, {("shell/a.cpp", "f"): 120}, "shrank from 120 to 110 lines"),
        ]
        for files, known, why in cases:
            with self.subTest(why=why):
                found = complaints({"shell/keep.cpp": body(5), **files}, known)
                self.assertEqual(len(found), 1, found)
                self.assertIn(why, found[0])

    def test_short_functions_and_known_ones_at_their_length_pass(self):
        files = {"shell/a.cpp": body(100), "windows/b.cpp": body(140), "tests/t.cpp": body(300)}
        self.assertEqual(complaints(files, {("windows/b.cpp", "f"): 140}), [])

    def test_the_real_tree_passes(self):
        self.assertEqual(list(check_function_length.problems(Path(__file__).resolve().parents[2])), [])


if __name__ == "__main__":
    unittest.main()
