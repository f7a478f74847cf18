#!/bin/sh
# debian_changelog_test.sh CHANGELOG VERSION
# Tests debian_changelog.sh: a source of two releases becomes the expected Debian changelog, which
# dpkg-parsechangelog reads (when dpkg-dev is installed); each malformed source is refused with
# its reason and leaves no output; and the project's CHANGELOG (whose newest release must be
# VERSION) converts.
set -u
here=$(cd "$(dirname "$0")" && pwd)
changelog=$1
version=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
convert() {  # convert SOURCE_TEXT VERSION: runs the script on the text; output in $work/out
  printf '%s' "$1" >"$work/source.md"
  rm -f "$work/out"
  sh "$here/debian_changelog.sh" "$work/source.md" demo "$2" "Jane Roe <jane@example.org>" \
    "$work/out" 2>"$work/err"
}

# Two releases; an introduction before the first heading; an item over two lines.
convert '# Changes

Introduction, not a release.

## 2.0.1 (2024-02-29)

- Fixed the first thing, which took
  two lines.
- Fixed the second.

## 2.0.0 (2023-12-31)

- First.
' 2.0.1 || fail "a good source was refused: $(cat "$work/err")"
cat >"$work/want" <<'EOF'
demo (2.0.1) unstable; urgency=medium

  * Fixed the first thing, which took
    two lines.
  * Fixed the second.

 -- Jane Roe <jane@example.org>  Thu, 29 Feb 2024 00:00:00 +0000

demo (2.0.0) unstable; urgency=medium

  * First.

 -- Jane Roe <jane@example.org>  Sun, 31 Dec 2023 00:00:00 +0000
EOF
if ! cmp -s "$work/want" "$work/out"; then
  fail "the Debian changelog differs from the expected one:"
  diff "$work/want" "$work/out"
fi
if command -v dpkg-parsechangelog >/dev/null 2>&1; then
  parsed=$(dpkg-parsechangelog -l "$work/out" --format rfc822 --all 2>&1 |
    sed -n 's/^Version: //p' | tr '\n' ' ')
  [ "$parsed" = "2.0.1 2.0.0 " ] || fail "dpkg-parsechangelog reads the versions as: $parsed"
fi

# Malformed sources: VERSION, source text, the reason expected on standard error.
check_refused() {
  if convert "$2" "$1"; then
    fail "accepted: $2"
  elif ! grep -qF "$3" "$work/err"; then
    fail "refused without \"$3\": $(cat "$work/err")"
  elif [ -e "$work/out" ]; then
    fail "output left behind for: $2"
  fi
}
check_refused 1.1.0 '## 1.0.0 (2024-01-01)
- A.
' "the newest release is 1.0.0, the project version is 1.1.0"
check_refused 1.0.0 '## 1.0.0 2024-01-01
- A.
' 'a release heading is "## VERSION (YYYY-MM-DD)"'
check_refused 1.0.0 '## 1.0.0 (2024-02-30)
- A.
' "not a date: 2024-02-30"
check_refused 1.0.0 '## 1.0.0 (2024-01-01)

## 0.9.0 (2023-01-01)
- A.
' "release 1.0.0 has no items"
check_refused 1.0.0 '## 1.0.0 (2024-01-01)
- A.
## 1.0.0 (2023-01-01)
- B.
' "release 1.0.0 is given twice"
check_refused 1.0.0 '## 1.0.0 (2024-01-01)
  before any item
' "a continued line before the first item"
check_refused 1.0.0 '## 1.0.0 (2024-01-01)
- A.
* B.
' "neither a release heading, an item nor"
check_refused 1.0.0 '## 1.0.0 (2024-01-01)
- An item whose line comes out wider than eighty characters in Debian'"'"'s changelog.
' "wider than 80 characters"
check_refused 1.0.0 'No release at all.
' "no release"

# The signature carries whoever builds the package, however long the name and address: only the
# entries' own lines are held to 80 columns (lintian's debian-changelog-line-too-long).
long_maintainer="A Rather Long Team Name of Maintainers <maintainers@users.noreply.long-host.example>"
printf '## 1.0.0 (2024-01-01)\n- A.\n' >"$work/source.md"
if ! sh "$here/debian_changelog.sh" "$work/source.md" demo 1.0.0 "$long_maintainer" "$work/out" \
  2>"$work/err"; then
  fail "a long maintainer was refused: $(cat "$work/err")"
elif ! grep -qF " -- $long_maintainer  Mon, 01 Jan 2024 00:00:00 +0000" "$work/out"; then
  fail "the signature with a long maintainer is not: $(tail -1 "$work/out")"
fi

# The project's own changelog.
if ! sh "$here/debian_changelog.sh" "$changelog" vantrel "$version" \
  "Vantrel Developers <developers@vantrel.dev>" "$work/project" 2>"$work/err"; then
  fail "$changelog: $(cat "$work/err")"
fi

[ $failures -eq 0 ] || exit 1
echo "PASS: debian_changelog.sh"
