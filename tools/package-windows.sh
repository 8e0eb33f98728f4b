#!/usr/bin/env bash
# Builds the Windows program and packs it for users:
# dist/quorvik-uci-VERSION-windows-x86_64.zip with the .exe, README.md and
# engine.example.json (to be renamed engine.json and filled in; shipped under
# another name so that it never overrides a key set in the environment).
set -euo pipefail
cd "$(dirname "$0")/.."

bash tools/build-windows.sh
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' build-windows/CMakeCache.txt)
name="quorvik-uci-${version}-windows-x86_64"

stage=$(mktemp -d)
trap 'rm -rf "$stage"' EXIT
mkdir "$stage/$name"
x86_64-w64-mingw32-strip -o "$stage/$name/quorvik-uci.exe" build-windows/quorvik-uci.exe
cp README.md "$stage/$name/README.md"
cp tools/engine.example.json "$stage/$name/engine.example.json"

mkdir -p dist
rm -f "dist/$name.zip"
python3 - "$stage" "$name" "$PWD/dist/$name.zip" <<'PY'
import os, sys, zipfile
stage, name, target = sys.argv[1:]
with zipfile.ZipFile(target, "w", zipfile.ZIP_DEFLATED) as archive:
    for file in sorted(os.listdir(os.path.join(stage, name))):
        archive.write(os.path.join(stage, name, file), f"{name}/{file}")
PY
echo "dist/$name.zip"
