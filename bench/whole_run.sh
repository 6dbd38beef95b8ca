#!/bin/bash
# Whole runs of velmo beside gzip -6, gzip -1 and pigz -6, all in one run and
# interleaved (each round runs every program once on the same file, so a
# change of load touches them all alike), on SIZE MiB (default 8) of each kind
# of data. velmo runs with one thread (VELMO_THREADS=1) and with one per core.
# Figures are MB/s of input, the best of ROUNDS rounds (default 3); the ratios
# are velmo's time over the other program's (below 1: velmo is faster). With
# -b, a second velmo (an older build, say) runs in the same rounds and gets a
# table of its own against the same gzip and pigz runs. The data is made in a
# temporary directory and removed afterwards.
#
#   bench/whole_run.sh [-b OLD_VELMO] VELMO [SIZE_MIB [ROUNDS]]
set -euo pipefail

usage() { echo "usage: $0 [-b OLD_VELMO] VELMO [SIZE_MIB [ROUNDS]]" >&2; exit 2; }
absolute() { echo "$(cd "$(dirname "$1")" && pwd)/$(basename "$1")"; }
before=
while getopts b: option; do
    case $option in
        b) before=$(absolute "$OPTARG") ;;
        *) usage ;;
    esac
done
shift $((OPTIND - 1))
[ $# -ge 1 ] || usage
velmo=$(absolute "$1")
size_mib=${2:-8}
rounds=${3:-3}
here=$(cd "$(dirname "$0")" && pwd)
for tool in gzip pigz python3; do
    command -v $tool >/dev/null || { echo "$tool is not installed" >&2; exit 1; }
done

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
bytes=$((size_mib * 1048576))
cores=$(nproc)

now() { date +%s%N; }

# Nanoseconds one run of the named program takes on F.BIN. Every program is
# started the same way from the work directory, so none pays for a subshell.
cd "$work"
run_once() {
    local t0 t1
    rm -f F.vlm
    t0=$(now)
    case $1 in
        velmo1) VELMO_THREADS=1 "$velmo" F.BIN </dev/null >/dev/null ;;
        velmoN) VELMO_THREADS=$cores "$velmo" F.BIN </dev/null >/dev/null ;;
        before1) VELMO_THREADS=1 "$before" F.BIN </dev/null >/dev/null ;;
        beforeN) VELMO_THREADS=$cores "$before" F.BIN </dev/null >/dev/null ;;
        gzip6) gzip -6 -c F.BIN >/dev/null ;;
        gzip1) gzip -1 -c F.BIN >/dev/null ;;
        pigz6) pigz -6 -p "$cores" -c F.BIN >/dev/null ;;
    esac
    t1=$(now)
    echo $((t1 - t0))
}

mbps() { awk -v b="$bytes" -v ns="$1" 'BEGIN { printf "%.0f", b * 1000 / ns }'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }

programs="velmo1 velmoN gzip6 gzip1 pigz6"
[ -n "$before" ] && programs="before1 beforeN $programs"
header="| kind | velmo 1 thread MB/s | velmo $cores threads MB/s | gzip -6 MB/s | gzip -1 MB/s | pigz -6 MB/s | 1 thread / gzip -6 | 1 thread / gzip -1 | $cores threads / pigz -6 |
|---|---|---|---|---|---|---|---|---|"
# One row: kind, then the one-thread and all-core programs.
row() {
    echo "| $1 | $(mbps "${best[$2]}") | $(mbps "${best[$3]}") | $(mbps "${best[gzip6]}")" \
        "| $(mbps "${best[gzip1]}") | $(mbps "${best[pigz6]}")" \
        "| $(ratio "${best[$2]}" "${best[gzip6]}") | $(ratio "${best[$2]}" "${best[gzip1]}")" \
        "| $(ratio "${best[$3]}" "${best[pigz6]}") |"
}

echo "$size_mib MiB per kind, best of $rounds interleaved rounds, $cores cores;" \
    "load average at the start: $(cut -d' ' -f1-3 /proc/loadavg)"
after_rows=
before_rows=
for kind in text mixed z80 lines numbered random zeros period17; do
    python3 "$here/make_data.py" "$kind" "$bytes" >F.BIN
    declare -A best=()
    for ((r = 0; r < rounds; ++r)); do
        for p in $programs; do
            ns=$(run_once $p)
            if [ -z "${best[$p]:-}" ] || [ "$ns" -lt "${best[$p]}" ]; then best[$p]=$ns; fi
        done
    done
    after_rows+="$(row "$kind" velmo1 velmoN)"$'\n'
    [ -n "$before" ] && before_rows+="$(row "$kind" before1 beforeN)"$'\n'
    unset best
done
echo
[ -n "$before" ] && echo "$velmo:"
echo "$header"
printf '%s' "$after_rows"
if [ -n "$before" ]; then
    echo
    echo "$before:"
    echo "$header"
    printf '%s' "$before_rows"
fi
echo
echo "load average at the end: $(cut -d' ' -f1-3 /proc/loadavg)"
