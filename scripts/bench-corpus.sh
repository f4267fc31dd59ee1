#!/bin/sh
# Assembles the benchmark corpus from files that Debian packages install on
# this machine, so that no data needs to be committed:
#   text.txt    plain text (licence and copyright texts), 2 MB
#   source.c    C headers of the C library and others, 2 MB
#   data.xml    an XML database (MIME types or ISO codes), up to 2 MB
#   program.bin an executable (the linker or the assembler)
#   packed.gz   an already-compressed file (a gzipped changelog)
# Usage: bench-corpus.sh [directory]   (default build/bench-corpus)
# Prints the directory. Files already there are kept.
set -e
cd "$(dirname "$0")/.."
out=${1:-build/bench-corpus}
mkdir -p "$out"

# First existing file among the arguments.
pick() {
  for f in "$@"; do
    [ -f "$f" ] && { echo "$f"; return 0; }
  done
  echo "bench-corpus: none of $* exists" >&2
  return 1
}

make_file() {  # name, then a command that writes the content to stdout
  name=$1; shift
  [ -s "$out/$name" ] && return 0
  "$@" >"$out/$name.tmp"
  [ -s "$out/$name.tmp" ] || { echo "bench-corpus: $name came out empty" >&2; exit 1; }
  mv "$out/$name.tmp" "$out/$name"
}

text() { { cat /usr/share/common-licenses/*; find /usr/share/doc -name copyright -type f | sort | xargs cat 2>/dev/null; } | head -c 2000000; }
source_c() { find /usr/include -maxdepth 2 -name '*.h' -type f | sort | xargs cat 2>/dev/null | head -c 2000000; }
xml() { head -c 2000000 "$(pick /usr/share/mime/packages/freedesktop.org.xml /usr/share/xml/iso-codes/iso_639-3.xml)"; }
program() { cat "$(pick /usr/bin/x86_64-linux-gnu-ld.bfd /usr/bin/x86_64-linux-gnu-as /usr/bin/cmake /bin/bash)"; }
packed() { cat "$(pick /usr/share/doc/libgnutls30/changelog.gz /usr/share/doc/dpkg/changelog.gz /usr/share/doc/gcc-12/changelog.gz)"; }

make_file text.txt text
make_file source.c source_c
make_file data.xml xml
make_file program.bin program
make_file packed.gz packed
echo "$out"
