#!/usr/bin/env bash
# Builds the project with sanitizers and runs the tests on those builds:
#   build-asan: AddressSanitizer + UndefinedBehaviorSanitizer, every unit and
#               end-to-end test (but those marked no-asan in
#               tests/e2e/modules.txt) and the fuzz replay tests;
#   build-tsan: ThreadSanitizer, the platform unit tests (network thread,
#               cancellation), the engine unit tests (the search slot with its
#               task threads), the cache unit tests (connections and programs
#               sharing one file) and the end-to-end cases where the command loop,
#               a search task and its credit ticker run at the same time
#               (those marked tsan there).
# Leaks are checked in the unit tests and the fuzz targets only (the command
# target drives the command loop): the program ends with _Exit, so
# LeakSanitizer's check at exit never runs for it.
# Any sanitizer report fails the run: the unit tests stop with a non-zero
# status, and the program under the end-to-end tests writes its report to
# standard error, which the harness counts as a failure of that test.
#
# Usage: tools/test-sanitizers.sh [asan] [tsan]   (both when none is named)
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD

suites=("$@")
[ ${#suites[@]} -eq 0 ] && suites=(asan tsan)

# -O1 keeps the tests quick without hiding faults; no NDEBUG, so the
# assertions of the JSON library stay on. Every program is linked with the
# sanitizer settings of tools/sanitizer_options.cpp, the program under the
# end-to-end tests included, whose environment the tests choose.
configure() {
  local dir=$1 flags=$2
  mkdir -p "$dir"
  c++ -O1 -Wall -Wextra -Wpedantic -c tools/sanitizer_options.cpp -o "$dir/sanitizer_options.o"
  cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -g" \
    -DCMAKE_CXX_FLAGS="$flags -fno-omit-frame-pointer" \
    -DCMAKE_EXE_LINKER_FLAGS="$flags $root/$dir/sanitizer_options.o" >/dev/null
}

run_asan() {
  configure build-asan "-fsanitize=address,undefined -fno-sanitize-recover=all"
  cmake --build build-asan -j2
  # tools.* tests exercise the Python local service, which no sanitizer sees;
  # end-to-end modules marked no-asan in tests/e2e/modules.txt are left out,
  # and QUORVIK_SANITIZED tells the other memory bounds that the program
  # runs sanitized.
  QUORVIK_SANITIZED=1 ctest --test-dir build-asan -j2 --output-on-failure --timeout 900 \
    -E '^tools\.' -LE '^no-asan$'
}

# libcurl and OpenSSL are not instrumented, yet no suppressions are kept:
# they synchronise through pthread calls, which TSan intercepts, and the runs
# show no report from them.
run_tsan() {
  configure build-tsan "-fsanitize=thread"
  cmake --build build-tsan -j2 --target quorvik-uci platform_tests engine_tests cache_tests uci_test_engine
  build-tsan/tests/platform/platform_tests
  build-tsan/tests/engine/engine_tests
  build-tsan/tests/cache/cache_tests
  # The concurrency-heavy end-to-end cases, marked tsan in tests/e2e/modules.txt.
  local listed cases
  listed=$(python3 tests/e2e/module_list.py tsan)
  mapfile -t cases <<<"$listed"
  (cd tests/e2e && QUORVIK_BIN="$root/build-tsan/quorvik-uci" PYTHONDONTWRITEBYTECODE=1 \
    QUORVIK_TEST_ENGINE_BIN="$root/build-tsan/tests/uci_engine/uci_test_engine" \
    python3 -m unittest "${cases[@]}")
}

for suite in "${suites[@]}"; do
  case "$suite" in
    asan) (run_asan) ;;
    tsan) (run_tsan) ;;
    *) echo "test-sanitizers: unknown suite $suite (asan, tsan)" >&2; exit 2 ;;
  esac
done
