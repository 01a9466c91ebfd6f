#!/usr/bin/env bash
# Runs every benchmark: the Google Benchmark programs (build/bench/*/*_bench), then each
# bench/*/run.py, which print their figures beside their reference.
set -uo pipefail
build="$(cd "${1:-build/default}" && pwd)"
cd "$(dirname "$0")/.."
for exe in "$build"/bench/*/*_bench; do
  if [ -x "$exe" ] && [ -f "$exe" ]; then
    echo "== $(basename "$exe")"
    "$exe"
  fi
done
for script in bench/*/run.py; do
  echo "== $script"
  /usr/bin/python3 "$script" --build "$build"
done
