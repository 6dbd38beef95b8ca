#!/bin/sh
# Configures the sources on a machine that seems to have no pasmo (its
# directories are ignored by every search) and builds unvelmo there: the
# configure warns, names the package and goes on, and the unvelmo it builds
# neither offers --disk in its help nor takes it without saying why.
# Usage: configure_check.sh CMAKE SOURCE_DIR CXX MAKE AR RANLIB GENERATOR
# The make program is the outer build's, so the inner build uses the same
# generator (a Ninja build passes ninja, which no Makefile generator takes).
set -eu
cmake_command=$1
source=$2
work=$(mktemp -d "${TMPDIR:-/tmp}/velmo-configure-XXXXXX")
trap 'rm -rf "$work"' EXIT INT TERM
fail() { echo "configure check: $*" >&2; exit 1; }

# Every directory that holds a pasmo, on the PATH or where CMake looks by
# itself (/bin is often /usr/bin under another name).
hidden=""
for dir in $(printf '%s' "$PATH" | tr ':' ' ') /usr/local/bin /usr/bin /bin; do
  [ -x "$dir/pasmo" ] && hidden="$hidden${hidden:+;}$dir"
done
# The tools CMake would look for in the same directory are given by path.
"$cmake_command" -S "$source" -B "$work" -G "$7" -DVELMO_TESTS=OFF -DVELMO_BENCH=OFF \
  "-DCMAKE_IGNORE_PATH=$hidden" -DCMAKE_CXX_COMPILER="$3" -DCMAKE_MAKE_PROGRAM="$4" \
  -DCMAKE_AR="$5" -DCMAKE_RANLIB="$6" >"$work/configure.log" 2>&1 ||
  fail "the configure failed: $(cat "$work/configure.log")"
grep -q "pasmo not found (Debian package: pasmo)" "$work/configure.log" ||
  fail "no warning that names pasmo: $(cat "$work/configure.log")"
grep -q "built without --disk" "$work/configure.log" || fail "the warning does not name --disk"

"$cmake_command" --build "$work" --target unvelmo -j4 >"$work/build.log" 2>&1 ||
  fail "unvelmo does not build without pasmo: $(tail -20 "$work/build.log")"
help=$("$work/unvelmo" --help)
case $help in *--disk*) fail "--help offers --disk" ;; esac
case $help in *--trd*) ;; *) fail "--help lost the other options" ;; esac
status=0
said=$("$work/unvelmo" --disk x.trd a.vlm 2>&1) || status=$?
[ "$status" -eq 2 ] || fail "--disk ended with $status"
case $said in *"without the Spectrum unpacker"*) ;; *) fail "--disk says: $said" ;; esac
said=$("$work/unvelmo" -l -t a.vlm 2>&1) || true
case $said in *"choose one of"*--disk*) fail "the choice of actions offers --disk: $said" ;; esac
case $said in *"choose one of"*) ;; *) fail "two actions give: $said" ;; esac
grep -q "^This unvelmo was built without the Spectrum unpacker" "$work/man/unvelmo.1" ||
  fail "the manual page does not say --disk is left out"
echo "configure check: passed"
