#!/usr/bin/env bash
# What checkpoints every second cost a recording: `talvern record` with the default 1 s
# checkpoints against the same recording with --checkpoint 0, in the same run. Two shapes:
# the ~SIZE_MIB lossless 720p H.264 + AAC input that the other command benchmarks record,
# and 10 minutes of 320x240 H.264 at 300 kbit/s + 64 kbit/s AAC, where the records weigh
# most. Prints the times (ratio peer / talvern: 1.0 means no cost) and the size overhead.
#
#   bench/checkpoints_overhead.sh            after scripts/build.sh build
#   SIZE_MIB=256 RUNS=3 bench/checkpoints_overhead.sh
set -euo pipefail
cd "$(dirname "$0")/.."
source bench/compare.sh
bench_start checkpoints
make_input big.mp4
ffmpeg -hide_banner -loglevel error -f lavfi -i "testsrc2=size=320x240:rate=25" \
  -f lavfi -i "sine=frequency=440:sample_rate=48000" -t 600 -c:v libx264 -preset veryfast \
  -b:v 300k -bf 2 -g 50 -c:a aac -b:a 64k small.mp4
printf 'bench' > password

for input in big.mp4 small.mp4; do
  echo "== $input: $(du -m $input | cut -f1) MiB"
  talvern_cmd="$tool record -o with.qvlt --password-file password $input"
  peer_cmd="$tool record -o without.qvlt --checkpoint 0 --password-file password $input"
  compare "record, checkpoints every 1 s" "record, no checkpoints"
  with=$(stat -c %s with.qvlt)
  without=$(stat -c %s without.qvlt)
  awk -v w="$with" -v o="$without" \
    'BEGIN { printf "sizes: %d B with, %d B without: +%d B (%.3f %%)\n", w, o, w - o, 100 * (w - o) / o }'
done
