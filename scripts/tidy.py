#!/usr/bin/env python3
"""Runs clang-tidy with the project's .clang-tidy over every translation unit of a build.

Each translation unit's result is kept in a cache outside the tree (ORVEX_TIDY_CACHE, else
$XDG_CACHE_HOME/orvex-tidy, else ~/.cache/orvex-tidy), keyed on what can change it: the file's
content, the contents of the project headers it includes (from the compiler's dependency
information), its compile command with the checkout's root taken out, the .clang-tidy and the
clang-tidy version. No absolute path enters the key, so another checkout on the same machine hits
the same entries. Results that carry a compiler error are never kept.

Exit status: 0 when no file has a warning, 1 otherwise, 2 on a usage error.
"""

import argparse
import concurrent.futures
import hashlib
import json
import os
import shlex
import shutil
import subprocess
import sys
import tempfile
from pathlib import Path

ROOT_MARK = "@ROOT@"
SOURCE_FOLDERS = ("src/", "tests/", "bench/", "fuzz/")
# asio and Boost.Asio turn co_await on for clang only with libc++'s <experimental/coroutine>;
# clang-tidy reads code built by g++ against libstdc++, whose <coroutine> clang 14 compiles.
EXTRA_ARGUMENTS = [
    "--extra-arg=-DASIO_HAS_CO_AWAIT=1",
    "--extra-arg=-DASIO_HAS_STD_COROUTINE=1",
    "--extra-arg=-DBOOST_ASIO_HAS_CO_AWAIT=1",
    "--extra-arg=-DBOOST_ASIO_HAS_STD_COROUTINE=1",
]


def parse_args():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("paths", nargs="*", help="only the files under these paths")
    parser.add_argument("-p", "--build", default="build", help="folder of compile_commands.json")
    parser.add_argument("-j", "--jobs", type=int, default=os.cpu_count() or 1)
    parser.add_argument("--fix", action="store_true", help="apply clang-tidy's fix-its")
    parser.add_argument("--clang-tidy", default=os.environ.get("CLANG_TIDY", "clang-tidy"))
    return parser.parse_args()


def cache_folder():
    if "ORVEX_TIDY_CACHE" in os.environ:
        return Path(os.environ["ORVEX_TIDY_CACHE"])
    base = os.environ.get("XDG_CACHE_HOME") or os.path.join(Path.home(), ".cache")
    return Path(base) / "orvex-tidy"


class ContentHashes:
    """The SHA-256 of each file, read once per run."""

    def __init__(self):
        self.known = {}

    def of(self, path):
        if path not in self.known:
            try:
                self.known[path] = hashlib.sha256(Path(path).read_bytes()).hexdigest()
            except OSError:
                self.known[path] = "missing"
        return self.known[path]


def arguments_of(entry):
    if "arguments" in entry:
        return list(entry["arguments"])
    return shlex.split(entry["command"])


def output_of(arguments):
    return arguments[arguments.index("-o") + 1] if "-o" in arguments else None


def ninja_dependencies(build, objects):
    """The dependencies ninja recorded at the last build, per object file, when still current."""
    if not (build / ".ninja_deps").exists() or not objects:
        return {}
    run = subprocess.run(
        ["ninja", "-C", str(build), "-t", "deps", *objects],
        capture_output=True,
        text=True,
    )
    found, current = {}, None
    for line in run.stdout.splitlines():
        if line and not line.startswith(" "):
            target, _, status = line.partition(":")
            current = target if "(VALID)" in status else None
            if current:
                found[current] = []
        elif current and line.strip():
            found[current].append(line.strip())
    return found


def compiler_dependencies(entry, arguments):
    """The dependencies from the compiler's preprocessor (-M), for a file not built since it changed."""
    command = list(arguments)
    if "-o" in command:
        at = command.index("-o")
        del command[at : at + 2]
    command = [a for a in command if a != "-c"] + ["-M", "-MG"]
    run = subprocess.run(command, cwd=entry["directory"], capture_output=True, text=True)
    if run.returncode != 0:
        # Without the list of headers no key can be trusted.
        raise SystemExit(f"tidy: the compiler cannot list the includes of {entry['file']}:\n"
                         f"{run.stderr}")
    text = run.stdout.replace("\\\n", " ")
    _, _, listed = text.partition(":")
    return listed.split()


