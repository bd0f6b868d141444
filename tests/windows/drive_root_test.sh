#!/usr/bin/env bash
# A launcher at the root of a drive: the script's main receives the root itself, "L:\", as
# os.path.dirname gives it, and without a script the 103 line names "L:/Landmark_detect.pyc".
# Wine maps a drive letter to a folder by a link in its prefix, so this runs outside GoogleTest.
# Usage: drive_root_test.sh EMULATOR STANDIN_LAUNCHER_EXE LAUNCHER_EXE
set -euo pipefail
emulator="$1"
standin="$2"
plain="$3"
export WINEPREFIX="${WINEPREFIX:-$(cd "$(dirname "$standin")" && pwd)/wine-prefix}"
# The emulator starts Wine without address randomization (see cmake/wine-run.sh).
wine_run() { "$emulator" "$@"; }
work="$(mktemp -d)"
drive="$WINEPREFIX/dosdevices/l:"
cleanup() {
  if [[ -L "$drive" && "$(readlink "$drive")" == "$work/root" ]]; then
    rm -f "$drive"
  fi
  rm -rf "$work"
}
trap cleanup EXIT
mkdir "$work/root"

# Wine makes the prefix's drives only when it makes dosdevices itself: a first start does it.
if [[ ! -d "$WINEPREFIX/dosdevices" ]]; then
  wine_run "$plain" "" > /dev/null 2>&1 || true
fi
if [[ -L "$drive" && ! -e "$drive" ]]; then
  rm -f "$drive"  # left by a run that was killed: its folder is gone
fi
if [[ -e "$drive" ]]; then
  echo "drive L: is already mapped to $(readlink "$drive")"
  exit 1
fi
ln -s "$work/root" "$drive"

utf16() { printf '%b' "$1" | iconv -f UTF-8 -t UTF-16LE; }

# Each case: its name, the launcher placed at L:\, the script beside it (none when empty), the
# exit status, and the expected standard output: the launcher's lines in UTF-16LE, the
# interpreter's in UTF-8.
expect_main_args() {
  utf16 'DICOM 경로: C:\\d\r\n'
  printf 'dicom=C:\\d\r\nexe=L:\\\r\n'
  utf16 'ErrorCode: 0\r\n'
}
expect_no_script() {
  utf16 'DICOM 경로: C:\\d\r\n[ERROR 103] 스크립트 없음: L:/Landmark_detect.pyc\r\n'
}
cases=(
  "main_gets_the_root|$standin|# stand-in: main args|0|expect_main_args"
  "no_script_at_the_root|$plain||103|expect_no_script"
)

passed=0
failed=0
for entry in "${cases[@]}"; do
  IFS='|' read -r name launcher script status expect <<< "$entry"
  rm -f "$work/root/"*
  cp "$launcher" "$work/root/landmark-launcher.exe"
  if [[ -n "$script" ]]; then
    printf '%s\n' "$script" > "$work/root/Landmark_detect.py"
  fi
  "$expect" > "$work/expected"
  got=0
  wine_run 'L:\landmark-launcher.exe' 'C:\d' > "$work/out" 2> "$work/err" < /dev/null || got=$?
  if [[ "$got" == "$status" ]] && cmp -s "$work/expected" "$work/out"; then
    passed=$((passed + 1))
  else
    failed=$((failed + 1))
    echo "$name: status $got, expected $status; standard output, then the expected bytes:"
    od -c "$work/out"
    od -c "$work/expected"
    echo "standard error:"
    cat "$work/err"
  fi
done
echo "$passed passed, $failed failed"
((failed == 0))
