#!/usr/bin/env bash
# Builds everything (Release, in build/release), makes the data files and
# starts a program in the folder that holds them: terrain unless the first
# argument names another (sprites3d, pointcloud, shapefind). Every further
# argument goes to the program, e.g. scripts/play.sh sprites3d --fullscreen.
#
#   bash scripts/play.sh                 # terrain
#   bash scripts/play.sh pointcloud --square-pixels
#   bash scripts/play.sh terrain --help  # the program's own options
[[ ${1:-} == --help || ${1:-} == -h ]] && { sed -n '2,/^[^#]/s/^# \{0,1\}//p' "${BASH_SOURCE[0]}"; exit 0; }
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build="$root/build/release"

program=terrain
case "${1:-}" in
  terrain|sprites3d|pointcloud|shapefind) program=$1; shift ;;
esac

bash "$root/scripts/deps.sh"
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release >/dev/null

# build LOG ARGS...: cmake --build with its output kept in LOG; the terminal
# shows one line of progress (a percentage now and then when standard error
# is not a terminal; none with progress=0), then whatever the build said
# besides its progress lines: the compiler's warnings and errors, in full.
build() {
  local log=$1; shift
  # The build's status is kept in a file: a pipeline ends only when both its
  # sides have, so it is there when the progress has been shown.
  { cmake --build "$build" "$@" 2>&1; echo $? >"$log.status"; } | show_progress "$log"
  local status
  status=$(cat "$log.status"); rm -f "$log.status"
  grep -Ev -e '^\[ *[0-9]+%\]' -e '^\[[0-9]+/[0-9]+\]' -e '^(Consolidate compiler|Scanning dependencies)' \
    -e '^g?make(\[[0-9]+\])?: (Entering|Leaving) directory' "$log" >&2 || true
  return "$status"
}
# show_progress LOG: the build's output into LOG, its progress to the terminal.
show_progress() {
  local line percent shown=-10
  while IFS= read -r line; do
    printf '%s\n' "$line" >>"$1"
    if [[ $line =~ ^\[\ *([0-9]+)%\] ]]; then  # make: [ 45%] ...
      percent=${BASH_REMATCH[1]}
    elif [[ $line =~ ^\[([0-9]+)/([0-9]+)\] ]]; then  # ninja: [12/181] ...
      percent=$((BASH_REMATCH[1] * 100 / BASH_REMATCH[2]))
    else
      continue
    fi
    if ((!${progress:-1})); then
      :
    elif [[ -t 2 ]]; then
      printf '\r\033[Kbuilding: %3d%%' "$percent" >&2
    elif ((percent >= shown + 10)); then
      echo "building: $percent%" >&2
      shown=$percent
    fi
  done
  if [[ -t 2 ]]; then printf '\r\033[K' >&2; fi
}
log=$build/play-build.log
: >"$log"
# Everything, going on past a target that fails; then what the run needs,
# which must build.
keep_going=(-k)
grep -q '^CMAKE_GENERATOR:INTERNAL=Ninja' "$build/CMakeCache.txt" && keep_going=(-k 0)
if ! build "$log" -j"$(nproc)" -- "${keep_going[@]}"; then
  echo "play.sh: some targets did not build (see above; the whole output is in $log); going on with $program" >&2
fi
targets=("$program")
cmake --build "$build" --target help 2>/dev/null | grep -qw data && targets+=(data)
: >"$log.run"
progress=0 build "$log.run" -j"$(nproc)" --target "${targets[@]}" || {
  echo "play.sh: $program did not build (the whole output is in $log.run)" >&2; exit 1; }
# The build makes the data files (target data); without that target, run
# the generator directly when there is one.
if [[ ! -d "$build/data" && -x "$build/tools/datagen/datagen" ]]; then
  "$build/tools/datagen/datagen" "$build/data"
fi
mkdir -p "$build/data"
exec "$build/$program/$program" --data="$build/data" "$@"
