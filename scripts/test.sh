#!/usr/bin/env bash
# Builds the launcher with its tests and runs them all.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs="$(nproc)"

cmake -S . -B build -DLAUNCHER_WARNINGS_AS_ERRORS=ON > /dev/null
cmake --build build -j "$jobs"
ctest --test-dir build --output-on-failure -j "$jobs"
