#!/usr/bin/env python3
"""Parses every C and C++ translation unit of a build with clang, on the
build's own flags with -fsyntax-only and every warning an error, one unit a
core at a time. The g++ build compiles the whole tree, the sanitizer build
only the simulation: this is what keeps the rest (the client, the tests, the
tools, the benchmarks) compiling with clang too, for a fraction of a build's
time, since nothing is generated or linked.

    tools/sanitize/clang_syntax.py [BUILD_DIR]   (default: build)

Exits 1 and prints clang's messages when any unit fails.
"""

import concurrent.futures
import json
import os
import shlex
import subprocess
import sys
from pathlib import Path

ROOT = Path(__file__).resolve().parents[2]
SOURCES = (".cpp", ".cxx", ".cc", ".c")
# Flags of a compile that have no place in a parse: the object and the
# dependency files it writes.
TAKES_VALUE = {"-o", "-MT", "-MF", "-MQ"}
DROPPED = {"-c", "-MD", "-MMD"}


def parse_command(entry):
    """The clang command that parses `entry`'s unit as its build compiles it."""
    args = entry.get("arguments") or shlex.split(entry["command"])
    # A launcher (ccache) before the compiler.
    while args and Path(args[0]).name in ("ccache", "sccache"):
        args = args[1:]
    c = entry["file"].endswith(".c")
    out = ["clang" if c else "clang++"]
    rest = iter(args[1:])
    for arg in rest:
        if arg in TAKES_VALUE:
            next(rest, None)
        elif arg not in DROPPED:
            out.append(arg)
    # g++'s own warning names in the build's flags mean nothing to clang.
    return out + ["-fsyntax-only", "-Werror", "-Wno-unknown-warning-option"]


def parse(entry):
    command = parse_command(entry)
    done = subprocess.run(command, cwd=entry["directory"], capture_output=True, text=True, check=False)
    return entry["file"], done.returncode, done.stderr


def main():
    build = Path(sys.argv[1]) if len(sys.argv) > 1 else ROOT / "build"
    database = build / "compile_commands.json"
    if not database.is_file():
        print(f"no {database}: configure the build first", file=sys.stderr)
        return 1
    entries = [e for e in json.loads(database.read_text()) if e["file"].endswith(SOURCES)]
    failed = []
    with concurrent.futures.ThreadPoolExecutor(max_workers=os.cpu_count() or 1) as pool:
        for path, status, messages in pool.map(parse, entries):
            if status != 0:
                failed.append(path)
                print(messages, end="", file=sys.stderr)
    if failed:
        print(f"clang refuses {len(failed)} of {len(entries)} units:", file=sys.stderr)
        for path in failed:
            print(f"  {path}", file=sys.stderr)
        return 1
    print(f"clang parses all {len(entries)} units")
    return 0


if __name__ == "__main__":
    sys.exit(main())
