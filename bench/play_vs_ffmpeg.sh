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
bench_dir=$PWD/bench
tool=$(realpath "${TALVERN:-build/tools/talvern}")
size_mib=${SIZE_MIB:-1024}
runs=${RUNS:-3}
[ -x "$tool" ] || { echo "build the tool first: scripts/build.sh build" >&2; exit 2; }

work=$(mktemp -d /tmp/talvern-play-bench-XXXXXX)
trap 'rm -rf "$work"' EXIT
cd "$work"
# A registry of the run's own, so that the filters measured are this build's and not a
# module some other build registered for the user.
export TALVERN_REGISTRY=$work/registry

# Lossless H.264 of a noisy picture runs at about 1.7 MiB a frame at 1280x720.
frames=$((size_mib * 3 / 5))
ffmpeg -hide_banner -loglevel error -f lavfi -i "testsrc2=size=1280x720:rate=25,noise=alls=60:allf=t" \
  -f lavfi -i "sine=frequency=440:sample_rate=48000" -frames:v "$frames" -shortest \
  -c:v libx264 -preset ultrafast -crf 0 -c:a aac -ac 2 in.mp4
printf 'bench' > password
"$tool" record -o rec.qvlt --password-file password in.mp4 2> /dev/null
rm in.mp4
"$tool" decrypt --password-file password rec.qvlt plain.mp4
echo "recording: $(du -m rec.qvlt | cut -f1) MiB"

talvern_cmd="$tool play rec.qvlt --password-file password"
peer_cmd="ffmpeg -hide_banner -loglevel error -i plain.mp4 -map 0 -c copy -f null -"

source "$bench_dir/compare.sh"
compare "talvern play" "ffmpeg -c copy -f null"
echo "peak memory, talvern play:          $(peak $talvern_cmd) KiB"
echo "peak memory, ffmpeg -c copy -f null: $(peak $peer_cmd) KiB"
