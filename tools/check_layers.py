#!/usr/bin/env python3
"""Fails on an include that runs against the layering: a library including one above it, a Qt
header outside forms/ (and platform/qt), the product including sim/, apps/ or the tests, or a header
private to one folder included from another, or a name private to one folder used in another. Every top-level folder that holds C or C++ sources
(.h, .cpp, .inc, ...) needs a row in FOLDERS: a new one fails the check until it is given a layer.

Outside tests/ an include is spelled from the tree's root, with no "." or ".." in it: through the
include roots' links "ppc/../windows/x.h" reaches windows/x.h from a library that may not see it. In
tests/ an include is judged by the file it names, ".." worked out.

Order, top first: commands -> windows, programmer -> readers -> debuginfo -> isa -> ppc -> links -> shell ->
platform. commands/ (the debugger's command execution) never includes programmer/.
A layer may include itself and any layer below it. sim/ includes platform/ only.
"""
import fnmatch
import os
import re
import subprocess
import sys
from pathlib import Path, PurePosixPath

SOURCE_SUFFIXES = {".h", ".hpp", ".inc", ".c", ".cc", ".cpp"}

# The product's layers, bottom first.
ORDER = ["platform", "shell", "links", "ppc", "isa", "debuginfo", "readers", "windows", "commands"]
EVERYTHING = "everything"


def below(layer):
    return set(ORDER[: ORDER.index(layer) + 1])


# Each top-level folder with sources: the top-level folders it may include, and whether it is product
# code (Qt only in forms/).
FOLDERS = {name: {"may_include": below(name), "product": True} for name in ORDER}
FOLDERS["programmer"] = {"may_include": below("readers") | {"programmer"}, "product": True}  # beside windows
FOLDERS["sim"] = {"may_include": {"sim", "platform"}, "product": True}
for name in ("apps", "tests", "bench", "fuzz"):
    FOLDERS[name] = {"may_include": EVERYTHING, "product": False}

# Headers only their own folder (and the tests) may include: the header's path (a glob), that folder,
# then any single files that may include it too.
PRIVATE_HEADERS = [
    ("ppc/interface_queue.h", "ppc"),  # the frame queue and its error flag: the layers above call
    ("ppc/once_jtag.h", "ppc"),        # ppc/target_operations.h
    ("ppc/port_state.h", "ppc"),
    ("ppc/target_memory.h", "ppc", "programmer/target_setup.cpp"),  # raw reads and writes: the layers above
    ("ppc/core_context.h", "ppc", "programmer/target_setup.cpp"),   # call ppc/target_operations.h
    ("shell/parsed_line.h", "shell"),  # the line being parsed: handlers read theirs through command_line
    ("shell/number_state.h", "shell"),  # the last conversion: handlers convert through command_line
    ("readers/session_reads.h", "readers"),  # a load's read failures: callers judge the load's verdict
]
# Names only their own folder (and the PRIVATE_HEADER_READERS) may use, whichever header brought them:
# the folder, then the names.
PRIVATE_NAMES = [
    ("shell", ("parsed_command", "parsed_command_record", "parsed_line", "number_state", "number_state_record",
               "param_to_number", "convert_param_text", "param_text")),
    # The loader's own record: a reader hands its records and verdict back through the session it is
    # given, and the layers above judge a load by its verdict. A name may be a pattern.
    ("debuginfo", ("loaddecl_block", r"[sg]et_object_record_\w+", r"[sg]et_load_error\w*", "get_loader_name")),
]
# Folders that may include every private header.
PRIVATE_HEADER_READERS = ("tests", "bench")  # bench/ measures the raw accesses themselves

INCLUDE = re.compile(r'^\s*#\s*include\s*([<"])([^>"]+)[>"]')
QT_HEADER = re.compile(r"^Q[A-Za-z]*$|^Qt[A-Za-z]*/")


def qt_allowed(rel: PurePosixPath) -> bool:
    parts = rel.parts
    return "forms" in parts[1:-1] or parts[:2] == ("platform", "qt")


def source_files(root: Path):
    """The tree's sources, as paths relative to root: git's list (tracked and new, not ignored) in a
    work tree, else every file outside build folders."""
    try:
        out = subprocess.run(["git", "-C", str(root), "ls-files", "--cached", "--others", "--exclude-standard", "-z"],
                             capture_output=True, check=True).stdout
        names = [PurePosixPath(n) for n in out.decode("utf-8", "replace").split("\0") if n]
        if names:
            return sorted(n for n in names if n.suffix in SOURCE_SUFFIXES and (root / n).is_file())
    except (OSError, subprocess.CalledProcessError):
        pass
    found = []
    for dirpath, dirnames, filenames in os.walk(root):
        dirnames[:] = [d for d in dirnames if not d.startswith(".") and not (Path(dirpath, d) / "CMakeCache.txt").exists()]
        for f in filenames:
            p = PurePosixPath(Path(dirpath, f).relative_to(root).as_posix())
            if p.suffix in SOURCE_SUFFIXES:
                found.append(p)
    return sorted(found)


