#!/bin/sh
# Installs the build into a temporary prefix, runs the installed programs,
# renders the manual pages (roff that groff warns about, or a page man cannot
# show, fails the test), undoes the install with the uninstall target, and
# makes the package cpack makes from the same rules: on Linux the Debian
# package, whose contents and fields are checked and whose programs are run
# from a root it is unpacked into; on Windows the ZIP.
# Usage: install_check.sh CMAKE CPACK BUILD_DIR [EXE_SUFFIX [EMULATOR]]
# (a cross build gives the programs' suffix, ".exe", and the emulator, wine,
# that runs them here).
set -eu
cmake_command=$1
cpack_command=$2
build=$3
exe=${4:-}
emulator=${5:-}
prefix=$(mktemp -d "${TMPDIR:-/tmp}/velmo-install-XXXXXX")
trap 'rm -rf "$prefix"' EXIT INT TERM
fail() { echo "install check: $*" >&2; exit 1; }

if [ -n "$exe" ]; then
  # Windows: everything in one folder, the manual pages as plain text.
  installed="velmo$exe unvelmo$exe README.txt LICENSE.txt velmo.txt unvelmo.txt"
  bin=.
else
  installed="bin/velmo bin/unvelmo share/man/man1/velmo.1 share/man/man1/unvelmo.1
    share/bash-completion/completions/velmo share/bash-completion/completions/unvelmo
    share/doc/velmo/copyright"
  bin=bin
fi
"$cmake_command" --install "$build" --prefix "$prefix/usr" >/dev/null
for f in $installed; do
  [ -f "$prefix/usr/$f" ] || fail "$f is not installed"
done
if [ -z "$emulator" ]; then
  [ -x "$prefix/usr/bin/velmo" ] && [ -x "$prefix/usr/bin/unvelmo" ] || fail "programs not executable"
fi

# The programs of a root work: archive a file, then test the archive; both
# tell the project's version.
check_programs() {
  root=$1
  work="$prefix/work"
  rm -rf "$work"
  mkdir "$work"
  printf 'ten bytes\n' > "$work/GAME.TXT"
  (cd "$work" && $emulator "$root/velmo$exe" GAME.TXT >/dev/null) || fail "velmo of $root failed"
  (cd "$work" && $emulator "$root/unvelmo$exe" -t GAME.vlm >/dev/null) ||
    fail "unvelmo of $root failed"
  version=$(sed -n 's/^\.TH [A-Z]* 1 "[^"]*" "velmo \([^"]*\)".*/\1/p' "$build/man/velmo.1")
  [ -n "$version" ] || fail "velmo.1 names no version"
  $emulator "$root/velmo$exe" --version | grep -q "version $version" || fail "velmo --version"
  [ "$($emulator "$root/unvelmo$exe" --version | tr -d '\r')" = "unvelmo $version" ] ||
    fail "unvelmo --version is not 'unvelmo $version'"
}
check_programs "$prefix/usr/$bin"

for page in velmo unvelmo; do
  file="$build/man/$page.1"
  [ -n "$exe" ] || file="$prefix/usr/share/man/man1/$page.1"
  warnings=$(groff -man -ww -z "$file" 2>&1)
  [ -z "$warnings" ] || fail "groff warns about $page.1: $warnings"
  text=$(MANWIDTH=80 man -l "$file" 2>&1) || fail "man cannot render $page.1: $text"
  for section in NAME SYNOPSIS DESCRIPTION "EXIT STATUS" BUGS EXAMPLES COPYRIGHT; do
    printf '%s\n' "$text" | grep -q "^$section" || fail "$page.1 has no $section"
  done
  printf '%s\n' "$text" | grep -qi "warning" && fail "man warns about $page.1"
  if [ -n "$exe" ]; then
    grep -q "^EXIT STATUS" "$prefix/usr/$page.txt" || fail "$page.txt is not the page as text"
    grep -q "$(printf '\b')" "$prefix/usr/$page.txt" && fail "$page.txt holds overstrikes"
  fi
done

# Each velmo example, typed at a shell, passes the words it shows with only
# their quotes taken away (an unquoted $B, say, would vanish).
examples=$(MANWIDTH=80 man -l "$build/man/velmo.1" 2>/dev/null |
  sed -n '/^EXAMPLES/,/^SEE ALSO/s/^ *velmo \(.*\)$/\1/p')
[ -n "$examples" ] || fail "velmo.1 shows no example command"
while IFS= read -r example; do
  passed=$(cd "$work" && eval "set -- $example" 2>/dev/null && printf '%s ' "$@") ||
    fail "the shell cannot take the example: velmo $example"
  shown=$(printf '%s ' "$example" | tr -d "\"'")
  [ "$passed" = "$shown" ] || fail "the example velmo $example passes: $passed"
