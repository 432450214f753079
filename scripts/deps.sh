#!/usr/bin/env bash
# Makes sure the Debian packages the project needs are installed. As root it
# installs what is missing (one apt-get update, then a non-interactive
# install); otherwise it prints the one command that would do it and fails.
#
#   bash scripts/deps.sh     # status 0 when every package is there
[[ ${1:-} == --help || ${1:-} == -h ]] && { sed -n '2,/^[^#]/s/^# \{0,1\}//p' "${BASH_SOURCE[0]}"; exit 0; }
set -euo pipefail

packages=(
  cmake make g++ clang libclang-rt-14-dev   # compilers; the clang runtime has libFuzzer
  libsdl2-dev libx11-dev libpng-dev libgif-dev
  pkgconf libimagequant-dev                 # vgaconv scene: the palette of a scene made from a picture
  libjpeg62-turbo-dev                       # vgaconv: JPEG photos as colour pictures
  libgdal-dev                               # vgaconv scene: elevation grids (GeoTIFF, .hgt, ASCII grids) through GDAL
  python3-gdal python3-matplotlib           # scripts/relief-bench.sh: matplotlib's elevation grids written as GeoTIFFs
  libavcodec-dev libavformat-dev libavutil-dev  # --record=FILE.mp4, .webm, .mkv: FFmpeg's libraries
  ffmpeg gifsicle                  # the recording tests read the files back with ffprobe, ffmpeg, gifsicle
  libgtest-dev libgmock-dev libbenchmark-dev
  xvfb xauth xdotool libxtst6 imagemagick x11-utils  # the real-window tests and benchmarks
  dash                             # the Ctrl+Z test's job-control shell
  zlib1g-dev console-setup-linux   # the text screen's font, made at build time from its console fonts
  dpkg-dev desktop-file-utils      # the Debian package and its desktop entries
  lintian appstream man-db         # the package's tests: Debian's policy, the AppStream metadata, the man pages
  emscripten chromium python3      # the browser build (scripts/web.sh) and its tests
  brotli firefox-esr               # the page's files precompressed at build time; the tests in Firefox
)

missing=()
for p in "${packages[@]}"; do
  status=$(dpkg-query -W -f='${Status}' "$p" 2>/dev/null || true)
  [[ "$status" == "install ok installed" ]] || missing+=("$p")
done
[[ ${#missing[@]} -eq 0 ]] && exit 0

if [[ $(id -u) -ne 0 ]]; then
  echo "missing packages; install them with:" >&2
  echo "  sudo apt-get install -y ${missing[*]}" >&2
  exit 1
fi
echo "installing: ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
apt-get update -q </dev/null
apt-get install -y -q --no-install-recommends "${missing[@]}" </dev/null
