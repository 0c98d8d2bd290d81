#!/usr/bin/env bash
# Thumbnails of the same 200 JPEGs (2592 x 1944, quality 90) for cells of 160 x 120: Sporalyx's gallery
# pool (BM_Thumbnails/200 and BM_ThumbnailsOnThreads/200/1 and /2 of sporalyx_bench) beside vipsthumbnail,
# on one core (one process, VIPS_CONCURRENCY=1) and on two (two processes taking every other file).
# vipsthumbnail is a peer for comparison only (libvips-tools), not a dependency of Sporalyx.
# Usage: bench/compare_thumbnails.sh [BUILD_DIR]   (default build/release; repetitions 5, medians)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build/release}
command -v vipsthumbnail >/dev/null || { echo "vipsthumbnail missing (apt-get install libvips-tools)" >&2; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export SPORALYX_BENCH_GALLERY_DIR=$work/gallery
"$build/bench/sporalyx_bench" --benchmark_filter='BM_Thumbnails' --benchmark_repetitions=5 \
  --benchmark_report_aggregates_only=true 2>/dev/null | grep -E '_median|^-|Benchmark'

median() { sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
seconds() { local s e; s=$(date +%s.%N); "$@"; e=$(date +%s.%N); echo "$e - $s" | bc; }
one_core() { VIPS_CONCURRENCY=1 vipsthumbnail -s 160x120 -o "$work/out/%s.jpg" "$work"/gallery/*.jpg; }
two_cores() {
  printf '%s\0' "$work"/gallery/*.jpg | VIPS_CONCURRENCY=1 xargs -0 -n 100 -P 2 \
    vipsthumbnail -s 160x120 -o "$work/out/%s.jpg"
}
mkdir -p "$work/out"
for run in one_core two_cores; do
  ms=$(for _ in 1 2 3 4 5; do seconds $run; done | median)
  printf 'vipsthumbnail %-10s %8.0f ms for %d files\n' "$run" "$(echo "$ms * 1000" | bc)" \
    "$(find "$work/gallery" -name "*.jpg" | wc -l)"
done
