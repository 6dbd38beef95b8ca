#!/bin/bash
# The bash completion of both programs, run as bash runs it at a Tab: the
# words so far in COMP_WORDS, the function called, COMPREPLY read back.
# Usage: completion_check.sh COMPLETION_DIR UNVELMO
set -u
completions=$1
unvelmo=$2
work=$(mktemp -d "${TMPDIR:-/tmp}/velmo-completion-XXXXXX")
trap 'rm -rf "$work"' EXIT INT TERM
failures=0

source "$completions/velmo" && source "$completions/unvelmo" || exit 1
for program in velmo unvelmo; do
  complete -p "$program" >/dev/null || { echo "no completion for $program"; exit 1; }
done

cd "$work" || exit 1
touch a.vlm B.TRD c.scl notes.txt GAME.TXT
mkdir out sub

# Sorted, one line: what completing the last word offers.
offered() {
  local function=$1
  shift
  COMP_WORDS=("$@")
  COMP_CWORD=$(($# - 1))
  COMP_LINE="$*"
  COMP_POINT=${#COMP_LINE}
  COMPREPLY=()
  local previous=
  ((COMP_CWORD > 0)) && previous=${COMP_WORDS[COMP_CWORD - 1]}
  "$function" "$1" "${COMP_WORDS[COMP_CWORD]}" "$previous"
  ((${#COMPREPLY[@]})) && printf '%s\n' "${COMPREPLY[@]}" | LC_ALL=C sort | tr '\n' ' '
}
expect() {
  local want=$1
  shift
  local got
  got=$(offered "$@")
  if [ "$got" != "$want" ]; then
    echo "completing '${*:2}': offered '$got', expected '$want'"
    failures=$((failures + 1))
  fi
}

# velmo: any file, and its four options.
expect "B.TRD GAME.TXT a.vlm c.scl notes.txt out sub " _velmo velmo ""
expect "GAME.TXT " _velmo velmo "G"
expect "--version " _velmo velmo "--v"
expect "--help --output --version -V -h -o " _velmo velmo "-"
expect "B.TRD GAME.TXT a.vlm c.scl notes.txt out sub " _velmo velmo --output "="

# unvelmo: archives and directories as operands, in any case of the
# extension; directories for -d; any file for a file it writes.
expect "B.TRD a.vlm c.scl out sub " _unvelmo "$unvelmo" ""
expect "B.TRD " _unvelmo "$unvelmo" -l "B"
expect "out sub " _unvelmo "$unvelmo" -d ""
expect "out sub " _unvelmo "$unvelmo" --directory ""
expect "notes.txt " _unvelmo "$unvelmo" --zip "no"
expect "GAME.TXT " _unvelmo "$unvelmo" -q -T "G"
# bash breaks "--zip=no" into "--zip", "=" and "no"; the file is completed
# after the "=" as after a space.
expect "notes.txt " _unvelmo "$unvelmo" --zip = "no"
expect "B.TRD GAME.TXT a.vlm c.scl notes.txt out sub " _unvelmo "$unvelmo" --trd "="
expect "out sub " _unvelmo "$unvelmo" --directory = ""
# The options are those of this unvelmo's help: --disk only when it has one.
if "$unvelmo" --help | grep -q -- '--disk'; then
  expect "--directory --disk " _unvelmo "$unvelmo" "--di"
else
  expect "--directory " _unvelmo "$unvelmo" "--di"
fi
expect "--zip --zip-implode " _unvelmo "$unvelmo" -q "--zip"
expect "-T " _unvelmo "$unvelmo" "-T"
all=$(offered _unvelmo "$unvelmo" "-")
for option in -x --extract -l --list -t --test -d --directory -o --overwrite -h --help -V --version; do
  case " $all " in
    *" $option "*) ;;
    *) echo "'-' does not offer $option: $all"; failures=$((failures + 1)) ;;
  esac
done

[ "$failures" -eq 0 ] || exit 1
echo "completion check: passed"
