#!/usr/bin/env bash
# Builds the libFuzzer targets (clang with ASan + UBSan) and runs each on its seed corpus.
#   scripts/fuzz.sh [SECONDS] [TARGET...]    SECONDS per target (default 10); all targets by default
# Inputs that found new paths are kept in build-fuzz/corpus/<target> and used again by the next
# run; an input that breaks a property or crashes is saved as build-fuzz/crash-<target>-<hash>.
set -euo pipefail
cd "$(dirname "$0")/.."
export CCACHE_BASEDIR="$PWD"

seconds=${1:-10}
shift || true

bash scripts/setup.sh
dir=build-fuzz
CC=clang CXX=clang++ cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DORVEX_FUZZ=ON -DORVEX_TESTS=OFF -DORVEX_BENCH=OFF --no-warn-unused-cli >/dev/null
cmake --build "$dir" --target fuzzers -j"$(nproc)"

targets=("$@")
if ((${#targets[@]} == 0)); then
  for seeds in fuzz/corpus/*/; do
    name=$(basename "$seeds")
    [ -x "$dir/fuzz/$name" ] && targets+=("$name")
  done
fi

# Runs one target; its verdict is the exit status, its report a line on standard output.
run_target() {
  local name=$1
  mkdir -p "$dir/corpus/$name"
  local log="$dir/fuzz-$name.log"
  if "$dir/fuzz/$name" -max_total_time="$seconds" -timeout=20 -print_final_stats=1 \
      -artifact_prefix="$dir/crash-$name-" "$dir/corpus/$name" "fuzz/corpus/$name" >"$log" 2>&1; then
    runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log")
    echo "fuzz: $name ok, ${runs:-?} runs in ${seconds}s"
  else
    echo "fuzz: $name FAILED (log: $log)"
    grep -E "property broken|ERROR: |SUMMARY: |Test unit written" "$log" | head -5 || true
    return 1
  fi
}

# Two targets at a time: each runs on one core for its seconds.
failed=()
for ((i = 0; i < ${#targets[@]}; i += 2)); do
  pair=("${targets[@]:i:2}")
  pids=()
  for name in "${pair[@]}"; do
    run_target "$name" >"$dir/fuzz-$name.verdict" &
    pids+=($!)
  done
  for j in "${!pair[@]}"; do
    wait "${pids[j]}" || failed+=("${pair[j]}")
    cat "$dir/fuzz-${pair[j]}.verdict"
  done
done

if ((${#failed[@]})); then
  echo "fuzz: ${#failed[@]} of ${#targets[@]} targets failed: ${failed[*]}"
  exit 1
fi
echo "fuzz: all ${#targets[@]} targets passed"
