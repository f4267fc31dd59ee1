#!/bin/sh
# Times making and opening exports with tessaly and its stub beside
# "zip -e -6" + "unzip" and "7z a -sfx -mx1 -p" + running that archive, on
# the codec corpus and on 2000 small files, alternating in one run; prints
# the medians and the ratios of ours to each peer's. Then the peak memory of
# tessaly exporting one 1 GiB file.
# Targets: making an export at most 0.5 x the time of zip -e on the corpus
# and 1.0 x on the small files; extracting at most 1.0 x unzip on both; peak
# memory under 32 MiB for 1 GiB.
# Usage: scripts/bench-builder.sh [rounds]   (default 5)
# BENCH_DIR=FOLDER runs it in FOLDER (say, on another disk) instead of
# build/bench-builder; the folder is emptied and removed at the end.
set -e
cd "$(dirname "$0")/.."
rounds=${1:-5}
scripts/install-deps.sh bench
cmake --preset native >/dev/null
cmake --build --preset native --target tessaly sealstub >/dev/null
tessaly=$PWD/build/native/bin/tessaly
corpus=$PWD/$(scripts/bench-corpus.sh)
work=${BENCH_DIR:-$PWD/build/bench-builder}
rm -rf "$work"
mkdir -p "$work/sets/corpus" "$work/sets/small"
trap 'rm -rf "$work"' EXIT
cp "$corpus"/* "$work/sets/corpus/"
# 2000 files of 1000 bytes, from the corpus's text, XML and C.
cat "$corpus/text.txt" "$corpus/data.xml" "$corpus/source.c" | head -c 2000000 |
  (cd "$work/sets/small" && split -b 1000 -a 4 -d - piece-)

now() { date +%s%N; }
times=$work/times
: >"$times"
# Every timed step starts with nothing waiting to be written: the file
# system flushes an export makes would otherwise also write out what the
# steps before it (ours or a peer's) left in memory.
time_it() {  # label, then a command
  label=$1; shift
  sync
  t0=$(now)
  "$@" >/dev/null 2>&1 || { echo "$label failed" >&2; exit 1; }
  echo "$label $(( $(now) - t0 ))" >>"$times"
}
ours_make() { rm -f "$work/ours.exe"; printf 'bench\n' | "$tessaly" -q --password-stdin -o "$work/ours.exe" -r "$work/sets/$1"; }
zip_make() { rm -f "$work/z.zip"; (cd "$work/sets/$1" && zip -q -r -e -6 -P bench "$work/z.zip" .); }
sfx_make() { rm -f "$work/s.exe"; (cd "$work/sets/$1" && 7z a -sfx -mx1 -pbench "$work/s.exe" . && chmod +x "$work/s.exe"); }
# The previous extraction goes before the clock starts: deleting files that
# some earlier step's flush put on the disk is no part of opening anything.
fresh() { rm -rf "$work/x"; mkdir "$work/x"; }
ours_open() { (cd "$work/x" && printf 'bench\nY\n\n' | "$work/ours.exe"); }
zip_open() { unzip -q -P bench "$work/z.zip" -d "$work/x"; }
sfx_open() { (cd "$work/x" && "$work/s.exe" -pbench -y); }

for set in corpus small; do
  i=0
  while [ $i -lt "$rounds" ]; do
    if [ $((i % 2)) -eq 0 ]; then order="ours zip sfx"; else order="sfx zip ours"; fi
    for tool in $order; do
      time_it "$set-$tool-make" ${tool}_make $set
      fresh
      time_it "$set-$tool-open" ${tool}_open
    done
    i=$((i + 1))
  done
  # What the export gives back must equal the set.
  fresh
  ours_open >/dev/null 2>&1
  diff -r "$work/sets/$set" "$work/x" >/dev/null || { echo "$set: the export's files differ" >&2; exit 1; }
done

median() { grep "^$1 " "$times" | awk '{print $2}' | sort -n | awk '{v[NR]=$1} END {print v[int((NR+1)/2)]}'; }
for set in corpus small; do
  files=$(find "$work/sets/$set" -type f | wc -l)
  bytes=$(find "$work/sets/$set" -type f -printf '%s\n' | awk '{s += $1} END {print s}')
  awk -v set=$set -v f="$files" -v b="$bytes" -v n="$rounds" \
      -v om="$(median $set-ours-make)" -v zm="$(median $set-zip-make)" -v sm="$(median $set-sfx-make)" \
      -v oo="$(median $set-ours-open)" -v zo="$(median $set-zip-open)" -v so="$(median $set-sfx-open)" \
      -v target="$( [ $set = corpus ] && echo 0.5 || echo 1.0 )" 'BEGIN {
    printf "%s: %d files, %.1f MB; medians over %d rounds (ms)\n", set, f, b / 1e6, n
    printf "  make: tessaly %.0f, zip -e -6 %.0f, 7z -sfx -mx1 %.0f\n", om / 1e6, zm / 1e6, sm / 1e6
    printf "  open: export %.0f, unzip %.0f, 7z sfx %.0f\n", oo / 1e6, zo / 1e6, so / 1e6
    printf "  ratios: make/zip %.2f (target <= %s), make/7z %.2f; open/unzip %.2f (target <= 1.0), open/7z %.2f\n",
      om / zm, target, om / sm, oo / zo, oo / so
  }'
done

# Peak memory: one 1 GiB file.
rm -rf "$work/sets" "$work/x" "$work/z.zip" "$work/s.exe" "$work/ours.exe"
mkdir -p "$work/big"
while cat "$corpus"/*; do :; done 2>/dev/null | head -c 1073741824 >"$work/big/one.bin"
t0=$(now)
peak=$(printf 'bench\n' | /usr/bin/time -f '%M' "$tessaly" -q --password-stdin -o "$work/big.exe" "$work/big/one.bin" 2>&1 >/dev/null | tail -1)
t1=$(now)
awk -v k="$peak" -v t=$((t1 - t0)) 'BEGIN {
  printf "1 GiB file: exported in %.1f s, tessaly peak memory %.1f MiB (target < 32)\n", t / 1e9, k / 1024
}'
