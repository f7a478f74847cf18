#!/bin/sh
# Runs the built executable: -version, a bad flag, and a broken config.yml.
# Usage: entry_exe_test.sh PATH-TO-vantrel VERSION (the version string the build fixed)
set -u
exe=$1
version=$2
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
export VANTREL_CONFIG_DIR="$tmp/config" XDG_DATA_HOME="$tmp/data" HOME="$tmp/home"
unset GITEE_TOKEN
fail() { echo "FAIL: $*" >&2; exit 1; }

out=$("$exe" -version -check 2>"$tmp/err"); status=$?
[ "$status" = 0 ] || fail "-version: status $status"
[ "$out" = "vantrel $version" ] || fail "-version: output '$out', want 'vantrel $version'"
[ ! -s "$tmp/err" ] || fail "-version: stderr $(cat "$tmp/err")"
[ ! -e "$VANTREL_CONFIG_DIR" ] || fail "-version created the configuration folder"

"$exe" -verbose >"$tmp/out" 2>"$tmp/err"; status=$?
[ "$status" = 2 ] || fail "-verbose: status $status"
[ ! -s "$tmp/out" ] || fail "-verbose: stdout $(cat "$tmp/out")"
printf 'flag provided but not defined: -verbose\nUsage of vantrel:\n  -check\n    \t校验 token 与仓库连通性后退出（无 GUI）\n  -version\n    \t打印版本号后退出\n' >"$tmp/want"
cmp -s "$tmp/err" "$tmp/want" || fail "-verbose: stderr $(cat "$tmp/err")"

mkdir -p "$VANTREL_CONFIG_DIR"
printf 'intervals: [\n' >"$VANTREL_CONFIG_DIR/config.yml"
"$exe" >"$tmp/out" 2>"$tmp/err"; status=$?
[ "$status" = 1 ] || fail "broken config: status $status"
grep -Eqx '[0-9]{4}/[0-9]{2}/[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2} 读取配置失败: 解析 config.yml: .+' "$tmp/err" ||
  fail "broken config: stderr $(cat "$tmp/err")"
echo PASS
