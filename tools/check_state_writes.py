#!/usr/bin/env python3
"""Fails on a write to a folder's state record from another folder: the other layers read a record
(shell::app_state, ppc::read_cache(), ...) and change it only through its owner's own functions and
scopes, so that each value has one way in and a value saved and put back is put back on every way out.

A write is any spelling that changes the record or one of its fields: an assignment or compound
assignment, ++ and --, a mutating call on a field (clear, assign, append, swap, ...), std::swap or
std::exchange, a stream extraction into it; and any way to write it later: a non-const reference or
pointer bound to it (a lambda capture too), a const_cast, a macro standing for it. Comments and string
literals do not count. The tests set the stage for each case and may write it.

A record is one entry of STATE_RECORDS: (the record's name, the folder that owns it); a record
reached through its accessor is named with the call ("run_state()"). Every record a header declares
(an extern, inline or static object, or a function handing out a reference to one, a class's static
one too) must be listed: one that is not fails too. The owner exports setters and scopes (read_cache_scope, radix_scope, ...) for the rest.
"""
import re
import sys
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
import check_layers  # noqa: E402

STATE_RECORDS = [
    # shell/
    ("app_state", "shell"), ("gui_status", "shell"), ("us_clock_state", "shell"), ("console_state", "shell"),
    ("command_table_state", "shell"), ("number_state", "shell"), ("parsed_command", "shell"),
    ("main_window", "shell"), ("single_instance", "shell"), ("key_player", "shell"), ("output_state", "shell"),
    ("command_window", "shell"), ("host_state", "shell"), ("desktop_state", "shell"), ("macro_state", "shell"),
    ("startup_state", "shell"), ("udp_channel()", "shell"), ("hint_options()", "shell"), ("hint_state()", "shell"),
    # isa/
    ("asm_window_state()", "isa"), ("assembler_state()", "isa"), ("disasm_state()", "isa"),
    # readers/
    ("map_reader_hooks", "readers"), ("map_reader_state", "readers"), ("ieee695_reader_state", "readers"),
    ("elf_reader_state", "readers"), ("image_load_state", "readers"), ("imagecraft_reader_state", "readers"),
    ("image_state()", "readers"), ("ram_load_result()", "readers"),
    # debuginfo/
    ("debug_context", "debuginfo"), ("debug_stores", "debuginfo"), ("location_evaluator", "debuginfo"),
    ("symbol_lookup_state", "debuginfo"), ("record_chunks", "debuginfo"), ("source_modules", "debuginfo"),
    ("io695_state", "debuginfo"), ("source_map_state", "debuginfo"), ("load_front_end()", "debuginfo"),
    ("lookup_extra()", "debuginfo"), ("current_store()", "debuginfo"),
    # windows/
    ("message_dialog", "windows"), ("color_dialog", "windows"), ("code_windows_state", "windows"),
    ("cpu_window", "windows"), ("variables_windows", "windows"), ("add_variable_dialog", "windows"),
    ("modify_variable_dialog", "windows"), ("memory_windows_state", "windows"), ("stack_window", "windows"),
    ("memory_edit", "windows"), ("pick_window", "windows"), ("evaluated_variable", "windows"),
    ("breakpoint_window()", "windows"), ("register_window()", "windows"), ("terminal_window()", "windows"),
    ("mmu_map()", "windows"), ("spr_map()", "windows"), ("load_dialog()", "windows"), ("debug_options()", "windows"),
    # ppc/
    # (current_context() is not one: it is the handle every register routine of ppc/ takes.)
    ("target_output_state", "ppc"), ("memory_state()", "ppc"), ("once()", "ppc"), ("run_state()", "ppc"),
    ("iq()", "ppc"), ("read_cache()", "ppc"), ("breakpoints()", "ppc"), ("run_core()", "ppc"),
    ("program_options()", "ppc"), ("reset_connect()", "ppc"), ("trace()", "ppc"), ("target()", "ppc"),
    ("device()", "ppc"),
    # links/
    ("sap_state()", "links"), ("firmware_check_pending()", "links"), ("wdusb_state()", "links"),
    ("cable_link()", "links"), ("port_table()", "links"), ("ethernet_state()", "links"), ("serial_state()", "links"),
    ("qvdrv_state()", "links"), ("port_io()", "links"), ("ftdi_state()", "links"), ("port_link()", "links"),
    ("connection_settings()", "links"), ("connection_dialog()", "links"),
    # programmer/
    ("programmer_state", "programmer"), ("serial_file", "programmer"), ("program_staging", "programmer"),
    ("command_line", "programmer"), ("module_state", "programmer"), ("program_page_table", "programmer"),
    ("module_read_cache", "programmer"), ("object_file", "programmer"), ("script_reader", "programmer"),
]

