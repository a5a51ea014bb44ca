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
record_reference=$linux/tests/windows_record_reference
dll=$windows/talvern-filters.dll

work=$(mktemp -d)
export WINEPREFIX=$work/prefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=;winealsa.drv,winepulse.drv,winegstreamer=d" WINEARCH=win64
cleanup() {
  wineserver -k 2>/dev/null || true
  [ -n "${KEEP_WINE_WORK:-}" ] || rm -rf "$work"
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

step "the DLL exports the four entry points and imports only system DLLs"
headers=$(x86_64-w64-mingw32-objdump -p "$dll")
exports=$(sed -n '/\[Ordinal\/Name Pointer\] Table/,/^$/p' <<<"$headers" | awk '/\]/ {print $NF}' | grep -v Table | sort | tr '\n' ' ')
[ "$exports" = "DllCanUnloadNow DllGetClassObject DllRegisterServer DllUnregisterServer " ] ||
  fail "exports: $exports"
imports=$(awk '/DLL Name:/ {print toupper($3)}' <<<"$headers" | sort | tr '\n' ' ')
for name in $imports; do
  case $name in
    ADVAPI32.DLL | KERNEL32.DLL | MSVCRT.DLL | OLE32.DLL | OLEAUT32.DLL | USER32.DLL) ;;
    *) fail "imports $name" ;;
  esac
done
echo "exports: $exports; imports: $imports"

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

# A recording made on Linux of real, lossy media: H.264 with B-frames cut mid-GOP and AAC.
export TALVERN_REGISTRY=$work/registry TALVERN_TEST_PASSWORD="pässwörd 1"
ffmpeg -hide_banner -loglevel error -f lavfi -i testsrc=size=320x240:rate=25 \
  -f lavfi -i sine=frequency=440:sample_rate=44100 -t 3 -c:v libx264 -g 12 -bf 2 \
  -pix_fmt yuv420p -c:a aac -b:a 96k "$work/input.mp4"
"$talvern" record -o "$work/recording.qvlt" --password-env TALVERN_TEST_PASSWORD \
  "$work/input.mp4" >/dev/null 2>&1 || fail "the Linux recording"

# Traces compared per pin: the pins' lines interleave differently from run to run.
same_trace() {
  local pin
  for pin in "Video 1" "Audio 2"; do
    grep -q "\"pin\": \"$pin\"" "$1" || { echo "no $pin in $1"; return 1; }
    diff <(grep "\"pin\": \"$pin\"" "$1") <(grep "\"pin\": \"$pin\"" "$2") >/dev/null ||
      { echo "$pin differs"; return 1; }
  done
}
play_case() {  # NAME START_100NS RATE [talvern play options]
  local name=$1 start=$2 rate=$3
  shift 3
  step "playback in Wine's graph: $name"
  "$talvern" play "$work/recording.qvlt" --password-env TALVERN_TEST_PASSWORD --trace "$@" \
    >"$work/$name.linux.jsonl" || { fail "Linux playback $name"; return; }
  wine "$work/wine_checks.exe" play "$(winpath "$work/recording.qvlt")" "$start" "$rate" \
    >"$work/$name.wine.jsonl" || { fail "Wine playback $name"; return; }
  same_trace "$work/$name.linux.jsonl" "$work/$name.wine.jsonl" || { fail "trace $name"; return; }
  echo "$(wc -l <"$work/$name.wine.jsonl") trace lines equal"
}
play_case whole 0 1
play_case seek-and-rate 12000000 2 --start 1.2 --rate 2

# The recording's samples, taken from our demuxer, replayed by a push source into our
# muxer and written through an IStream sink: in Wine's graph, and over the platform on
# Linux; the decrypted results must be the same bytes.
step "recording in Wine's graph"
"$record_reference" "$work/recording.qvlt" "$work/remux.linux.qvlt" || fail "Linux recording of the packets"
wine "$work/wine_checks.exe" record "$(winpath "$work/recording.qvlt")" \
  "$(winpath "$work/remux.wine.qvlt")" || fail "Wine recording of the packets"
for side in linux wine; do
  "$talvern" decrypt --password-env TALVERN_TEST_PASSWORD "$work/remux.$side.qvlt" \
    "$work/remux.$side.mp4" || fail "decrypting the $side recording"
done
cmp "$work/remux.linux.mp4" "$work/remux.wine.mp4" && echo "$(stat -c %s "$work/remux.wine.mp4") bytes equal" ||
  fail "the recordings differ"

# The dialog needs a display: a virtual one, with a wineserver started under it.
dialog_case() {  # ok|cancel
  step "password through the Windows dialog: $1"
  local file
  file=$(winpath "$work/recording.qvlt")
  # No Wine process may start between here and the display: it would bring up the
  # prefix's desktop without one.
  wineserver -k 2>/dev/null || true
  wineserver -w 2>/dev/null || true
  timeout 120 xvfb-run -a sh -c 'wine "$1/wine_checks.exe" dialog "$2" "$3" >"$1/dialog-$3.jsonl"
    status=$?; wineserver -k; exit $status' sh "$work" "$file" "$1" || { fail "dialog $1"; return; }
  if [ "$1" = ok ]; then
    same_trace "$work/whole.linux.jsonl" "$work/dialog-ok.jsonl" || fail "trace after the dialog"
  fi
}
dialog_case ok
dialog_case cancel

echo "Windows tests took $((SECONDS - started)) s"
exit $failed
