#!/bin/sh
# Installs the build into a temporary prefix, runs the installed programs,
# and renders the installed manual pages: roff that groff warns about, or a
# page man cannot show, fails the test.
# Usage: install_check.sh CMAKE_COMMAND BUILD_DIR
set -eu
cmake_command=$1
build=$2
prefix=$(mktemp -d "${TMPDIR:-/tmp}/velmo-install-XXXXXX")
trap 'rm -rf "$prefix"' EXIT INT TERM
fail() { echo "install check: $*" >&2; exit 1; }

"$cmake_command" --install "$build" --prefix "$prefix" >/dev/null
for f in bin/velmo bin/unvelmo share/man/man1/velmo.1 share/man/man1/unvelmo.1; do
  [ -f "$prefix/$f" ] || fail "$f is not installed"
done
[ -x "$prefix/bin/velmo" ] && [ -x "$prefix/bin/unvelmo" ] || fail "programs not executable"

# The installed programs work: archive a file, then test the archive.
work="$prefix/work"
mkdir "$work"
printf 'ten bytes\n' > "$work/GAME.TXT"
(cd "$work" && "$prefix/bin/velmo" GAME.TXT >/dev/null) || fail "installed velmo failed"
"$prefix/bin/unvelmo" -t "$work/GAME.vlm" >/dev/null || fail "installed unvelmo failed"
"$prefix/bin/velmo" --version | grep -q VELMO || fail "velmo --version"
"$prefix/bin/unvelmo" --version | grep -q unvelmo || fail "unvelmo --version"

for page in velmo unvelmo; do
  file="$prefix/share/man/man1/$page.1"
  warnings=$(groff -man -ww -z "$file" 2>&1)
  [ -z "$warnings" ] || fail "groff warns about $page.1: $warnings"
  text=$(MANWIDTH=80 man -l "$file" 2>&1) || fail "man cannot render $page.1: $text"
  for section in NAME SYNOPSIS DESCRIPTION "EXIT STATUS" EXAMPLES; do
    printf '%s\n' "$text" | grep -q "^$section" || fail "$page.1 has no $section"
  done
  printf '%s\n' "$text" | grep -qi "warning" && fail "man warns about $page.1"
done

# Each velmo example, typed at a shell, passes the words it shows with only
# their quotes taken away (an unquoted $B, say, would vanish).
examples=$(MANWIDTH=80 man -l "$prefix/share/man/man1/velmo.1" 2>/dev/null |
  sed -n '/^EXAMPLES/,/^SEE ALSO/s/^ *velmo \(.*\)$/\1/p')
[ -n "$examples" ] || fail "velmo.1 shows no example command"
while IFS= read -r example; do
  passed=$(cd "$work" && eval "set -- $example" 2>/dev/null && printf '%s ' "$@") ||
    fail "the shell cannot take the example: velmo $example"
  shown=$(printf '%s ' "$example" | tr -d "\"'")
  [ "$passed" = "$shown" ] || fail "the example velmo $example passes: $passed"
done <<EOF
$examples
EOF
echo "install check: passed"
