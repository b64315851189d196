#!/usr/bin/env python3
"""Checks every `#include "..."` under src/ against the arrows of the module map.

The allowed arrows are read from one place: the table of the "## Module map" section of
docs/ARCHITECTURE.md, header `| folder | what | may include |`. Each row names one folder in
backticks; its third cell lists, in backticks and separated by commas, the folders whose headers
the row's files may include directly, or says "nothing of ours". A file belongs to the row whose
folder is the longest prefix of its path and may always include its own row's files. Arrows are
not transitive. A generated header counts as living beside its template (NAME.in).

Prints one line per forbidden include (file:line, the arrow, the include), per folder of
sources that no row covers and per row whose folder does not exist. Exit status: 0 clean, 1 on a forbidden arrow or an uncovered
folder, 2 when the table cannot be read.
"""

import argparse
import re
import sys
from pathlib import Path

SECTION = "## Module map"
HEADER = ["folder", "what", "may include"]
NOTHING = "nothing of ours"
SOURCE_SUFFIXES = (".cpp", ".hpp", ".h", ".hpp.in", ".h.in")
INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"')
QUOTED_FOLDER = re.compile(r"^`([^`]+)`$")


class TableError(Exception):
    pass


def cells_of(line):
    return [cell.strip() for cell in line.strip().strip("|").split("|")]


def read_table(architecture):
    """The rows of the module map as {folder: set of folders it may include}."""
    lines = architecture.read_text(encoding="utf-8").splitlines()
    try:
        start = lines.index(SECTION)
    except ValueError:
        raise TableError(f'{architecture}: no "{SECTION}" section')
    table = []
    for number, line in enumerate(lines[start + 1 :], start + 2):
        if line.startswith("## "):
            break
        if line.startswith("|"):
            table.append((number, line))
        elif table:
            break
    if len(table) < 2 or cells_of(table[0][1]) != HEADER:
        raise TableError(f"{architecture}: the module map has no table | {' | '.join(HEADER)} |")

    rows = {}
    for number, line in table[2:]:
        cells = cells_of(line)
        where = f"{architecture}:{number}"
        if len(cells) != 3:
            raise TableError(f"{where}: a row needs three cells")
        folder = QUOTED_FOLDER.match(cells[0])
        if not folder or not folder.group(1).startswith("src/"):
            raise TableError(f"{where}: the first cell must name one folder under src/ in backticks")
        folder = folder.group(1).rstrip("/")
        if folder in rows:
            raise TableError(f"{where}: {folder} has a second row")
        allowed = set()
        if cells[2] != NOTHING:
            for item in cells[2].split(","):
                target = QUOTED_FOLDER.match(item.strip())
                if not target:
                    raise TableError(
                        f'{where}: "may include" lists folders in backticks, or says "{NOTHING}"'
                    )
                allowed.add(target.group(1).rstrip("/"))
        rows[folder] = allowed
    for folder, allowed in rows.items():
        unknown = sorted(allowed - rows.keys())
        if unknown:
            raise TableError(f"{architecture}: {folder} may include {', '.join(unknown)}, "
                             "which has no row")
    return rows


def row_of(path, rows):
    """The row whose folder is the longest prefix of path (a path under the root), or None."""
    parts = Path(path).parts
    for length in range(len(parts), 0, -1):
        folder = "/".join(parts[:length])
        if folder in rows:
            return folder
    return None


def resolve(root, source, name):
    """The file an include names, under the root, or None when it is not one of ours."""
    for base in (source.parent, root / "src"):
        for candidate in (base / name, base / (name + ".in")):
            if candidate.is_file():
                return candidate.resolve().relative_to(root)
    return None


def is_source(path):
    return path.name.endswith(SOURCE_SUFFIXES)


def check(root, rows):
    problems = []
    sources = sorted(p for p in (root / "src").rglob("*") if p.is_file() and is_source(p))
    uncovered = set()
    for source in sources:
        relative = source.relative_to(root)
        own = row_of(relative, rows)
        if own is None:
            uncovered.add(str(relative.parent))
            continue
        lines = source.read_text(encoding="utf-8", errors="replace").splitlines()
        for number, line in enumerate(lines, 1):
            include = INCLUDE.match(line)
            if not include:
                continue
            target = resolve(root, source, include.group(1))
            if target is None:
                continue
            target_row = row_of(target, rows)
            if target_row == own or target_row in rows[own]:
                continue
            arrow = f"{own} -> {target_row or target.parent}"
            problems.append(f'{relative}:{number}: forbidden arrow {arrow} ("{include.group(1)}")')
    for folder in sorted(uncovered):
        problems.append(f"{folder}: no row of the module map covers this folder")
    for folder in sorted(rows):
        if not (root / folder).is_dir():
            problems.append(f"{folder}: the module map has a row for a folder that does not exist")
    return problems


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--root", type=Path, default=Path(__file__).resolve().parent.parent,
                        help="the checkout (with docs/ARCHITECTURE.md and src/)")
    args = parser.parse_args()
    root = args.root.resolve()
    try:
        rows = read_table(root / "docs" / "ARCHITECTURE.md")
    except TableError as error:
        print(f"layers: {error}", file=sys.stderr)
        return 2
    problems = check(root, rows)
    for problem in problems:
        print(problem)
    print(f"layers: {len(problems)} problems, {len(rows)} folders in the module map")
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
