#!/usr/bin/env bash
# Runs a Windows test executable under Wine, headless, in a throw-away prefix beside it.
set -euo pipefail
program="$1"
shift
export WINEPREFIX="${WINEPREFIX:-$(cd "$(dirname "$program")" && pwd)/wine-prefix}"
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml="
export DISPLAY=
mkdir -p "$WINEPREFIX"
# This Wine has no preloader: a process whose randomly placed heap covers the fixed address of
# Windows' shared user data never starts (CreateProcessW then fails with 1359), about one start
# in 8000. Without address randomization the heap starts right after Wine's loader.
exec setarch "$(uname -m)" -R wine "$program" "$@"
