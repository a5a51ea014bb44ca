#!/usr/bin/env bash
# `talvern record` and `talvern play` on ordinary lossy inputs of four shapes (see
# bench/lossy_inputs.sh), each against its peer in the same run, best of $RUNS (3):
#   record: `ffmpeg -i IN -map 0 -c copy OUT.mp4 && openssl enc -aes-128-ecb` of OUT.mp4
#           (PCM goes into MOV, the MP4 family member ffmpeg writes PCM into)
#   play:   `ffmpeg -i PLAIN -map 0 -c copy -f null -` of the decrypted recording
# Prints one table: times, ratio (peer / talvern: 1.0 or more means talvern is at least as
# fast) and peak resident memory of each side.
#
#   bench/lossy_shapes.sh                       after scripts/build.sh build
#   TALVERN_BENCH_INPUTS=/tmp/inputs bench/lossy_shapes.sh   keeps the generated inputs
#   SHAPES="1080p30-bframes-aac" RUNS=5 bench/lossy_shapes.sh
#   SIDES=record bench/lossy_shapes.sh          only the recording side (SIDES=play: playback)
set -euo pipefail
cd "$(dirname "$0")/.."
source bench/compare.sh
source bench/lossy_inputs.sh
bench_start lossy
inputs=${TALVERN_BENCH_INPUTS:-$work}
mkdir -p "$inputs"
printf 'bench' > password
key=00112233445566778899aabbccddeeff

# Peak resident memory of a command, in MiB.
peak_mib() { awk -v k="$(peak "$@")" 'BEGIN { printf "%.0f", k / 1024 }'; }

peer_record() {
  ffmpeg -hide_banner -loglevel error -y -i "$1" -map 0 -c copy $2 "copy.$3" &&
    openssl enc -aes-128-ecb -K $key -in "copy.$3" -out copy.enc
}

sides=${SIDES:-record play}
rows=()
for shape in ${SHAPES:-$shapes}; do
  in=$inputs/$(shape_file "$shape")
  [ -s "$in" ] || make_shape "$shape" "$in"
  container=mp4
  format=""
  case $shape in pcm-*) container=mov; format="-f mov" ;; esac
  sync

  rec_t=0 rec_p=0 rec_m=0 peer_m=0 play_t=0 play_p=0 play_m=0 play_pm=0
  if [[ " $sides " == *" record "* ]]; then
    rec_t=$(best_of fresh "$tool" record -o rec.qvlt --password-file password "$in")
    rec_p=$(best_of fresh peer_record "$in" "$format" "$container")
    rm -f copy.mp4 copy.mov copy.enc
    peer_m=$(peak_mib ffmpeg -hide_banner -loglevel error -y -i "$in" -map 0 -c copy $format "copy.$container")
    rm -f copy.mp4 copy.mov copy.enc
  fi
  rm -f rec.qvlt
  rec_m=$(peak_mib "$tool" record -o rec.qvlt --password-file password "$in")

  if [[ " $sides " == *" play "* ]]; then
    "$tool" decrypt --password-file password rec.qvlt plain.mp4
    sync
    play_t=$(best_of "$tool" play rec.qvlt --password-file password)
    play_p=$(best_of ffmpeg -hide_banner -loglevel error -i plain.mp4 -map 0 -c copy -f null -)
    play_m=$(peak_mib "$tool" play rec.qvlt --password-file password)
    play_pm=$(peak_mib ffmpeg -hide_banner -loglevel error -i plain.mp4 -map 0 -c copy -f null -)
  fi
  size=$(du -m "$in" | cut -f1)
  rows+=("$(awk -v n="$shape" -v s="$size" -v rt="$rec_t" -v rp="$rec_p" -v rm="$rec_m" -v pm="$peer_m" \
    -v pt="$play_t" -v pp="$play_p" -v qm="$play_m" -v qp="$play_pm" 'BEGIN {
      r = rt > 0 ? rp / rt : 0; p = pt > 0 ? pp / pt : 0
      printf "| %s, %d MiB | %.2f s | %.2f s | %.2f | %d MiB (ffmpeg %d) | %.2f s | %.2f s | %.2f | %d MiB (ffmpeg %d) |",
        n, s, rt, rp, r, rm, pm, pt, pp, p, qm, qp }')")
  rm -f rec.qvlt plain.mp4 "copy.$container" copy.enc
done

echo "best of $runs; ratio = peer time / talvern time"
echo "| input | record | peer | ratio | record peak RSS | play | peer | ratio | play peak RSS |"
echo "|---|---|---|---|---|---|---|---|---|"
printf '%s\n' "${rows[@]}"
