#!/bin/bash
# compress_entry beside gzip -6 and gzip -1 on the same five 65,280-byte
# entries, measured in one run on one machine.
#
#   cmake -S . -B build-bench -DVELMO_BENCH=ON && cmake --build build-bench -j
#   bench/compare.sh build-bench
#
# gzip runs once over the entry repeated 100 times (6.5 MB), so its process
# start-up does not count; its 32 KB window never reaches the previous copy,
# 65,280 bytes back, so each copy costs what the single entry costs. Figures
# are MB/s of input, the best of five runs.
set -euo pipefail

build=${1:-build}
bench=$build/bench/compress_bench
[ -x "$bench" ] || { echo "no $bench: configure with -DVELMO_BENCH=ON and build" >&2; exit 1; }
command -v gzip >/dev/null || { echo "gzip is not installed" >&2; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$bench" --write-inputs "$work" >/dev/null
kinds="text z80_code zeros random short_period"
entry_size=65280
repeats=100

now() { date +%s%N; }

# Nanoseconds of the best of five runs of "$@".
best_of_five() {
    local best=0 t0 t1 i
    for i in 1 2 3 4 5; do
        t0=$(now)
        "$@"
        t1=$(now)
        if [ "$best" -eq 0 ] || [ $((t1 - t0)) -lt "$best" ]; then best=$((t1 - t0)); fi
    done
    echo "$best"
}

gzip_stream() { gzip "-$1" -c "$2" >/dev/null; }

mbps() { awk -v b="$1" -v ns="$2" 'BEGIN { if (ns <= 0) print "n/a"; else printf "%.1f", b * 1000 / ns }'; }

declare -A figure
for kind in $kinds; do
    in=$work/$kind.bin
    for ((i = 0; i < repeats; ++i)); do cat "$in"; done >"$work/$kind.stream"
    for level in 6 1; do
        ns=$(best_of_five gzip_stream "$level" "$work/$kind.stream")
        figure[$kind,$level]=$(mbps $((entry_size * repeats)) "$ns")
    done
done

echo "compress_entry (Google Benchmark, median of three), MB/s:"
"$bench" --benchmark_min_time=0.5 --benchmark_repetitions=3 --benchmark_report_aggregates_only=true \
    --benchmark_format=csv 2>/dev/null | awk -F, '
        NR == 1 { for (i = 1; i <= NF; ++i) if ($i == "bytes_per_second") col = i; next }
        $1 ~ /_median"?$/ { name = $1; gsub(/"|compress_entry\/|_median/, "", name)
                           printf "  %-14s %.1f\n", name, $col / 1e6 }'
echo
echo "gzip, MB/s:"
printf '  %-14s %8s %8s\n' kind "gzip -6" "gzip -1"
for kind in $kinds; do
    printf '  %-14s %8s %8s\n' "$kind" "${figure[$kind,6]}" "${figure[$kind,1]}"
done
