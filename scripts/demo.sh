#!/bin/sh
# Installs what is missing, builds the native programs and runs the main job
# on the files in samples/: tessaly packs them into one password-protected,
# self-extracting export file (password "demo"), which is then listed,
# tested, and run to extract and decrypt them again.
#
# tessaly encrypts the files it exports in place while it works and
# restores them afterwards; the demo exports a copy of samples/, so that
# the files of the source tree are never the ones being worked on.
set -e
cd "$(dirname "$0")/.."
scripts/install-deps.sh
cmake --preset native >/dev/null
cmake --build --preset native --target tessaly sealstub

bin=$PWD/build/native/bin
work=build/demo
rm -rf "$work"
mkdir -p "$work"
cp -Rp samples "$work/samples"

echo "== tessaly -o $work/SAMPLES.EXE -r $work/samples   (password: demo)"
printf 'demo\n' | "$bin/tessaly" --password-stdin -o "$work/SAMPLES.EXE" -r "$work/samples"
ls -l "$work/SAMPLES.EXE"
diff -r samples "$work/samples" >/dev/null && echo "== The exported files are as they were."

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
