#!/usr/bin/env python3
"""Fails on a write to a folder's state record from another folder: the other layers read
shell::app_state, and change it only through the shell's own functions (shell/app_state.h), so
that "a command is running" and the program's exit code have one way in each.

A write is any spelling that changes the record or one of its fields: an assignment or compound
assignment, ++ and --, a mutating call on a field (clear, assign, append, swap, ...), std::swap or
std::exchange, a stream extraction into it; and any way to write it later: a non-const reference or
pointer bound to it (a lambda capture too), a const_cast, a macro standing for it. Comments and string
literals do not count. The tests set the stage for each case and may write it.

A record is one entry of STATE_RECORDS: (the record's name, the folder that owns it).
"""
import re
import sys
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
import check_layers  # noqa: E402

STATE_RECORDS = [
    ("app_state", "shell"),
]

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
STRUCTURED_BINDING = re.compile(r"&\s*\[[^\]]*\]\s*=\s*$")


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
        elif c in "\"'" and not (c == "'" and i > 0 and text[i - 1].isalnum()):  # 1'000 is a digit separator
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


def why_a_write(code: str, start: int, end: int):
    """Why the record named at code[start:end] is written or left open to writes; None when it is read."""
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


def problems(root: Path):
    for rel in check_layers.source_files(root):
        if len(rel.parts) < 2 or rel.parts[0] in EXEMPT:
            continue
        records = [(name, owner) for name, owner in STATE_RECORDS if rel.parts[0] != owner]
        if not records:
            continue
        text = (root / rel).read_text(encoding="utf-8", errors="replace")
        if not any(name in text for name, _ in records):
            continue
        code = strip_comments_and_strings(text)
        for name, owner in records:
            for m in re.finditer(rf"\b{re.escape(name)}\b", code):
                why = why_a_write(code, m.start(), m.end())
                if why:
                    n = code.count("\n", 0, m.start()) + 1
                    line = text.splitlines()[n - 1].strip()
                    yield f"{rel}:{n}: {line}  -- {owner}::{name} written from {rel.parts[0]}/ ({why}): call {owner}/'s own function"


if __name__ == "__main__":
    sys.exit(check_layers.run_check(problems, "write(s) of another folder's state"))
