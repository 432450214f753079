#!/usr/bin/env bash
# Makes a program's man page from its own --help and --version and a
# hand-written page, so that the options it lists cannot drift from the
# program's: the page's @SYNOPSIS@, @COMMANDS@ and @OPTIONS@ lines become
# what --help says, @VERSION@ the version, @DATE@ the release date, and the
# result is gzipped.
#   manpage.sh PROGRAM PAGE.in OUT.gz DATE
# In --help, the first line is "Usage: NAME ARGS"; an entry is a line that
# starts with two blanks and a term (an option when the term starts with
# -), with its text after two or more blanks, continued on deeper-indented
# lines; any other line is ordinary text and is left out.
set -euo pipefail
program=$1 page=$2 out=$3 date=$4

help=$("$program" --help)
version=$("$program" --version | head -1)
version=${version##* }

# roff: a backslash is written \e, a minus -- a hyphen in an option -- \-,
# and a line must not start with . or '.
roff() { sed -e 's/\\/\\e/g' -e 's/-/\\-/g' -e "s/^[.']/\\\\\\&&/"; }

# The entries of --help as TERM<tab>TEXT lines.
entries=$(printf '%s\n' "$help" | awk '
  function flush() { if (term != "") print term "\t" text; term = "" }
  /^  [^ ]/ {
    flush()
    line = substr($0, 3)
    split_at = match(line, /   */)
    if (split_at) { term = substr(line, 1, split_at - 1); text = substr(line, split_at + RLENGTH) }
    else { term = line; text = "" }
    next
  }
  /^      +[^ ]/ && term != "" { sub(/^ +/, ""); text = (text == "" ? $0 : text " " $0); next }
  { flush() }
  END { flush() }')

# .TP entries for the terms that start with - (options) or do not (commands).
list() {
  local want=$1
  printf '%s\n' "$entries" | while IFS=$'\t' read -r term text; do
    [[ -n $term ]] || continue
    if [[ $want == options && $term != -* ]] || [[ $want == commands && $term == -* ]]; then continue; fi
    printf '.TP\n.B %s\n%s\n' "$(roff <<<"$term")" "$(roff <<<"$text")"
  done
}

synopsis=$(printf '%s\n' "$help" | head -1 | sed 's/^Usage: *//')
name=${synopsis%% *}
args=${synopsis#"$name"}

work=$(mktemp)
trap 'rm -f "$work" "$work.gz"' EXIT
while IFS= read -r line; do
  case $line in
    @SYNOPSIS@) printf '.B %s\n%s\n' "$name" "$(roff <<<"${args# }")" ;;
    @COMMANDS@) list commands ;;
    @OPTIONS@) list options ;;
    *) line=${line//@VERSION@/$version}; printf '%s\n' "${line//@DATE@/$date}" ;;
  esac
done <"$page" >"$work"
gzip -9n <"$work" >"$work.gz"
mv "$work.gz" "$out"
