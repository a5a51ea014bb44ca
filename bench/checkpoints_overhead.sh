#!/usr/bin/env bash
# What checkpoints every second cost a recording: `talvern record` with the default 1-s
# checkpoints against the same recording with --checkpoint 0, in the same run, best of
# $RUNS (3) each, on the four lossy shapes of bench/lossy_inputs.sh and on sound-only AAC
# at three rates, where the records weigh most against the media. Prints one table: the
# times, the time overhead (with / without - 1) and the sizes with the size overhead.
#
#   bench/checkpoints_overhead.sh                after scripts/build.sh build
#   TALVERN_BENCH_INPUTS=/tmp/inputs bench/checkpoints_overhead.sh   keeps the generated inputs
#   SHAPES="aac-only-64k" RUNS=5 bench/checkpoints_overhead.sh
set -euo pipefail
cd "$(dirname "$0")/.."
source bench/compare.sh
source bench/lossy_inputs.sh
bench_start checkpoints
inputs=${TALVERN_BENCH_INPUTS:-$work}
mkdir -p "$inputs"
printf 'bench' > password

# Ten minutes of stereo pink noise as AAC at $1 bit/s: noise keeps every frame at the rate.
make_aac_only() {
  nice ffmpeg -hide_banner -loglevel error -y -f lavfi \
    -i "anoisesrc=color=pink:amplitude=0.2:sample_rate=48000" -t 600 -ac 2 -c:a aac -b:a "$1" "$2"
}

rows=()
for shape in ${SHAPES:-$shapes aac-only-64k aac-only-96k aac-only-128k}; do
  case $shape in
    aac-only-*) in=$inputs/$shape.m4a; [ -s "$in" ] || make_aac_only "${shape#aac-only-}" "$in" ;;
    *) in=$inputs/$(shape_file "$shape"); [ -s "$in" ] || make_shape "$shape" "$in" ;;
  esac
  sync
  # The two alternate, run by run, so that a change in the machine's load meets both; the
  # previous run's output is on the disk before each (its writeback would be timed too).
  with_t=""
  without_t=""
  for _ in $(seq "$runs"); do
    rm -f rec.qvlt && sync
    with_t=$(runs=1 best_of fresh "$tool" record -o rec.qvlt --password-file password "$in" |
      awk -v b="$with_t" '{ print (b == "" || $1 < b) ? $1 : b }')
    with_b=$(stat -c %s rec.qvlt)
    rm -f rec.qvlt && sync
    without_t=$(runs=1 best_of fresh "$tool" record -o rec.qvlt --checkpoint 0 --password-file password "$in" |
      awk -v b="$without_t" '{ print (b == "" || $1 < b) ? $1 : b }')
    without_b=$(stat -c %s rec.qvlt)
  done
  rm -f rec.qvlt
  rows+=("$(awk -v n="$shape" -v s="$(du -m "$in" | cut -f1)" -v wt="$with_t" -v ot="$without_t" \
    -v wb="$with_b" -v ob="$without_b" 'BEGIN {
      printf "| %s, %d MiB | %.2f s | %.2f s | %+.1f %% | %d B | %d B | +%d B (%.3f %%) |",
        n, s, wt, ot, 100 * (wt / ot - 1), wb, ob, wb - ob, 100 * (wb - ob) / ob }')")
done

echo "best of $runs; checkpoints every 1 s against --checkpoint 0"
echo "| input | with | without | time overhead | size with | size without | size overhead |"
echo "|---|---|---|---|---|---|---|"
printf '%s\n' "${rows[@]}"
