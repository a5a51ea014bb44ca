#!/usr/bin/env bash
# Checks the C++ files' format, then builds and runs every test: the normal build, then
# ASan+UBSan, then the threaded tests under TSan, then the Windows DLL built with
# mingw-w64 and tested in Wine.
set -euo pipefail
cd "$(dirname "$0")"
scripts/setup.sh
jobs=$(nproc)

scripts/check-format.sh

scripts/build.sh build
ctest --test-dir build --output-on-failure -j "$jobs"

scripts/build.sh build-asan -DTALVERN_SANITIZE=address,undefined -DTALVERN_BENCH=OFF -DCMAKE_BUILD_TYPE=Debug
ASAN_OPTIONS=detect_leaks=1 ctest --test-dir build-asan --output-on-failure -j "$jobs" -LE interop

scripts/build.sh build-tsan -DTALVERN_SANITIZE=thread -DTALVERN_BENCH=OFF
TSAN_OPTIONS="halt_on_error=1 suppressions=$PWD/tests/tsan.supp" ctest --test-dir build-tsan --output-on-failure -j "$jobs" -L threaded

# The module as a Windows DLL, run in Wine's DirectShow.
scripts/build-windows.sh build-windows
tests/windows/run.sh build build-windows
