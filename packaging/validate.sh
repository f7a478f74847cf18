#!/bin/sh
# validate.sh desktop FILE | metainfo FILE
# Runs the desktop's own validator over a desktop entry (desktop-file-validate) or AppStream
# metadata (appstreamcli validate, without network, failing on warnings too). Exits 77 when the
# validator is not installed.
set -u
kind=$1
file=$2
case "$kind" in
  desktop) tool=desktop-file-validate ;;
  metainfo) tool=appstreamcli ;;
  *) echo "usage: validate.sh desktop|metainfo FILE" >&2; exit 2 ;;
esac
if ! command -v "$tool" >/dev/null 2>&1; then
  echo "SKIP: $tool is not installed"
  exit 77
fi
if [ "$kind" = desktop ]; then
  # Hints are printed but do not fail; errors and warnings do (the tool's status covers errors).
  out=$(desktop-file-validate "$file" 2>&1)
  status=$?
  [ -n "$out" ] && printf '%s\n' "$out"
  if [ $status -ne 0 ] || printf '%s\n' "$out" | grep -q ': warning: \|: error: '; then
    echo "FAIL: $file"
    exit 1
  fi
else
  appstreamcli validate --no-net --strict "$file" || { echo "FAIL: $file"; exit 1; }
fi
echo "PASS: $file"
