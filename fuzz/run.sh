#!/usr/bin/env bash
# Runs one fuzz target from a fuzz build: fuzz/run.sh BUILD_DIR TARGET SECONDS [WORKERS]
# (build it with CC=clang CXX=clang++ scripts/build.sh BUILD_DIR -DTALVERN_FUZZ=ON
# -DTALVERN_TESTS=OFF -DTALVERN_BENCH=OFF). New inputs collect in WORK_DIR (default
# /tmp/talvern-fuzz/TARGET) besides the checked-in seeds, which are only read; crashes land
# there too. Logs: WORK_DIR/fuzz-N.log.
set -euo pipefail
build=$(cd "$1" && pwd)
target=$2
seconds=$3
workers=${4:-4}
here=$(cd "$(dirname "$0")" && pwd)
work=${WORK_DIR:-/tmp/talvern-fuzz/$target}
mkdir -p "$work/corpus"
cd "$work"
# A small quarantine keeps each worker's memory modest on a shared machine.
export ASAN_OPTIONS=${ASAN_OPTIONS:-quarantine_size_mb=32}
"$build/fuzz/${target}_fuzzer" -max_total_time="$seconds" -jobs="$workers" \
    -workers="$workers" -dict="$here/mp4.dict" -rss_limit_mb=2048 -timeout=30 \
    -print_final_stats=1 "$work/corpus" "$here/corpus/$target"