def resolve(root: Path, rel: PurePosixPath, kind: str, target: str):
    """The root-relative path an include names, or None when it names nothing of this tree."""
    if kind == '"' and (target.startswith(".") or (root / rel.parent / target).exists()):
        joined = os.path.normpath((rel.parent / target).as_posix())
        return None if joined.startswith("..") else PurePosixPath(joined)
    # "ppc/../windows/x.h" names windows/x.h: judged by its first folder it would pass both rules.
    named = os.path.normpath(target)
    if named.startswith(".."):
        return None
    top = named.split("/", 1)[0]
    return PurePosixPath(named) if "/" in named and top in FOLDERS else None


# The rules, each (rel, target, included) -> a complaint or None; included is the resolved path.
def rule_qt(rel, target, included):
    if included is None and QT_HEADER.match(target) and FOLDERS[rel.parts[0]]["product"] and not qt_allowed(rel):
        return "Qt outside forms/"


def rule_layers(rel, target, included):
    if included is None or len(included.parts) < 2:
        return None
    layer, top = rel.parts[0], included.parts[0]
    allowed = FOLDERS[layer]["may_include"]
    if allowed == EVERYTHING or top in allowed:
        return None
    if top == "sim":
        return "the product includes sim/"
    return f"{layer} may not include {top}"


def rule_private(rel, target, included):
    if included is None:
        return None
    for pattern, owner, *allowed in PRIVATE_HEADERS:
        if fnmatch.fnmatch(included.as_posix(), pattern) and rel.parts[0] not in (owner, *PRIVATE_HEADER_READERS) \
                and rel.as_posix() not in allowed:
            return f"{included} is private to {owner}/"


RULES = [rule_qt, rule_layers, rule_private]

PRIVATE_NAME = {owner: re.compile(r"\b(" + "|".join(names) + r")\b") for owner, names in PRIVATE_NAMES}


def private_names_used(rel, line):
    code = line.split("//", 1)[0]
    for owner, pattern in PRIVATE_NAME.items():
        if rel.parts[0] in (owner, *PRIVATE_HEADER_READERS):
            continue
        m = pattern.search(code)
        if m:
            yield f"{m.group(1)} is private to {owner}/"


def rule_dots(rel, target, included):
    if rel.parts[0] != "tests" and any(part in (".", "..") for part in target.split("/")):
        return "'.' or '..' in an include: spell it from the tree's root"


def problems(root: Path):
    unplaced = set()
    floor_includes = []
    for rel in source_files(root):
        if len(rel.parts) < 2:
            continue
        if rel.parts[0] not in FOLDERS:
            if rel.parts[0] not in unplaced:
                unplaced.add(rel.parts[0])
                yield f"{rel}: {rel.parts[0]}/ holds sources but has no layer  -- give it a row in FOLDERS"
            continue
        text = (root / rel).read_text(encoding="utf-8", errors="replace")
        for n, line in enumerate(text.splitlines(), 1):
            m = INCLUDE.match(line)
            if not m:
                for why in private_names_used(rel, line):
                    yield f"{rel}:{n}: {line.strip()}  -- {why}"
                continue
            kind, target = m.groups()
            why = rule_dots(rel, target, None)
            if why:
                yield f"{rel}:{n}: {line.strip()}  -- {why}"
                continue
            included = resolve(root, rel, kind, target)
            for rule in RULES:
                why = rule(rel, target, included)
                if why:
                    yield f"{rel}:{n}: {line.strip()}  -- {why}"
            if included is not None and rel.parts[0] in FLOORS and included.parts[0] == rel.parts[0]:
                floor_includes.append((rel, n, line.strip(), included))
    yield from floor_loops(floor_includes)


