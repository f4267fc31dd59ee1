#!/bin/sh
# Installs what is missing, builds the native programs and runs the main job
# on the files in samples/: each file is encrypted in place the way the
# builder does it, shown, and decrypted again the way the stub does it.
set -e
cd "$(dirname "$0")/.."
scripts/install-deps.sh
cmake --preset native >/dev/null
cmake --build --preset native --target sealtool

tool=build/native/bin/sealtool
work=build/demo
rm -rf "$work"
mkdir -p "$work"
cp -R samples/. "$work/"
key=$(od -An -N24 -tx1 /dev/urandom | tr -d ' \n')

echo "Encrypting the samples in $work with password 'demo':"
find "$work" -type f | sort | while read -r f; do
  before=$(wc -c <"$f")
  "$tool" encrypt "$f" demo "$key"
  printf '  %-32s %6d -> %6d bytes, tail: %s\n' "${f#$work/}" "$before" "$(wc -c <"$f")" \
    "$(tail -c 56 "$f" | head -c 8)"
done

echo "Decrypting them again:"
find "$work" -type f | sort | while read -r f; do
  "$tool" decrypt "$f" demo
  if cmp -s "$f" "samples/${f#$work/}"; then r="restored"; else r="DIFFERS"; fi
  printf '  %-32s %6d bytes, %s\n' "${f#$work/}" "$(wc -c <"$f")" "$r"
done
