#!/bin/sh
# Builds every preset and runs every test: native, sanitized, the 32-bit
# Windows build under Wine, and short fuzzing runs.
set -e
cd "$(dirname "$0")/.."
scripts/install-deps.sh

for preset in native asan windows; do
  echo "=== $preset"
  cmake --preset $preset >/dev/null
  cmake --build --preset $preset
  ctest --preset $preset
done

echo "=== fuzz"
cmake --preset fuzz >/dev/null
cmake --build --preset fuzz
scripts/fuzz-smoke.sh
echo "=== all tests passed"
