#!/bin/sh
# debian_changelog.sh SOURCE PACKAGE VERSION MAINTAINER OUTPUT
# Writes OUTPUT, the Debian changelog (deb-changelog(5)) of PACKAGE, made from SOURCE, the
# project's CHANGELOG.md: every release is a heading "## VERSION (YYYY-MM-DD)" followed by items
# "- text" whose further lines are indented by two blanks; what comes before the first heading is
# the file's own introduction. Each release becomes an entry signed by MAINTAINER ("Name
# <address>") on its date. Fails, writing nothing, when the newest release is not VERSION, on a
# line of another form, a release without items or given twice, a date that is not one, or a line
# of the result other than a signature wider than 80 characters.
set -eu
if [ $# -ne 5 ]; then
  echo "usage: debian_changelog.sh SOURCE PACKAGE VERSION MAINTAINER OUTPUT" >&2
  exit 2
fi
source=$1
output=$5
tmp="$output.tmp"
trap 'rm -f "$tmp"' EXIT
# The values reach awk through its environment, where it reads them as they are.
PACKAGE=$2 VERSION=$3 MAINTAINER=$4 SOURCE=$source LC_ALL=C awk '
BEGIN {
  package = ENVIRON["PACKAGE"]
  version = ENVIRON["VERSION"]
  maintainer = ENVIRON["MAINTAINER"]
  source = ENVIRON["SOURCE"]
}
function fail(message) {
  printf "%s:%d: %s\n", source, NR, message > "/dev/stderr"
  failed = 1
  exit 1
}
function emit(text) {
  if (length(text) > 80) fail("wider than 80 characters in the Debian changelog: " text)
  print text
}
# The end of the release being written: its signature line.
function close_release() {
  if (current == "") return
  if (items == 0) fail("release " current " has no items")
  emit("")
  # The signature is as wide as the name and address of the builder make it (as dch writes it).
  print " -- " maintainer "  " stamp
}
/^## / {
  if (!match($0, /^## [0-9][0-9A-Za-z.+~]* \([0-9][0-9][0-9][0-9]-[0-9][0-9]-[0-9][0-9]\)$/))
    fail("a release heading is \"## VERSION (YYYY-MM-DD)\"")
  close_release()
  split($0, parts, " ")
  release = parts[2]
  day = substr(parts[3], 2, 10)
  if (current == "" && release != version)
    fail("the newest release is " release ", the project version is " version)
  if (release in seen) fail("release " release " is given twice")
  seen[release] = 1
  # date(1) refuses a day that does not exist; the format is fixed above, so the text is safe.
  stamp = ""
  command = "date -u -R -d " day " 2>/dev/null"
  command | getline stamp
  close(command)
  if (stamp == "") fail("not a date: " day)
  if (current != "") emit("")
  current = release
  items = 0
  emit(package " (" release ") unstable; urgency=medium")
  emit("")
  next
}
current == "" { next }
/^$/ { next }
/^- ./ { items++; emit("  * " substr($0, 3)); next }
/^  [^ ]/ {
  if (items == 0) fail("a continued line before the first item")
  emit("    " substr($0, 3))
  next
}
{ fail("neither a release heading, an item nor an item'\''s further line") }
END {
  if (failed) exit 1
  if (current == "") { NR = 0; fail("no release") }
  close_release()
}
' "$source" >"$tmp"
mv "$tmp" "$output"
