#!/usr/bin/env bash
# Builds the launcher with its tests and runs them all: the Linux build, the same under the
# sanitizers, the Windows build cross-compiled with mingw-w64 on both C runtimes and run under
# Wine, and the committed clang-format and clang-tidy settings. Installs what it needs first.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs="$(nproc)"
bash scripts/install-deps.sh --windows

cmake -S . -B build -DLAUNCHER_WARNINGS_AS_ERRORS=ON -DCMAKE_EXPORT_COMPILE_COMMANDS=ON > /dev/null
cmake --build build -j "$jobs"
ctest --test-dir build --output-on-failure -j "$jobs"

# The same suite with AddressSanitizer and UndefinedBehaviorSanitizer in the launcher and tests.
cmake -S . -B build-sanitize -DLAUNCHER_SANITIZE=ON -DLAUNCHER_WARNINGS_AS_ERRORS=ON > /dev/null
cmake --build build-sanitize -j "$jobs"
ctest --test-dir build-sanitize --output-on-failure -j "$jobs"

cmake -S . -B build-windows -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake \
      -DLAUNCHER_WARNINGS_AS_ERRORS=ON -DCMAKE_EXPORT_COMPILE_COMMANDS=ON > /dev/null
cmake --build build-windows -j "$jobs"
# The same on the interpreter's own C runtime (ucrtbase), as an MSVC /MD build links.
cmake -S . -B build-windows-ucrt -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64-ucrt.cmake \
      -DLAUNCHER_WARNINGS_AS_ERRORS=ON > /dev/null
cmake --build build-windows-ucrt -j "$jobs"
# Wine's services, started once per prefix, keep each run from waiting on them.
export WINEDEBUG=-all
for tree in build-windows build-windows-ucrt; do
  export WINEPREFIX="$PWD/$tree/tests/wine-prefix"
  mkdir -p "$WINEPREFIX"
  wineserver -p > /dev/null 2>&1 || true  # one may already serve this prefix
  wineboot > /dev/null 2>&1 || true
  ctest --test-dir "$tree" --output-on-failure
done

bash scripts/lint.sh
