#!/usr/bin/env bash
# The package on a clean Debian 12, by hand (not part of the test suite: it
# downloads a whole base system). As root: makes a minimal bookworm tree
# with debootstrap in CHROOT (reused when it is already there), installs
# PACKAGE.deb in it with apt, which must fetch every dependency the package
# declares, and starts each program headless in root's home folder, where
# no data files are, on a key script to its end. Exit status 0 when all
# four ran on their installed data and ended with status 0.
#
#   bash scripts/debian-check.sh build/release/vgademos_1.0.0_amd64.deb /var/tmp/bookworm
[[ ${1:-} == --help || ${1:-} == -h ]] && { sed -n '2,/^[^#]/s/^# \{0,1\}//p' "${BASH_SOURCE[0]}"; exit 0; }
set -euo pipefail

deb=$(realpath "$1")
root=${2:?usage: debian-check.sh PACKAGE.deb CHROOT}
keys=$(cd "$(dirname "$0")/../tests/install/keys" && pwd)
[[ $(id -u) -eq 0 ]] || { echo "debian-check.sh: run as root (debootstrap, chroot)" >&2; exit 1; }
command -v debootstrap >/dev/null || apt-get install -y -q debootstrap </dev/null

if [[ ! -x $root/usr/bin/apt-get ]]; then
  debootstrap --variant=minbase bookworm "$root" http://deb.debian.org/debian
fi
mkdir -p "$root/tmp/check/keys"
cp "$deb" "$root/tmp/check/"
cp "$keys"/*.keys "$root/tmp/check/keys/"
chroot "$root" env DEBIAN_FRONTEND=noninteractive apt-get update -q </dev/null
chroot "$root" env DEBIAN_FRONTEND=noninteractive \
  apt-get install -y -q --reinstall "/tmp/check/$(basename "$deb")" </dev/null

# Each program three times: in root's home folder with no --data (the run
# checked), with --data naming the installed folder, and with --data naming
# an empty one. The first must show what the second shows and the third not.
failures=0
mkdir -p "$root/tmp/check/empty"
shot() {  # program, name, options...
  local p=$1 name=$2; shift 2
  chroot "$root" sh -c "cd /root && rm -rf /tmp/check/$name &&
    $p --headless --script=/tmp/check/keys/$p.keys --capture=20 --capture-dir=/tmp/check/$name $* \
      </dev/null >/tmp/check/$name.out 2>&1" || { tail -3 "$root/tmp/check/$name.out"; return 1; }
}
for p in terrain sprites3d pointcloud shapefind; do
  f=frame-000020.png
  if shot $p $p-home && shot $p $p-data --data=/usr/share/vgademos/data &&
     shot $p $p-none --data=/tmp/check/empty &&
     cmp -s "$root/tmp/check/$p-home/$f" "$root/tmp/check/$p-data/$f" &&
     ! cmp -s "$root/tmp/check/$p-home/$f" "$root/tmp/check/$p-none/$f"; then
    echo "$p: started in /root, ran on the installed data, status 0"
  else
    echo "$p: FAILED"; failures=$((failures + 1))
  fi
done
exit $((failures > 0))
