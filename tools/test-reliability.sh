#!/usr/bin/env bash
# Installs what the sanitizer and fuzz builds need, then runs every test on
# the sanitizer builds (tools/test-sanitizers.sh) and each fuzz target for a
# bounded time (tools/fuzz.sh). About 20 minutes on two cores.
set -euo pipefail
cd "$(dirname "$0")/.."

bash tools/install-deps.sh
# clang and its sanitizer and libFuzzer runtimes (gcc's sanitizer runtimes
# come with g++).
packages=(clang libclang-rt-14-dev)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  sudo_cmd=()
  [ "$(id -u)" -ne 0 ] && sudo_cmd=(sudo)
  "${sudo_cmd[@]}" apt-get update -qq
  DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

start=$SECONDS
bash tools/test-sanitizers.sh
bash tools/fuzz.sh "${QUORVIK_FUZZ_SECONDS:-20}"
echo "reliability: sanitizers and fuzzing passed in $((SECONDS - start)) s"
