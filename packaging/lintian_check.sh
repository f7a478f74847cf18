#!/bin/sh
# lintian_check.sh DEB
# Debian's own checker, lintian, on a built package, run as a user of Debian runs it: any error or
# warning fails. (A tag may only be silenced by an override shipped in the package, each with its
# reason; the package has none.) Exits 77 when lintian is not installed.
set -u
deb=$1
if ! command -v lintian >/dev/null 2>&1; then
  echo "SKIP: lintian is not installed"
  exit 77
fi
status=0
out=$(lintian --fail-on error,warning "$deb" 2>&1) || status=$?
[ -n "$out" ] && printf '%s\n' "$out"
if [ $status -ne 0 ]; then
  echo "FAIL: lintian $deb (status $status)"
  exit 1
fi
echo "PASS: lintian $deb"
