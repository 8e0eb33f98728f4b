#!/usr/bin/env bash
# The README's main command: installs what is needed, builds, and shows the
# program analysing against a local analysis service on 127.0.0.1.
#   bash tools/demo.sh                 a scripted UCI session
#   bash tools/demo.sh --interactive   your terminal talks to the program
# tools/demo_session.py starts the service and the program and stops both on
# the way out, Ctrl-C included.
set -euo pipefail
cd "$(dirname "$0")/.."
echo "Installing what is needed (Debian packages)..."
bash tools/install-deps.sh
echo "Building build/quorvik-uci..."
bash tools/build.sh
exec python3 tools/demo_session.py --program build/quorvik-uci "$@"
