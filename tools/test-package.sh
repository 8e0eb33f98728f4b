#!/usr/bin/env bash
# The Debian package on a fresh Debian 12 system. Makes the package
# (tools/package-deb.sh, lintian included), then, in a minimal Debian 12 root
# made by debootstrap from this machine's Debian mirror, installs it with
# apt-get as a user would and checks that:
#   - it brings what the program loads: libcurl with OpenSSL, the CA
#     certificates;
#   - Debian's polyglot, started by a user, runs /usr/games/quorvik-uci,
#     reads its options and gets a move from the local analysis service on
#     this machine's loopback, with the key from the user's
#     ~/.config/quorvik-uci/engine.json (tests/package/installed_session.py);
#   - man 6 quorvik-uci shows its manual page, --version and --help answer;
#   - purging the package leaves no file of it behind.
#
# Needs root (debootstrap, chroot, mounts), and works inside such a root too,
# as when the test command is proved on a fresh machine. The base root is
# made once (about 3 minutes) and kept in $TMPDIR/quorvik-uci-debian12-base;
# each run copies it, so that every run starts from a fresh system.
set -euo pipefail
cd "$(dirname "$0")/.."

if [ "$(id -u)" -ne 0 ]; then
  exec sudo bash "$0" "$@"
fi

bash tools/install-deps.sh debootstrap python3 stockfish
bash tools/package-deb.sh
deb=$(ls -t dist/quorvik-uci_*_"$(dpkg --print-architecture)".deb | head -n 1)
start=$SECONDS

tmp=${TMPDIR:-/tmp}
base="$tmp/quorvik-uci-debian12-base"
if [ ! -f "$base/.complete" ]; then
  # The Debian mirror this machine's apt uses: a deb822 source (a Debian 12
  # installation), else a one-line one (a root made by debootstrap).
  mirror=$(sed -n 's/^URIs: *//p' /etc/apt/sources.list.d/debian.sources 2>/dev/null | grep -v security | head -n 1 || true)
  [ -n "$mirror" ] || mirror=$(awk '$1 == "deb" && $3 ~ /^bookworm$/ {print $2; exit}' /etc/apt/sources.list 2>/dev/null || true)
  [ -n "$mirror" ] || { echo "test-package: no Debian mirror found in the apt sources" >&2; exit 1; }
  echo "test-package: making a Debian 12 base root in $base from $mirror"
  rm -rf "$base" "$base.making"
  if ! debootstrap --variant=minbase bookworm "$base.making" "$mirror" >"$base.log" 2>&1; then
    tail -n 20 "$base.log" >&2
    echo "test-package: debootstrap failed (its log: $base.log)" >&2
    exit 1
  fi
  mv "$base.making" "$base"
  touch "$base/.complete"
fi

root=$(mktemp -d "$tmp/quorvik-uci-package-test.XXXXXX")
cleanup() {
  for mounted in dev/pts dev proc; do umount -l "$root/$mounted" 2>/dev/null || true; done
  rm -rf --one-file-system "$root"
}
trap cleanup EXIT
cp -a "$base/." "$root/"
rm "$root/.complete"
cp /etc/resolv.conf "$root/etc/resolv.conf"
[ -s "$root/etc/hosts" ] || printf '127.0.0.1\tlocalhost\n::1\t\tlocalhost ip6-localhost ip6-loopback\n' >"$root/etc/hosts"
if ! mount --bind /dev "$root/dev" || ! mount --bind /dev/pts "$root/dev/pts" || ! mount -t proc proc "$root/proc"; then
  echo "test-package: cannot mount /dev and /proc in the test root: the package test needs root with the right to mount" >&2
  exit 1
fi

# Runs a shell command in the root as root, with a clean environment.
in_root() {
  chroot "$root" /usr/bin/env -i HOME=/root LANG=C.UTF-8 DEBIAN_FRONTEND=noninteractive \
    PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin:/usr/games bash -euo pipefail -c "$1"
}
fail() {
  echo "test-package: FAILED: $1" >&2
  exit 1
}
installed() {
  in_root "dpkg-query -W -f='\${Status}' $1 2>/dev/null" | grep -q 'install ok installed'
}

# The test's own tools: a chess client and the manual reader.
in_root "apt-get update -qq && apt-get install -y -qq --no-install-recommends polyglot man-db >/dev/null"
for needed in libcurl4 ca-certificates; do
  ! installed "$needed" || fail "$needed was installed before the package"
done

cp "$deb" "$root/tmp/"
in_root "apt-get install -y -qq /tmp/$(basename "$deb") >/dev/null"
for needed in quorvik-uci libcurl4 ca-certificates; do
  installed "$needed" || fail "$needed is not installed with the package"
done
in_root "useradd --create-home player"

python3 tests/package/installed_session.py "$root" player

# As the user, who reads the manual page without leaving a formatted copy
# in man-db's cache.
as_player() {
  in_root "runuser -u player -- env HOME=/home/player PATH=/usr/bin:/bin:/usr/games $1"
}
version=$(dpkg-deb -f "$deb" Version)
[ "$(as_player "quorvik-uci --version")" = "Quorvik UCI $version" ] || fail "quorvik-uci --version"
as_player "quorvik-uci --help" | grep -qx "Read more: man 6 quorvik-uci, and /usr/share/doc/quorvik-uci/README.md" ||
  fail "quorvik-uci --help does not send the reader to the manual page and the README"
as_player "test -f /usr/share/doc/quorvik-uci/README.md" || fail "no README where --help says"
as_player "MANWIDTH=80 man 6 quorvik-uci" | grep -Eq "quorvik-uci +- +UCI chess engine" || fail "man 6 quorvik-uci"
echo "test-package: man 6 quorvik-uci shows the page; --version and --help answer"

# Purged, nothing of the package is left: none of its files, and nothing
# named after it but the user's own settings.
files=$(in_root "dpkg-query -L quorvik-uci")
in_root "apt-get purge -y -qq quorvik-uci >/dev/null"
! installed quorvik-uci || fail "quorvik-uci is still installed"
while IFS= read -r path; do
  if [ -e "$root$path" ] && [ ! -d "$root$path" ]; then fail "$path is left after the purge"; fi
done <<<"$files"
left=$(in_root "find / -xdev -iname '*quorvik*' -not -path '/home/player/*' -not -path '/tmp/*' -print")
[ -z "$left" ] || fail "left after the purge: $left"
echo "test-package: purged, nothing of the package is left"
echo "test-package: $(basename "$deb") passed on a fresh Debian 12 root in $((SECONDS - start)) s"
