#!/bin/sh
# manpage_test.sh
# Tests the check of manpage.sh on small pages and programs that only print a usage: a page that
# documents the program's flags with their help texts passes; a page with a stale help text, one
# that lacks a flag, one that documents a flag the program lacks, and one that man(1) warns
# about each fail. Exits 77 when scdoc or man is not installed.
set -u
here=$(cd "$(dirname "$0")" && pwd)
for tool in scdoc man lexgrog; do
  if ! command -v "$tool" >/dev/null 2>&1; then
    echo "SKIP: $tool is not installed"
    exit 77
  fi
done
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

# program NAME FLAG HELP [FLAG HELP...]: a program whose -h prints a usage of these flags.
program() {
  name=$1
  shift
  {
    echo '#!/bin/sh'
    echo 'cat >&2 <<"EOF"'
    echo 'Usage of demo:'
    while [ $# -ge 2 ]; do
      printf '  %s\n    \t%s\n' "$1" "$2"
      shift 2
    done
    echo 'EOF'
  } >"$work/$name"
  chmod +x "$work/$name"
}
# page NAME OPTIONS_TEXT [EXTRA_TEXT]: a page with that OPTIONS section.
page() {
  printf 'demo(1)\n\n# NAME\n\ndemo - show a demonstration\n\n# OPTIONS\n\n%s\n\n%s\n' \
    "$2" "${3:-}" >"$work/$1.scd"
}
# expect NAME PAGE PROGRAM pass|fail [TEXT]: runs the check; a failure must name TEXT.
expect() {
  status=0
  sh "$here/manpage.sh" check "$work/$2.scd" "$work/$3" >"$work/out" 2>&1 || status=$?
  case "$4" in
    pass) [ $status -eq 0 ] || fail "$1: refused: $(cat "$work/out")" ;;
    fail)
      if [ $status -ne 1 ]; then
        fail "$1: status $status, not 1: $(cat "$work/out")"
      elif ! grep -qF -- "$5" "$work/out"; then
        fail "$1: refused without \"$5\": $(cat "$work/out")"
      fi
      ;;
  esac
}

program two -check '校验后退出（无 GUI）' -version '打印版本号后退出'
program three -check '校验后退出（无 GUI）' -version '打印版本号后退出' -verbose 'more'
program one -check '校验后退出（无 GUI）'
both='*-check*
	校验后退出（无 GUI）

	Checks.

*-version*
	打印版本号后退出

*-h*, *-help*
	Lists the flags.'
page good "$both"
page stale "$(printf '%s\n' "$both" | sed 's/打印版本号后退出/Prints the version./')"
page wide "$both" "$(printf 'x%.0s' $(seq 1 120)) y"

expect "the flags with their texts" good two pass
expect "a stale help text" stale two fail 'does not document -version with the help text "打印版本号后退出"'
expect "a flag not documented" good three fail 'does not document -verbose'
expect "a flag the program lacks" good one fail 'documents -version, which'
expect "a line man cannot break" wide two fail "man --warnings"

[ $failures -eq 0 ] || exit 1
echo "PASS: manpage.sh check"