done <<EOF2
$examples
EOF2

# The uninstall target removes exactly what the install put down.
"$cmake_command" --build "$build" --target uninstall >/dev/null || fail "uninstall failed"
left=$(find "$prefix/usr" -type f)
[ -z "$left" ] || fail "uninstall left: $left"

packages="$prefix/packages"
if [ -n "$exe" ]; then
  command -v unzip >/dev/null || { echo "install check: passed (ZIP not checked: no unzip)"; exit 0; }
  "$cpack_command" --config "$build/CPackConfig.cmake" -G ZIP -B "$packages" >/dev/null ||
    fail "cpack -G ZIP failed"
  zip=$(ls "$packages"/velmo-*-win64.zip) || fail "no velmo-VERSION-win64.zip"
  [ "$zip" = "$packages/velmo-$version-win64.zip" ] || fail "the ZIP is named $zip"
  listing=$(unzip -Z1 "$zip")
  for f in $installed; do
    printf '%s\n' "$listing" | grep -qx "velmo-$version-win64/$f" || fail "the ZIP lacks $f: $listing"
  done
  mkdir "$prefix/unzipped"
  unzip -q "$zip" -d "$prefix/unzipped"
  check_programs "$prefix/unzipped/velmo-$version-win64"
  echo "install check: passed"
  exit 0
fi

if ! command -v dpkg-deb >/dev/null || ! command -v dpkg-shlibdeps >/dev/null ||
  ! command -v file >/dev/null; then
  echo "install check: passed; the Debian package is not checked: dpkg-deb, dpkg-shlibdeps" \
    "or file is missing (Debian packages: dpkg-dev, file)"
  exit 0
fi
"$cpack_command" --config "$build/CPackConfig.cmake" -G DEB -B "$packages" >"$prefix/cpack.log" 2>&1 ||
  fail "cpack -G DEB failed: $(cat "$prefix/cpack.log")"
arch=$(dpkg --print-architecture)
deb="$packages/velmo_${version}_$arch.deb"
[ -f "$deb" ] || fail "no $deb: $(ls "$packages")"
[ "$(dpkg-deb -f "$deb" Package)" = velmo ] || fail "Package is not velmo"
[ "$(dpkg-deb -f "$deb" Version)" = "$version" ] || fail "Version is not $version"
[ "$(dpkg-deb -f "$deb" Architecture)" = "$arch" ] || fail "Architecture is not $arch"
dpkg-deb -f "$deb" Depends | grep -q 'libc6 (>=' || fail "Depends not from shlibdeps: $(dpkg-deb -f "$deb" Depends)"
dpkg-deb -f "$deb" Depends | grep -q 'zlib1g (>=' || fail "Depends lacks zlib1g"
contents=$(dpkg-deb -c "$deb" | awk '{ print $1 " " $6 }')
for f in "-rwxr-xr-x ./usr/bin/velmo" "-rwxr-xr-x ./usr/bin/unvelmo" \
  "-rw-r--r-- ./usr/share/man/man1/velmo.1.gz" "-rw-r--r-- ./usr/share/man/man1/unvelmo.1.gz" \
  "-rw-r--r-- ./usr/share/bash-completion/completions/velmo" \
  "-rw-r--r-- ./usr/share/bash-completion/completions/unvelmo" \
  "-rw-r--r-- ./usr/share/doc/velmo/copyright"; do
  printf '%s\n' "$contents" | grep -qxF -- "$f" || fail "the package lacks $f: $contents"
done
files=$(printf '%s\n' "$contents" | grep -c '^-') || true
[ "$files" -eq 7 ] || fail "the package holds $files files, not 7: $contents"

root="$prefix/root"
dpkg-deb -x "$deb" "$root"
for program in velmo unvelmo; do
  if command -v readelf >/dev/null; then
    readelf -S "$root/usr/bin/$program" | grep -q '\.symtab' && fail "$program keeps its symbol table"
  fi
done
for page in velmo unvelmo; do
  gz="$root/usr/share/man/man1/$page.1.gz"
  gzip -dc "$gz" | cmp -s - "$build/man/$page.1" || fail "$page.1.gz is not the page"
  # -n: no name, no time stamp in the gzip header (bytes 4-7 zero).
  [ "$(od -An -tx1 -j3 -N5 "$gz" | tr -d ' \n')" = "0000000000" ] ||
    fail "$page.1.gz keeps a name or a time stamp"
done
cmp -s "$root/usr/share/doc/velmo/copyright" "$(dirname "$0")/../LICENSE" ||
  fail "copyright is not the licence"
check_programs "$root/usr/bin"
echo "install check: passed"