# Declared like records but not records: handles passed to the owner's own functions, and objects
# whose member functions are their only way in.
NOT_RECORDS = {"current_context", "headless_connection_view", "debugtext_trace", "debugint_trace"}
# A program-wide record in a header: an extern object, or a function handing out a reference to one.
# Services (platform::service, an interface type) are not records: calls are their way in.
EXTERN_RECORD = re.compile(r"^extern\s+(?!const\b)(?!platform::service\b)([\w:<>, ]+?)\s+(\w+)\s*;", re.M)
# The same defined in the header: an inline (or static) variable, whatever its initialiser.
INLINE_RECORD = re.compile(r"^(?:static\s+|inline\s+)+(?!(?:const|constexpr|constinit|static|inline)\b)"
                           r"(?!platform::service\b)([\w:<>, ]+?)\s+(\w+)\s*(?:;|=|\{)", re.M)
# An accessor at namespace scope, inline or static, or a class's static one.
ACCESSOR_RECORD = re.compile(r"^(?:(?:inline|static)\s+)*([\w:<>]+)\s*&\s*(\w+)\(\s*\)\s*(?:noexcept\s*)?(?:;|\{)"
                             r"|^[ \t]+static\s+(?:inline\s+)?([\w:<>]+)\s*&\s*(\w+)\(\s*\)\s*(?:noexcept\s*)?(?:;|\{)",
                             re.M)

# The namespaces named after folders: shell::read_cache is not ppc::read_cache().
FOLDER_NAMESPACES = {"shell", "ppc", "windows", "debuginfo", "readers", "isa", "programmer", "links", "platform", "sim",
                     "commands"}

# Folders that may write any record: the owner's, and the tests'.
EXEMPT = {"tests"}

ASSIGN_AFTER = re.compile(r"\s*(=(?!=)|\+=|-=|\*=|/=|%=|\|=|&=|\^=|<<=|>>=|\+\+|--)")
MUTATING_CALLS = {"clear", "assign", "append", "push_back", "emplace_back", "insert", "erase", "resize",
                  "swap", "pop_back", "replace", "reset", "emplace", "operator="}
# What may stand between the record's name and what is done to it: a closing parenthesis, fields,
# subscripts; the last name before a call is kept.
CHAIN = re.compile(r"(?:\s*\))*((?:\s*(?:\.|->)\s*\w+|\s*\[[^\]]*\])*)")
QUALIFIERS = re.compile(r"(?:\w+\s*::\s*)*(?:::\s*)?$")
REFERENCE_BINDING = re.compile(r"&\s*\w+\s*(=|\(|\{)\s*$")
DECLARATION = re.compile(r"(?<![\w:])(?!(?:return|case|throw|else|do|co_return|co_yield|delete)\b)[A-Za-z_]\w*(?:\s*>)?\s*[*&]?\s*$")
STRUCTURED_BINDING = re.compile(r"&\s*\[[^\]]*\]\s*=\s*$")


def is_digit_separator(text: str, i: int) -> bool:
    """The quote at text[i] stands inside a number (1'000), not after a prefix (U'x')."""
    m = re.search(r"\w+$", text[max(0, i - 64):i])
    return bool(m) and m.group(0)[0].isdigit()


def strip_comments_and_strings(text: str) -> str:
    """The text with comments and string and character literals blanked, line breaks kept."""
    out, i, n = [], 0, len(text)
    while i < n:
        c = text[i]
        if text.startswith("//", i):
            j = text.find("\n", i)
            j = n if j < 0 else j
            out.append(" " * (j - i))
            i = j
        elif text.startswith("/*", i):
            j = text.find("*/", i + 2)
            j = n if j < 0 else j + 2
            out.append("".join(ch if ch == "\n" else " " for ch in text[i:j]))
            i = j
        elif c == 'R' and text.startswith('R"', i) and (i == 0 or not (text[i - 1].isalnum() or text[i - 1] == "_")):
            m = re.match(r'R"([^(\s]*)\(', text[i:])
            end = text.find(")" + (m.group(1) if m else "") + '"', i)
            j = n if end < 0 or not m else end + len(m.group(1)) + 2
            out.append("".join(ch if ch == "\n" else " " for ch in text[i:j]))
            i = j
        elif c in "\"'" and not (c == "'" and is_digit_separator(text, i)):
            j = i + 1
            while j < n and text[j] != c and text[j] != "\n":
                j += 2 if text[j] == "\\" else 1
            j = min(j + 1, n)
            out.append(c + " " * (j - i - 2) + c if j - i >= 2 else c)
            i = j
        else:
            out.append(c)
            i += 1
    return "".join(out)


def statement_start(before: str) -> str:
    """The declaration a reference binding belongs to: back to the last ; { } [ ( or ,."""
    cut = max(before.rfind(ch) for ch in ";{}[(,")
    return before[cut + 1:]


