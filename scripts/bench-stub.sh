#!/bin/sh
# Times extracting and decrypting an export of about 50 MB (seven copies of
# the codec corpus) with the stub, beside unzip of a password-protected zip
# archive of the same files, alternating in one run; prints the medians and
# their ratio (target: the stub takes at most the time unzip takes).
# Usage: scripts/bench-stub.sh [rounds]
set -e
cd "$(dirname "$0")/.."
rounds=${1:-5}
cmake --preset native >/dev/null
cmake --build --preset native --target sealstub tessaly >/dev/null
corpus=$(scripts/bench-corpus.sh)
bin=$PWD/build/native/bin
work=$PWD/build/bench-stub
rm -rf "$work"
mkdir -p "$work/input"
trap 'rm -rf "$work"' EXIT
for i in 1 2 3 4 5 6 7; do
  mkdir -p "$work/input/copy$i"
  cp "$corpus"/* "$work/input/copy$i/"
done
files=$(cd "$work" && find input -type f | sort)
(cd "$work" && printf 'bench\n' | "$bin/tessaly" -q --password-stdin -o BENCH.EXE $files)
(cd "$work" && zip -q -e -P bench bench.zip $files)
echo "input: $(du -sb "$work/input" | cut -f1) bytes in $(echo "$files" | wc -l) files;" \
  "export $(stat -c %s "$work/BENCH.EXE"), zip $(stat -c %s "$work/bench.zip") bytes"

now() { date +%s%N; }
: >"$work/times"
i=0
while [ $i -lt "$rounds" ]; do
  rm -rf "$work/a" "$work/b"
  mkdir "$work/a"
  t0=$(now)
  (cd "$work/a" && printf 'bench\nY\n\n' | ../BENCH.EXE >/dev/null)
  t1=$(now)
  unzip -q -P bench "$work/bench.zip" -d "$work/b"
  t2=$(now)
  echo "stub $((t1 - t0))" >>"$work/times"
  echo "unzip $((t2 - t1))" >>"$work/times"
  i=$((i + 1))
done
diff -r "$work/input" "$work/a" >/dev/null || { echo "extracted files differ"; exit 1; }

median() { grep "^$1 " "$work/times" | awk '{print $2}' | sort -n | awk '{v[NR]=$1} END {print v[int((NR+1)/2)]}'; }
s=$(median stub)
u=$(median unzip)
awk -v s="$s" -v u="$u" -v n="$rounds" 'BEGIN {
  printf "medians over %d rounds: stub %.0f ms, unzip %.0f ms; stub/unzip time ratio %.2f (target <= 1)\n", n, s/1e6, u/1e6, s/u
}'
