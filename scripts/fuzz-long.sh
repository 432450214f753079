#!/usr/bin/env bash
# The long fuzzing run: every libFuzzer target of the project (each test
# labelled fuzz in a clang build with -DDEMOS_FUZZ=ON) for at least
# 10 million executions, on all cores, then one line of figures per target.
#
#   bash scripts/fuzz-long.sh            # 10 million executions per target
#   FUZZ_RUNS=1000000 FUZZ_JOBS=4 bash scripts/fuzz-long.sh
#
# FUZZ_RUNS: executions per target (default 10000000), shared out over
# FUZZ_JOBS fuzzer processes that run side by side (default: the number of
# cores). FUZZ_MAX_SECONDS caps
# each process's time (default: no cap); FUZZ_ONLY, a regular expression,
# picks the targets by name (default: all). The build goes to build/fuzz-long,
# the logs, the grown corpora and any crashing inputs to FUZZ_LOGS/TARGET/
# (default build/fuzz-long/fuzz-logs). Exits non-zero when a target crashed or
# fell short of its executions.
[[ ${1:-} == --help || ${1:-} == -h ]] && { sed -n '2,/^[^#]/s/^# \{0,1\}//p' "${BASH_SOURCE[0]}"; exit 0; }
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=$root/build/fuzz-long
runs=${FUZZ_RUNS:-10000000}
jobs=${FUZZ_JOBS:-$(nproc)}
max_seconds=${FUZZ_MAX_SECONDS:-0}
only=${FUZZ_ONLY:-}
logs_root=${FUZZ_LOGS:-$build/fuzz-logs}
exec </dev/null

cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DDEMOS_FUZZ=ON \
  -DDEMOS_BENCH=OFF -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_C_COMPILER=clang >/dev/null
cmake --build "$build" -j"$(nproc)" >/dev/null

export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}

ctest --test-dir "$build" -L fuzz --show-only=json-v1 >"$build/fuzz-tests.json"
python3 - "$build" "$runs" "$jobs" "$max_seconds" "$only" "$logs_root" <<'PY'
import glob, json, math, os, re, shutil, subprocess, sys, time

build, runs, jobs, max_seconds = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), int(sys.argv[4])
only = re.compile(sys.argv[5]) if sys.argv[5] else None
logs_root = sys.argv[6]
tests = json.load(open(os.path.join(build, "fuzz-tests.json")))["tests"]

def workdir(test):
    for p in test.get("properties", []):
        if p["name"] == "WORKING_DIRECTORY":
            return p["value"]
    return build

# The fuzz runs are the tests with a time bound; the others (seed writers
# and gatherers) prepare their folders and run first, as ctest would.
fuzzers = [t for t in tests if any(a.startswith("-max_total_time=") for a in t["command"])]
for t in tests:
    if t not in fuzzers:
        subprocess.run(t["command"], cwd=workdir(t), check=True, stdout=subprocess.DEVNULL)

if only:
    fuzzers = [t for t in fuzzers if only.search(t["name"])]
per_job = math.ceil(runs / jobs)
rows, failed = [], False
for t in fuzzers:
    name = t["name"]
    logs = os.path.join(logs_root, name)
    shutil.rmtree(logs, ignore_errors=True)
    os.makedirs(logs)
    command = [a for a in t["command"] if not a.startswith("-max_total_time=")]
    # The options go before the corpus folders, after the target itself.
    first_dir = next(i for i, a in enumerate(command) if os.path.isdir(a))
    options = [f"-runs={per_job}", f"-artifact_prefix={logs}/", "-print_final_stats=1"]
    if max_seconds > 0:
        options.append(f"-max_total_time={max_seconds}")
    command[first_dir:first_dir] = options
    # One process per core, each in a folder of its own (a target may keep a
    # scratch file in the folder it runs in), all growing the same corpus.
    start = time.time()
    processes = []
    for job in range(jobs):
        folder = os.path.join(logs, f"job-{job}")
        os.makedirs(folder)
        log = open(os.path.join(logs, f"fuzz-{job}.log"), "w")
        processes.append(subprocess.Popen(command, cwd=folder, stdout=log,
                                          stderr=subprocess.STDOUT))
    for p in processes:
        p.wait()
    seconds = time.time() - start
    executions, cov, ft, crashes = 0, 0, 0, 0
    for log in glob.glob(os.path.join(logs, "fuzz-*.log")):
        text = open(log, errors="replace").read()
        done = re.findall(r"^Done (\d+) runs", text, re.M)
        if done:
            executions += int(done[-1])
        else:  # a job that stopped early: its last status line
            status = re.findall(r"^#(\d+)\s", text, re.M)
            executions += int(status[-1]) if status else 0
        cov = max([cov] + [int(c) for c in re.findall(r"cov: (\d+)", text)])
        ft = max([ft] + [int(c) for c in re.findall(r"ft: (\d+)", text)])
        if re.search(r"^==\d+==ERROR|deadly signal|Test unit written to|-- timeout|out-of-memory", text, re.M):
            crashes += 1
    artifacts = [os.path.basename(a) for a in glob.glob(os.path.join(logs, "*"))
                 if re.match(r"(crash|leak|timeout|oom|slow-unit)-", os.path.basename(a))]
    short = executions < runs
    failed |= crashes > 0 or bool(artifacts) or short
    rows.append((name, executions, cov, ft, crashes, len(artifacts), seconds, short))

print()
print(f"{'target':<22} {'executions':>12} {'cov':>6} {'ft':>7} {'crashed jobs':>12} {'artifacts':>9} {'seconds':>8}")
for name, executions, cov, ft, crashes, artifacts, seconds, short in rows:
    note = "  (short of the executions asked for)" if short else ""
    print(f"{name:<22} {executions:>12} {cov:>6} {ft:>7} {crashes:>12} {artifacts:>9} {seconds:>8.0f}{note}")
print(f"\n{jobs} processes per target; logs in {logs_root}")
sys.exit(1 if failed else 0)
PY
