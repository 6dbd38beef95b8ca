#!/bin/sh
# Compares two velmo programs byte for byte: the archive and the console of
# every run over files of several kinds and sizes (the mode and chunk
# boundaries among them), cut with several splitter sizes. The data is made in a temporary directory and removed afterwards.
# Extra environment (such as VELMO_THREADS=3) may be given for the first
# program with OLD_ENV and for the second with NEW_ENV.
#
#   bench/same_bytes.sh OLD_VELMO NEW_VELMO
set -eu
if [ $# -ne 2 ]; then
    echo "usage: $0 OLD_VELMO NEW_VELMO" >&2
    exit 2
fi
old=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
new=$(cd "$(dirname "$2")" && pwd)/$(basename "$2")
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/a" "$work/b"

# The mode and chunk boundaries, and the entry sizes where a whole entry
# behind its zero history meets the limits of 16-bit positions (an entry is at
# most 65,280 bytes: 255 sectors).
sizes="1 2 3 17 18 255 256 1000 3071 3072 5631 5632 6144 6145 10240 10241 12287 12288 20000 25600
    61440 64768 64895 64896 65024 65280 65281 200000 1100000"
kinds="text mixed z80 lines numbered random zeros period17"
runs=0
differ=0
for kind in $kinds; do
    for size in $sizes; do
        python3 "$here/make_data.py" "$kind" "$size" "$size" >"$work/data"
        for switch in "" /1 /3 /7 /100 /255; do
            for side in a b; do
                cp "$work/data" "$work/$side/F.BIN"
                prog=$old
                [ $side = b ] && prog=$new
                settings=${OLD_ENV:-}
                [ $side = b ] && settings=${NEW_ENV:-}
                # shellcheck disable=SC2086  # an empty switch or setting is no argument
                (cd "$work/$side" && env $settings "$prog" F.BIN $switch </dev/null >out.txt; echo "exit $?" >>out.txt)
            done
            runs=$((runs + 1))
            if ! cmp -s "$work/a/F.vlm" "$work/b/F.vlm" || ! cmp -s "$work/a/out.txt" "$work/b/out.txt"; then
                echo "differ: $kind $size '$switch'"
                differ=$((differ + 1))
            fi
        done
    done
done
echo "$runs runs, $differ differ"
[ "$differ" -eq 0 ]
