#!/usr/bin/env python3
"""Lists the renames that clang-tidy's naming findings ask for, from scripts/tidy.sh's output.

    bash scripts/tidy.sh | python3 scripts/tidy_renames.py > renames.tsv

One line per declaration: old name, new name, kind, file:line (under the checkout), and a note
when the new name is already written in the declaring file or its .hpp/.cpp partner, or when two
declarations of one file would get the same name: such a rename needs a person, not --fix.
`scripts/tidy.sh --fix` applies the others.
"""

import re
import sys
from collections import defaultdict
from pathlib import Path

ROOT = Path(__file__).resolve().parent.parent
FINDING = re.compile(
    r"^(?P<path>[^:]+):(?P<line>\d+):\d+: (?:warning|error): invalid case style for "
    r"(?P<kind>[a-z ]+) '(?P<old>[^']+)'(?P<rest>.*)\[readability-identifier-naming")
IDENTIFIER = re.compile(r"^\s*([A-Za-z_][A-Za-z0-9_]*)\s*$")


def relative(path):
    resolved = Path(path).resolve()
    try:
        return str(resolved.relative_to(ROOT))
    except ValueError:
        return str(resolved)


def findings(lines):
    """(old, new, kind, file, line) per naming finding; new is "?" when no fix is offered."""
    for at, line in enumerate(lines):
        match = FINDING.match(line)
        if not match:
            continue
        new = "?"
        # The finding, the source line, the caret, then the fix's text when there is one.
        if at + 3 < len(lines) and not FINDING.match(lines[at + 3]):
            fix = IDENTIFIER.match(lines[at + 3])
            if fix and lines[at + 2].strip().startswith("^"):
                new = fix.group(1)
        yield (match["old"], new, match["kind"], relative(match["path"]), int(match["line"]))


def partners(file):
    path = ROOT / file
    return [p for p in {path, path.with_suffix(".hpp"), path.with_suffix(".cpp")} if p.is_file()]


def main():
    renames = sorted(set(findings(sys.stdin.read().splitlines())), key=lambda r: (r[3], r[4]))
    by_file = defaultdict(lambda: defaultdict(set))
    for old, new, _, file, _ in renames:
        by_file[file][new].add(old)
    texts = {}
    for old, new, kind, file, line in renames:
        notes = []
        if new == "?":
            notes.append("no fix offered")
        else:
            others = sorted(by_file[file][new] - {old})
            if others:
                notes.append(f"same new name as {', '.join(others)}")
            for partner in partners(file):
                if partner not in texts:
                    texts[partner] = partner.read_text(encoding="utf-8", errors="replace")
                if re.search(rf"\b{re.escape(new)}\b", texts[partner]):
                    notes.append(f"'{new}' already in {relative(partner)}")
        print("\t".join([old, new, kind, f"{file}:{line}", "; ".join(notes)]))


if __name__ == "__main__":
    main()
