#!/usr/bin/env bash
# Installs the built tree over a deployed folder that already holds the real detection as
# Landmark_detect.pyc: afterwards the launcher's folder holds the launcher and that same file,
# and nothing else; the example lies under the documentation folder.
# Usage: install_test.sh BUILD_DIR WORK_DIR
set -euo pipefail
build="$1"
work="$2"
rm -rf "$work"
mkdir -p "$work/bin"
printf 'the deployed detection\n' > "$work/bin/Landmark_detect.pyc"
before="$(sha256sum "$work/bin/Landmark_detect.pyc")"

cmake --install "$build" --prefix "$work" > "$work.log"

status=0
listing="$(cd "$work/bin" && ls -A | sort | tr '\n' ' ')"
if [[ "$listing" != "Landmark_detect.pyc landmark-launcher " ]]; then
  echo "FAILED: the launcher's folder holds: $listing"
  status=1
fi
if [[ "$(sha256sum "$work/bin/Landmark_detect.pyc")" != "$before" ]]; then
  echo "FAILED: the deployed Landmark_detect.pyc was replaced"
  status=1
fi
if [[ ! -f "$work/share/doc/landmark-launcher/examples/Landmark_detect.py" ]]; then
  echo "FAILED: the example is not under share/doc/landmark-launcher/examples"
  status=1
fi
if ((status == 0)); then
  echo "install leaves the deployed script alone"
fi
exit "$status"
