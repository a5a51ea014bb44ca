#!/usr/bin/env bash
# Builds the tool and runs its end-to-end demo on built-in content.
set -euo pipefail
cd "$(dirname "$0")"
scripts/setup.sh
scripts/build.sh build -DTALVERN_TESTS=OFF -DTALVERN_BENCH=OFF
exec build/tools/talvern demo "$@"
