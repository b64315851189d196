"""The rule checkers catch planted violations: the include-layer check on a small tree, and
clang-tidy with the project's .clang-tidy, through scripts/tidy.py and its cache, on a small file.
Run from the checkout's root: python3 tests/rules/rules_test.py [SUITE]."""
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile
import textwrap
import unittest
from pathlib import Path

ROOT = Path(__file__).resolve().parent.parent.parent

MODULE_MAP = """\
# Architecture

## Module map

| folder | what | may include |
|---|---|---|
| `src/low` | the bottom | nothing of ours |
| `src/high` | above it | `src/low` |
| `src/high/inner` | a folder inside high | `src/high`, `src/low` |

## Next section
"""


def write_tree(root, files):
    for name, text in files.items():
        path = root / name
        path.parent.mkdir(parents=True, exist_ok=True)
        path.write_text(textwrap.dedent(text))


def check_layers(root):
    return subprocess.run(
        [sys.executable, str(ROOT / "scripts" / "check_layers.py"), "--root", str(root)],
        capture_output=True,
        text=True,
    )


class LayerCheckTest(unittest.TestCase):
    def setUp(self):
        self.root = Path(tempfile.mkdtemp(prefix="layers-"))
        self.addCleanup(shutil.rmtree, self.root)
        write_tree(self.root, {
            "docs/ARCHITECTURE.md": MODULE_MAP,
            "src/low/base.hpp": '#pragma once\n#include "low/other.hpp"\n#include <vector>\n',
            "src/low/other.hpp": "#pragma once\n",
            # A generated header lives beside its template.
            "src/low/identity.hpp.in": "#pragma once\n",
            "src/high/top.hpp": '#pragma once\n#include "low/base.hpp"\n#include "low/identity.hpp"\n',
            "src/high/top.cpp": '#include "top.hpp"\n#include "not/ours.hpp"\n',
            "src/high/inner/deep.cpp": '#include "high/top.hpp"\n#include "low/base.hpp"\n',
        })

    def test_a_tree_that_keeps_to_the_map_passes(self):
        run = check_layers(self.root)
        self.assertEqual(run.returncode, 0, run.stdout + run.stderr)
        self.assertIn("layers: 0 problems, 3 folders in the module map", run.stdout)

    def test_planted_violations_are_named_with_file_line_and_arrow(self):
        cases = [
            # (file, text, the line the check prints)
            ("src/low/planted.hpp", '#pragma once\n\n#include "high/top.hpp"\n',
             'src/low/planted.hpp:3: forbidden arrow src/low -> src/high ("high/top.hpp")'),
            # Arrows are not transitive: high may include low, inner may include high, and low's
            # row still does not reach inner.
            ("src/low/deeper.cpp", '#include "high/inner/deep.cpp"\n',
             'src/low/deeper.cpp:1: forbidden arrow src/low -> src/high/inner ("high/inner/deep.cpp")'),
            # A folder is its longest row: high's files may not include inner's.
            ("src/high/up.cpp", '#include "high/inner/deep.cpp"\n',
             'src/high/up.cpp:1: forbidden arrow src/high -> src/high/inner ("high/inner/deep.cpp")'),
            ("src/stray/lost.hpp", "#pragma once\n",
             "src/stray: no row of the module map covers this folder"),
        ]
        for name, text, expected in cases:
            with self.subTest(name):
                write_tree(self.root, {name: text})
                run = check_layers(self.root)
                self.assertEqual(run.returncode, 1, run.stdout + run.stderr)
                self.assertEqual(run.stdout.splitlines(),
                                 [expected, "layers: 1 problems, 3 folders in the module map"])
                (self.root / name).unlink()

    def test_a_row_for_a_folder_that_is_gone_is_named(self):
        shutil.rmtree(self.root / "src/high/inner")
        run = check_layers(self.root)
        self.assertEqual(run.returncode, 1, run.stdout + run.stderr)
        self.assertEqual(run.stdout.splitlines(), [
            "src/high/inner: the module map has a row for a folder that does not exist",
            "layers: 1 problems, 3 folders in the module map",
        ])

    def test_a_table_it_cannot_read_is_an_error_of_its_own(self):
        cases = [
            ("no section", MODULE_MAP.replace("## Module map", "## Modules"),
             'no "## Module map" section'),
            ("two folders in a row", MODULE_MAP.replace("| `src/low` |", "| `src/low`, `src/x` |"),
             "the first cell must name one folder under src/ in backticks"),
            ("a bare name", MODULE_MAP.replace("| `src/low` |\n", "| src/low |\n"),
             "may include"),
            ("an arrow to no row", MODULE_MAP.replace("| `src/low` |\n", "| `src/lo` |\n"),
             "src/high may include src/lo, which has no row"),
            ("an old header", MODULE_MAP.replace("may include", "depends on"),
             "the module map has no table"),
        ]
        for label, text, message in cases:
            with self.subTest(label):
                write_tree(self.root, {"docs/ARCHITECTURE.md": text})
                run = check_layers(self.root)
                self.assertEqual(run.returncode, 2, run.stdout + run.stderr)
                self.assertIn(message, run.stderr)


PLANTED_HEADER = """\
#pragma once

class Counter {
  public:
    int next();

  private:
    void _private_helper();
    bool good_helper();
    int count;
    int total_ = 0;
};
"""

