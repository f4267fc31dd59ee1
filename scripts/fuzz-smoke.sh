#!/bin/sh
# Runs every fuzz target briefly over its committed seeds and fresh inputs.
# Usage: fuzz-smoke.sh [runs per target]
set -e
cd "$(dirname "$0")/.."
runs=${1:-20000}
for target in build/fuzz/bin/fuzz_*; do
  name=$(basename "$target")
  corpus=fuzz/corpus/${name#fuzz_}
  work=$(mktemp -d)
  echo "fuzz: $name ($runs runs)"
  "$target" -runs="$runs" -seed=1 -max_len=65536 -timeout=10 -rss_limit_mb=1024 \
    -print_final_stats=0 "$work" "$corpus" >"$work.log" 2>&1 || { tail -40 "$work.log"; rm -rf "$work" "$work.log"; exit 1; }
  rm -rf "$work" "$work.log"
done
