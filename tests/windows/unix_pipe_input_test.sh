#!/usr/bin/env bash
# Standard input a Unix pipe, as `cat file | wine landmark-launcher.exe` hands it over: Wine
# refuses PeekNamedPipe on it, so the launcher reads it a unit at a time without looking into it,
# and takes exactly the folder's line, however long, leaving the rest to the script.
# It runs outside GoogleTest: a Windows process cannot make a Unix pipe its child's input.
# Usage: unix_pipe_input_test.sh EMULATOR STANDIN_LAUNCHER_EXE
set -euo pipefail
emulator="$1"
standin="$2"
export WINEPREFIX="${WINEPREFIX:-$(cd "$(dirname "$standin")" && pwd)/wine-prefix}"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
cp "$standin" "$work/landmark-launcher.exe"
printf '%s\n' '# stand-in: main args' '# stand-in: main stdin' '# stand-in: main return 0' \
  > "$work/Landmark_detect.py"

utf16() { printf '%s' "$1" | iconv -f UTF-8 -t UTF-16LE; }
long="C:\\$(head -c 65536 /dev/zero | tr '\0' 'x')"
passed=0
failed=0
for folder in 'C:\d' "$long"; do
  { utf16 "$folder"; printf '\r\0\n\0rest'; } > "$work/input"
  {
    utf16 $'DICOM directory: \r\n'
    printf 'dicom=%s\r\nexe=%s\r\nstdin=rest\r\n' "$folder" "$(winepath -w "$work" 2> /dev/null)"
    utf16 $'ErrorCode: 0\r\n아무 키나 누르세요...'
  } > "$work/expected"
  got=0
  cat "$work/input" | "$emulator" "$work/landmark-launcher.exe" > "$work/out" 2> "$work/err" ||
    got=$?
  if [[ "$got" == 0 ]] && cmp -s "$work/expected" "$work/out"; then
    passed=$((passed + 1))
  else
    failed=$((failed + 1))
    echo "folder of ${#folder} characters: status $got; standard output, then the expected bytes:"
    od -c "$work/out" | head -20
    od -c "$work/expected" | head -20
    echo "standard error:"
    head -c 2000 "$work/err"
  fi
done
echo "$passed passed, $failed failed"
((failed == 0))
