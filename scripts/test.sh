#!/usr/bin/env bash
# Builds the launcher with its tests and runs them all: the Linux build, the same under the
# sanitizers, then the Windows build cross-compiled with mingw-w64 and run under Wine.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs="$(nproc)"

cmake -S . -B build -DLAUNCHER_WARNINGS_AS_ERRORS=ON > /dev/null
cmake --build build -j "$jobs"
ctest --test-dir build --output-on-failure -j "$jobs"

# The same suite with AddressSanitizer and UndefinedBehaviorSanitizer in the launcher and tests.
cmake -S . -B build-sanitize -DLAUNCHER_SANITIZE=ON -DLAUNCHER_WARNINGS_AS_ERRORS=ON > /dev/null
cmake --build build-sanitize -j "$jobs"
ctest --test-dir build-sanitize --output-on-failure -j "$jobs"

if command -v x86_64-w64-mingw32-g++-posix > /dev/null && command -v wine > /dev/null; then
  cmake -S . -B build-windows -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake \
        -DLAUNCHER_WARNINGS_AS_ERRORS=ON > /dev/null
  cmake --build build-windows -j "$jobs"
  ctest --test-dir build-windows --output-on-failure
else
  echo "The Windows tests need g++-mingw-w64-x86-64 and wine64: apt-get install them." >&2
  exit 1
fi
