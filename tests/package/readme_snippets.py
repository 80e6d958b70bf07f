#!/usr/bin/env python3
"""Writes the README's host snippets into a folder, each under its name.

A snippet is the fenced block that follows a line
"<!-- package test: NAME -->"; the test builds exactly what the README shows.
    readme_snippets.py README.md OUT_DIR
"""
import pathlib
import re
import sys

MARK = re.compile(r"^<!-- package test: (\S+) -->$")


def snippets(text):
    lines = text.splitlines()
    for i, line in enumerate(lines):
        m = MARK.match(line.strip())
        if not m:
            continue
        if i + 1 >= len(lines) or not lines[i + 1].startswith("```"):
            raise ValueError(f"line {i + 1}: {m.group(1)} is not followed by a fenced block")
        end = next((j for j in range(i + 2, len(lines)) if lines[j].startswith("```")), None)
        if end is None:
            raise ValueError(f"line {i + 1}: the block of {m.group(1)} does not end")
        yield m.group(1), "\n".join(lines[i + 2:end]) + "\n"


def main():
    readme, out = pathlib.Path(sys.argv[1]), pathlib.Path(sys.argv[2])
    out.mkdir(parents=True, exist_ok=True)
    names = []
    for name, body in snippets(readme.read_text()):
        if "/" in name or name in names:
            raise ValueError(f"{name}: a plain name, once")
        (out / name).write_text(body)
        names.append(name)
    print(" ".join(names))


if __name__ == "__main__":
    try:
        main()
    except ValueError as e:
        sys.exit(f"readme_snippets: {e}")
