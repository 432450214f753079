#!/usr/bin/env bash
# The man pages: cmake --install into a temporary prefix puts one for each
# installed program in share/man (section 6 for the demos, 1 for vgaconv);
# each opens with man -l without a warning from the formatter, and names
# every option the installed program's --help lists.
# Run as: manpages_test.sh BUILD_DIR CMAKE
# Status 77 (a skip) without man.
set -euo pipefail

build=$1 cmake=$2
command -v man >/dev/null || { echo "SKIP: no man (scripts/deps.sh installs man-db)"; exit 77; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
prefix=$work/prefix
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

"$cmake" --install "$build" --prefix "$prefix" >"$work/install.log" || {
  cat "$work/install.log"; exit 1; }

for entry in terrain:6 sprites3d:6 pointcloud:6 shapefind:6 vgaconv:1; do
  program=${entry%:*} section=${entry#*:}
  page=$prefix/share/man/man$section/$program.$section.gz
  [[ -f $page ]] || { fail "share/man/man$section/$program.$section.gz missing"; continue; }
  # Plain ASCII, and lines too long to break, so that an option is never
  # split or drawn with a Unicode minus.
  if ! LC_ALL=C MANWIDTH=1000 man --warnings -l "$page" >"$work/$program.txt" 2>"$work/$program.err"; then
    fail "man -l $page failed: $(head -3 "$work/$program.err")"
    continue
  fi
  [[ -s $work/$program.err ]] && fail "$program.$section: the formatter warns: $(head -3 "$work/$program.err")"
  head -1 "$work/$program.txt" | grep -qi "^${program}($section)" ||
    fail "$program.$section does not open with its title: $(head -1 "$work/$program.txt")"
  grep -q "^NAME" "$work/$program.txt" || fail "$program.$section has no NAME section"

  "$prefix/bin/$program" --help >"$work/$program.help" || fail "$program --help: status $?"
  mapfile -t options < <(grep -o -- '--[a-z][a-z-]*' "$work/$program.help" | sort -u)
  ((${#options[@]} >= 2)) || fail "$program --help lists ${#options[@]} options: nothing to hold the page to"
  for option in "${options[@]}"; do
    grep -qe "$option\b" "$work/$program.txt" || fail "$program.$section does not name $option"
  done
done

if ((failures)); then
  echo "$failures failure(s)"
  exit 1
fi
echo "man pages: all checks passed"
