#!/usr/bin/env bash
# The example caller (examples/caller.c) under Wine, in both modes of the launcher's output: it
# finds the exit status and the ErrorCode line after script lines of an odd number of bytes.
# The launcher's own bytes in UTF-8 mode are compared whole, the variable gone for the script.
# Usage: example_caller_test.sh WINE_RUN CALLER_EXE STANDIN_LAUNCHER_EXE
set -euo pipefail
wine_run="$1"
caller="$(realpath "$2")"
standin_launcher="$(realpath "$3")"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
export WINEPREFIX="${WINEPREFIX:-$(dirname "$standin_launcher")/wine-prefix}"
cp "$standin_launcher" "$work/landmark-launcher.exe"
# "progress 12" with CR LF is 13 bytes: the launcher's next line starts at an odd offset.
cat >"$work/Landmark_detect.py" <<'PY'
# stand-in: main print progress 12
# stand-in: main print 진행 중: 영상 3장
# stand-in: main env LANDMARK_LAUNCHER_OUTPUT
# stand-in: main return 7
PY
launcher="Z:$(tr '/' '\\' <<<"$work/landmark-launcher.exe")"
folder='C:\자료'
failed=0

for mode in default utf-8; do
  if [[ "$mode" == utf-8 ]]; then export LANDMARK_LAUNCHER_OUTPUT=utf-8; fi
  status=0
  got="$("$wine_run" "$caller" "$launcher" "$folder" | tr -d '\r')" || status=$?
  expected="exit status: 7"
  [[ "$mode" == utf-8 ]] && expected+=$'\n'"stream: UTF-8 throughout"
  expected+=$'\n'"ErrorCode line: ErrorCode: 7"
  if [[ "$status" != 0 || "$got" != "$expected" ]]; then
    echo "FAILED [$mode]: the caller ended $status with:"
    echo "$got"
    failed=1
  fi
  unset LANDMARK_LAUNCHER_OUTPUT
done

# The whole stream in UTF-8 mode, through a pipe: one encoding, CR LF after every line.
LANDMARK_LAUNCHER_OUTPUT=utf-8 "$wine_run" "$work/landmark-launcher.exe" "$folder" \
  2>"$work/stderr" | cat >"$work/stdout" || true
printf 'DICOM 경로: C:\\자료\r\nprogress 12\r\n진행 중: 영상 3장\r\nLANDMARK_LAUNCHER_OUTPUT unset\r\nErrorCode: 7\r\n' \
  >"$work/expected"
if ! cmp -s "$work/stdout" "$work/expected"; then
  echo "FAILED [utf-8 stream]: standard output was:"
  od -c "$work/stdout" | head -20
  failed=1
fi
if ((failed == 0)); then echo "the example caller reads both modes"; fi
exit "$failed"
