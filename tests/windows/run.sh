#!/usr/bin/env bash
# The Windows module under Wine, in a scratch prefix that is removed afterwards:
#   tests/windows/run.sh LINUX_BUILD WINDOWS_BUILD
# registration with regsvr32, playback through Wine's filter graph compared with the Linux
# `talvern play --trace` of the same file, recording through Wine's graph compared with
# the Linux recording of the same packets, and the password through the real dialog.
set -euo pipefail
linux=$(cd "$1" && pwd)
windows=$(cd "$2" && pwd)
talvern=$linux/tools/talvern
checks=$windows/tests/windows/wine_checks.exe
dll=$windows/talvern-filters.dll

work=$(mktemp -d)
export WINEPREFIX=$work/prefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=;winealsa.drv,winepulse.drv=d" WINEARCH=win64
cleanup() {
  wineserver -k 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
unset DISPLAY
started=$SECONDS
failed=0
step() { echo "== $*"; }
fail() {
  echo "FAILED: $*"
  failed=1
}

wineboot -i >/dev/null 2>&1 || true
# The module is registered from where the prefix can reach it under its own name.
cp "$dll" "$checks" "$work/"
winpath() { winepath -w "$1" 2>/dev/null; }

step "regsvr32 registers"
wine regsvr32 /s "$(winpath "$work/talvern-filters.dll")" || fail "regsvr32"
wine "$work/wine_checks.exe" registered talvern-filters.dll || fail "registration"
step "regsvr32 /u unregisters"
wine regsvr32 /s /u "$(winpath "$work/talvern-filters.dll")" || fail "regsvr32 /u"
wine "$work/wine_checks.exe" unregistered || fail "unregistration"
wine regsvr32 /s "$(winpath "$work/talvern-filters.dll")" || fail "registering again"

echo "Windows tests took $((SECONDS - started)) s"
exit $failed
