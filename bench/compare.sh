# Sourced by the command benchmarks: times talvern_cmd against peer_cmd in the same run
# (hyperfine when installed, else timed loops of $runs each) and prints the ratio
# peer / talvern (1.0 or more: talvern is at least as fast). $1 and $2 name the two.
peak() { /usr/bin/time -v "$@" 2>&1 >/dev/null | awk -F': ' '/Maximum resident/ { print $2 }'; }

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
