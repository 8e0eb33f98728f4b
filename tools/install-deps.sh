#!/usr/bin/env bash
# Installs Debian packages that are not installed yet: the named ones, or with
# no names what building, running and testing the program need.
set -euo pipefail

packages=("$@")
if [ ${#packages[@]} -eq 0 ]; then
  packages=(
    cmake g++ make pkg-config
    libcurl4-openssl-dev nlohmann-json3-dev libsqlite3-dev
    libgtest-dev libbenchmark-dev
    python3 openssl ca-certificates curl
    stockfish polyglot
  )
fi

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

sudo_cmd=()
[ "$(id -u)" -ne 0 ] && sudo_cmd=(sudo)
"${sudo_cmd[@]}" apt-get update -qq
DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
