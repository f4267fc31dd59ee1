#!/bin/sh
# Archives written by the native build unpack with the Windows build under
# Wine into files equal to the inputs (content, times, read-only state), and
# the other way round; both builds write the same archive bytes.
# Usage: cross_platform.sh NATIVE_SEALTOOL WINDOWS_SEALTOOL
set -e
. "$(dirname "$0")/../../support/cross_platform.sh"

# Inputs: empty, random (stored), text (crushed), an encrypted file whose
# plaintext repeats (crushed), equal names in two folders, a read-only file.
in=$work/in
mkdir -p "$in/sub/deeper" "$in/other"
: >"$in/empty"
head -c 100000 /dev/urandom >"$in/random.bin"
seq 1 20000 >"$in/sub/numbers.txt"
head -c 300000 /dev/zero >"$in/sub/enc.bin"
"$native" encrypt "$in/sub/enc.bin" "pass word" $key
echo one >"$in/sub/deeper/same.txt"
echo two >"$in/other/same.txt"
echo locked >"$in/locked.txt"
files="empty random.bin sub/numbers.txt sub/enc.bin sub/deeper/same.txt other/same.txt locked.txt"
t=1100000000
for f in $files; do
  t=$((t + 3601))
  touch -d @$t "$in/$f"
done
chmod a-w "$in/locked.txt"

# Checks that every input came out under $1 as it went in.
same_files() {
  for f in $files; do
    cmp "$in/$f" "$1/$f" || { echo "$f differs in $1"; exit 1; }
    [ "$(stat -c %Y "$in/$f")" = "$(stat -c %Y "$1/$f")" ] || { echo "$f: time differs in $1"; exit 1; }
    a=$(stat -c %A "$in/$f" | cut -c3)
    b=$(stat -c %A "$1/$f" | cut -c3)
    [ "$a" = "$b" ] || { echo "$f: writability differs in $1"; exit 1; }
  done
}

native_inputs=""
windows_inputs=""
for f in $files; do
  native_inputs="$native_inputs $in/$f"
  windows_inputs="$windows_inputs $(winpath "$in/$f")"
done

# shellcheck disable=SC2086
"$native" pack "$work/n.orv" $native_inputs
mkdir "$work/from-native"
wine "$windows" unpack "$(winpath "$work/n.orv")" "$(winpath "$work/from-native")"
same_files "$work/from-native"

# shellcheck disable=SC2086
wine "$windows" pack "$(winpath "$work/w.orv")" $windows_inputs
mkdir "$work/from-windows"
"$native" unpack "$work/w.orv" "$work/from-windows"
same_files "$work/from-windows"

cmp "$work/n.orv" "$work/w.orv" || { echo "the builds write different archives"; exit 1; }
echo "cross-platform archives agree"
