#!/bin/sh
# Installs what is missing, builds the native programs and runs the main job
# on the files in samples/: they are packed into one password-protected,
# self-extracting export file (password "demo"), which is then listed,
# tested, and run to extract and decrypt them again.
set -e
cd "$(dirname "$0")/.."
scripts/install-deps.sh
cmake --preset native >/dev/null
cmake --build --preset native --target sealstub sealtool

bin=$PWD/build/native/bin
work=build/demo
rm -rf "$work"
mkdir -p "$work"

echo "== Making $work/SAMPLES.EXE from samples/ (password: demo)"
"$bin/sealtool" export "$work/SAMPLES.EXE" "$bin/tessaly.STB" demo $(find samples -type f | sort)
ls -l "$work/SAMPLES.EXE"

cd "$work"
echo
echo "== ./SAMPLES.EXE -V"
printf 'demo\n\n' | ./SAMPLES.EXE -V
echo
echo
echo "== ./SAMPLES.EXE -T"
printf 'demo\n\n' | ./SAMPLES.EXE -T
echo
echo
echo "== ./SAMPLES.EXE out   (answering Y)"
printf 'demo\nY\n\n' | ./SAMPLES.EXE out
echo
echo
cd ../..
if diff -r samples "$work/out" >/dev/null; then
  echo "== Every sample came back unchanged in $work/out."
else
  echo "== The extracted files differ from samples/:"
  diff -r samples "$work/out"
  exit 1
fi
