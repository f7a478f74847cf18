#!/bin/sh
# Checks which files map a library at load time: module_links_test.sh WHAT REGEX MODULE PROGRAM...
# WHAT names the library (for the messages), REGEX matches its files in ldd's list. The module must
# map it (else this check proves nothing); none of the programs may.
set -u
what=$1
regex=$2
shift 2
# The matching libraries among everything the file loads; fails if ldd cannot read the file.
matching() {
  libraries=$(ldd "$1") || return 2
  echo "$libraries" | grep -E "$regex"
  return 0
}
found=$(matching "$1") || { echo "FAIL: cannot list the libraries of $1"; exit 1; }
if [ -z "$found" ]; then
  echo "FAIL: $1 does not link $what"
  exit 1
fi
shift
status=0
for program in "$@"; do
  found=$(matching "$program") || { echo "FAIL: cannot list the libraries of $program"; exit 1; }
  if [ -n "$found" ]; then
    echo "FAIL: $program links $what:"
    echo "$found"
    status=1
  fi
done
[ "$status" -eq 0 ] && echo "PASS"
exit "$status"
