#!/bin/sh
# Installs what the build and the tests need on Debian 12, and nothing that is
# already there. The Windows build's tests need 32-bit Wine, hence i386. The
# builder's windows use FLTK on Linux; their tests run on a private X server
# (Xvfb) and turn the windows' pictures into PNG files (netpbm).
# Usage: install-deps.sh [bench]   (bench: also the peers and tools that only
# the benchmarks use)
set -e
packages="cmake ninja-build gcc g++ googletest libbenchmark-dev zlib1g-dev
  g++-mingw-w64-i686 wine wine32:i386 clang libclang-rt-14-dev
  openssl zip unzip libfltk1.3-dev xvfb netpbm"
[ "${1:-}" = bench ] && packages="$packages p7zip-full time"

missing=""
for p in $packages; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing="$missing $p"
done
[ -z "$missing" ] && exit 0

SUDO=""
[ "$(id -u)" -eq 0 ] || SUDO="sudo"
echo "Installing:$missing"
case " $missing " in
  *:i386*) dpkg --print-foreign-architectures | grep -qx i386 || $SUDO dpkg --add-architecture i386 ;;
esac
$SUDO apt-get update -qq
DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends $missing
