#!/usr/bin/env bash
# Builds the launcher with its tests and runs them all: the Linux build, the same under the
# sanitizers, the Windows build cross-compiled with mingw-w64 on both C runtimes and run under
# Wine, the release package, and the committed clang-format and clang-tidy settings. Installs what it needs first.
# The four build trees are the presets of CMakePresets.json.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs="${JOBS:-$(nproc)}"
bash scripts/install-deps.sh --windows

for preset in linux sanitize; do
  cmake --preset "$preset" > /dev/null
  cmake --build --preset "$preset" -j "$jobs"
  ctest --preset "$preset" -j "$jobs"
done

# Wine's services, started once per prefix, keep each run from waiting on them.
export WINEDEBUG=-all
for preset in windows-msvcrt windows-ucrt; do
  cmake --preset "$preset" > /dev/null
  cmake --build --preset "$preset" -j "$jobs"
  tree="build-windows"
  [[ "$preset" == windows-ucrt ]] && tree="build-windows-ucrt"
  export WINEPREFIX="$PWD/$tree/tests/wine-prefix"
  mkdir -p "$WINEPREFIX"
  wineserver -p > /dev/null 2>&1 || true  # one may already serve this prefix
  wineboot > /dev/null 2>&1 || true
  ctest --preset "$preset"
done

# The release package: built twice would give the same bytes; checked once, and signed once with
# a throw-away certificate. A tree with uncommitted changes is packaged too, marked -dirty; the
# packages' names are those its SHA256SUMS lists.
export LAUNCHER_PACKAGE_ALLOW_DIRTY=1
bash scripts/package.sh
package="$(sed -n 's/^[0-9a-f]*  \(.*-windows-x86_64\.zip\)$/\1/p' dist/SHA256SUMS)"
bash tests/package_test.sh "dist/$package" "dist/${package%.zip}-symbols.zip"

bash scripts/lint.sh
