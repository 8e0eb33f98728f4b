#!/usr/bin/env bash
# Installs what the sanitizer and fuzz builds need, then runs every test on
# the sanitizer builds (tools/test-sanitizers.sh) and each fuzz target for a
# bounded time (tools/fuzz.sh). About 20 minutes on two cores.
set -euo pipefail
cd "$(dirname "$0")/.."

bash tools/install-deps.sh
# clang with its sanitizer and libFuzzer runtimes; gcc's sanitizer runtimes
# come with g++.
bash tools/install-deps.sh clang libclang-rt-14-dev

start=$SECONDS
bash tools/test-sanitizers.sh
bash tools/fuzz.sh "${QUORVIK_FUZZ_SECONDS:-20}"
echo "reliability: sanitizers and fuzzing passed in $((SECONDS - start)) s"
