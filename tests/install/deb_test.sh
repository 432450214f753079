#!/usr/bin/env bash
# The Debian package: cpack -G DEB makes it from the install rules; its
# control fields name the package, version, architecture and the library
# packages the programs need (from dpkg-shlibdeps); its files are the
# programs and vgaconv, data, man pages, desktop entries, icons, AppStream
# metadata, copyright and changelog under /usr and nothing else; lintian
# finds no error in it and appstreamcli passes its metadata (each skipped
# with a message when missing); and its programs, unpacked into a folder,
# run headless on its own data.
# Run as: deb_test.sh BUILD_DIR DATA_DIR CPACK VERSION KEYS_DIR
set -euo pipefail

build=$1 data=$2 cpack=$3 version=$4 keys=$5
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
programs=(terrain sprites3d pointcloud shapefind)
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

"$cpack" -G DEB --config "$build/CPackConfig.cmake" -B "$work/out" >"$work/cpack.log" 2>&1 || {
  cat "$work/cpack.log"; exit 1; }
arch=$(dpkg --print-architecture)
deb=$work/out/vgademos_${version}_$arch.deb
[[ -f $deb ]] || { echo "FAIL: no $deb"; ls "$work/out"; exit 1; }

# Control fields.
field() { dpkg-deb -f "$deb" "$1"; }
[[ $(field Package) == vgademos ]] || fail "Package is '$(field Package)'"
[[ $(field Version) == "$version" ]] || fail "Version is '$(field Version)', not $version"
[[ $(field Architecture) == "$arch" ]] || fail "Architecture is '$(field Architecture)'"
[[ $(field Section) == graphics ]] || fail "Section is '$(field Section)'"
[[ -n $(field Maintainer) ]] || fail "no Maintainer"
[[ -n $(field Description) ]] || fail "no Description"
depends=$(field Depends)
for lib in libc6 libstdc++6 libsdl2-2.0-0 libpng16-16 libgif7; do
  [[ $depends =~ (^|, )"$lib"( |,|$) ]] || fail "Depends lacks $lib: $depends"
done

# Contents: everything under /usr, and every file the install must bring.
dpkg-deb -c "$deb" | awk '{print $6}' >"$work/contents"
grep -vx -e '\./' -e '\./usr/.*' "$work/contents" && fail "files outside /usr"
want=(./usr/bin/vgaconv ./usr/share/man/man1/vgaconv.1.gz
      ./usr/share/doc/vgademos/copyright ./usr/share/doc/vgademos/changelog.gz)
for p in "${programs[@]}"; do
  want+=("./usr/bin/$p" "./usr/share/applications/vgademos-$p.desktop" "./usr/share/man/man6/$p.6.gz"
         "./usr/share/metainfo/localhost.vgademos.$p.metainfo.xml")
  for size in 16 32 48 64 128 256; do
    want+=("./usr/share/icons/hicolor/${size}x${size}/apps/vgademos-$p.png")
  done
done
for f in "$data"/*; do want+=("./usr/share/vgademos/data/${f##*/}"); done
for f in "${want[@]}"; do
  grep -qxF "$f" "$work/contents" || fail "package lacks $f"
done

# Unpacked: the desktop entries start the programs in /usr/bin, and the
# programs find the package's data beside them.
dpkg-deb -x "$deb" "$work/root"
for p in "${programs[@]}"; do
  entry=$work/root/usr/share/applications/vgademos-$p.desktop
  grep -qx "Exec=/usr/bin/$p" "$entry" || fail "$entry does not start /usr/bin/$p"
  desktop-file-validate "$entry" || fail "$entry is not a valid desktop entry"
done
# The copyright file is in Debian's machine-readable format and names the
# font's licence; the changelog's maintainer is the package's.
copyright=$work/root/usr/share/doc/vgademos/copyright
head -1 "$copyright" | grep -qx 'Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/' ||
  fail "copyright is not in the machine-readable format"
grep -qx 'License: OFL-1.1' "$copyright" || fail "copyright does not give the font's licence"
zcat "$work/root/usr/share/doc/vgademos/changelog.gz" | grep -qF -- " -- $(field Maintainer)  " ||
  fail "the changelog's last entry is not signed by the Maintainer, $(field Maintainer)"

if command -v lintian >/dev/null; then
  # Errors fail; warnings and the rest are shown.
  lintian --fail-on error --display-info "$deb" >"$work/lintian.log" 2>&1 ||
    fail "lintian finds errors: $(grep '^E:' "$work/lintian.log" | head -5)"
  grep -E '^(W|I):' "$work/lintian.log" || true
else
  echo "SKIP: no lintian (scripts/deps.sh installs it): the package is not checked against Debian's policy"
fi
if command -v appstreamcli >/dev/null; then
  for metainfo in "$work"/root/usr/share/metainfo/*.metainfo.xml; do
    appstreamcli validate --no-net "$metainfo" >"$work/appstream.log" 2>&1 ||
      fail "appstreamcli: ${metainfo##*/}: $(cat "$work/appstream.log")"
    launchable=$(sed -n 's|.*<launchable type="desktop-id">\(.*\)</launchable>.*|\1|p' "$metainfo")
    [[ -f $work/root/usr/share/applications/$launchable ]] ||
      fail "${metainfo##*/} launches '$launchable', which the package lacks"
  done
else
  echo "SKIP: no appstreamcli (scripts/deps.sh installs appstream): the AppStream metadata is not validated"
fi

mkdir -p "$work/empty" "$work/shots"
for p in "${programs[@]}"; do
  for variant in package built; do
    if [[ $variant == package ]]; then
      exe=$work/root/usr/bin/$p; extra=()
    else
      exe=$build/$p/$p; extra=(--data="$data")
    fi
    (cd "$work/empty" && "$exe" --headless --script="$keys/$p.keys" --capture=20 \
       --capture-dir="$work/shots/$p-$variant" "${extra[@]}" </dev/null >"$work/$p.out" 2>&1) ||
      fail "$p from the $variant: status $?: $(tail -1 "$work/$p.out")"
  done
  cmp -s "$work/shots/$p-package/frame-000020.png" "$work/shots/$p-built/frame-000020.png" ||
    fail "$p from the package did not run on the package's data"
done

if ((failures)); then
  echo "$failures failure(s)"
  exit 1
fi
echo "package: all checks passed"
