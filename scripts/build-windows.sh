#!/usr/bin/env bash
# Builds the module as a 64-bit Windows DLL (talvern-filters.dll) with its Wine test
# programs, cross-compiled with mingw-w64: scripts/build-windows.sh [DIR]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
dir=${1:-$root/build-windows}
options=(-DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64-x86_64.cmake")
if command -v ccache >/dev/null; then options+=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache); fi
"$root/scripts/build.sh" "$dir" "${options[@]}"
