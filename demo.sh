#!/usr/bin/env bash
# Builds the tool and its filter module and runs the end-to-end demo on built-in content:
# a recording of a test pattern and a tone, played back into files in ./talvern-demo.
set -euo pipefail
cd "$(dirname "$0")"
scripts/setup.sh
cmake -S . -B build -G Ninja >/dev/null
cmake --build build --target talvern talvern_filters
exec build/tools/talvern demo "$@"
