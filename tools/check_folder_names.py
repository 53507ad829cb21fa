#!/usr/bin/env python3
"""Fails when a common global ignore rule hides part of the sources: with a global excludes file
holding target/ build/ out/ bin/ obj/ dist/, git check-ignore must report no tracked path, and
ripgrep must list every tracked source file."""
import os
import shutil
import subprocess
import sys
import tempfile
from pathlib import Path

RULES = "target/\nbuild/\nout/\nbin/\nobj/\ndist/\n"
SOURCE_SUFFIXES = {".h", ".cpp", ".c", ".py", ".sh", ".cmake", ".md", ".txt"}


def run(args, env, cwd, stdin=None):
    return subprocess.run(args, env=env, cwd=cwd, input=stdin, capture_output=True, text=True)


def main() -> int:
    root = Path(sys.argv[1]) if len(sys.argv) > 1 else Path(__file__).resolve().parent.parent
    if not shutil.which("rg"):
        print("ripgrep (rg) is missing: scripts/setup installs it")
        return 1
    with tempfile.TemporaryDirectory() as home:
        # A user whose global excludes hold the common rules; the real HOME is never touched.
        excludes = Path(home) / ".config" / "git" / "ignore"
        excludes.parent.mkdir(parents=True)
        excludes.write_text(RULES)
        (Path(home) / ".gitconfig").write_text(f"[core]\n\texcludesFile = {excludes}\n")
        env = dict(os.environ, HOME=home, XDG_CONFIG_HOME=str(Path(home) / ".config"))
        env.pop("GIT_CONFIG_GLOBAL", None)
        tracked = run(["git", "ls-files"], env, root).stdout.splitlines()
        if not tracked:
            print("git ls-files listed nothing: not a git work tree?")
            return 1
        ignored = run(["git", "check-ignore", "--no-index", "--stdin"], env, root, "\n".join(tracked)).stdout.split()
        listed = set(run(["rg", "--files", "--hidden", "--glob", "!.git"], env, root).stdout.splitlines())
    sources = [p for p in tracked if Path(p).suffix in SOURCE_SUFFIXES]
    hidden = [p for p in sources if p not in listed]
    for p in ignored:
        print(f"git check-ignore hides {p}")
    for p in hidden:
        print(f"rg does not list {p}")
    print(f"{len(sources)} tracked source files, {len(sources) - len(hidden)} listed by rg, {len(ignored)} ignored by git")
    return 1 if ignored or hidden else 0


if __name__ == "__main__":
    sys.exit(main())
