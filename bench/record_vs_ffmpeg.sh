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
source bench/compare.sh
bench_start record
make_input in.mp4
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

compare "talvern record" "ffmpeg -c copy + openssl enc"
echo "peak memory, talvern record: $(peak $talvern_cmd) KiB"
echo "peak memory, ffmpeg -c copy: $(peak ffmpeg -hide_banner -loglevel error -y -i in.mp4 -map 0 -c copy copy.mp4) KiB"
echo "peak memory, openssl enc:    $(peak openssl enc -aes-128-ecb -K $key -in copy.mp4 -out copy.enc) KiB"
echo "sizes: recording $(stat -c %s rec.qvlt) B, ffmpeg copy $(stat -c %s copy.mp4) B"
