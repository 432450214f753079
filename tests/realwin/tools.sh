#!/usr/bin/env bash
# What the real-window tests need besides the build: Xvfb and the XTEST
# library that sends key events through it. As root, installs whichever is
# missing; otherwise says what to install (the tests then skip, saying why).
set -uo pipefail
missing=()
command -v Xvfb >/dev/null || missing+=(xvfb)
ldconfig -p | grep -q 'libXtst\.so\.6 ' || missing+=(libxtst6)
[[ ${#missing[@]} -eq 0 ]] && exit 0
if [[ $(id -u) -ne 0 ]]; then
  echo "missing: ${missing[*]}; install with: sudo apt-get install -y ${missing[*]}"
  exit 0
fi
echo "installing: ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
apt-get update -q </dev/null && apt-get install -y -q --no-install-recommends "${missing[@]}" </dev/null
# A failed install is reported here; the tests skip for the missing tool.
exit 0