def project_dependencies(root, build, listed, source):
    """The project files among the dependencies, as (path under the root, absolute path)."""
    found = set()
    for name in listed:
        path = Path(os.path.normpath(build / name))
        if path == source:
            continue
        try:
            found.add((str(path.relative_to(root)), path))
        except ValueError:
            continue  # a system header: its version goes with the compiler's
    return sorted(found)


def is_current(dependencies, object_file):
    try:
        built = object_file.stat().st_mtime
        return all(path.stat().st_mtime <= built for _, path in dependencies)
    except OSError:
        return False


class Unit:
    def __init__(self, entry, root):
        self.entry = entry
        self.arguments = arguments_of(entry)
        self.source = Path(os.path.normpath(Path(entry["directory"]) / entry["file"]))
        self.relative = str(self.source.relative_to(root))
        output = output_of(self.arguments)
        self.object = str(Path(output)) if output else None
        self.object_path = Path(entry["directory"]) / output if output else None
        self.key = None


def translation_units(root, build, only):
    entries = json.loads((build / "compile_commands.json").read_text())
    units = []
    for entry in entries:
        source = Path(os.path.normpath(Path(entry["directory"]) / entry["file"]))
        try:
            relative = str(source.relative_to(root))
        except ValueError:
            continue
        if not relative.startswith(SOURCE_FOLDERS):
            continue  # moc's generated sources live in the build folder
        if only and not any(relative == p or relative.startswith(p.rstrip("/") + "/") for p in only):
            continue
        units.append(Unit(entry, root))
    return units


def compute_keys(units, root, build, tool_version, config, hashes, jobs):
    recorded = ninja_dependencies(build, [u.object for u in units if u.object])

    def dependencies_of(unit):
        listed = recorded.get(unit.object)
        if listed is not None:
            found = project_dependencies(root, build, listed, unit.source)
            if is_current(found + [(unit.relative, unit.source)], unit.object_path):
                return found
        listed = compiler_dependencies(unit.entry, unit.arguments)
        return project_dependencies(root, Path(unit.entry["directory"]), listed, unit.source)

    with concurrent.futures.ThreadPoolExecutor(max_workers=jobs) as pool:
        found = list(pool.map(dependencies_of, units))
    for unit, dependencies in zip(units, found):
        command = " ".join(unit.arguments).replace(str(root), ROOT_MARK)
        material = {
            "clang-tidy": tool_version,
            "config": config,
            "extra": EXTRA_ARGUMENTS,
            "command": command,
            "file": [unit.relative, hashes.of(unit.source)],
            "includes": [[name, hashes.of(path)] for name, path in dependencies],
        }
        unit.key = hashlib.sha256(json.dumps(material, sort_keys=True).encode()).hexdigest()


def run_clang_tidy(tool, build, unit, scratch):
    """clang-tidy's exit status, its findings and its fixes (YAML) for one file."""
    fixes = Path(scratch) / f"{unit.key}.yaml"
    command = [tool, "-p", str(build), "--quiet", f"--export-fixes={fixes}", *EXTRA_ARGUMENTS,
               str(unit.source)]
    run = subprocess.run(command, capture_output=True, text=True)
    return run.returncode, run.stdout, fixes.read_text() if fixes.exists() else ""


def store(path, text):
    path.parent.mkdir(parents=True, exist_ok=True)
    temporary = path.with_name(f"{path.name}.{os.getpid()}")
    temporary.write_text(text)
    temporary.replace(path)


