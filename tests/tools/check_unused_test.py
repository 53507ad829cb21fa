#!/usr/bin/env python3
"""The never-called check on small trees: a planted unused declaration is caught; calls and overrides pass."""
import unittest
from pathlib import Path

import small_tree  # first: it puts tools/ on the path
import check_unused  # noqa: E402


def complaints(files, allowed=None):
    return small_tree.complaints(check_unused.problems, files, allowed if allowed is not None else {}, {}, set())


HEADER = "#pragma once\nint used_one(int x);\nvoid planted_unused();\n"
SOURCE = "#include \"a.h\"\nint used_one(int x) { return x; }\nvoid planted_unused() {}\n"
CALLER = "#include \"shell/a.h\"\nint main() { return used_one(1); }\n"


class CheckUnused(unittest.TestCase):
    def test_planted_unused_declaration_is_caught(self):
        found = complaints({"shell/a.h": HEADER, "shell/a.cpp": SOURCE, "apps/main.cpp": CALLER})
        self.assertEqual(len(found), 1, found)
        self.assertTrue(found[0].startswith("shell/a.h:3:"), found)
        self.assertIn("planted_unused", found[0])

    def test_a_function_only_the_tests_call_is_unused_unless_it_is_a_seam(self):
        test_calls = "void t() { planted_unused(); lone_inline(); reset_a_state(); set_power(1); fake_turn(); }\n"
        files = {"shell/a.h": HEADER + "void reset_a_state();\nvoid fake_turn();\n",
                 "shell/a.cpp": SOURCE + "void reset_a_state() {}\nvoid fake_turn() {}\n",
                 "shell/b.h": "#pragma once\ninline int lone_inline() { return 1; }\n",
                 "sim/board.h": "#pragma once\nvoid set_power(int on);\n", "sim/board.cpp": "void set_power(int) {}\n",
                 "apps/main.cpp": CALLER, "tests/a_test.cpp": test_calls}
        found = small_tree.complaints(check_unused.problems, files, {}, {"fake_turn": "the tests turn it"}, set())
        self.assertEqual([f.split(":")[0] + " " + f.split(": ")[1] for f in found],
                         ["shell/a.h planted_unused is declared but only the tests call it",
                          "shell/b.h lone_inline is defined but only the tests call it"], found)
        # Called by bench/ or fuzz/ as well, it is the program's; a name the known list keeps passes while
        # only the tests call it, and fails once it is called otherwise or not at all.
        self.assertEqual(small_tree.complaints(check_unused.problems, {
            **files, "bench/b.cpp": "void b() { planted_unused(); lone_inline(); }\n"}, {}, {"fake_turn": ""}, set()), [])
        found = small_tree.complaints(check_unused.problems, {**files, "apps/other.cpp": "int main() { return lone_inline(); }\n"},
                                      {}, {"fake_turn": ""}, {"planted_unused", "lone_inline"})
        self.assertEqual(len(found), 1, found)
        self.assertIn("lone_inline is no longer called by the tests alone", found[0])

    def test_overrides_and_allowed_names_pass(self):
        files = {
            "windows/forms/w.h": "#pragma once\nclass W : public B {\n protected:\n"
                                 "  void wheelEvent(QWheelEvent*) override;\n};\n",
            "windows/forms/w.cpp": "void W::wheelEvent(QWheelEvent*) {}\n",
            "shell/a.h": HEADER, "shell/a.cpp": SOURCE, "apps/main.cpp": CALLER,
        }
        self.assertEqual(complaints(files, {"planted_unused": "reached through a table"}), [])

    def test_definitions_without_a_prototype_named_once_are_caught(self):
        cases = [
            ("shell/b.h", "#pragma once\ninline int lone_inline(int x) { return x; }\n", "lone_inline"),
            ("ppc/c.cpp", "namespace {\ntemplate <class T>\nbool lone_template(T t) { return t(); }\n}\n",
             "lone_template"),
            ("isa/d.cpp", "static int lone_static() { return 1; }\n", "lone_static"),
            ("windows/e.h", "#pragma once\nstruct R {\n  int lone_member() const { return 2; }\n};\n", "lone_member"),
        ]
        for name, text, planted in cases:
            with self.subTest(planted=planted):
                found = complaints({"shell/a.h": HEADER, "shell/a.cpp": SOURCE, "apps/main.cpp": CALLER,
                                    "bench/a.cpp": "void t() { planted_unused(); }\n", name: text})
                self.assertEqual(len(found), 1, found)
                self.assertTrue(found[0].startswith(name + ":"), found)
                self.assertIn(planted + " is defined but never called", found[0])

    def test_called_definitions_lambdas_and_main_pass(self):
        files = {
            "shell/b.h": "#pragma once\ninline int twice(int x) { return 2 * x; }\n",
            "ppc/c.cpp": '#include "shell/b.h"\nnamespace {\ntemplate <class T>\nT held(T t) { return t; }\n}\n'
                         "int main() { auto f = [] { return 1; }; return held(twice(f())); }\n",
        }
        self.assertEqual(complaints(files), [])

    def test_the_real_tree_passes(self):
        self.assertEqual(list(check_unused.problems(Path(__file__).resolve().parents[2])), [])


if __name__ == "__main__":
    unittest.main()