PLANTED_SOURCE = """\
#include "planted/counter.hpp"

constexpr int max_items = 3;
constexpr int kGoodLimit = 4;
constexpr int BLOCK = 65536;

int Counter::next() {
    if (count > max_items)
        count = 0;
    if (good_helper()) {
        _private_helper();
    }
    return count + total_ + kGoodLimit + BLOCK;
}

void Counter::_private_helper() { ++count; }

bool Counter::good_helper() { return total_ == 0; }
"""

PLANTED_FINDINGS = [
    "invalid case style for private method '_private_helper'",
    "invalid case style for private member 'count'",
    "invalid case style for constexpr variable 'max_items'",
    "statement should be inside braces",
]


class TidyTest(unittest.TestCase):
    """Each checkout is a copy of the tidy script and the .clang-tidy with one planted file and a
    compile_commands.json for it, in a folder of its own; all share one cache."""

    def setUp(self):
        self.scratch = Path(tempfile.mkdtemp(prefix="tidy-"))
        self.addCleanup(shutil.rmtree, self.scratch)
        self.cache = self.scratch / "cache"

    def checkout(self, name):
        root = self.scratch / name
        (root / "scripts").mkdir(parents=True)
        shutil.copy(ROOT / "scripts" / "tidy.py", root / "scripts")
        shutil.copy(ROOT / ".clang-tidy", root)
        shutil.copy(ROOT / ".clang-format", root)
        write_tree(root, {"src/planted/counter.hpp": PLANTED_HEADER,
                          "src/planted/counter.cpp": PLANTED_SOURCE})
        entry = {"directory": str(root / "build"), "file": "../src/planted/counter.cpp",
                 "arguments": ["c++", "-std=c++20", f"-I{root / 'src'}", "-c",
                               "../src/planted/counter.cpp", "-o", "counter.o"]}
        write_tree(root, {"build/compile_commands.json": json.dumps([entry])})
        return root

    def tidy(self, root, *arguments):
        environment = dict(os.environ, ORVEX_TIDY_CACHE=str(self.cache))
        return subprocess.run([sys.executable, str(root / "scripts" / "tidy.py"), *arguments],
                              cwd=root, env=environment, capture_output=True, text=True)

    def assert_findings(self, run, expected):
        found = [line.split(": error: ")[1].split(" [")[0]
                 for line in run.stdout.splitlines() if ": error: " in line]
        self.assertEqual(sorted(found), sorted(expected), run.stdout + run.stderr)

    def test_planted_violations_fail_and_the_cache_serves_another_checkout(self):
        first = self.checkout("first")
        run = self.tidy(first)
        self.assertEqual(run.returncode, 1, run.stdout + run.stderr)
        self.assertIn("tidy: 1 files, 0 from the cache, 1 to check", run.stdout)
        self.assert_findings(run, PLANTED_FINDINGS)
        self.assertIn(f"{first}/src/planted/counter.hpp:8:10: error: invalid case style for "
                      "private method '_private_helper'", run.stdout)
        self.assertIn("tidy: 4 findings in 1 files", run.stdout)

        # The same files elsewhere: the result comes from the cache, with this checkout's paths.
        second = self.checkout("second")
        run = self.tidy(second)
        self.assertEqual(run.returncode, 1, run.stdout + run.stderr)
        self.assertIn("tidy: 1 files, 1 from the cache, 0 to check", run.stdout)
        self.assert_findings(run, PLANTED_FINDINGS)
        self.assertIn(f"{second}/src/planted/counter.hpp:8:10", run.stdout)
        self.assertNotIn(str(first), run.stdout)

        # A change in an included header is a change of the key.
        header = second / "src/planted/counter.hpp"
        header.write_text(header.read_text().replace("int count;", "int count_;"))
        source = second / "src/planted/counter.cpp"
        source.write_text(re.sub(r"\bcount\b", "count_", source.read_text()))
        run = self.tidy(second)
        self.assertIn("tidy: 1 files, 0 from the cache, 1 to check", run.stdout)
        self.assert_findings(run, PLANTED_FINDINGS[0:1] + PLANTED_FINDINGS[2:])

    def test_fix_applies_the_renames_and_braces(self):
        root = self.checkout("fixed")
        run = self.tidy(root)
        self.assertEqual(run.returncode, 1, run.stdout + run.stderr)
        # The fixes come from the cache that the check filled.
        run = self.tidy(root, "--fix")
        self.assertEqual(run.returncode, 1, run.stdout + run.stderr)
        self.assertIn("tidy: 1 files, 1 from the cache, 0 to check", run.stdout)
        self.assertIn("tidy: fixes applied", run.stdout)
        run = self.tidy(root)
        self.assertEqual(run.returncode, 0, run.stdout + run.stderr)
        self.assertIn("tidy: 0 findings in 1 files", run.stdout)
        source = (root / "src/planted/counter.cpp").read_text()
        header = (root / "src/planted/counter.hpp").read_text()
        # Formatted as the rest of the tree.
        self.assertIn("    if (count_ > kMaxItems) {\n        count_ = 0;\n    }\n", source)
        self.assertIn("void Counter::private_helper()", source)
        self.assertIn("void private_helper();", header)
        self.assertIn("int count_;", header)
        self.assertIn("constexpr int BLOCK = 65536;", source)


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1] + sys.argv[1:], verbosity=2)
