#!/bin/sh
# Files encrypted by the native build decrypt with the Windows build under
# Wine and the other way round, and both builds encrypt to the same bytes.
# Usage: cross_platform.sh NATIVE_SEALTOOL WINDOWS_SEALTOOL
set -e
. "$(dirname "$0")/../support/cross_platform.sh"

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
