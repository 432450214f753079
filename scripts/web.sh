#!/usr/bin/env bash
# The demos in a web browser: builds the four programs as WebAssembly with
# Debian's emscripten (in build/web, with the data files and pictures from
# the native build in build/release) and serves the page on this machine,
# printing its address. Nothing is downloaded at build time. The built
# folder holds each file that compresses also as NAME.br and NAME.gz, which
# the server (web/serve.py) sends to a browser that takes them, and the
# service worker (sw.js) that keeps the build for offline use.
#
#   bash scripts/web.sh                  # build, then serve at http://127.0.0.1:8000/
#   bash scripts/web.sh --port=8080      # another port (0: any free one)
#   bash scripts/web.sh --build-only     # build, do not serve
#   bash scripts/web.sh --serve-only=DIR # serve a built page folder as it is
#   bash scripts/web.sh --host=DIR       # the native build to take data and pictures from
[[ ${1:-} == --help || ${1:-} == -h ]] && { sed -n '2,/^[^#]/s/^# \{0,1\}//p' "${BASH_SOURCE[0]}"; exit 0; }
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
host=$root/build/release
build=$root/build/web
port=8000
serve=1
build_it=1
site=""
for arg in "$@"; do
  case "$arg" in
    --port=*) port=${arg#--port=} ;;
    --host=*) host=$(cd "${arg#--host=}" && pwd) ;;
    --build-only) serve=0 ;;
    --serve-only=*) build_it=0; site=${arg#--serve-only=} ;;
    *) echo "web.sh: unknown argument '$arg' (see --help)" >&2; exit 2 ;;
  esac
done
[[ "$port" =~ ^[0-9]+$ ]] || { echo "web.sh: bad port '$port'" >&2; exit 2; }

if [[ $build_it -eq 1 ]]; then
  bash "$root/scripts/deps.sh"
  jobs=$(nproc)
  [[ $jobs -gt 6 ]] && jobs=6
  # The native build: the data generator, the programs the pictures come
  # from and the tool that cuts the home-screen icons from one.
  if [[ ! -f "$host/CMakeCache.txt" ]]; then
    cmake -S "$root" -B "$host" -DCMAKE_BUILD_TYPE=Release >/dev/null
  fi
  cmake --build "$host" -j"$jobs" --target data terrain sprites3d pointcloud shapefind icon >/dev/null
  # Debian's emscripten runs with the system's own Python and Node first on
  # the path, and finds its Node modules (acorn) in Debian's folder.
  export PATH=/usr/bin:/bin:$PATH
  export NODE_PATH=/usr/share/nodejs:/usr/lib/nodejs${NODE_PATH:+:$NODE_PATH}
  emcmake cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DDEMOS_WERROR=ON \
    -DDEMOS_HOST_BUILD="$host" >/dev/null
  cmake --build "$build" -j"$jobs"
  site=$build/site
  echo "the page is in $site ($(du -sk "$site" | cut -f1) KB)"
fi

if [[ $serve -eq 1 ]]; then
  [[ -f "$site/index.html" ]] || { echo "web.sh: no page in '$site'" >&2; exit 1; }
  exec python3 "$root/web/serve.py" "$site" --port="$port"
fi
