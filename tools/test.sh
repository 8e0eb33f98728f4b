#!/usr/bin/env bash
# Installs what is needed, builds, and runs every test: the unit and
# end-to-end suites, the Debian package on a fresh Debian 12 root, then the
# sanitizer builds and fuzzing, then the Windows build's end-to-end tests
# under Wine.
set -euo pipefail
cd "$(dirname "$0")/.."

bash tools/install-deps.sh
bash tools/build.sh
ctest --test-dir build -j2 --output-on-failure --timeout 600 | tee build/ctest.log
bash tools/test-package.sh
bash tools/test-reliability.sh
bash tools/test-windows.sh

# One closing line for whoever reads only the end of the run.
sed -n 's/^.*tests passed, \([0-9]*\) tests failed out of \([0-9]*\)$/ctest: \2 \1/p' build/ctest.log |
  awk '{ print $1, $2 - $3, "passed,", $3, "failed" }'
