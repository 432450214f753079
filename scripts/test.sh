#!/usr/bin/env bash
# The whole test suite: the build and the tests with g++ and with clang
# (warnings as errors), once more under AddressSanitizer and
# UndefinedBehaviorSanitizer, the browser build and its tests in headless
# Chromium and Firefox, then the fuzzers for a bounded time. Needs no
# display (the window tests start their own X server) and no input. Exits
# non-zero when anything fails, after a summary of every step.
#
#   bash scripts/test.sh     # the summary of every step comes last
[[ ${1:-} == --help || ${1:-} == -h ]] && { sed -n '2,/^[^#]/s/^# \{0,1\}//p' "${BASH_SOURCE[0]}"; exit 0; }
set -uo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
jobs=$(nproc)
exec </dev/null
unset DISPLAY WAYLAND_DISPLAY

bash "$root/scripts/deps.sh" || exit 1

summary=()
failed=0
step() {  # step NAME COMMAND...: runs it, records the outcome
  local name=$1; shift
  local start=$SECONDS
  echo
  echo "=== $name"
  if "$@"; then
    summary+=("ok      $name ($((SECONDS - start)) s)")
  else
    summary+=("FAILED  $name ($((SECONDS - start)) s)")
    failed=1
    return 1
  fi
}

# configure, build and test one build folder: suite NAME DIR CMAKE-ARGS...
suite() {
  local name=$1 dir=$2; shift 2
  step "$name: configure" cmake -S "$root" -B "$dir" "$@" || return
  # A target that fails to build fails the run, but the rest is still built
  # and tested, so that one report shows everything.
  local keep_going=(-k)
  grep -q '^CMAKE_GENERATOR:INTERNAL=Ninja' "$dir/CMakeCache.txt" && keep_going=(-k 0)
  step "$name: build" cmake --build "$dir" -j"$jobs" -- "${keep_going[@]}"
  step "$name: tests" ctest --test-dir "$dir" --output-on-failure -j"$jobs" -LE fuzz --timeout 600
}

export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1

suite "g++" "$root/build/ci-gcc" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DDEMOS_WERROR=ON \
  -DCMAKE_CXX_COMPILER=g++ -DCMAKE_C_COMPILER=gcc
suite "clang" "$root/build/ci-clang" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DDEMOS_WERROR=ON \
  -DDEMOS_FUZZ=ON -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_C_COMPILER=clang
suite "ASan+UBSan" "$root/build/ci-sanitize" -DCMAKE_BUILD_TYPE=Debug -DDEMOS_SANITIZE=ON \
  -DDEMOS_BENCH=OFF -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_C_COMPILER=clang

# The browser build, and the page in headless Chromium against the g++
# build's programs; what a visit costs and the page offline (Chromium); the
# four programs in headless Firefox ESR.
if step "web: build" bash "$root/scripts/web.sh" --build-only --host="$root/build/ci-gcc"; then
  step "web: tests in headless Chromium" python3 "$root/tests/web/web_test.py" \
    --site="$root/build/web/site" --host="$root/build/ci-gcc"
  step "web: transfer and offline in headless Chromium" python3 "$root/tests/web/offline_test.py" \
    --site="$root/build/web/site"
  step "web: tests in headless Firefox ESR" python3 "$root/tests/web/firefox_test.py" \
    --site="$root/build/web/site"
fi

# The fuzzers, each registered as a test labelled fuzz, in the clang build.
fuzz_tests=$(ctest --test-dir "$root/build/ci-clang" -N -L fuzz 2>/dev/null | sed -n 's/^Total Tests: //p')
if [[ "${fuzz_tests:-0}" -gt 0 ]]; then
  step "fuzzers" ctest --test-dir "$root/build/ci-clang" --output-on-failure -j"$jobs" -L fuzz
else
  summary+=("skipped fuzzers (none registered)")
fi

echo
echo "=== summary (${SECONDS} s)"
printf '  %s\n' "${summary[@]}"
if [[ $failed -ne 0 ]]; then
  echo "test suite FAILED"
  exit 1
fi
echo "test suite passed"
