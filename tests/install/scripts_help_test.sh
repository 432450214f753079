#!/usr/bin/env bash
# Every scripts/*.sh answers --help with its usage text (the comment at its
# top, which shows how it is run) and status 0, without doing its work.
# Run as: scripts_help_test.sh SCRIPTS_DIR
set -uo pipefail

failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
scripts=("$1"/*.sh)
((${#scripts[@]} > 0)) || { echo "FAIL: no scripts in $1"; exit 1; }
for script in "${scripts[@]}"; do
  name=${script##*/}
  out=$(timeout 20 bash "$script" --help </dev/null 2>&1)
  status=$?
  ((status == 0)) || fail "$name --help: status $status: $(head -2 <<<"$out")"
  grep -qF "scripts/$name" <<<"$out" || fail "$name --help does not show how it is run: $(head -2 <<<"$out")"
done
if ((failures)); then
  echo "$failures failure(s)"
  exit 1
fi
echo "scripts: all ${#scripts[@]} answer --help"
