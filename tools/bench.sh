#!/usr/bin/env bash
# Builds the program and the benchmarks in Release mode (build-bench/) and
# runs every benchmark: a table on standard output, the figures as JSON in
# build-bench/bench-results/latest.json. Missed limits are reported, never an
# exit status. "--quick" runs fewer trials.
set -euo pipefail
cd "$(dirname "$0")/.."
for tool in curl grep openssl python3; do
  command -v "$tool" >/dev/null || { echo "bench: $tool is needed" >&2; exit 1; }
done
cmake -S . -B build-bench -DCMAKE_BUILD_TYPE=Release -DQUORVIK_BUILD_BENCH=ON >/dev/null
cmake --build build-bench -j2 --target quorvik-uci chess_bench service_bench bench_echo \
  bench_print_game bench_service bench_plain_client bench_fill_cache
python3 bench/run.py build-bench build-bench/bench-results/latest.json "$@"
