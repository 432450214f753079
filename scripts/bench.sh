#!/usr/bin/env bash
# Every benchmark of the project in one table: builds Release in build/bench,
# runs each Google Benchmark program found under build/bench/bench with JSON
# output, and prints a Markdown table of the cost of each measured operation
# with its ratio to the floor measured in the same run, then the machine it
# ran on. Programs under bench/ that are not Google Benchmark programs (the
# paced window run) are run too and their report is printed below the table.
#
#   bash scripts/bench.sh              # table on standard output
#   BENCH_FILTER=Frame bash scripts/bench.sh   # only benchmarks matching
#   BENCH_JOBS=6 bash scripts/bench.sh         # build with 6 jobs (default: all cores)
#
# The JSON of each program (Google Benchmark's --benchmark_out) is kept in
# build/bench/bench-results/.
[[ ${1:-} == --help || ${1:-} == -h ]] && { sed -n '2,/^[^#]/s/^# \{0,1\}//p' "${BASH_SOURCE[0]}"; exit 0; }
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=$root/build/bench
results=$build/bench-results
filter=${BENCH_FILTER:-.}
exec </dev/null

cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DDEMOS_BENCH=ON >/dev/null
cmake --build "$build" -j"${BENCH_JOBS:-$(nproc)}" >/dev/null

rm -rf "$results"
mkdir -p "$results"
others=()
while IFS= read -r program; do
  name=$(basename "$program")
  # A Google Benchmark program: linked with the library, shared or static.
  # (grep without -q: an early exit would end ldd with SIGPIPE, a failure
  # under pipefail)
  if ldd "$program" 2>/dev/null | grep libbenchmark >/dev/null || grep -a benchmark_format "$program" >/dev/null; then
    echo "running $name" >&2
    (cd "$(dirname "$program")" && "$program" --benchmark_out_format=json \
       --benchmark_out="$results/$name.json" --benchmark_filter="$filter" \
       >"$results/$name.out" 2>"$results/$name.err") ||
      echo "$name failed; see $results/$name.err" >&2
  else
    others+=("$program")
  fi
done < <(find "$build/bench" -type f -executable | sort)

for program in "${others[@]}"; do
  name=$(basename "$program")
  echo "running $name" >&2
  # paced_terrain, whose figures the goals in docs/benchmarks.md are about,
  # runs its frame loop for 10 s whatever the others take.
  (cd "$(dirname "$program")" && PACED_SECONDS=${PACED_SECONDS:-5} \
     PACED_TERRAIN_SECONDS=${PACED_TERRAIN_SECONDS:-10} timeout 180 "$program" \
     >"$results/$name.txt" 2>"$results/$name.err") || echo "$name failed; see $results/$name.err" >&2
done

python3 - "$results" <<'PY'
import glob, json, os, re, subprocess, sys, datetime

results = sys.argv[1]

# The programs in the order of the table, with what they measure.
GROUPS = [
    ("terrain_bench", "terrain: one frame"),
    ("demos3d_bench", "sprites3d and pointcloud: one frame"),
    ("shapefind_bench", "shapefind: one search"),
    ("present_bench", "window: presentation of one frame"),
    ("support_bench", "PCX decoding, 3D math, keyboard handler"),
    ("video_bench", "video: block moves and drawing"),
    ("platform_bench", "platform: touch points"),
]
# Counters a benchmark reports its own ratio in, and the floor each names.
RATIO_COUNTERS = [
    ("vs_copy", "copy of the four pages a frame moves"),
    ("x_memcpy", "memcpy of the bytes the frame moves"),
    ("floor_ratio", "the floor pass over the same positions"),
    ("ratio", "the same bytes moved by memcpy, memset or a plain inline copy"),
]
# A benchmark of a program that is its floor; when a program has one, the
# others of that program without a ratio of their own are divided by it.
FLOOR = re.compile(r"^BM_(Memcpy|Memset|Floor|CopyFourPages)")
UNITS = {"ns": 1.0, "us": 1e3, "ms": 1e6, "s": 1e9}

def fmt_time(ns):
    # Three significant digits, in the largest unit that keeps the number at
    # 1 or more (999.6 µs stays "1000 µs", not "1e+03 µs").
    for unit, scale in (("s", 1e9), ("ms", 1e6), ("µs", 1e3), ("ns", 1.0)):
        if ns >= scale or unit == "ns":
            text = f"{ns / scale:.3g}"
            if "e" in text:
                text = f"{ns / scale:.0f}"
            return f"{text} {unit}"

loaded = {}
for path in glob.glob(os.path.join(results, "*.json")):
    name = os.path.splitext(os.path.basename(path))[0]
    try:
        loaded[name] = json.load(open(path))
    except (ValueError, OSError):
        print(f"{name}: no JSON output", file=sys.stderr)

order = [g for g in GROUPS if g[0] in loaded]
order += [(n, n) for n in sorted(loaded) if n not in dict(GROUPS)]

# The operation's own time, where a benchmark times it apart from its floor
# inside one iteration.
OP_TIME = [("op_ns", 1.0), ("decode_us", 1e3)]

print("| Benchmark | Time | Floor | Ratio | The floor |")
print("|---|---:|---:|---:|---|")
context = None
for program, title in order:
    runs = [b for b in loaded[program].get("benchmarks", [])
            if b.get("run_type", "iteration") == "iteration"]
    if not runs:
        continue
    context = context or loaded[program].get("context")
    print(f"| **{title}** ({program}) | | | | |")
    floors = [b for b in runs if FLOOR.search(b["name"])]
    for b in runs:
        ns = b["real_time"] * UNITS.get(b.get("time_unit", "ns"), 1.0)
        for counter, scale in OP_TIME:
            if counter in b:
                ns = b[counter] * scale
                break
        ratio, against = None, ""
        for counter, floor in RATIO_COUNTERS:
            if counter in b:
                ratio, against = b[counter], b.get("label") or floor
                break
        else:
            if b in floors:
                against = "(a floor)"
            elif len(floors) == 1:
                f = floors[0]
                ratio = ns / (f["real_time"] * UNITS.get(f.get("time_unit", "ns"), 1.0))
                against = f["name"]
        if ratio:
            # A floor timed in alternation reports its own median time.
            floor_ns = b.get("floor_ns") or ns / ratio
            print(f"| {b['name']} | {fmt_time(ns)} | {fmt_time(floor_ns)} | {ratio:.2f} | {against} |")
        else:
            print(f"| {b['name']} | {fmt_time(ns)} | | | {against} |")

for path in sorted(glob.glob(os.path.join(results, "*.txt"))):
    name = os.path.splitext(os.path.basename(path))[0]
    text = open(path).read().strip()
    if text:
        print(f"\n{name}: {text}")

model = "unknown"
for line in open("/proc/cpuinfo"):
    if line.startswith("model name"):
        model = line.split(":", 1)[1].strip()
        break
cores = os.cpu_count()
mhz = ""
if context:
    mhz = f", {context.get('mhz_per_cpu', '?')} MHz per the benchmark library"
    scaling = context.get("cpu_scaling_enabled")
    if scaling:
        mhz += ", frequency scaling on"
load = os.getloadavg()[0]
compiler = subprocess.run(["c++", "--version"], capture_output=True, text=True).stdout.splitlines()
print(f"\nMachine: {model}, {cores} cores{mhz}; load average {load:.1f} as the table was made; "
      f"{compiler[0] if compiler else 'c++'}, Release; "
      f"{datetime.datetime.now(datetime.timezone.utc).strftime('%Y-%m-%d %H:%M UTC')}.")
PY