def diagnostics_of(output, root):
    """The diagnostic blocks of clang-tidy's output, each with its source lines and notes."""
    blocks, current = [], []
    for line in output.replace(ROOT_MARK, str(root)).splitlines():
        if (": warning: " in line or ": error: " in line) and current:
            blocks.append("\n".join(current))
            current = []
        if current or ": warning: " in line or ": error: " in line:
            current.append(line)
    if current:
        blocks.append("\n".join(current))
    return blocks


def main():
    args = parse_args()
    root = Path(__file__).resolve().parent.parent
    build = (root / args.build).resolve() if not Path(args.build).is_absolute() else Path(args.build)
    if not (build / "compile_commands.json").exists():
        print(f"tidy: no compile_commands.json in {build}; configure the build first",
              file=sys.stderr)
        return 2
    if not shutil.which(args.clang_tidy):
        print(f"tidy: {args.clang_tidy} not found (scripts/setup.sh installs it)", file=sys.stderr)
        return 2

    tool_version = subprocess.run([args.clang_tidy, "--version"], capture_output=True,
                                  text=True).stdout
    config = (root / ".clang-tidy").read_text()
    cache = cache_folder()
    hashes = ContentHashes()
    units = translation_units(root, build, args.paths)
    compute_keys(units, root, build, tool_version, config, hashes, max(1, args.jobs))

    # An entry is the findings (KEY) and the fixes that go with them (KEY.fixes), both with the
    # checkout's root written as ROOT_MARK; the fixes are written first.
    results, fixes, pending = {}, {}, []
    for unit in units:
        entry = cache / unit.key[:2] / unit.key
        fixes_entry = entry.with_name(entry.name + ".fixes")
        if entry.exists() and (not args.fix or not entry.stat().st_size or fixes_entry.exists()):
            results[unit.relative] = entry.read_text()
            if args.fix and results[unit.relative]:
                fixes[unit.key] = fixes_entry.read_text()
        else:
            pending.append(unit)
    print(f"tidy: {len(units)} files, {len(units) - len(pending)} from the cache, "
          f"{len(pending)} to check", flush=True)

    scratch = tempfile.mkdtemp(prefix="orvex-tidy-")
    failed_runs = []
    with concurrent.futures.ThreadPoolExecutor(max_workers=max(1, args.jobs)) as pool:
        runs = {pool.submit(run_clang_tidy, args.clang_tidy, build, u, scratch): u
                for u in pending}
        for done in concurrent.futures.as_completed(runs):
            unit = runs[done]
            status, output, unit_fixes = done.result()
            output = output.replace(str(root), ROOT_MARK)
            results[unit.relative] = output
            if status < 0 or "clang-diagnostic-error" in output or (status and not output):
                failed_runs.append(unit.relative)
                continue
            unit_fixes = unit_fixes.replace(str(root), ROOT_MARK)
            if output:
                fixes[unit.key] = unit_fixes
            entry = cache / unit.key[:2] / unit.key
            store(entry.with_name(entry.name + ".fixes"), unit_fixes)
            store(entry, output)

    if args.fix:
        # A header's fix comes from every file that includes it; clang-apply-replacements applies
        # each replacement once.
        for key, text in fixes.items():
            Path(scratch, f"{key}.yaml").write_text(text.replace(ROOT_MARK, str(root)))
        subprocess.run(["clang-apply-replacements", "--format", "--style=file", scratch],
                       cwd=root, check=True)
        print("tidy: fixes applied; run the script again to see what is left")
    shutil.rmtree(scratch)

    # A header's finding shows in every file that includes it: print each once.
    seen, printed = [], set()
    for relative in sorted(results):
        for block in diagnostics_of(results[relative], root):
            if block not in printed:
                printed.add(block)
                seen.append(block)
    for block in seen:
        print(block)
    for relative in failed_runs:
        print(f"tidy: clang-tidy could not check {relative}", file=sys.stderr)
    print(f"tidy: {len(seen)} findings in {len(units)} files")
    return 1 if seen or failed_runs else 0


if __name__ == "__main__":
    sys.exit(main())
