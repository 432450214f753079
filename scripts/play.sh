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
# Everything, going on past a target that fails; then what the run needs,
# which must build.
keep_going=(-k)
grep -q '^CMAKE_GENERATOR:INTERNAL=Ninja' "$build/CMakeCache.txt" && keep_going=(-k 0)
if ! cmake --build "$build" -j"$(nproc)" -- "${keep_going[@]}"; then
  echo "play.sh: some targets did not build (see above); going on with $program" >&2
fi
targets=("$program")
cmake --build "$build" --target help 2>/dev/null | grep -qw data && targets+=(data)
cmake --build "$build" -j"$(nproc)" --target "${targets[@]}"
# The build makes the data files (target data); without that target, run
# the generator directly when there is one.
if [[ ! -d "$build/data" && -x "$build/tools/datagen/datagen" ]]; then
  "$build/tools/datagen/datagen" "$build/data"
fi
mkdir -p "$build/data"
exec "$build/$program/$program" --data="$build/data" "$@"
