# Sourced by the command benchmarks: their shared start, the input they use, peak memory,
# and the timed comparison of the two commands.

# The shared start of the command benchmarks: the tool under test, a scratch folder with
# a registry of its own (so that the filters measured are this build's and not a module
# some other build registered for the user), and the ~SIZE_MIB input they all use.
# Sets tool, runs, size_mib and work, and enters the scratch folder.
bench_start() {
  tool=$(realpath "${TALVERN:-build/tools/talvern}")
  size_mib=${SIZE_MIB:-1024}
  runs=${RUNS:-3}
  [ -x "$tool" ] || { echo "build the tool first: scripts/build.sh build" >&2; exit 2; }
  work=$(mktemp -d "${TALVERN_BENCH_DIR:-/tmp}/talvern-$1-bench-XXXXXX")
  trap 'rm -rf "$work"' EXIT
  cd "$work"
  export TALVERN_REGISTRY=$work/registry
}

# Lossless H.264 of a noisy picture runs at about 1.7 MiB a frame at 1280x720, with AAC.
make_input() {
  local frames=$((size_mib * 3 / 5))
  ffmpeg -hide_banner -loglevel error -f lavfi -i "testsrc2=size=1280x720:rate=25,noise=alls=60:allf=t" \
    -f lavfi -i "sine=frequency=440:sample_rate=48000" -frames:v "$frames" -shortest \
    -c:v libx264 -preset ultrafast -crf 0 -c:a aac -ac 2 "$1"
}

# Peak resident memory of a command, in KiB.
peak() { /usr/bin/time -v "$@" 2>&1 >/dev/null | awk -F': ' '/Maximum resident/ { print $2 }'; }

# Times talvern_cmd against peer_cmd in the same run (hyperfine when installed, else timed
# loops of $runs each) and prints the ratio peer / talvern (1.0 or more: talvern is at
# least as fast). $1 and $2 name the two.
compare() {
  if command -v hyperfine > /dev/null; then
    hyperfine --warmup 1 --runs "$runs" --export-json times.json -n "$1" "$talvern_cmd" -n "$2" "$peer_cmd"
    python3 - <<'PY'
import json
r = json.load(open("times.json"))["results"]
print(f"ratio (peer / talvern): {r[1]['mean'] / r[0]['mean']:.2f}")
PY
  else
    echo "hyperfine is not installed: timed loops of $runs runs each"
    declare -A mean
    for name in talvern peer; do
      cmd=${name}_cmd
      start=$(date +%s.%N)
      for _ in $(seq "$runs"); do ${!cmd} > /dev/null 2>&1; done
      end=$(date +%s.%N)
      mean[$name]=$(awk -v s="$start" -v e="$end" -v r="$runs" 'BEGIN { print (e - s) / r }')
      echo "$name mean ${mean[$name]} s"
    done
    awk -v t="${mean[talvern]}" -v p="${mean[peer]}" 'BEGIN { printf "ratio (peer / talvern): %.2f\n", p / t }'
  fi
}

# The best wall time of $runs runs of a command, in seconds. With `fresh` first, what a
# recording run writes is removed before the next one (untimed): the largest shapes leave
# several GB behind.
best_of() {
  local fresh=""
  if [ "$1" = fresh ]; then fresh=1; shift; fi
  local best=""
  for _ in $(seq "$runs"); do
    local start end
    [ -z "$fresh" ] || rm -f rec.qvlt copy.mp4 copy.mov copy.enc
    start=$(date +%s.%N)
    "$@" > /dev/null 2>&1
    end=$(date +%s.%N)
    best=$(awk -v s="$start" -v e="$end" -v b="$best" 'BEGIN { t = e - s; print (b == "" || t < b) ? t : b }')
  done
  echo "$best"
}
