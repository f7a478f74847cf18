#!/bin/sh
# manpage.sh build SOURCE OUTPUT.gz EPOCH
#   Turns the manual page SOURCE (scdoc's format) into troff dated EPOCH (seconds since 1970)
#   and writes it compressed to OUTPUT.gz.
# manpage.sh check SOURCE [PROGRAM]
#   Checks the page as Debian's lintian does: man(1) formats it without a warning and lexgrog(1)
#   reads its NAME line. With PROGRAM, its OPTIONS are those that "PROGRAM -h" lists (-h and
#   -help aside), each followed by the help text the program gives. Exits 77 when scdoc or man is
#   not installed.
set -eu
usage() {
  echo "usage: manpage.sh build SOURCE OUTPUT.gz EPOCH | check SOURCE [PROGRAM]" >&2
  exit 2
}
[ $# -ge 2 ] || usage
mode=$1
source=$2

case "$mode" in
  build)
    [ $# -eq 4 ] || usage
    output=$3
    SOURCE_DATE_EPOCH=$4 scdoc <"$source" >"$output.tmp" || { rm -f "$output.tmp"; exit 1; }
    gzip -9n <"$output.tmp" >"$output"
    rm -f "$output.tmp"
    exit 0
    ;;
  check) [ $# -le 3 ] || usage ;;
  *) usage ;;
esac

for tool in scdoc man lexgrog; do
  if ! command -v "$tool" >/dev/null 2>&1; then
    echo "SKIP: $tool is not installed"
    exit 77
  fi
done
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*"; exit 1; }

page="$work/vantrel.1"
scdoc <"$source" >"$page" || fail "scdoc refused $source"

# The formatting lintian runs (its check manpages/groff-message).
status=0
LC_ALL=C.UTF-8 MANROFFSEQ='' MANWIDTH=80 man --warnings -E UTF-8 -l -Tutf8 -Z "$page" \
  >/dev/null 2>"$work/warnings" || status=$?
if [ $status -ne 0 ] || [ -s "$work/warnings" ]; then
  cat "$work/warnings"
  fail "man --warnings: status $status"
fi
lexgrog "$page" >"$work/whatis" 2>&1 || { cat "$work/whatis"; fail "lexgrog finds no NAME line"; }
echo "whatis: $(cat "$work/whatis")"

if [ $# -eq 3 ]; then
  program=$3
  # The usage: "  -NAME" lines, each followed by a line of four blanks, a tab and the help text.
  "$program" -h >/dev/null 2>"$work/usage" || fail "$program -h failed"
  awk '/^  -/ { name = substr($0, 3); next }
       name != "" && /^    \t/ { print name "\t" substr($0, 6); name = "" }' \
    "$work/usage" >"$work/flags"
  [ -s "$work/flags" ] || fail "no flags in the usage of $program"
  # The page as text, wide enough that no line is broken: each OPTIONS entry's first lines.
  LC_ALL=C.UTF-8 MANWIDTH=200 man -l -P cat "$page" 2>/dev/null | col -bx |
    awk '/^[A-Z]/ { in_options = ($0 == "OPTIONS"); next }
         in_options && /^       -/ { sub(/^ +/, ""); term = $0; next }
         in_options && term != "" && /^           [^ ]/ { sub(/^ +/, ""); print term "\t" $0; term = "" }' \
    >"$work/documented"
  while IFS="$(printf '\t')" read -r name help; do
    grep -qxF -- "$name	$help" "$work/documented" ||
      fail "the page does not document $name with the help text \"$help\""
  done <"$work/flags"
  while IFS="$(printf '\t')" read -r term help; do
    [ "$term" = "-h, -help" ] && continue
    cut -f1 "$work/flags" | grep -qxF -- "$term" || fail "the page documents $term, which $program lacks"
  done <"$work/documented"
  echo "flags: $(cut -f1 "$work/flags" | tr '\n' ' ')documented with their help texts"
fi
echo "PASS: $source"