# The folders with a floor order: one list each, bottom floor first, a floor one line of the folder's
# files. A name stands for its .h and .cpp ("run_state" is run_state.*); a name with a suffix or a glob
# stands for itself ("algorithm_load.cpp", "forms/*"). A file may include files of its own floor and of
# the floors below, never one above, and no two files of a floor include each other round a loop; a file
# of the folder that includes another of it, or is included by one, needs a floor.
FLOORS = {
    "shell": [
        "strutil command_codes command_exception message_dialog flshw_arguments",
        "command_services hr_timer number_state command_tables key_playback srecord_writer trace_text",
        "app_state run_program",
        "messages",
        "command_line desktop_file flash_saves window_commands",
        "parsed_line tokenizer target_commands",
        "macros",
        "command_window single_instance",
        "hint_popup log_commands udp_channel",
        "host_commands main_window startup",
        "forms/*",
    ],
    "programmer": [
        "run_state programming_target script_reader sorted_object",
        "command_table object_feed main_window target_setup",
        "algorithm algorithm_load.cpp",
        "block_cache",
        "module_commands",
        "program_commands",
        "verify_commands",
        "script_engine",
        "command_line",
        "programmer_main",
        "forms/*",
    ],
    "ppc": [
        "once_regs port_state run_state target_output trace_history",
        "target_types",
        "target_context",
        "interface_queue",
        "once_jtag",
        "core_context",
        "target_memory",
        "device_ident",
        "read_cache run_services",
        "target_operations",
        "breakpoints",
        "reset_connect",
        "run_core script_options",
        "run_control program_options",
        "run_commands",
        "forms/*",
    ],
    "links": [
        "cable_io cable_link crc32 frame_types io_delay link_settings port_link sap_state virtual_ip_list",
        "ftdi_binding ip_dialog port_driver sap_ethernet sap_serial",
        "jtag_frames sap_interface",
        "sap_discovery usb_link",
        "cable_frames usb_cable",
        "firmware_update frame_transport port_table",
        "connection_dialog lpt_address_dialog",
        "port_release",
        "forms/*",
    ],
    "debuginfo": [
        "debug_context flat_table map_viewer record_arena source_modules store_output type_names",
        "records sorted_records",
        "address_records reader_interface symbol_index",
        "debug_store",
        "dump_files register_names store_internal store_size",
        "load_trace record_store",
        "symbol_lookup",
        "symbol_texts",
        "source_map trees",
        "loadall symbol_commands symbol_grid symbol_target",
        "forms/*",
    ],
}


def floor_patterns(folder, line):
    return [f"{folder}/{name}" if "." in name or "*" in name else f"{folder}/{name}.*" for name in line.split()]


def floor_of(path):
    folder = path.parts[0]
    for n, line in enumerate(FLOORS.get(folder, [])):
        if any(fnmatch.fnmatch(path.as_posix(), pattern) for pattern in floor_patterns(folder, line)):
            return n
    return None


def rule_floors(rel, target, included):
    if included is None or rel.parts[0] not in FLOORS or included.parts[0] != rel.parts[0]:
        return None
    low, high = floor_of(included), floor_of(rel)
    for path, floor in ((rel, high), (included, low)):
        if floor is None:
            return f"{path} has no floor in {rel.parts[0]}/  -- give it one in FLOORS"
    if low > high:
        return f"{included} is on a floor above {rel}"


def unit(path):
    """A file with its header or source: ppc/once_jtag.h and ppc/once_jtag.cpp are one."""
    return path.with_suffix("").as_posix()


def floor_loops(includes):
    """The includes between files of one floor that close a loop: each (rel, line, text, included)."""
    edges = {}
    for rel, _, _, included in includes:
        if unit(rel) != unit(included) and floor_of(rel) is not None and floor_of(rel) == floor_of(included):
            edges.setdefault(unit(rel), set()).add(unit(included))

    def reaches(start, goal):
        seen, todo = set(), [start]
        while todo:
            u = todo.pop()
            if u == goal:
                return True
            if u not in seen:
                seen.add(u)
                todo.extend(edges.get(u, ()))
        return False

    for rel, n, text, included in includes:
        a, b = unit(rel), unit(included)
        if b in edges.get(a, ()) and reaches(b, a):
            yield f"{rel}:{n}: {text}  -- {b} and {a} include each other round a loop on one floor: part them"


RULES.append(rule_floors)


def run_check(find, what: str) -> int:
    """Prints what find yields for the tree named on the command line (this checkout by default), then
    their count with what they are; 1 when there was any."""
    root = Path(sys.argv[1]) if len(sys.argv) > 1 else Path(__file__).resolve().parent.parent
    found = list(find(root))
    for p in found:
        print(p)
    print(f"{len(found)} {what}")
    return 1 if found else 0


if __name__ == "__main__":
    sys.exit(run_check(problems, "include(s) against the layering"))
