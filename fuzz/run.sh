#!/bin/sh
# Builds the fuzzers with clang into BUILD_DIR, makes a seed corpus of real
# archives with the velmo program built there, and runs the archive fuzzer,
# the stream fuzzer and the boot disk fuzzer (which needs pasmo and
# libz80ex) for about SECONDS in all (default 60). Any crash,
# sanitizer finding, timeout or memory blow-up fails the script; the input
# that caused it is kept in BUILD_DIR/fuzz-findings.
#
#   fuzz/run.sh BUILD_DIR [SECONDS]
set -eu

if [ $# -lt 1 ]; then
    echo "usage: $0 BUILD_DIR [SECONDS]" >&2
    exit 2
fi
build=$1
total=${2:-60}
source_dir=$(cd "$(dirname "$0")/.." && pwd)
mkdir -p "$build"
build=$(cd "$build" && pwd)

cmake -S "$source_dir" -B "$build" -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=Release \
    -DVELMO_FUZZ=ON -DVELMO_SPECTRUM=ON -DVELMO_TESTS=OFF -DVELMO_BENCH=OFF >/dev/null
fuzzers="archive_fuzzer stream_fuzzer boot_disk_fuzzer"
# shellcheck disable=SC2086  # the list is words
cmake --build "$build" -j4 --target velmo unvelmo $fuzzers

# Seed corpus: archives of the samples and of made-up files of several kinds
# and sizes, cut with several splitter sizes, so every mode and tree preset,
# stored and imploded entries, and archives of one and of many entries are in
# it, and SCL images of some of them.
seeds=$build/fuzz-seeds
work=$build/fuzz-work
rm -rf "$seeds" "$work"
mkdir -p "$seeds" "$work"
cp "$source_dir/samples/loader.hobeta" "$work/LOADER.HOB"
cp "$source_dir/samples/notes.txt" "$work/NOTES.TXT"
cat "$source_dir"/archive/*.h "$source_dir"/implode/*.h | head -c 12000 >"$work/HEADERS.TXT"
head -c 4000 /dev/zero >"$work/ZEROS.BIN"
head -c 6000 "$build/velmo" >"$work/CODE.BIN"
printf 'x' >"$work/ONE.BIN"
printf '0123456789abcdefg' >"$work/SHORT.BIN"
cd "$work"
n=0
for file in LOADER.HOB NOTES.TXT HEADERS.TXT ZEROS.BIN CODE.BIN ONE.BIN SHORT.BIN; do
    for splitter in "" /1 /7; do
        n=$((n + 1))
        rm -f ./*.vlm
        # shellcheck disable=SC2086  # an empty splitter is no argument
        "$build/velmo" "$file" $splitter </dev/null >/dev/null
        cp ./*.vlm "$seeds/seed-$n.vlm"
    done
done
cat "$seeds/seed-1.vlm" "$seeds/seed-4.vlm" >"$seeds/joined.vlm"
# Disk images too: unvelmo reads an archive off one, and velmo takes them in.
"$build/unvelmo" -q -s "$seeds/image-1.scl" "$seeds/seed-1.vlm"
"$build/unvelmo" -q -s "$seeds/image-4.scl" "$seeds/seed-4.vlm" "$seeds/seed-7.vlm"
cd "$build"
echo "fuzz: $(ls "$seeds" | wc -l) seed archives"

findings=$build/fuzz-findings
rm -rf "$findings"
mkdir -p "$findings"
share=$((total / $(echo $fuzzers | wc -w)))
[ "$share" -ge 1 ] || share=1  # libFuzzer takes 0 as no limit at all
for fuzzer in $fuzzers; do
    corpus=$build/fuzz-corpus-$fuzzer
    mkdir -p "$corpus"
    echo "fuzz: $fuzzer for $share seconds"
    "$build/fuzz/$fuzzer" -max_total_time="$share" -timeout=10 -rss_limit_mb=2048 \
        -max_len=70000 -print_final_stats=1 -artifact_prefix="$findings/$fuzzer-" \
        "$corpus" "$seeds"
done
echo "fuzz: no findings"
