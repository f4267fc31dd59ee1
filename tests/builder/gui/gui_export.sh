#!/bin/sh
# Drives the builder's real windows on a private X server. First the program
# starts without its stub beside it: a message box must say so, and no file
# list may follow. Then one whole export: three Browse clicks add three
# files, the password goes in twice with a destination in a folder that does
# not exist yet (the dialog offers to create it), and the export runs with
# its progress window. The export then opens with its stub, and every file
# must come back as it was, the sources untouched. Pictures of the three
# dialogs go to SHOTS as PNG files. Given a builder with fault injection
# (native only), an export is first stopped abruptly: the windowed
# start must undo it and say so in a message box before the file list.
#
# Usage: gui_export.sh PROGRAM SHOTS [wine | FAULTS_PROGRAM]
# The windows are driven by the program's script hook (TESSALY_AUTOMATION),
# which plays each action through the path a user's input takes. Exits 77
# (skipped) when Xvfb is not installed.
set -eu
program=$1
shots=$2
wine=""
faults=""
case "${3:-}" in
  wine) wine=wine ;;
  ?*) faults=$3 ;;
esac

command -v Xvfb >/dev/null || { echo "Xvfb is not installed: skipped"; exit 77; }
# No dot in the folder names: only the export's file name may hold one.
work=$(mktemp -d /tmp/tessalyguiXXXXXX)
xvfb=""
cleanup() {
  [ -n "$xvfb" ] && kill "$xvfb" 2>/dev/null
  chmod -R u+w "$work" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT

# A private server on the first free display.
Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$work/display" 2>/dev/null &
xvfb=$!
for _ in $(seq 50); do [ -s "$work/display" ] && break; sleep 0.1; done
[ -s "$work/display" ] || { echo "Xvfb did not start"; exit 1; }
DISPLAY=:$(cat "$work/display")
export DISPLAY

# Paths as the program sees them.
if [ -n "$wine" ]; then
  export WINEDEBUG=-all
  path() { printf 'Z:%s' "$1" | tr / '\\'; }
  run() { wine "$@"; }
else
  path() { printf '%s' "$1"; }
  run() { "$@"; }
fi

# play SCRIPT PROGRAM: runs the program in $work with the script of actions;
# its output goes to $work/stdout and $work/stderr. Under Wine the program
# gets a desktop of its own on this server: the shared Wine server's desktop
# may have been made without a display.
launcher=""
[ -n "$wine" ] && launcher="wine explorer /desktop=tessaly-gui,1024x768"
play() {
  TESSALY_AUTOMATION=$(path "$1") TESSALY_SNAPSHOTS=$(path "$work/shots") \
    timeout 120 sh -c 'cd "$1" && shift && exec "$@"' sh "$work" $launcher "$2" \
    >"$work/stdout" 2>"$work/stderr"
}

# Without its stub beside it the program says so in a message box and ends
# without showing its file list (which would wait for the script forever).
mkdir "$work/alone"
cp "$program" "$work/alone/"
printf 'answer 1\n' >"$work/alone.script"
status=0
play "$work/alone.script" "$work/alone/$(basename "$program")" || status=$?
grep -q '^automation: box ERROR: Cannot find file .*STB\.' "$work/stderr" && [ "$status" -ne 124 ] ||
  { cat "$work/stderr"; echo "a missing stub was not reported in a message box"; exit 1; }

# An export stopped abruptly two thirds through its file operations (its
# files are encrypted by then), then the windowed start: the recovery report
# comes first, then the file list, and every file is as it was.
if [ -n "$faults" ]; then
  mkdir -p "$work/stopped/files" "$work/stopped/tmp" "$work/stopped/copy"
  for i in 1 2 3; do seq 1 $((i * 5000)) >"$work/stopped/files/f$i.txt"; done
  cp -p "$work/stopped/files/"* "$work/stopped/copy/"
  printf 'Secret7\n' >"$work/stopped/password"
  stop_run() {
    TMPDIR="$work/stopped/tmp" "$faults" -q --yes --password-file "$work/stopped/password" \
      -o "$work/stopped/out/data.exe" "$work/stopped/files/"* >/dev/null 2>&1
  }
  SEAL_FAULT_COUNT="$work/stopped/count" stop_run || { echo "the export to be stopped failed"; exit 1; }
  rm -rf "$work/stopped/out"
  SEAL_FAULT_MODE=stop SEAL_FAULT_AT=$(($(cat "$work/stopped/count") * 2 / 3)) stop_run && {
    echo "the export was not stopped"; exit 1; }
  ls "$work/stopped/tmp" | grep -q . || { echo "the stopped export left no journal"; exit 1; }
  printf 'answer 1\nclick 114 2\n' >"$work/recover.script"
  status=0
  TMPDIR="$work/stopped/tmp" play "$work/recover.script" "$program" || status=$?
  [ "$status" -eq 0 ] || { cat "$work/stderr"; echo "the recovering start ended with status $status"; exit 1; }
  grep -q '^automation: box WARNING: ' "$work/stderr" && grep -q "Restored .*/f3.txt" "$work/stderr" ||
    { cat "$work/stderr"; echo "the recovery was not reported in a message box"; exit 1; }
  for f in f1.txt f2.txt f3.txt; do
    cmp "$work/stopped/files/$f" "$work/stopped/copy/$f" || { echo "$f was not recovered"; exit 1; }
  done
  [ -z "$(find "$work/stopped/tmp" -type f)" ] || { find "$work/stopped/tmp"; echo "the recovery left files"; exit 1; }
  echo "the windowed start recovered a stopped export and said so"
fi

mkdir -p "$work/src/docs" "$work/copy"
printf 'The first of three files.\n' >"$work/src/notes.txt"
seq 1 40000 >"$work/src/docs/numbers.txt"
head -c 3000000 /dev/urandom >"$work/src/docs/noise.bin"
cp -p "$work/src/notes.txt" "$work/src/docs/numbers.txt" "$work/src/docs/noise.bin" "$work/copy/"

cat >"$work/script" <<SCRIPT
snap-progress progress 50
click 114 1052
files $(path "$work/src/notes.txt")
click 114 1052
files $(path "$work/src/docs/noise.bin")
click 114 1052
files $(path "$work/src/docs/numbers.txt")
select 114 1056 1
snap 114 filelist
click 114 1054
type 130 1059 Secret7
type 130 1060 Secret7
type 130 1061 $(path "$work/OUT/DATA.EXE")
snap 130 password
click 130 1
answer 6
SCRIPT

mkdir -p "$work/shots"
status=0
play "$work/script" "$program" || status=$?
cat "$work/stderr"
[ "$status" -eq 0 ] || { echo "the program ended with status $status"; exit 1; }
if grep -v '^automation: box [A-Z]*: No directory' "$work/stderr" | grep -q '^automation: box'; then
  echo "the export showed a message"; exit 1
fi

mkdir -p "$shots"
for name in filelist password progress; do
  [ -s "$work/shots/$name.ppm" ] || { echo "no picture of $name"; exit 1; }
  if command -v pnmtopng >/dev/null; then
    pnmtopng "$work/shots/$name.ppm" >"$shots/$name.png" 2>/dev/null
  else
    cp "$work/shots/$name.ppm" "$shots/"
  fi
done

for f in notes.txt docs/numbers.txt docs/noise.bin; do
  cmp "$work/src/$f" "$work/copy/$(basename "$f")" || { echo "source $f changed"; exit 1; }
done
[ -f "$work/OUT/DATA.EXE" ] || { echo "no export"; exit 1; }
cd "$work/OUT"
printf 'Secret7\nY\n' | run ./DATA.EXE "$(path "$work/OPENED")" >"$work/open.log" 2>&1 ||
  { cat "$work/open.log"; echo "the export did not open"; exit 1; }
for f in notes.txt docs/numbers.txt docs/noise.bin; do
  found=$(find "$work/OPENED" -iname "$(basename "$f")" | head -n 1)
  [ -n "$found" ] && cmp "$found" "$work/src/$f" || { echo "$f did not come back"; exit 1; }
done
echo "the export made through the windows opened with its stub"
