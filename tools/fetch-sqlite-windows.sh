#!/usr/bin/env bash
# Makes the SQLite source that the Windows build compiles into the program:
# Debian's sqlite3 source package, fetched with apt from the Debian archive
# this machine already uses (so the signed archive index vouches for every
# file), unpacked with Debian's patches, and turned into the single-file
# sqlite3.c and sqlite3.h with the tree's own tools (Tcl and the host C
# compiler). Everything stays under the given folder, by default
# build-windows/sqlite, so nothing of it is committed; only the two files
# are kept there, and a second run finds them and does nothing.
#
#   bash tools/fetch-sqlite-windows.sh [FOLDER]
#
# apt runs with a state of its own inside FOLDER: the machine's package lists
# and locks are neither read nor changed, so no root is needed.
set -euo pipefail
cd "$(dirname "$0")/.."

folder=$(realpath -m "${1:-build-windows/sqlite}")
out="$folder/amalgamation"
[ -f "$out/sqlite3.c" ] && [ -f "$out/sqlite3.h" ] && exit 0

bash tools/install-deps.sh dpkg-dev debian-archive-keyring tcl gcc libc6-dev make xz-utils

apt_dir="$folder/apt"
rm -rf "$apt_dir" "$folder/source" "$folder/generate"
mkdir -p "$apt_dir/sources.list.d" "$apt_dir/lists/partial" "$apt_dir/cache/archives/partial" \
  "$folder/source"

# The machine's Debian archive entries, for source packages: the deb822 file
# of a Debian 12 installation, else the one-line entries of sources.list (as
# a minimal installation has them).
if [ -f /etc/apt/sources.list.d/debian.sources ]; then
  sed 's/^Types:.*/Types: deb-src/' /etc/apt/sources.list.d/debian.sources \
    >"$apt_dir/sources.list.d/debian-source.sources"
elif [ -f /etc/apt/sources.list ]; then
  sed -n 's/^deb\([[:space:]]\)/deb-src\1/p' /etc/apt/sources.list \
    >"$apt_dir/sources.list.d/debian-source.list"
fi
if ! grep -qs . "$apt_dir"/sources.list.d/*; then
  echo "fetch-sqlite-windows: no Debian archive in the apt sources of this machine" >&2
  exit 1
fi

apt_options=(
  -o "Dir::Etc::SourceList=/dev/null"
  -o "Dir::Etc::SourceParts=$apt_dir/sources.list.d"
  -o "Dir::State::Lists=$apt_dir/lists"
  -o "Dir::Cache=$apt_dir/cache"
  # Downloads into a folder of ours: apt's unprivileged download user may
  # not be able to write there.
  -o "APT::Sandbox::User=$(id -un)"
)
echo "fetching Debian's sqlite3 source into $folder/source"
apt-get "${apt_options[@]}" -qq update
(cd "$folder/source" && apt-get "${apt_options[@]}" -qq source sqlite3 >/dev/null)

tree=$(find "$folder/source" -mindepth 1 -maxdepth 1 -type d -name 'sqlite3-*' | head -n 1)
[ -n "$tree" ] || { echo "fetch-sqlite-windows: the source package did not unpack" >&2; exit 1; }

# Configured for the host: only its generators run here (the parser
# generator, the keyword hash, the opcode tables); the cross compiler later
# compiles the one file they make.
echo "making sqlite3.c from $(basename "$tree")"
mkdir -p "$folder/generate"
(cd "$folder/generate" && "$tree/configure" --disable-tcl >/dev/null && make -j2 sqlite3.c >/dev/null)

mkdir -p "$out"
cp "$folder/generate/sqlite3.c" "$folder/generate/sqlite3.h" "$out/"
basename "$(ls "$folder"/source/sqlite3_*.dsc)" .dsc >"$out/SOURCE"
rm -rf "$apt_dir" "$folder/source" "$folder/generate"
echo "SQLite for Windows: $out (from $(cat "$out/SOURCE"))"
