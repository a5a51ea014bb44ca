#!/usr/bin/env bash
# A power loss during a live recording, simulated: the recording goes to a loop-mounted
# ext4 image; after AFTER seconds the image file is copied (what had reached the "disk"),
# the recorder is killed, and the copy is mounted as after a reboot and its leftover
# repaired. Once without and once with --sync. Needs root (mount) and ffmpeg.
#
#   scripts/power_loss.sh            after scripts/build.sh build
#   AFTER=8 scripts/power_loss.sh
set -euo pipefail
cd "$(dirname "$0")/.."
tool=$(realpath "${TALVERN:-build/tools/talvern}")
after=${AFTER:-6}
work=$(mktemp -d /tmp/talvern-power-loss-XXXXXX)
mnt=$work/mnt
cleanup() {
  mountpoint -q "$mnt" && umount "$mnt"
  rm -rf "$work"
}
trap cleanup EXIT
export TALVERN_REGISTRY=$work/registry
printf 'secret' > "$work/pw"
ffmpeg -hide_banner -loglevel error -f lavfi -i testsrc2=size=320x240:rate=25 \
  -f lavfi -i sine=frequency=440:sample_rate=48000 -t 30 -c:v libx264 -preset veryfast \
  -bf 2 -g 48 -b:v 1M -c:a aac -f mpegts "$work/in.ts"
"$tool" register > /dev/null
mkdir -p "$mnt"

for mode in "" --sync; do
  truncate -s 256M "$work/disk.img"
  mkfs.ext4 -q -F "$work/disk.img"
  mount -o loop "$work/disk.img" "$mnt"
  ffmpeg -hide_banner -loglevel quiet -re -i "$work/in.ts" -map 0 -c copy -f mpegts - |
    "$tool" record $mode --password-file "$work/pw" -o "$mnt/rec.qvlt" - 2> /dev/null &
  recorder=$!  # the last command of the pipeline: the recorder
  sleep "$after"
  # What the disk holds at the moment the power goes.
  cp --sparse=always "$work/disk.img" "$work/at-power-loss.img"
  kill -KILL "$recorder"
  wait || true
  umount "$mnt"
  # The copy as the machine finds it after the reboot (the journal is replayed).
  mount -o loop "$work/at-power-loss.img" "$mnt"
  leftover=$(find "$mnt" -name '.rec.qvlt.tmp-*' | head -1)
  size=$([ -n "$leftover" ] && stat -c %s "$leftover" || echo 0)
  echo "== record ${mode:-(default)}: power lost after $after s; the disk holds $size bytes of the recording"
  if [ -n "$leftover" ] && "$tool" repair --password-file "$work/pw" -o "$work/repaired.qvlt" "$leftover"; then
    "$tool" info --password-file "$work/pw" "$work/repaired.qvlt" | grep -E 'duration|sample_count'
    rm -f "$work/repaired.qvlt"
  fi
  umount "$mnt"
  rm -f "$work/disk.img" "$work/at-power-loss.img"
done