def declares(code: str, start: int) -> bool:
    """The name at code[start] is declared there: a type stands before it."""
    line_start = code.rfind("\n", 0, start) + 1
    return bool(DECLARATION.search(code[line_start:start]))


def why_a_write(code: str, start: int, end: int):
    """Why the record named at code[start:end] is written or left open to writes; None when it is read."""
    if declares(code, start):
        return None  # a name of its own that spells like the record (a field, a local)
    line_start = code.rfind("\n", 0, start) + 1
    if re.match(r"\s*#\s*define\b", code[line_start:start]):
        return "a macro stands for it"
    # The text before the name, without its qualifiers (zdb::shell::) and opening parentheses.
    before = QUALIFIERS.sub("", code[max(0, start - 400):start]).rstrip()
    bare = before.rstrip("( \t\n")
    if re.search(r"\b(swap|exchange)\s*\([^;(){}]*$", before):
        return "swapped or exchanged"
    if re.search(r"const_cast\s*<[^<>]*>\s*$", bare):
        return "const_cast"
    if bare.endswith(("++", "--")):
        return "incremented or decremented"
    if bare.endswith(">>"):
        return "read into"
    if bare.endswith("&") and not bare.endswith("&&"):
        prev = bare[:-1].rstrip()
        if not prev or not (prev[-1].isalnum() or prev[-1] in "_)]"):
            return "its address taken"
    for binding in (REFERENCE_BINDING, STRUCTURED_BINDING):
        m = binding.search(before)
        if m and "const" not in re.findall(r"\w+", statement_start(before[:m.start()])):
            return "a non-const reference or pointer bound to it"
    chain = CHAIN.match(code, end)
    rest = code[chain.end():]
    names = re.findall(r"\w+", chain.group(1))
    if names and names[-1] in MUTATING_CALLS and rest.lstrip().startswith("("):
        return f"changed by {names[-1]}()"
    m = ASSIGN_AFTER.match(rest)
    if m:
        return "incremented or decremented" if m.group(1) in ("++", "--") else "assigned"
    return None


def record_pattern(name: str) -> str:
    """A record by its name, or one reached through its accessor ("run_state()"): the call is the record."""
    if name.endswith("()"):
        return rf"(?<![.>])\b{re.escape(name[:-2])}\s*\(\s*\)"
    return rf"(?<![.>])\b{re.escape(name)}\b"


def is_interface(type_name: str) -> bool:
    last = type_name.split("::")[-1]
    return last.endswith("_service") or last[:1].isupper()


def unlisted_records(rel, text: str):
    """The records a header declares that STATE_RECORDS does not list."""
    listed = {name for name, _ in STATE_RECORDS}
    for pattern, call in ((EXTERN_RECORD, ""), (INLINE_RECORD, ""), (ACCESSOR_RECORD, "()")):
        for m in pattern.finditer(text):
            type_name, name = [g for g in m.groups() if g][:2]
            if name + call in listed or name in NOT_RECORDS or is_interface(type_name):
                continue
            n = text.count("\n", 0, m.start()) + 1
            yield (f"{rel}:{n}: {name}{call}  -- a record of {rel.parts[0]}/ missing from STATE_RECORDS: "
                   f"list it with its owner")


def problems(root: Path):
    for rel in check_layers.source_files(root):
        if len(rel.parts) < 2 or rel.parts[0] in EXEMPT:
            continue
        if rel.suffix == ".h" and rel.parts[0] not in ("bench", "fuzz"):
            yield from unlisted_records(rel, (root / rel).read_text(encoding="utf-8", errors="replace"))
        records = [(name, owner) for name, owner in STATE_RECORDS if rel.parts[0] != owner]
        if not records:
            continue
        text = (root / rel).read_text(encoding="utf-8", errors="replace")
        if not any(name.removesuffix("()") in text for name, _ in records):
            continue
        code = strip_comments_and_strings(text)
        for name, owner in records:
            found = list(re.finditer(record_pattern(name), code))
            qualifiers = [re.search(r"(\w+)\s*::\s*$", code[max(0, m.start() - 80):m.start()]) for m in found]
            # A file that declares the name for itself means its own by the bare name.
            own = any(not q and declares(code, m.start()) for m, q in zip(found, qualifiers))
            for m, qualifier in zip(found, qualifiers):
                if qualifier and qualifier.group(1) in FOLDER_NAMESPACES - {owner}:
                    continue  # another folder's own name
                if own and not qualifier:
                    continue
                why = why_a_write(code, m.start(), m.end())
                if why:
                    n = code.count("\n", 0, m.start()) + 1
                    line = text.split("\n")[n - 1].strip()
                    yield f"{rel}:{n}: {line}  -- {owner}::{name} written from {rel.parts[0]}/ ({why}): call {owner}/'s own function"


if __name__ == "__main__":
    sys.exit(check_layers.run_check(problems, "write(s) of another folder's state"))
