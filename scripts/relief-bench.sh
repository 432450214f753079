#!/usr/bin/env bash
# How much vgaconv scene changes real elevation grids to meet terrain's
# slope rule: the nearest monotone fit (the default) against lowering alone
# (--lower-only), on the elevation grids that python3-matplotlib ships
# (jacksboro_fault_dem.npz, a 403 x 344 grid of the Jacksboro fault, and
# topobathy.npz, 120 x 91 of land and sea floor off Vancouver Island; the
# second also with the sea, below 0 m, as no-data, so that it becomes
# water). Each grid is written as a GeoTIFF with python3-gdal, made into
# scene 5 both ways, both in the default window and with --stretch, and
# measured: the root-mean-square and the largest change of the ground in
# levels, terrain's enclosed black in every display mode (groundgaps), and
# whether water lies exactly where the heights are at their lowest level.
#
#   bash scripts/relief-bench.sh build/gcc     # a build folder with vgaconv, groundgaps and data
#
# Prints a Markdown table on standard output.
set -euo pipefail
[[ ${1:-} == --help || ${1:-} == -h ]] && { sed -n '2,/^[^#]/s/^# \{0,1\}//p' "${BASH_SOURCE[0]}"; exit 0; }
build=${1:?usage: relief-bench.sh BUILD_DIR}
vgaconv=$build/tools/convert/vgaconv
groundgaps=$build/tools/measure/groundgaps
for f in "$vgaconv" "$groundgaps" "$build/data/hfbump1.pcx"; do
  [[ -e $f ]] || { echo "relief-bench: $f is missing (build vgaconv, groundgaps_tool and data)" >&2; exit 2; }
done
python=python3
"$python" -c 'import numpy, osgeo' 2>/dev/null || python=/usr/bin/python3
samples=$("$python" -c 'import matplotlib, os; print(os.path.join(matplotlib.get_data_path(), "sample_data"))')

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# The grids as GeoTIFFs in degrees (WGS 84).
"$python" - "$samples" "$work" <<'EOF'
import sys, numpy as np
from osgeo import gdal, osr
samples, work = sys.argv[1], sys.argv[2]
def write(name, a, west, north, dx, dy, nodata=None):
    ds = gdal.GetDriverByName('GTiff').Create(f'{work}/{name}', a.shape[1], a.shape[0], 1,
                                              gdal.GDT_Float32 if a.dtype.kind == 'f' else gdal.GDT_Int16)
    ds.SetGeoTransform((west, dx, 0, north, 0, -dy))
    srs = osr.SpatialReference(); srs.ImportFromEPSG(4326); ds.SetProjection(srs.ExportToWkt())
    band = ds.GetRasterBand(1)
    if nodata is not None: band.SetNoDataValue(nodata)
    band.WriteArray(a)
j = np.load(f'{samples}/jacksboro_fault_dem.npz')
write('jacksboro.tif', j['elevation'], float(j['xmin']), float(j['ymin']), float(j['dx']), float(j['dy']))
t = np.load(f'{samples}/topobathy.npz')
topo, lon, lat = t['topo'], t['longitude'], t['latitude']
if lat[0] < lat[-1]: topo = topo[::-1]
dx, dy = float(lon[1] - lon[0]), float(abs(lat[1] - lat[0]))
west, north = float(lon[0]) - 360 - dx / 2, float(lat.max()) + dy / 2
write('topobathy.tif', topo.astype(np.float32), west, north, dx, dy)
write('coast.tif', np.where(topo < 0, -9999, topo).astype(np.float32), west, north, dx, dy, -9999)
EOF

# Pixels where the colour image's water (entries 5 to 19) and the height
# image's lowest level (0) disagree.
mismatch() {
  "$vgaconv" pcx2png "$1/hfbump1.pcx" "$work/h.png" >/dev/null
  "$vgaconv" pcx2png "$1/hfcolr1.pcx" "$work/c.png" >/dev/null
  "$python" -c '
import sys
from osgeo import gdal
h = gdal.Open(sys.argv[1]).ReadAsArray(); c = gdal.Open(sys.argv[2]).ReadAsArray()
print(int(((h == 0) != ((c >= 5) & (c < 20))).sum()))' "$work/h.png" "$work/c.png"
}

echo "| Grid | Window | Lowering only: RMS (largest) | Nearest fit: RMS (largest) | Ratio | Enclosed black, modes 1 to 5 (fit) | Water off level 0 (fit) |"
echo "|---|---|---:|---:|---:|---|---:|"
for grid in jacksboro topobathy coast; do
  for window in "" --stretch; do
    for how in lowered fit; do
      rm -rf "$work/$how"
      cp -r "$build/data" "$work/$how"
      "$vgaconv" scene "$work/$grid.tif" "$work/$how" $window $([[ $how == lowered ]] && echo --lower-only) >"$work/$how.txt"
    done
    low=$(grep -o '[0-9.]* levels root-mean-square' "$work/lowered.txt" | cut -d' ' -f1)
    lowMax=$(grep -o 'at most [0-9]*' "$work/lowered.txt" | tail -1 | cut -d' ' -f3)
    fit=$(grep -o '[0-9.]* levels root-mean-square' "$work/fit.txt" | cut -d' ' -f1)
    fitMax=$(grep -o 'at most [0-9]*' "$work/fit.txt" | tail -1 | cut -d' ' -f3)
    taken=$(grep '^took ' "$work/fit.txt" | sed -E 's/^took (columns [0-9]+ to [0-9]+, rows [0-9]+ to [0-9]+).*/\1/; s/^took the whole.*/all of it (--stretch)/')
    black=$("$groundgaps" --scenes=5 "$work/fit" | awk -F'|' '/^\| 5 /{ s = ""; for (i = 3; i <= 7; ++i) { gsub(/ /, "", $i); s = s (i > 3 ? ", " : "") $i } print s }')
    echo "| $grid | ${taken} | $low ($lowMax) | $fit ($fitMax) | $(awk -v a="$fit" -v b="$low" 'BEGIN { printf "%.2f", a / b }') | $black | $(mismatch "$work/fit") |"
  done
done
