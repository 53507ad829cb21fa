#!/usr/bin/env python3
"""The layering check on small trees: each stray include it must catch, and a tree it must pass."""
import unittest
from unittest import mock

import small_tree  # first: it puts tools/ on the path
import check_layers  # noqa: E402


def complaints(files):
    return small_tree.complaints(check_layers.problems, files)


class CheckLayers(unittest.TestCase):
    def test_each_stray_include_is_named(self):
        cases = [
            ("isa/table.inc", '#include "readers/r.h"\n', "isa may not include readers"),
            ("ppc/deep/a.cpp", '#include "readers/r.h"\n', "ppc may not include readers"),
            ("shell/s.cpp", '#include "sim/board.h"\n', "the product includes sim/"),
            ("ppc/p.cpp", '#include "apps/ZdbPPCw/wiring.h"\n', "ppc may not include apps"),
            ("links/l.cpp", "#include <QWidget>\n", "Qt outside forms/"),
            ("sim/b.cpp", '#include "ppc/p.h"\n', "sim may not include ppc"),
            # The command execution stands above every handler but never reaches the flash programmer,
            # and nothing below it reaches back up.
            ("commands/c.cpp", '#include "programmer/p.h"\n', "commands may not include programmer"),
            ("windows/v.cpp", '#include "commands/d.h"\n', "windows may not include commands"),
            ("shell/w.cpp", '#include "commands/d.h"\n', "shell may not include commands"),
            ("newtop/x.cpp", "int x;\n", "newtop/ holds sources but has no layer"),
            ("newtop/y.h", "#pragma once\n", "newtop/ holds sources but has no layer"),
        ]
        for name, text, why in cases:
            with self.subTest(name=name):
                found = complaints({name: text, "windows/w.h": "", "readers/r.h": ""})
                self.assertEqual(len(found), 1, found)
                self.assertTrue(found[0].startswith(name), found)
                self.assertIn(why, found[0])

    def test_dots_in_an_include_are_refused_outside_the_tests(self):
        # Through an include root's link "ppc/.." is the source tree: the compiler reaches any folder so,
        # and "./x" or "../../x" may name another file for the compiler than for a reading of the path.
        for name, text in (("ppc/a.cpp", '#include "../windows/w.h"\n'),
                           ("ppc/b.cpp", '#include "ppc/../windows/w.h"\n'),
                           ("ppc/c.cpp", "#include <ppc/./../readers/r.h>\n"),
                           ("ppc/d.cpp", '#include "./windows/w.h"\n'),
                           ("ppc/e.cpp", '#include "../../windows/w.h"\n'),
                           ("ppc/f.cpp", '#include "ppc/../../tree/ppc/p.h"\n'),
                           ("ppc/g.cpp", '#include "./p.h"\n'),
                           ("apps/ZdbPPCw/w.cpp", '#include "../../shell/s.h"\n')):
            with self.subTest(name=name):
                found = complaints({name: text, "windows/w.h": "", "readers/r.h": "", "ppc/p.h": "",
                                    "shell/s.h": ""})
                self.assertEqual(len(found), 1, found)
                self.assertTrue(found[0].startswith(name + ":1"), found)
                self.assertIn("'.' or '..' in an include", found[0])
        # The tests may climb, and are judged by what they reach.
        found = complaints({"tests/ppc/t.cpp": '#include "../common/c.h"\n#include "../../ppc/p.h"\n',
                            "tests/common/c.h": "", "ppc/p.h": ""})
        self.assertEqual(found, [])

    def test_a_tree_that_follows_the_layers_passes(self):
        self.assertEqual(complaints({
            "windows/w.cpp": '#include "ppc/p.h"\n#include "shell/s.h"\n#include "w.h"\n',
            "windows/w.h": "",
            "commands/d.cpp": '#include "windows/w.h"\n#include "readers/r.h"\n#include "shell/s.h"\n',
            "readers/r.h": "",
            "shell/s.h": "",
            "shell/forms/F.cpp": "#include <QWidget>\n",
            "platform/qt/q.cpp": "#include <QtCore/QString>\n",
            "isa/ops.inc": '#include "ppc/p.h"\n',
            "tests/shell/t.cpp": '#include "../common/c.h"\n#include "apps/ZdbPPCw/wiring.h"\n#include <QWidget>\n',
            "tests/common/c.h": "",
            "apps/ZdbPPCw/wiring.cpp": '#include "sim/sim_cable.h"\n',
            "docs/notes.md": '#include "windows/w.h"\n',
            "top.cpp": "",
        }), [])

    def test_a_private_header_is_one_table_entry(self):
        with mock.patch.object(check_layers, "PRIVATE_HEADERS", [("ppc/queue*.h", "ppc")]), \
                mock.patch.object(check_layers, "FLOORS", {}):
            found = complaints({"ppc/queue.h": "", "ppc/a.cpp": '#include "ppc/queue.h"\n',
                                "isa/b.cpp": '#include "ppc/queue.h"\n', "ppc/c.cpp": '#include "queue.h"\n',
                                "tests/d.cpp": '#include "../ppc/queue.h"\n'})
        self.assertEqual(len(found), 1, found)
        self.assertIn("isa/b.cpp:1", found[0])
        self.assertIn("private to ppc/", found[0])

    def test_the_raw_access_headers_are_private_to_ppc(self):
        raw = ('#include "ppc/target_memory.h"\n', '#include "ppc/core_context.h"\n')
        files = {"ppc/target_memory.h": "", "ppc/core_context.h": ""}
        for top, text in (("isa/disasm_hooks.cpp", raw[0]), ("readers/image_block.cpp", raw[0]),
                          ("windows/cpu_window.cpp", raw[1]), ("programmer/algorithm.cpp", raw[1]),
                          ("fuzz/image_fuzz.cpp", raw[0])):
            with self.subTest(name=top):
                found = complaints({**files, top: text})
                self.assertEqual(len(found), 1, found)
                self.assertIn(top + ":1", found[0])
                self.assertIn("private to ppc/", found[0])
        # The programmer's one adapter, the owner, the tests and the raw-layer benchmarks.
        self.assertEqual(complaints({**files, "programmer/target_setup.cpp": raw[0] + raw[1],
                                     "ppc/target_operations.cpp": raw[0], "tests/ppc/t.cpp": raw[1],
                                     "bench/target_access.cpp": raw[0]}), [])

    def test_the_parsed_line_is_private_to_shell(self):
        # Through the header, or by name through any header that carries it: both are caught.
        files = {"shell/parsed_line.h": "", "shell/tokenizer.h": "", "shell/number_state.h": ""}
        for name, text, why in (
                ("windows/a.cpp", '#include "shell/parsed_line.h"\n', "shell/parsed_line.h is private to shell/"),
                ("debuginfo/f.cpp", '#include "shell/number_state.h"\n', "shell/number_state.h is private to shell/"),
                ("ppc/b.cpp", '#include "shell/tokenizer.h"\nint c = shell::parsed_command.count;\n',
                 "parsed_command is private to shell/"),
                ("readers/c.cpp", "void f() { shell::number_state.param.error = true; }\n",
                 "number_state is private to shell/"),
                ("isa/d.h", "  shell::param_to_number(2);\n", "param_to_number is private to shell/"),
                ("fuzz/e.cpp", "x = shell::param_text(3);\n", "param_text is private to shell/")):
            with self.subTest(name=name):
                found = complaints({**files, name: text})
                self.assertEqual(len(found), 1, found)
                self.assertTrue(found[0].startswith(name), found)
                self.assertIn(why, found[0])
        # The owner, the tests, a comment, and names that only contain a private one.
        self.assertEqual(complaints({**files,
                                     "shell/tokenizer.cpp": '#include "parsed_line.h"\nint c = parsed_command.count;\n',
                                     "tests/shell/t.cpp": '#include "shell/parsed_line.h"\nshell::number_state = {};\n',
                                     "windows/w.cpp": "// the parsed_command of old\nint my_number_state_x;\n"}),
                         [])

    def test_the_loader_record_is_private_to_debuginfo(self):
        # A reader that hands its record or verdict over through the loader's record, or a layer above that
        # reads it, is caught; the loader itself and the tests are not.
        for name, text, why in (
                ("readers/map_reader.cpp", "  dbg::set_load_error(2);\n", "set_load_error is private to debuginfo/"),
                ("readers/elf_reader.cpp", "  dbg::set_object_record_address(a);\n",
                 "set_object_record_address is private to debuginfo/"),
                ("readers/ieee695_reader.cpp", "  n = dbg::get_object_record_length();\n",
                 "get_object_record_length is private to debuginfo/"),
                ("windows/load_dialog.cpp", "  auto& b = debuginfo::current_store().load;  // loaddecl_block\n"
                                            "  debuginfo::loaddecl_block& c = b;\n",
                 "loaddecl_block is private to debuginfo/")):
            with self.subTest(name=name):
                found = complaints({name: text})
                self.assertEqual(len(found), 1, found)
                self.assertTrue(found[0].startswith(name), found)
                self.assertIn(why, found[0])
        self.assertEqual(complaints({"debuginfo/loadall.cpp": "  loaddecl_block& ld = s.load;\n",
                                     "tests/readers/t.cpp": "  EXPECT_EQ(dbg::get_object_record_count(), 2u);\n",
                                     "readers/r.cpp": "  int my_set_load_errors_seen = 0;\n"}), [])

    def test_a_loads_read_failures_are_private_to_readers(self):
        # Above the readers a load is judged by its verdict, never by what the file reads noted.
        note = '#include "readers/session_reads.h"\n'
        files = {"readers/session_reads.h": ""}
        for top in ("programmer/sorted_object.cpp", "windows/load_dialog.cpp", "apps/Flshw/wiring.cpp"):
            with self.subTest(name=top):
                found = complaints({**files, top: note})
                self.assertEqual(len(found), 1, found)
                self.assertIn(top + ":1", found[0])
                self.assertIn("private to readers/", found[0])
        self.assertEqual(complaints({**files, "readers/text_file.cpp": note, "tests/readers/t.cpp": note}), [])

    def test_a_floor_order_is_held(self):
        floors = {"programmer": ["base", "mid side", "top"]}
        with mock.patch.object(check_layers, "FLOORS", floors):
            found = complaints({
                "programmer/base.h": "", "programmer/mid.h": "", "programmer/top.h": "", "programmer/side.h": "",
                "programmer/base.cpp": '#include "programmer/base.h"\n#include "programmer/mid.h"\n',
                "programmer/mid.cpp": '#include "mid.h"\n#include "programmer/side.h"\n#include "base.h"\n',
                "programmer/top.cpp": '#include "programmer/mid.h"\n#include "programmer/base.h"\n',
                "programmer/stray.cpp": '#include "programmer/base.h"\n',
                "programmer/alone.cpp": '#include "readers/r.h"\n',
                "readers/r.h": "",
            })
        self.assertEqual(len(found), 2, found)
        self.assertIn("programmer/base.cpp:2", found[0])
        self.assertIn("programmer/mid.h is on a floor above programmer/base.cpp", found[0])
        self.assertIn("programmer/stray.cpp:1", found[1])
        self.assertIn("programmer/stray.cpp has no floor in programmer/", found[1])

    def test_each_folder_with_floors_is_held_and_a_loop_on_one_floor_fails(self):
        # Every folder of FLOORS, each with an include planted from its bottom floor up to its top one.
        for folder, lines in check_layers.FLOORS.items():
            with self.subTest(folder=folder):
                low, high = (check_layers.floor_patterns(folder, lines[k])[0] for k in (0, -1))
                low, high = (p.replace("*", "cpp", 1).replace("*", "x") for p in (low, high))
                found = complaints({low: f'#include "{high}"\n', high: ""})
                self.assertEqual(len(found), 1, found)
                self.assertIn(f"{high} is on a floor above {low}", found[0])
        # And in each, two files of one of its floors that include each other.
        looped = set()
        for folder, lines in check_layers.FLOORS.items():
            names = next(([n for n in line.split() if "." not in n and "*" not in n] for line in lines
                          if sum("." not in n and "*" not in n for n in line.split()) > 1), None)
            if names is None:
                continue
            with self.subTest(folder=folder, loop=names[:2]):
                a, b = (f"{folder}/{n}.h" for n in names[:2])
                found = complaints({a: f'#include "{b}"\n', b: f'#include "{a}"\n'})
                self.assertEqual(len(found), 2, found)
                for f in found:
                    self.assertIn("round a loop on one floor", f)
                looped.add(folder)
        self.assertTrue({"shell", "ppc", "programmer"} <= looped, looped)
        # Two files of one floor that include each other, through a third: the loop is named.
        with mock.patch.object(check_layers, "FLOORS", {"ppc": ["a b c", "d"]}):
            found = complaints({"ppc/a.h": "", "ppc/b.h": "", "ppc/c.h": "", "ppc/d.h": "",
                                "ppc/a.cpp": '#include "ppc/a.h"\n#include "ppc/b.h"\n',
                                "ppc/b.cpp": '#include "ppc/c.h"\n',
                                "ppc/c.cpp": '#include "ppc/a.h"\n',
                                "ppc/d.cpp": '#include "ppc/a.h"\n#include "ppc/b.h"\n'})
        self.assertEqual(len(found), 3, found)
        for f, where in zip(found, ("ppc/a.cpp:2", "ppc/b.cpp:1", "ppc/c.cpp:1")):
            self.assertIn(where, f)
            self.assertIn("round a loop on one floor", f)

    def test_the_parted_knots_stay_parted(self):
        # The includes that once closed loops inside links/ and debuginfo/: each one back is named.
        for low, high in (("links/sap_ethernet.cpp", "links/sap_interface.h"),
                          ("links/ftdi_binding.h", "links/usb_cable.h"),
                          ("links/ftdi_binding.cpp", "links/port_table.h"),
                          ("links/usb_cable.cpp", "links/port_table.h"),
                          ("links/port_table.cpp", "links/connection_dialog.h"),
                          ("debuginfo/source_map.cpp", "debuginfo/loadall.h"),
                          ("debuginfo/symbol_lookup.cpp", "debuginfo/loadall.h"),
                          ("debuginfo/symbol_lookup.cpp", "debuginfo/symbol_texts.h")):
            with self.subTest(file=low, includes=high):
                found = complaints({low: f'#include "{high}"\n', high: ""})
                self.assertEqual(len(found), 1, found)
                self.assertIn(f"{high} is on a floor above {low}", found[0])


if __name__ == "__main__":
    unittest.main()
