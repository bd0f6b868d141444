#!/usr/bin/env bash
# An executable whose path is longer than 259 characters still finds its whole folder. Wine
# starts such a program only from the Unix side, so this runs outside GoogleTest.
# Usage: long_path_test.sh EMULATOR WINDOWS_TESTS_EXE
set -euo pipefail
emulator="$1"
program="$2"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
folder="$work"
while ((${#folder} < 300)); do
  folder="$folder/a-rather-long-folder-name-for-the-launcher"
done
mkdir -p "$folder"
cp "$program" "$folder/launcher.exe"
touch "$folder/Landmark_detect.py"
WINEPREFIX="$(cd "$(dirname "$program")" && pwd)/wine-prefix"
export WINEPREFIX
# The emulator starts Wine without address randomization (see cmake/wine-run.sh).
output="$("$emulator" "$folder/launcher.exe" --child-locate | iconv -f UTF-16LE -t UTF-8 | tr -d '\r')"
expected_exe="exe=Z:$(printf '%s' "$folder" | tr '/' '\\')"
status=0
grep -qxF -- "$expected_exe" <<< "$output" || { echo "expected: $expected_exe"; status=1; }
grep -qxF -- "found=1" <<< "$output" || { echo "expected: found=1"; status=1; }
((status == 0)) || { echo "got:"; echo "$output"; }
echo "$((1 - status)) passed, $status failed"
exit "$status"
