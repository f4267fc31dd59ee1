#!/bin/sh
# Builds the codec benchmark with the native preset and runs it on the corpus
# that bench-corpus.sh assembles: our Crushed encoder and decoder beside zlib
# (windowBits 12), the builder's ciphertext, and the CRC-32 beside zlib's.
# Usage: bench-codec.sh [repeats]      (default 7; BUILD_DIR overrides build/native)
set -e
cd "$(dirname "$0")/.."
build=${BUILD_DIR:-build/native}
corpus=$(scripts/bench-corpus.sh)
cmake --preset native -B "$build" >/dev/null
cmake --build "$build" -j2 --target bench_codec
"$build/bin/bench_codec" "$corpus" "${1:-7}"
