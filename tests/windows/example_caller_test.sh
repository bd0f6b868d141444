#!/usr/bin/env bash
# The example caller (examples/caller.c) under Wine, in both modes of the launcher's output and
# with both spellings of the variable: it finds the exit status and the launcher's ErrorCode
# line after script lines of an odd number of bytes, after a script's own "ErrorCode: 0", and
# while the script writes 100 KB to standard error (read at the same time, as the README's .NET
# example does). The launcher's own bytes are compared whole, and the README's Python example
# reads them as it would on Windows: the captured bytes are handed back by a stand-in program.
# Usage: example_caller_test.sh WINE_RUN CALLER_EXE STANDIN_LAUNCHER_EXE
set -euo pipefail
wine_run="$1"
caller="$(realpath "$2")"
standin_launcher="$(realpath "$3")"
readme="$(cd "$(dirname "$0")/../.." && pwd)/README.md"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
export WINEPREFIX="${WINEPREFIX:-$(dirname "$standin_launcher")/wine-prefix}"
folder='C:\자료'
failed=0

# add_case NAME STATUS: a deployment folder with the launcher and the script read from standard
# input; beside it the script's standard output and standard error (LF) as the launcher passes
# them on.
cases=()
add_case() {
  mkdir -p "$work/$1"
  cp "$standin_launcher" "$work/$1/landmark-launcher.exe"
  cat >"$work/$1/Landmark_detect.py"
  cases+=("$1:$2")
}
# "progress 12" with CR LF is 13 bytes: the launcher's next line starts at an odd offset.
add_case odd 7 <<'PY'
# stand-in: main print progress 12
# stand-in: main print 진행 중: 영상 3장
# stand-in: main env LANDMARK_LAUNCHER_OUTPUT
# stand-in: main return 7
PY
printf 'progress 12\n진행 중: 영상 3장\nLANDMARK_LAUNCHER_OUTPUT unset\n' >"$work/odd/script.out"
: >"$work/odd/script.err"
# The script's own line looks like the launcher's: the launcher's is the last.
add_case own-line 5 <<'PY'
# stand-in: main print ErrorCode: 0
# stand-in: main return 5
PY
printf 'ErrorCode: 0\n' >"$work/own-line/script.out"
: >"$work/own-line/script.err"
# 100 KB on standard error: a pipe that nobody read would fill twenty times over.
padding="$(printf '%070d' 0)"
for ((i = 0; i < 1000; i++)); do
  printf 'line %04d of a long traceback %s\n' "$i" "$padding"
done >"$work/stderr.txt"
{
  sed 's/^/# stand-in: main eprint /' "$work/stderr.txt"
  printf '# stand-in: main print done\n# stand-in: main return 3\n'
} >"$work/stderr.py"
add_case stderr 3 <"$work/stderr.py"
mv "$work/stderr.txt" "$work/stderr/script.err"
printf 'done\n' >"$work/stderr/script.out"

for entry in "${cases[@]}"; do
  name="${entry%%:*}"
  outcome="${entry##*:}"
  dir="$work/$name"
  launcher="Z:$(tr '/' '\\' <<<"$dir/landmark-launcher.exe")"
  for mode in default utf-8 UTF8; do
    variable=()
    [[ "$mode" != default ]] && variable=(LANDMARK_LAUNCHER_OUTPUT="$mode")
    status=0
    got="$(env "${variable[@]}" "$wine_run" "$caller" "$launcher" "$folder" \
      2>"$dir/caller.err" | tr -d '\r')" || status=$?
    expected="exit status: $outcome"
    [[ "$mode" != default ]] && expected+=$'\n'"stream: UTF-8 throughout"
    expected+=$'\n'"ErrorCode line: ErrorCode: $outcome"
    if [[ "$status" != 0 || "$got" != "$expected" ]]; then
      echo "FAILED [$name, $mode]: the caller ended $status with:"
      echo "$got"
      failed=1
    fi
    if ! cmp -s <(tr -d '\r' <"$dir/caller.err") "$dir/script.err"; then
      echo "FAILED [$name, $mode]: the caller passed on $(wc -c <"$dir/caller.err") bytes of" \
        "standard error, not the script's $(wc -c <"$dir/script.err")"
      failed=1
    fi
  done

  # The launcher's own bytes, through pipes, in both modes: what a Python caller receives.
  for mode in default utf-8; do
    variable=()
    [[ "$mode" == utf-8 ]] && variable=(LANDMARK_LAUNCHER_OUTPUT=utf-8)
    set +e
    env "${variable[@]}" "$wine_run" "$dir/landmark-launcher.exe" "$folder" \
      2> >(cat >"$dir/$mode.err") | cat >"$dir/$mode.out"
    echo "${PIPESTATUS[0]}" >"$dir/$mode.status"
    set -e
  done
  wait
  # The whole stream in UTF-8 mode: one encoding, CR LF after every line.
  { printf 'DICOM 경로: C:\\자료\n'; cat "$dir/script.out"; printf 'ErrorCode: %s\n' "$outcome"; } |
    sed 's/$/\r/' >"$dir/expected.out"
  if ! cmp -s "$dir/utf-8.out" "$dir/expected.out"; then
    echo "FAILED [$name, utf-8 stream]: standard output was:"
    od -c "$dir/utf-8.out" | head -20
    failed=1
  fi
done

# The README's Python example, run by Linux's python3 on the bytes each run wrote: a program in
# the launcher's place hands them back with the run's exit status. With an explicit encoding,
# subprocess decodes and translates CR LF the same on every system.
python3 - "$readme" "$work" "${cases[@]}" <<'PY' || failed=1
import pathlib, re, sys, textwrap
readme, work, cases = sys.argv[1], pathlib.Path(sys.argv[2]), sys.argv[3:]
blocks = re.findall(r"```python\n(.*?)^ *```", open(readme, encoding="utf-8").read(), re.S | re.M)
if len(blocks) != 1:
    sys.exit(f"FAILED: the README holds {len(blocks)} Python examples, not one")
example = {}
exec(textwrap.dedent(blocks[0]), example)
failed = False
for entry in cases:
    name, outcome = entry.split(":")
    case = work / name
    script_out = (case / "script.out").read_text(encoding="utf-8")
    script_err = (case / "script.err").read_text(encoding="utf-8")
    for mode, function in (("utf-8", "run_launcher"), ("default", "run_launcher_default_output")):
        replay = case / f"replay-{mode}"
        replay.write_text(f"#!/bin/sh\ncat '{case}/{mode}.out'\ncat '{case}/{mode}.err' >&2\n"
                          f"exit $(cat '{case}/{mode}.status')\n")
        replay.chmod(0o755)
        status, line, output, errors = example[function](str(replay), "C:\\자료")
        wanted_output = "DICOM 경로: C:\\자료\n" + script_out + f"ErrorCode: {outcome}\n"
        if mode == "default":
            output = None  # two encodings in one stream: the example reads only its last line
            wanted_output = None
        got = (status, line, output, errors)
        wanted = (int(outcome), f"ErrorCode: {outcome}", wanted_output, script_err)
        if got != wanted:
            print(f"FAILED [{name}, Python example, {mode}]: {got[:2]} where {wanted[:2]} was"
                  f" expected, or the text differs")
            failed = True
sys.exit(failed)
PY

if ((failed == 0)); then echo "the example caller and the README's examples read every case"; fi
exit "$failed"
