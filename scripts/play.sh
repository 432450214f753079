#!/usr/bin/env bash
# Builds everything (Release, in build/release), makes the data files and
# starts a program in the folder that holds them: terrain unless the first
# argument names another (sprites3d, pointcloud, shapefind). Every further
# argument goes to the program, e.g. scripts/play.sh sprites3d --fullscreen.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build="$root/build/release"

program=terrain
case "${1:-}" in
  terrain|sprites3d|pointcloud|shapefind) program=$1; shift ;;
esac

bash "$root/scripts/deps.sh"
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" -j"$(nproc)"
# The build makes the data files (target data); without that target, run
# the generator directly when there is one.
if [[ ! -d "$build/data" && -x "$build/tools/datagen/datagen" ]]; then
  "$build/tools/datagen/datagen" "$build/data"
fi
mkdir -p "$build/data"
exec "$build/$program/$program" --data="$build/data" "$@"
