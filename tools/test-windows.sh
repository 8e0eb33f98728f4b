#!/usr/bin/env bash
# Cross-builds the Windows program and its platform and cache tests, runs
# those tests (the HTTP backend on WinHTTP against a loopback server on
# Winsock; the analysis cache on the SQLite compiled in), then
# the end-to-end tests against build-windows/quorvik-uci.exe under Wine, with
# the fake service on the Linux side of the loopback interface. Installs the
# cross compiler and Wine from Debian's archive if needed (kept out of
# tools/install-deps.sh, so that the plain install stays small).
#
#   bash tools/test-windows.sh                 the unit tests, then every module of tests/e2e/modules.txt
#   bash tools/test-windows.sh test_stream     the unit tests, then chosen modules (or module.Class.test)
set -euo pipefail
cd "$(dirname "$0")/.."

bash tools/install-deps.sh wine wine64 python3

bash tools/build-windows.sh
# The UCI test engine too: the end-to-end tests start it as the program's
# local engine, a Windows program beside a Windows program.
cmake --build build-windows -j2 --target platform_tests cache_tests uci_test_engine

# A private 64-bit prefix, made once and quietly: no debug output, no
# prompts to install Mono or Gecko, no windows (there is no display).
export WINEPREFIX="$PWD/build-windows/wine-prefix"
export WINEARCH=win64
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml="
unset DISPLAY
if [ ! -f "$WINEPREFIX/system.reg" ]; then
  echo "preparing the Wine prefix in $WINEPREFIX"
  wineboot --init >/dev/null 2>&1 || true
  wineserver --wait
fi
# One Wine server for the whole run, so that each start of the program takes
# a fraction of a second instead of several; it ends with the run.
wineserver --persistent
trap 'wineserver --kill >/dev/null 2>&1 || true' EXIT

export QUORVIK_BIN="$PWD/build-windows/quorvik-uci.exe"
export QUORVIK_TEST_ENGINE_BIN="$PWD/build-windows/tests/uci_engine/uci_test_engine.exe"
export QUORVIK_LAUNCHER=wine
export QUORVIK_UNDER_WINE=1
export PYTHONDONTWRITEBYTECODE=1

status=0
# Each bounded (10 minutes, several times what they take), so that a test
# that stands still fails the run instead of holding it up for good.
echo "== platform tests (under Wine)"
timeout 600 wine build-windows/tests/platform/platform_tests.exe || status=1
echo "== cache tests (under Wine)"
timeout 600 wine build-windows/tests/cache/cache_tests.exe || status=1

cd tests/e2e
modules=("$@")
if [ ${#modules[@]} -eq 0 ]; then
  listed=$(python3 module_list.py)
  mapfile -t modules <<<"$listed"
fi
for module in "${modules[@]}"; do
  if [ ! -f "${module%%.*}.py" ]; then
    echo "$module: not present, skipped"
    continue
  fi
  echo "== $module (under Wine)"
  python3 -m unittest -v "$module" || status=1
done
exit $status
