#!/bin/sh
# Chunk encryption and decryption beside the system's AES-128-CBC (8192-byte
# blocks), alternating in one run; prints medians and their ratios.
# Usage: scripts/bench-cipher.sh [rounds]
set -e
cd "$(dirname "$0")/.."
rounds=${1:-7}
cmake --preset native >/dev/null
cmake --build --preset native --target bench_cipher >/dev/null
bench=build/native/bin/bench_cipher
out=$(mktemp)
trap 'rm -f "$out"' EXIT

i=0
while [ $i -lt "$rounds" ]; do
  $bench --benchmark_filter='Chunk$' --benchmark_format=csv 2>/dev/null |
    awk -F, '/EncryptChunk"/ {print "enc", $6} /DecryptChunk"/ {print "dec", $6}' >>"$out"
  openssl speed -mr -evp aes-128-cbc -bytes 8192 -seconds 1 2>/dev/null |
    awk -F: '/^\+F:/ {print "aes", $4}' >>"$out"
  i=$((i + 1))
done

median() { grep "^$1 " "$out" | awk '{print $2}' | sort -g | awk '{v[NR]=$1} END {print v[int((NR+1)/2)]}'; }
enc=$(median enc)
dec=$(median dec)
aes=$(median aes)
awk -v e="$enc" -v d="$dec" -v a="$aes" -v n="$rounds" 'BEGIN {
  printf "medians over %d rounds (MB/s): EncryptChunk %.0f, DecryptChunk %.0f, AES-128-CBC %.0f\n", n, e/1e6, d/1e6, a/1e6
  printf "ratio to AES-128-CBC: encrypt %.2f, decrypt %.2f (target >= 0.5)\n", e/a, d/a
}'
