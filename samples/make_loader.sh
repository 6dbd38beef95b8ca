#!/usr/bin/env bash
# Writes samples/loader.hobeta: a small BASIC program as a Hobeta file (type
# B, one sector), the same bytes on every run. The program:
#   10 REM VELMO sample loader
#   20 CLS
#   30 PRINT "Packed with VELMO,"
#   40 PRINT "an archiver for TR-DOS files,"
#   50 PRINT "unpacked on the Spectrum."
set -euo pipefail
cd "$(dirname "$0")"

bytes=()                      # the file, one decimal byte value per element
add() { bytes+=("$@"); }
add_text() {                  # the characters of $1
    local s=$1 i
    for ((i = 0; i < ${#s}; i++)); do add "$(printf '%d' "'${s:i:1}")"; done
}
program=()
line() {                      # line number, then the line's tokens and text
    local number=$1; shift
    local saved=("${bytes[@]}"); bytes=()
    "$@"; add 13              # every line ends with ENTER
    local body=("${bytes[@]}"); bytes=("${saved[@]}")
    local n=${#body[@]}
    program+=($((number >> 8)) $((number & 255)) $((n & 255)) $((n >> 8)) "${body[@]}")
}
rem()   { add 234; add_text " $1"; }          # REM
cls()   { add 251; }                          # CLS
print() { add 245; add_text "\"$1\""; }       # PRINT

line 10 rem "VELMO sample loader"
line 20 cls
line 30 print "Packed with VELMO,"
line 40 print "an archiver for TR-DOS files,"
line 50 print "unpacked on the Spectrum."

length=${#program[@]}
data=("${program[@]}" 128 170 10 0)           # 80h AAh and the start line, 10
sectors=$(((${#data[@]} + 255) / 256))

bytes=()
add_text "loader  "                           # name, 8 characters
add_text "B"                                  # type
add $((length & 255)) $((length >> 8))        # start: program and variables
add $((length & 255)) $((length >> 8))        # length: the program
add 0 "$sectors"                              # a spare byte, then the sectors
sum=0
for ((i = 0; i < 15; i++)); do sum=$(((sum + 257 * bytes[i] + i) & 65535)); done
add $((sum & 255)) $((sum >> 8))
add "${data[@]}"
while ((${#bytes[@]} < 17 + sectors * 256)); do add 0; done

out=""
for b in "${bytes[@]}"; do out+=$(printf '\\x%02x' "$b"); done
printf '%b' "$out" > loader.hobeta
