#!/usr/bin/env python3
"""Fails on an include edge between source folders that the table allows not.

Usage: check_include_edges.py ROOT TABLE

Every top-level folder of ROOT is checked (hidden folders, build folders,
which hold a CMakeCache.txt, and the table's `unchecked` folders aside): a
C or C++ file of folder A that includes "B/..." for another folder B of ROOT
needs B on A's line of TABLE. Prints each edge it refuses and exits 1.
"""
import pathlib
import re
import sys

SOURCE_SUFFIXES = {".c", ".cc", ".cpp", ".h", ".hpp", ".inc", ".rc"}
INCLUDE = re.compile(r'^\s*#\s*include\s+"(([^"/]+)/[^"]*)"', re.MULTILINE)


def read_table(path):
    allowed, unchecked = {}, set()
    for number, line in enumerate(path.read_text(encoding="utf-8").splitlines(), 1):
        line = line.split("#", 1)[0].strip()
        if not line:
            continue
        folder, sep, rest = line.partition(":")
        if not sep:
            sys.exit(f"{path}:{number}: no ':' after the folder name")
        if folder.strip() == "unchecked":
            unchecked.update(rest.split())
        else:
            allowed[folder.strip()] = set(rest.split())
    return allowed, unchecked


def refused_edges(root, allowed, unchecked):
    folders = {entry.name for entry in root.iterdir() if entry.is_dir()}
    for folder in sorted(folders):
        top = root / folder
        if folder.startswith(".") or folder in unchecked or (top / "CMakeCache.txt").exists():
            continue
        for file in sorted(top.rglob("*")):
            if file.suffix not in SOURCE_SUFFIXES or not file.is_file():
                continue
            text = file.read_text(encoding="utf-8", errors="replace")
            for match in INCLUDE.finditer(text):
                header, target = match.group(1), match.group(2)
                if target == folder or target not in folders or target in allowed.get(folder, set()):
                    continue
                line = text.count("\n", 0, match.start()) + 1
                yield (f"{file.relative_to(root)}:{line}: {folder}/ includes {header}, "
                       f"and {target}/ is not on {folder}'s line of the table")


def main():
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    root, table = pathlib.Path(sys.argv[1]), pathlib.Path(sys.argv[2])
    allowed, unchecked = read_table(table)
    refused = list(refused_edges(root, allowed, unchecked))
    for edge in refused:
        print(edge)
    return 1 if refused else 0


if __name__ == "__main__":
    sys.exit(main())
