#!/bin/sh
# check_deb.sh DEB
# Checks a built vantrel package: it holds exactly the installed files of the program (no
# headers, static libraries, test or demo programs) with its manual page, copyright file and
# changelog, its dependencies were computed from the binaries, it has no maintainer scripts, the
# binaries are stripped and without sanitizer runtimes, the changelog's newest entry is the
# package's version, and the desktop entry and the AppStream metadata pass the desktop's
# validators (validate.sh), also as an installed tree.
set -eu
deb=$1
here=$(cd "$(dirname "$0")" && pwd)
fail() { echo "FAIL: $*" >&2; exit 1; }

echo "== contents"
files=$(dpkg-deb -c "$deb" | awk '$1 !~ /^d/ { print $6 }')
printf '%s\n' "$files"
unexpected=$(printf '%s\n' "$files" | grep -Ev '^\./usr/(bin/vantrel|lib/vantrel/vantrel-(gtk|web)\.so|share/applications/vantrel\.desktop|share/metainfo/[a-z.]+\.metainfo\.xml|share/icons/hicolor/[0-9]+x[0-9]+/apps/vantrel\.png|share/man/man1/vantrel\.1\.gz|share/doc/vantrel/(copyright|changelog\.gz))$' || true)
[ -z "$unexpected" ] || fail "unexpected files in the package: $unexpected"
for want in ./usr/bin/vantrel ./usr/lib/vantrel/vantrel-gtk.so ./usr/lib/vantrel/vantrel-web.so \
  ./usr/share/applications/vantrel.desktop ./usr/share/man/man1/vantrel.1.gz ./usr/share/doc/vantrel/copyright \
  ./usr/share/doc/vantrel/changelog.gz; do
  printf '%s\n' "$files" | grep -qx "$want" || fail "missing $want"
done
printf '%s\n' "$files" | grep -q '^\./usr/share/metainfo/' || fail "missing the AppStream metadata"
printf '%s\n' "$files" | grep -q '^\./usr/share/icons/hicolor/' || fail "missing the icon"

echo "== control"
dpkg-deb -f "$deb" Package Version Architecture Maintainer Section Priority Depends
depends=$(dpkg-deb -f "$deb" Depends)
for lib in libc6 libgtk-3-0 libwebkit2gtk-4.1-0; do
  printf '%s\n' "$depends" | grep -q "\\b$lib\\b" || fail "Depends lacks $lib: $depends"
done

control=$(dpkg-deb --ctrl-tarfile "$deb" | tar -t | grep -Ev '^\./(control|md5sums)?$' || true)
[ -z "$control" ] || fail "control files other than control and md5sums: $control"
echo "no maintainer scripts"

tree=$(mktemp -d)
trap 'rm -rf "$tree"' EXIT
dpkg-deb -x "$deb" "$tree"

echo "== binaries"
for elf in "$tree/usr/bin/vantrel" "$tree/usr/lib/vantrel/vantrel-gtk.so" \
  "$tree/usr/lib/vantrel/vantrel-web.so"; do
  needed=$(readelf -d "$elf" | grep NEEDED || true)
  printf '%s\n' "$needed" | grep -q 'libasan\|libubsan\|libtsan' && fail "$elf links a sanitizer"
  readelf -S "$elf" | grep -q '\.debug_info' && fail "$elf is not stripped"
  echo "$(basename "$elf"): $(printf '%s\n' "$needed" | wc -l) libraries, stripped, no sanitizer"
done

echo "== documents"
version=$(dpkg-deb -f "$deb" Version)
doc="$tree/usr/share/doc/vantrel"
head -n 1 "$doc/copyright" | grep -qx 'Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/' ||
  fail "the copyright file is not machine-readable (DEP-5)"
logged=$(gzip -dc "$doc/changelog.gz" | dpkg-parsechangelog -l - -S Version)
[ "$logged" = "$version" ] || fail "the changelog's newest entry is $logged, the package $version"
echo "copyright (DEP-5), changelog at $logged, manual page"

echo "== validators"
sh "$here/validate.sh" desktop "$tree/usr/share/applications/vantrel.desktop"
sh "$here/validate.sh" metainfo "$tree"/usr/share/metainfo/*.metainfo.xml
appstreamcli validate-tree --no-net --strict "$tree"
echo "PASS: $deb"
