#!/usr/bin/env python3
"""The state-write check on small trees: each spelling of a write from another folder it must catch,
and the reads and owner's writes it must pass."""
import unittest
from unittest import mock

import small_tree  # first: it puts tools/ on the path
import check_state_writes  # noqa: E402


def complaints(files):
    return small_tree.complaints(check_state_writes.problems, files)


class CheckStateWrites(unittest.TestCase):
    def test_each_spelling_of_a_write_is_named(self):
        cases = [
            ("shell::app_state.busy = true;", "assigned"),
            ("zdb::shell::app_state.exit_code=1;", "assigned"),
            ("app_state.poll_interval += 5;", "assigned"),
            ("(shell::app_state).quiet = false;", "assigned"),
            ("shell::app_state = {};", "assigned"),
            ("++shell::app_state.poll_interval;", "incremented"),
            ("shell::app_state.instance_message--;", "incremented"),
            ("shell::app_state.source_path.clear();", "changed by clear()"),
            ("shell::app_state.desktop_file_name.append(\"x\");", "changed by append()"),
            ("auto& app = shell::app_state;\n app.busy = true;", "reference"),
            ("bool& quiet = shell::app_state.quiet;", "reference"),
            ("auto f = [&a = shell::app_state] { a.busy = true; };", "reference"),
            ("auto& [a, b] = shell::app_state;", "reference"),
            ("bool* p = &shell::app_state.busy;", "address"),
            ("std::swap(shell::app_state.busy, other);", "swapped"),
            ("std::swap(other, shell::app_state.busy);", "swapped"),
            ("old = std::exchange(shell::app_state.quiet, true);", "swapped"),
            ("const_cast<bool&>(shell::app_state.busy) = true;", "const_cast"),
            ("in >> shell::app_state.source_path;", "read into"),
            ("#define STATE shell::app_state\n", "macro"),
        ]
        for code, why in cases:
            for folder in ("ppc", "windows", "programmer", "apps/ZdbPPCw", "bench", "fuzz"):
                with self.subTest(code=code, folder=folder):
                    name = f"{folder}/x.cpp"
                    found = complaints({name: f"void f() {{\n  {code}\n}}\n"})
                    self.assertEqual(len(found), 1, found)
                    self.assertTrue(found[0].startswith(name + ":2:"), found)
                    self.assertIn("shell::app_state written from", found[0])
                    self.assertIn(why, found[0])

    def test_reads_and_the_owners_writes_pass(self):
        reads = """
void f() {
  if (shell::app_state.busy && !shell::app_state.quiet) return;
  if (shell::app_state.exit_code == 0 || shell::app_state.exit_code != 2) g(shell::app_state.exit_code);
  const auto& app = shell::app_state;
  const std::string& desk = shell::app_state.desktop_file_name;
  const bool b = x & shell::app_state.busy;
  const bool c = ok && shell::app_state.busy;
  const int n = shell::app_state.poll_interval >> 1;
  auto size = shell::app_state.source_path.size();
  // shell::app_state.busy = true;  a comment
  /* shell::app_state.busy = true; */
  log("shell::app_state.busy = true");
  shell::init_app_state(folder);
  shell::reset_app_state();
  shell::app_state_record copy = shell::app_state;
  const auto scope = shell::command_scope::running();
}
"""
        self.assertEqual(complaints({
            "windows/w.cpp": reads,
            "shell/app_state.cpp": "void g() { app_state.busy = true; auto& a = app_state; a.quiet = true; }\n",
            "tests/shell/t.cpp": "void t() { shell::app_state.busy = true; }\n",
            "docs/notes.md": "shell::app_state.busy = true;\n",
        }), [])

    def test_every_listed_record_is_held(self):
        # One planted write into each record of the table, from a folder that does not own it.
        for name, owner in check_state_writes.STATE_RECORDS:
            folder = "windows" if owner != "windows" else "ppc"
            record = f"{owner}::{name}"
            with self.subTest(record=record):
                found = complaints({f"{folder}/x.cpp": f"void f() {{\n  {record}.field = 1;\n}}\n"})
                self.assertEqual(len(found), 1, found)
                self.assertIn(f"{record} written from {folder}/", found[0])

    def test_accessor_records_and_their_spellings(self):
        cases = [
            ("ppc::run_state().serial_mode = true;", "assigned"),
            ("ppc::read_cache().read_cache_enabled = false;", "assigned"),
            ("auto& cache = ppc::read_cache();", "reference"),
            ("zdb::ppc::run_state ( ).target_running = x;", "assigned"),
            ("links::firmware_check_pending() = false;", "assigned"),
            ("windows::register_window().view = nullptr;", "assigned"),
            ("dbg::lookup_extra() = {};", "assigned"),
        ]
        for code, why in cases:
            with self.subTest(code=code):
                found = complaints({"bench/x.cpp": f"void f() {{\n  {code}\n}}\n"})
                self.assertEqual(len(found), 1, found)
                self.assertTrue(found[0].startswith("bench/x.cpp:2:"), found)
                self.assertIn(why, found[0])

    def test_other_folders_names_and_own_declarations_pass(self):
        # A name spelled like a record but another folder's own (shell::read_cache is a service), a
        # field or local declared by that name, reads, a setter: none is a write.
        self.assertEqual(complaints({
            "shell/command_window.cpp": "void f() { auto& cache = shell::read_cache(); cache.set(true); }\n",
            "shell/desktop_file.h": "struct d { PlacedWindow* stack_window = nullptr; };\n",
            "shell/forms/hooks.cpp": "void f() { static PlacedForm stack_window(\"a\");\n"
                                     "  shell::desktop_state.stack_window = &stack_window; }\n",
            "windows/w.cpp": "void f() { const auto& c = ppc::read_cache(); if (ppc::run_state().serial_mode) g();\n"
                             "  const ppc::read_cache_scope cache(true); ppc::set_serial_mode(false);\n"
                             "  const auto& pos = debuginfo::source_map_state.position; }\n",
        }), [])

    def test_line_numbers_hold_after_prefixed_character_literals(self):
        found = complaints({"windows/t.cpp": "char32_t c = U'x';\nchar d = u8'y';\n\nvoid f() { ppc::run_state().serial_mode = true; }\n"})
        self.assertEqual(len(found), 1, found)
        self.assertTrue(found[0].startswith("windows/t.cpp:4:"), found)

    def test_a_record_missing_from_the_table_fails(self):
        # Each way a header declares a program-wide record: extern, inline or static objects, and
        # accessors at namespace scope (plain, inline, static) or a class's static one.
        found = complaints({
            "ppc/new_state.h": "extern new_state_record new_state;\nnew_cache_state& new_cache();\n"
                               "inline held_record held_state;\ninline std::vector<int> held_list{1, 2};\n"
                               "static copy_record copy_state = {};\n"
                               "static inline ring_record& ring_state() {\n"
                               "struct pool {\n  static pool& instance() noexcept;\n  pool& self();\n};\n",
            # services, interfaces, constants and functions are not records
            "ppc/s.h": "extern platform::service<x_service> x;\nextern const int limit;\nClock& clock();\n"
                       "shell::desk_service& ppc_desk();\ninline constexpr int width = 4;\n"
                       "inline const std::string name = \"x\";\ninline bool is_open() { return true; }\n"
                       "struct c {\n  static const std::string& empty_text() noexcept {\n};\n"
                       "inline platform::service<y_service> y(\"y\", \"the y service\");\n",
            "bench/b.h": "extern bench_record bench_state;\n",
            "tests/ppc/t.h": "extern test_record test_state;\ninline test_record test_inline;\n",
        })
        self.assertEqual(sorted(f.split("  --")[0] for f in found),
                         ["ppc/new_state.h:1: new_state", "ppc/new_state.h:2: new_cache()",
                          "ppc/new_state.h:3: held_state", "ppc/new_state.h:4: held_list",
                          "ppc/new_state.h:5: copy_state", "ppc/new_state.h:6: ring_state()",
                          "ppc/new_state.h:8: instance()"], found)
        self.assertIn("missing from STATE_RECORDS", found[0])

    def test_a_record_is_one_table_entry(self):
        with mock.patch.object(check_state_writes, "STATE_RECORDS", [("run_state_record_of_ppc", "ppc")]):
            found = complaints({
                "ppc/a.cpp": "void f() { run_state_record_of_ppc.running = true; }\n",
                "windows/w.cpp": "void f() { ppc::run_state_record_of_ppc.running = true; }\n",
            })
        self.assertEqual(len(found), 1, found)
        self.assertTrue(found[0].startswith("windows/w.cpp:1:"), found)
        self.assertIn("ppc::run_state_record_of_ppc written from windows/", found[0])


if __name__ == "__main__":
    unittest.main()
