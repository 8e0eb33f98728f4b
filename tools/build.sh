#!/usr/bin/env bash
# Configures and builds the program into build/ (build/quorvik-uci).
set -euo pipefail
cd "$(dirname "$0")/.."
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release "$@" >/dev/null
cmake --build build -j2
