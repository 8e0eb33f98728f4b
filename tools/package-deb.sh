#!/usr/bin/env bash
# Builds the program for /usr and packs it for Debian:
# dist/quorvik-uci_VERSION_ARCH.deb, with the program in /usr/games, its
# manual page in section 6 and the README, engine.example.json, the
# copyright and a changelog in /usr/share/doc/quorvik-uci (cmake --install
# makes the tree; the manual page and the changelog are compressed as
# Debian keeps them). Then lintian checks it: any error or warning fails.
#
# The build is build-deb/, the program alone, with Debian's hardening flags.
# Its dependencies: the libraries the program is linked with (found by
# dpkg-shlibdeps), and the two it loads on first use, which no tool can see:
# libcurl with OpenSSL (libcurl.so.4; CURLOPT_PROTOCOLS_STR needs 7.85.0)
# with the certificates it verifies against, and, recommended since only the
# analysis cache needs it, SQLite (libsqlite3.so.0; sqlite3_changes64 needs
# 3.37.0).
#
# Dates in the package are the last commit's (SOURCE_DATE_EPOCH), so that
# the same commit always makes the same package.
set -euo pipefail
cd "$(dirname "$0")/.."

bash tools/install-deps.sh cmake g++ make pkg-config libcurl4-openssl-dev nlohmann-json3-dev libsqlite3-dev \
  dpkg-dev lintian git

export SOURCE_DATE_EPOCH=${SOURCE_DATE_EPOCH:-$(git log -1 --format=%ct 2>/dev/null || date +%s)}
# Debian's flags for a package, without the debug information that is
# stripped anyway and with the optimisation of the Release build.
export DEB_CXXFLAGS_MAINT_STRIP="-g -O2" DEB_BUILD_MAINT_OPTIONS="hardening=+all"
cmake -S . -B build-deb -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX=/usr -DQUORVIK_BUILD_TESTS=OFF \
  -DCMAKE_CXX_FLAGS="$(dpkg-buildflags --get CPPFLAGS) $(dpkg-buildflags --get CXXFLAGS)" \
  -DCMAKE_EXE_LINKER_FLAGS="$(dpkg-buildflags --get LDFLAGS)" >/dev/null
cmake --build build-deb -j2 --target quorvik-uci

version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' build-deb/CMakeCache.txt)
arch=$(dpkg --print-architecture)
package=quorvik-uci
maintainer="Quorvik <packages@quorvik.com>"

# The tree laid out as Debian's tools expect it, in debian/PACKAGE.
stage=$(mktemp -d)
trap 'rm -rf "$stage"' EXIT
root="$stage/debian/$package"
DESTDIR="$root" cmake --install build-deb >/dev/null
# Stripped as Debian strips programs: no symbols, no compiler notes.
strip --remove-section=.comment --remove-section=.note --strip-unneeded "$root/usr/games/$package"
docs="$root/usr/share/doc/$package"
install -m 0644 doc/copyright "$docs/copyright"
cat >"$stage/changelog" <<EOF
$package ($version) stable; urgency=medium

  * Quorvik UCI $version.

 -- $maintainer  $(date -R -u -d "@$SOURCE_DATE_EPOCH")
EOF
install -m 0644 "$stage/changelog" "$docs/changelog"
gzip -9n "$docs/changelog" "$root/usr/share/man/man6/$package.6"

# The libraries the program is linked with; dpkg-shlibdeps reads a package
# description, which a minimal one serves, and finds the package's tree by
# its DEBIAN folder.
mkdir -p "$root/DEBIAN"
printf 'Source: %s\n\nPackage: %s\nArchitecture: any\n' "$package" "$package" >"$stage/debian/control"
linked=$(cd "$stage" && dpkg-shlibdeps -O "debian/$package/usr/games/$package" | sed -n 's/^shlibs:Depends=//p')

cat >"$root/DEBIAN/control" <<EOF
Package: $package
Version: $version
Architecture: $arch
Maintainer: $maintainer
Installed-Size: $(du -sk --exclude=DEBIAN "$root" | cut -f1)
Depends: $linked, libcurl4 (>= 7.85.0), ca-certificates
Recommends: libsqlite3-0 (>= 3.37.0)
Section: games
Priority: optional
Description: UCI chess engine that hands its searches to an analysis service
 Quorvik UCI is a chess engine for graphical chess programs that does no
 searching of its own. The chess program starts it and speaks UCI with it;
 it keeps the position the chess program sets, hands every search to the
 Quorvik analysis service over HTTPS, passes the service's lines on, shows
 the credit balance of your account and ends every search with a move,
 whatever fails.
 .
 Add /usr/games/quorvik-uci to a chess program as a UCI engine and give it
 your API key in its options or in ~/.config/quorvik-uci/engine.json.
EOF
(cd "$root" && find usr -type f -printf '%P\n' | LC_ALL=C sort | sed 's|^|usr/|' | xargs md5sum) >"$root/DEBIAN/md5sums"
chmod 0644 "$root/DEBIAN/control" "$root/DEBIAN/md5sums"
find "$root" -type d -exec chmod 0755 {} +
find "$root" -exec touch -h -d "@$SOURCE_DATE_EPOCH" {} +

mkdir -p dist
deb="dist/${package}_${version}_${arch}.deb"
rm -f "$deb"
dpkg-deb --root-owner-group -Zxz --build "$root" "$deb" >/dev/null

lintian --fail-on error,warning "$deb"
echo "$deb"
