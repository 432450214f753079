#!/usr/bin/env bash
# The install: cmake --install into a temporary prefix puts the four
# programs, their data files, desktop entries and icons there, and each
# installed program, started headless in a folder without data files and
# without --data, runs on its installed data: its captured frame is the one
# the build tree's program draws with --data naming the build's data.
# Run as: install_test.sh BUILD_DIR DATA_DIR CMAKE KEYS_DIR
set -euo pipefail

build=$1 data=$2 cmake=$3 keys=$4
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
prefix=$work/prefix
programs=(terrain sprites3d pointcloud shapefind)
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

"$cmake" --install "$build" --prefix "$prefix" >"$work/install.log" || {
  cat "$work/install.log"; exit 1; }

# What the install must have put under the prefix.
for p in "${programs[@]}"; do
  [[ -x $prefix/bin/$p ]] || fail "bin/$p missing or not executable"
  entry=$prefix/share/applications/vgademos-$p.desktop
  if [[ -f $entry ]]; then
    grep -qx "Exec=$prefix/bin/$p" "$entry" || fail "$entry does not start $prefix/bin/$p"
    grep -qx "Icon=vgademos-$p" "$entry" || fail "$entry names no icon vgademos-$p"
    grep -qx "Terminal=false" "$entry" || fail "$entry asks for a terminal"
    desktop-file-validate "$entry" || fail "$entry is not a valid desktop entry"
  else
    fail "share/applications/vgademos-$p.desktop missing"
  fi
  for size in 16 32 48 64 128 256; do
    icon=$prefix/share/icons/hicolor/${size}x${size}/apps/vgademos-$p.png
    got=$(identify -format '%m %wx%h' "$icon" 2>/dev/null || true)
    [[ $got == "PNG ${size}x${size}" ]] || fail "$icon: '$got', not a ${size}x${size} PNG"
  done
done
for f in "$data"/*; do
  cmp -s "$f" "$prefix/share/vgademos/data/${f##*/}" || fail "data file ${f##*/} not installed as built"
done

# One headless run: program, folder to run in, extra options; the frame
# captured as $work/shots/NAME.png.
run() {
  local name=$1 exe=$2 folder=$3; shift 3
  (cd "$folder" && "$exe" --headless --script="$keys/${exe##*/}.keys" --capture=20 \
     --capture-dir="$work/shots/$name" "$@" </dev/null >"$work/$name.out" 2>&1) ||
    { fail "$name: status $?: $(tail -1 "$work/$name.out")"; return 0; }
  mv "$work/shots/$name/frame-000020.png" "$work/shots/$name.png" 2>/dev/null ||
    fail "$name: no frame 20 captured"
}
same() { cmp -s "$work/shots/$1.png" "$work/shots/$2.png"; }

mkdir -p "$work/empty" "$work/shots"
for p in "${programs[@]}"; do
  run "$p-built" "$build/$p/$p" "$work/empty" --data="$data"
  run "$p-installed" "$prefix/bin/$p" "$work/empty"
  # The built program, which has no installed data beside it, in the same
  # empty folder: what a run that found no data files shows.
  run "$p-nodata" "$build/$p/$p" "$work/empty"
  same "$p-installed" "$p-built" || fail "$p installed did not run on its installed data"
  same "$p-nodata" "$p-built" && fail "$p: a run without data files looks the same; the check proves nothing"
done

# A folder of data files is run in, as before the install: sprites3d in a
# folder whose stars.pcx is another picture draws that picture, installed or
# not; and --data wins over the installed data too.
mkdir -p "$work/own"
cp "$data"/* "$work/own/"
cp "$data/canyon.pcx" "$work/own/stars.pcx"
run own-built "$build/sprites3d/sprites3d" "$work/own"
run own-installed "$prefix/bin/sprites3d" "$work/own"
run own-option "$prefix/bin/sprites3d" "$work/empty" --data="$work/own"
same own-installed own-built || fail "installed sprites3d did not use the data files of its folder"
same own-option own-built || fail "installed sprites3d did not use the folder --data names"
same own-installed sprites3d-installed && fail "the folder's own stars.pcx made no difference"

# The installed prefix can move: the programs find their data relative to
# their own folder, not to the prefix they were installed to.
mv "$prefix" "$work/moved"
run moved "$work/moved/bin/pointcloud" "$work/empty"
same moved pointcloud-built || fail "pointcloud in a moved prefix did not find its data"

if ((failures)); then
  echo "$failures failure(s)"
  exit 1
fi
echo "install: all checks passed"
