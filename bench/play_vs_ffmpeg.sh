#!/usr/bin/env bash
# `talvern play` of a ~1 GiB recording to null sinks against `ffmpeg -map 0 -c copy -f null`
# of the same recording decrypted, in the same run. Prints the mean times, their ratio
# (peer / talvern: 1.0 or more means talvern is at least as fast) and the peak memory of
# each. Uses hyperfine when installed, else timed loops.
#
#   bench/play_vs_ffmpeg.sh            after scripts/build.sh build
#   SIZE_MIB=256 RUNS=3 bench/play_vs_ffmpeg.sh
set -euo pipefail
cd "$(dirname "$0")/.."
source bench/compare.sh
bench_start play
make_input in.mp4
printf 'bench' > password
"$tool" record -o rec.qvlt --password-file password in.mp4 2> /dev/null
rm in.mp4
"$tool" decrypt --password-file password rec.qvlt plain.mp4
echo "recording: $(du -m rec.qvlt | cut -f1) MiB"
# Both files were just written: let writeback finish so that neither side reads against it.
sync

talvern_cmd="$tool play rec.qvlt --password-file password"
peer_cmd="ffmpeg -hide_banner -loglevel error -i plain.mp4 -map 0 -c copy -f null -"

compare "talvern play" "ffmpeg -c copy -f null"
echo "peak memory, talvern play:          $(peak $talvern_cmd) KiB"
echo "peak memory, ffmpeg -c copy -f null: $(peak $peer_cmd) KiB"
