#!/usr/bin/env bash
# Runs the no-hit search benchmark next to grep over the same text, taken
# out of the benchmark's document with tomelark-build --extract.
#   tests/bench/compare_grep.sh [BUILD_DIR]
set -euo pipefail
build=${1:-build}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
TOMELARK_BENCH_DOC="$work/doc" "$build/tests/tomelark_bench" --benchmark_filter=BM_SearchWithoutHit
"$build/tomelark-build" --extract "$work/doc" > "$work/text"
echo "text: $(wc -c < "$work/text") bytes, $(wc -l < "$work/text") lines"
cat "$work/text" > /dev/null
TIMEFORMAT='grep -c -i -F: %3R s'
for i in 1 2 3; do
  time grep -c -i -F "ZEBRA CROSSING" "$work/text" || true
done
