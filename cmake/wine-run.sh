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
exec wine "$program" "$@"
