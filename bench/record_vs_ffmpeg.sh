#!/usr/bin/env bash
# `talvern record` of a ~1 GiB MP4 (H.264 + AAC) against the same work done by the peers:
# `ffmpeg -c copy` into MP4, then `openssl enc -aes-128-ecb` of that file. Prints the mean
# times, their ratio (peer / talvern: 1.0 or more means talvern is at least as fast) and the
# peak memory of each. Uses hyperfine when installed, else timed loops.
#
#   bench/record_vs_ffmpeg.sh            after scripts/build.sh build
#   SIZE_MIB=256 RUNS=3 bench/record_vs_ffmpeg.sh
set -euo pipefail
cd "$(dirname "$0")/.."
bench_dir=$PWD/bench
tool=$(realpath "${TALVERN:-build/tools/talvern}")
size_mib=${SIZE_MIB:-1024}
runs=${RUNS:-3}
[ -x "$tool" ] || { echo "build the tool first: scripts/build.sh build" >&2; exit 2; }

work=$(mktemp -d /tmp/talvern-record-bench-XXXXXX)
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
echo "input: $(du -m in.mp4 | cut -f1) MiB"

# A throwaway password; openssl needs only some key: encrypting is the same work either way.
printf 'bench' > password
key=00112233445566778899aabbccddeeff
cat > peer.sh <<PEER
ffmpeg -hide_banner -loglevel error -y -i in.mp4 -map 0 -c copy copy.mp4 &&
openssl enc -aes-128-ecb -K $key -in copy.mp4 -out copy.enc
PEER
talvern_cmd="$tool record -o rec.qvlt --password-file password in.mp4"
peer_cmd="sh peer.sh"

source "$bench_dir/compare.sh"
compare "talvern record" "ffmpeg -c copy + openssl enc"
echo "peak memory, talvern record: $(peak $talvern_cmd) KiB"
echo "peak memory, ffmpeg -c copy: $(peak ffmpeg -hide_banner -loglevel error -y -i in.mp4 -map 0 -c copy copy.mp4) KiB"
echo "peak memory, openssl enc:    $(peak openssl enc -aes-128-ecb -K $key -in copy.mp4 -out copy.enc) KiB"
echo "sizes: recording $(stat -c %s rec.qvlt) B, ffmpeg copy $(stat -c %s copy.mp4) B"
