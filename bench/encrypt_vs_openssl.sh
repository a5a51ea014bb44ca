#!/usr/bin/env bash
# `talvern encrypt` of a 1 GiB file against `openssl enc -aes-128-ecb` of the same file,
# in the same run, and a check that both made the same ciphertext. Uses hyperfine (Debian
# package "hyperfine") when it is installed, else timed loops.
#
#   bench/encrypt_vs_openssl.sh            after scripts/build.sh build
#   SIZE_MIB=256 RUNS=3 bench/encrypt_vs_openssl.sh
set -euo pipefail
cd "$(dirname "$0")/.."
tool=${TALVERN:-build/tools/talvern}
size_mib=${SIZE_MIB:-1024}
runs=${RUNS:-5}
[ -x "$tool" ] || { echo "build the tool first: scripts/build.sh build" >&2; exit 2; }

work=$(mktemp -d /tmp/talvern-vs-openssl-XXXXXX)
trap 'rm -rf "$work"' EXIT
head -c $((size_mib << 20)) /dev/urandom > "$work/in"

# A throwaway password for throwaway data; openssl gets the key it derives to (MD5 of the
# UTF-16LE password bytes, XORed into 64 bytes of 0x36, MD5 again), computed with openssl.
export TALVERN_BENCH_PASSWORD=bench
printf 'b\0e\0n\0c\0h\0' > "$work/password"
digest=$(openssl dgst -md5 -binary "$work/password" | od -An -v -tx1 | tr -d ' \n')
block=""
for i in $(seq 0 63); do
  byte=0x36
  [ "$i" -lt 16 ] && byte=$((0x36 ^ 0x${digest:$((2 * i)):2}))
  block+=$(printf '\\x%02x' "$byte")
done
printf "$block" > "$work/block"
key=$(openssl dgst -md5 -binary "$work/block" | od -An -v -tx1 | tr -d ' \n')

talvern_cmd="$tool encrypt --password-env TALVERN_BENCH_PASSWORD $work/in $work/out.qvlt"
openssl_cmd="openssl enc -aes-128-ecb -K $key -in $work/in -out $work/out.openssl"

if command -v hyperfine > /dev/null; then
  hyperfine --warmup 1 --runs "$runs" -N -n "talvern encrypt" "$talvern_cmd" -n "openssl enc" "$openssl_cmd"
else
  echo "hyperfine is not installed: timed loops of $runs runs each"
  for name in talvern openssl; do
    cmd=${name}_cmd
    total=0
    for _ in $(seq "$runs"); do
      start=$(date +%s.%N)
      ${!cmd} > /dev/null
      end=$(date +%s.%N)
      total=$(awk -v t="$total" -v s="$start" -v e="$end" 'BEGIN { print t + e - s }')
    done
    awk -v n="$name" -v t="$total" -v r="$runs" -v m="$size_mib" \
      'BEGIN { printf "%-8s mean %.3f s  %.0f MiB/s\n", n, t / r, m * r / t }'
  done
fi

# The same bytes behind the magic, or the comparison means nothing.
if cmp -s <(tail -c +5 "$work/out.qvlt") "$work/out.openssl" && [ "$(head -c 4 "$work/out.qvlt")" = QVLT ]; then
  echo "ciphertexts identical: QVLT + openssl's output"
else
  echo "ciphertexts differ" >&2
  exit 1
fi
