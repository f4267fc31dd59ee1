#!/bin/sh
# Files encrypted by the native build decrypt with the Windows build under
# Wine and the other way round, and both builds encrypt to the same bytes.
# Usage: cross_platform.sh NATIVE_SEALTOOL WINDOWS_SEALTOOL
set -e
native=$1
windows=$2
[ -x "$native" ] || { echo "no native build at $native: skipped"; exit 77; }
export WINEDEBUG=-all
winpath() { printf 'Z:%s' "$1" | tr / '\\'; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
key=00112233445566778899aabbccddeeff0123456789abcdef

for size in 0 1 63 512 513 1000 70000; do
  head -c $size /dev/urandom >"$work/plain"
  cp "$work/plain" "$work/a"
  cp "$work/plain" "$work/b"
  "$native" encrypt "$work/a" "pass word" $key
  wine "$windows" encrypt "$(winpath "$work/b")" "pass word" $key
  cmp "$work/a" "$work/b" || { echo "encryption differs at size $size"; exit 1; }
  wine "$windows" decrypt "$(winpath "$work/a")" "pass word"
  "$native" decrypt "$work/b" "pass word"
  cmp "$work/plain" "$work/a" || { echo "Windows decryption differs at size $size"; exit 1; }
  cmp "$work/plain" "$work/b" || { echo "native decryption differs at size $size"; exit 1; }
done
echo "cross-platform encryption agrees"
