#!/bin/sh
# Checks which files map WebKit at load time: links_no_webkit_test.sh MODULE PROGRAM...
# The module must (else this check proves nothing); none of the programs may.
set -u
# The WebKit libraries among everything the file loads; fails if ldd cannot read the file.
webkit() {
  libraries=$(ldd "$1") || return 2
  echo "$libraries" | grep -E 'libwebkit2gtk|libjavascriptcoregtk'
  return 0
}
found=$(webkit "$1") || { echo "FAIL: cannot list the libraries of $1"; exit 1; }
if [ -z "$found" ]; then
  echo "FAIL: $1 does not link WebKit"
  exit 1
fi
shift
status=0
for program in "$@"; do
  found=$(webkit "$program") || { echo "FAIL: cannot list the libraries of $program"; exit 1; }
  if [ -n "$found" ]; then
    echo "FAIL: $program links WebKit:"
    echo "$found"
    status=1
  fi
done
[ "$status" -eq 0 ] && echo "PASS"
exit "$status"
