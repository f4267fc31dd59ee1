#!/bin/sh
# Archiving a folder of encrypted files with the archive library beside
# zip -0 (the same bytes stored), and extracting the archive with the stub's
# engine beside unzip, alternating in one run; prints medians in MB/s and
# their ratios. Then the peak memory of archiving one 1 GiB encrypted file.
# Inputs are made under the build folder from the codec corpus and removed.
# Usage: scripts/bench-archive.sh [rounds]
#   SEAL_BENCH_BUILD: the native build folder to use (default build/native)
set -e
cd "$(dirname "$0")/.."
rounds=${1:-7}
build=$(pwd)/${SEAL_BENCH_BUILD:-build/native}
case ${SEAL_BENCH_BUILD:-} in /*) build=$SEAL_BENCH_BUILD ;; esac
cmake --preset native -B "$build" >/dev/null
cmake --build "$build" --target bench_archive sealtool >/dev/null
bench=$build/bin/bench_archive
tool=$build/bin/sealtool
corpus=$(pwd)/$(scripts/bench-corpus.sh)
work=$build/bench-archive
key=00112233445566778899aabbccddeeff0123456789abcdef
rm -rf "$work"
mkdir -p "$work/in" "$work/big"
trap 'rm -rf "$work"' EXIT

# The folder: every corpus file whole, cut in 256 KiB and in 16 KiB pieces,
# and its first 64 KiB in 1 KiB pieces; each file encrypted as the builder
# encrypts before it packs.
for f in "$corpus"/*; do
  name=$(basename "$f")
  mkdir -p "$work/in/$name"
  cp "$f" "$work/in/$name/whole"
  split -b 256K -a 3 -d "$f" "$work/in/$name/s256-"
  split -b 16K -a 4 -d "$f" "$work/in/$name/s16-"
  head -c 65536 "$f" | split -b 1K -a 3 -d - "$work/in/$name/s1-"
done
find "$work/in" -type f | while read -r f; do "$tool" encrypt "$f" pw $key; done
files=$(find "$work/in" -type f | wc -l)
bytes=$(find "$work/in" -type f -printf '%s\n' | awk '{s += $1} END {print s}')

now() { date +%s%N; }
out=$work/times
: >"$out"
time_it() {  # label, command...
  label=$1; shift
  t0=$(now)
  "$@" >/dev/null
  echo "$label $(( $(now) - t0 ))" >>"$out"
}
ours_pack() { rm -f "$work/a.orv"; time_it pack "$bench" pack "$work/a.orv" "$work/in"; }
zip_pack() { rm -f "$work/a.zip"; (cd "$work/in" && time_it zip zip -0 -q -r "$work/a.zip" .); }
ours_unpack() { rm -rf "$work/x"; mkdir "$work/x"; time_it unpack "$bench" unpack "$work/a.orv" "$work/x"; }
zip_unpack() { rm -rf "$work/x"; mkdir "$work/x"; time_it unzip unzip -q "$work/a.zip" -d "$work/x"; }

i=0
while [ $i -lt "$rounds" ]; do
  if [ $((i % 2)) -eq 0 ]; then
    ours_pack; zip_pack; ours_unpack; zip_unpack
  else
    zip_pack; ours_pack; zip_unpack; ours_unpack
  fi
  i=$((i + 1))
done
# The last round's extraction must equal the inputs.
ours_unpack
diff -r "$work/in" "$work/x" >/dev/null || { echo "extracted files differ from the inputs" >&2; exit 1; }

median() { grep "^$1 " "$out" | awk '{print $2}' | sort -n | awk '{v[NR]=$1} END {print v[int((NR+1)/2)]}'; }
archive_size=$(stat -c %s "$work/a.orv")
zip_size=$(stat -c %s "$work/a.zip")
awk -v n="$rounds" -v files="$files" -v b="$bytes" -v p="$(median pack)" -v z="$(median zip)" \
    -v u="$(median unpack)" -v uz="$(median unzip)" -v as="$archive_size" -v zs="$zip_size" 'BEGIN {
  printf "%d encrypted files, %.1f MB; archive %.1f MB, zip -0 %.1f MB\n", files, b/1e6, as/1e6, zs/1e6
  printf "medians over %d rounds (MB/s): archive %.0f, zip -0 %.0f; extract %.0f, unzip %.0f\n", n, b*1e3/p, b*1e3/z, b*1e3/u, b*1e3/uz
  printf "ratio to zip/unzip: archive %.2f, extract %.2f (target >= 1)\n", z/p, uz/u
}'

# Peak memory: one 1 GiB encrypted file.
while cat "$corpus"/*; do :; done 2>/dev/null | head -c 1073741824 >"$work/big/one.bin"
"$tool" encrypt "$work/big/one.bin" pw $key
rm -rf "$work/in" "$work/x" "$work/a.zip"
t0=$(now)
peak=$("$bench" pack "$work/a.orv" "$work/big" | awk '/peak_kib/ {print $2}')
t1=$(now)
awk -v k="$peak" -v t=$((t1 - t0)) 'BEGIN {
  printf "1 GiB encrypted file: archived in %.1f s, peak memory %.1f MiB (target < 32)\n", t/1e9, k/1024
}'
