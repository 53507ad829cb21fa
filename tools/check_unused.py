#!/usr/bin/env python3
"""Fails when a product function is never called.

A name declared in a product header that occurs at most twice in all sources (tests, bench and fuzz
included) is only its declaration and definition. A function defined without a prototype (an inline
function of a header, a file-local function or template of a .cpp, which the compiler does not warn of
when it is a template or inline) whose name occurs once is only its definition. Overrides are called by
their base class; ALLOWED names are reached otherwise.
A function that only the tests call is unused too (the program does not need it), unless it is a test
seam: a reset of a folder's records (reset_...), a function of the simulated board, or a name in
TEST_SEAMS. TEST_ONLY_KNOWN lists the ones found when this rule came; it may only shrink.
Usage: check_unused.py ROOT
"""
import collections
import re
import subprocess
import sys
from pathlib import Path

PRODUCT = ["platform", "shell", "links", "ppc", "isa", "debuginfo", "readers", "windows", "commands", "programmer", "apps", "sim"]

# name: why it stays though nothing here calls it
ALLOWED = {
    # Specified behaviour whose caller is not wired yet.
    "colours_changed": "Flshw colour menu item",
    "memory_window_hint_text": "memory window hint popup",
    "show_for": "map viewer opened for a variables window",
    "release_debug_info_silently": "code window destruction at shutdown",
    "find_file_long": "file lookup for long names",
    "format_real": "the settings and text routines' named interface",
    "construct": "called by std::allocator_traits",
}

# name: what the tests reach through it
TEST_SEAMS = {
    **{name: "the fake clock the tests turn" for name in (
        "advance_ms", "advance_us", "counter_reads", "passed_us", "peek_us", "set_counter_frequency",
        "set_counter_offset", "set_host_clock")},
    "set_processes": "the fake process starter",
    "set_pci_card_opener": "the fake PCI card",
    "parse_keys_for_test": "the key player's parser alone",
    "ini_lines_walked": "how many lines a settings read walked",
    "creation_order": "the order forms were made in",
    "address_tree_children": "the shape of the built address tree",
    "get_object_record_count": "how many object records a load kept",
    "get_line_list_head": "whether the store holds any line row",
}
# Called only by the tests when the rule above came: each is to be used by the program or removed.
TEST_ONLY_KNOWN = {
    "assembler_state", "byte_to_text", "command_line_word", "copy_string", "count_down_breakpoint",
    "debugtext_enter", "debugtext_leave", "dword_to_bytes_text", "firmware_check_pending", "flush_all_ini_files",
    "get_attribute_name", "get_loader_name", "get_reader_in_use", "get_sap_ip",
    "get_type_list_head", "hex_long_or_unknown", "high_word", "install_no_window_commands",
    "is_srecord_text_line", "loadmap_not_active", "low_word", "map_regions", "next_sorted_byte", "octal_byte",
    "qvdrv_lpt_address", "read_fpr", "read_lpt_table", "read_module_long", "read_module_word",
    "read_port_signals", "report_debug_event", "sap_get_ethernet_timeout", "sap_get_serial_timeout",
    "sap_get_usb_timeout", "sap_set_ethernet_timeout", "sap_set_serial_timeout", "sap_set_usb_timeout",
    "sd4_scale_of", "section_exists", "value_exists", "word_at_position", "word_to_bytes_text", "write_fpr",
    "write_port_signals",
}
# Folders whose functions the tests drive: the simulated board.
TEST_SIDE = ("sim",)
TESTS = "tests"

SKIP_DIRS = {"build", ".git", "fixtures"}
SOURCE_SUFFIXES = (".cpp", ".h", ".inc", ".c")


def tags(root, kinds):
    """(name, file, line, text) of each tag of the given ctags kinds in the product folders."""
    folders = [f for f in PRODUCT if (root / f).is_dir()]
    if not folders:
        return []
    out = subprocess.run(["ctags", "-R", "--languages=C++", "--langmap=C++:+.h+.inc", f"--kinds-C++={kinds}",
                          "-x", "--_xformat=%N\t%F\t%n\t%C"] + folders,
                         cwd=root, capture_output=True, text=True, check=True).stdout
    return [tuple(parts) for parts in (line.split("\t", 3) for line in out.splitlines()) if len(parts) == 4]


def declarations(root):
    """(name, header, line, text) of each function prototype in a product header."""
    return [t for t in tags(root, "p") if t[1].endswith(".h")]


def definitions(root):
    """(name, file, line, text) of each named function body in the product (lambdas have none)."""
    return [t for t in tags(root, "f") if not t[0].startswith("__anon") and t[0] != "main"]


def word_counts(root):
    """The words of all sources, and those of the sources outside tests/."""
    words, outside_tests = collections.Counter(), collections.Counter()
    for path in root.rglob("*"):
        if not path.name.endswith(SOURCE_SUFFIXES) or SKIP_DIRS.intersection(path.relative_to(root).parts):
            continue
        if not path.is_file():
            continue
        found = re.findall(r"[A-Za-z_]\w*", path.read_text(errors="replace"))
        words.update(found)
        if path.relative_to(root).parts[0] != TESTS:
            outside_tests.update(found)
    return words, outside_tests


def problems(root, allowed=ALLOWED, seams=TEST_SEAMS, known=TEST_ONLY_KNOWN):
    root = Path(root)
    words, outside_tests = word_counts(root)
    seen = set()
    test_only = set()

    def skipped(name, text):
        return name.startswith(("operator", "~")) or name in allowed or re.search(r"\b(override|final)\b", text)

    def seam(name, path):
        return name.startswith("reset_") or name in seams or name in known or Path(path).parts[0] in TEST_SIDE

    # A declaration and its definition, or a definition alone: the uses a function has beside a call.
    for found, own, what in ((declarations(root), 2, "declared"), (definitions(root), 1, "defined")):
        for name, path, line, text in sorted(found, key=lambda d: (d[1], int(d[2]))):
            if skipped(name, text) or (name, path) in seen:
                continue
            if words[name] <= own:
                seen.add((name, path))
                yield f"{path}:{line}: {name} is {what} but never called"
            elif outside_tests[name] <= own:
                test_only.add(name)
                if not seam(name, path):
                    seen.add((name, path))
                    yield f"{path}:{line}: {name} is {what} but only the tests call it"
    for name in sorted(set(known) - test_only):
        yield f"tools/check_unused.py: {name} is no longer called by the tests alone: take it off TEST_ONLY_KNOWN"


def main():
    root = Path(sys.argv[1] if len(sys.argv) > 1 else ".")
    found = list(problems(root))
    for p in found:
        print(p)
    if found:
        print(f"{len(found)} functions are never called, or only by the tests: remove them, or name them in "
              f"ALLOWED (or TEST_SEAMS) with why.")
    return 1 if found else 0


if __name__ == "__main__":
    sys.exit(main())
