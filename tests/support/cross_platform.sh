# Sourced by the scripts that compare the native build with the Windows
# build under Wine: takes the two tools from the command line, skips when
# there is no native build, and makes a scratch folder $work.
# Usage in a script: . "$(dirname "$0")/../support/cross_platform.sh"
native=$1
windows=$2
[ -x "$native" ] || { echo "no native build at $native: skipped"; exit 77; }
export WINEDEBUG=-all
winpath() { printf 'Z:%s' "$1" | tr / '\\'; }
work=$(mktemp -d)
trap 'chmod -R u+w "$work"; rm -rf "$work"' EXIT
key=00112233445566778899aabbccddeeff0123456789abcdef
