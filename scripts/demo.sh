#!/bin/sh
# Installs what is missing, builds the native programs and runs the main job
# on the files in samples/: tessaly packs them into one password-protected,
# self-extracting export file (password "demo"), which is then listed,
# tested, and run to extract and decrypt them again.
#
# tessaly encrypts the files it exports in place while it works and
# restores them afterwards; the demo exports a copy of samples/, so that
# the files of the source tree are never the ones being worked on. On a
# desktop (a display and a terminal) the export is made in tessaly's windows.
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

if [ -n "${DISPLAY:-}" ] && [ -t 0 ]; then
  # With a display and someone at the terminal: tessaly's windows, the
  # samples chosen in its file list, the password (demo) and the export's
  # name typed in its password dialog. Press OK to make the export.
  {
    for f in $(find "$PWD/$work/samples" -type f | sort); do printf 'click 114 1052\nfiles %s\n' "$f"; done
    printf 'click 114 1054\ntype 130 1059 demo\ntype 130 1060 demo\ntype 130 1061 %s\nhand-over\n' \
      "$PWD/$work/SAMPLES.EXE"
  } >"$work/windows.script"
  echo "== tessaly   (its windows on $work/samples: press OK in the password dialog)"
  TESSALY_AUTOMATION="$work/windows.script" "$bin/tessaly" 2>/dev/null
else
  echo "== tessaly -o $work/SAMPLES.EXE -r $work/samples   (password: demo)"
  printf 'demo\n' | "$bin/tessaly" --password-stdin -o "$work/SAMPLES.EXE" -r "$work/samples"
fi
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
