#!/usr/bin/env bash
# The person's path on a real Wine console, driven from a terminal: tmux runs the launcher with
# no argument, keys are typed with send-keys and the screen is read with capture-pane. Pipes
# cannot show this path: only a console makes the launcher read with the console's own calls.
# Usage: console_terminal_test.sh LAUNCHER_EXE STANDIN_LAUNCHER_EXE WINDOWS_TESTS_EXE
set -euo pipefail

launcher="$(realpath "$1")"
standin_launcher="$(realpath "$2")"
windows_tests="$(realpath "$3")"
if ! command -v tmux >/dev/null; then
  echo "tmux is missing: install the Debian package tmux (scripts/install-deps.sh does)"
  exit 1
fi

# tmux and the pane decode typed and shown text as UTF-8 only under a UTF-8 locale.
export LANG=C.UTF-8
unset TMUX
export WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=" DISPLAY=
export WINEPREFIX="${WINEPREFIX:-$(dirname "$standin_launcher")/wine-prefix}"
mkdir -p "$WINEPREFIX"
wineserver -p >/dev/null 2>&1 || true
wineboot >/dev/null 2>&1

work="$(mktemp -d)"
socket=""
cleanup() {
  if [[ -n "$socket" ]]; then tmux -S "$socket" kill-server 2>/dev/null || true; fi
  rm -rf "$work"
}
trap cleanup EXIT

# Only a hang is caught by it: a loaded machine under Wine takes many times a quiet one's time.
WAIT_LIMIT_TENTHS=3000
passed=0
failed=0
case_name=""
case_dir=""
case_failed=0

# The whole pane with its history: the notice of the ended pane pushes the top line out of view.
pane_text() { tmux -S "$socket" capture-pane -p -J -S - 2>/dev/null || true; }

fail() {
  echo "FAILED [$case_name]: $1"
  echo "--- screen ---"
  pane_text | awk '{ line[NR] = $0 } NF { last = NR } END { for (i = 1; i <= last; ++i) print line[i] }'
  echo "--------------"
  case_failed=1
}

# Runs `check` with its arguments until it succeeds; false, with `what` said, when it never does.
wait_until() {
  local what="$1"
  shift
  for ((tenth = 0; tenth < WAIT_LIMIT_TENTHS; ++tenth)); do
    if "$@"; then
      return 0
    fi
    sleep 0.1
  done
  fail "$what"
  return 1
}

# The pane keeps no blanks at the ends of its lines; Wine's console breaks a long line into rows.
screen_has_line() { grep -qxF -- "$1" <<<"$(pane_text)"; }
screen_has_text() { grep -qF -- "$1" <<<"$(pane_text)"; }
screen_has_text_across_rows() { pane_text | tr -d '\n' | grep -qF -- "$1"; }
status_written() { [[ -s "$case_dir/status" ]]; }

wait_for_line() { wait_until "the screen never showed the line: $1" screen_has_line "$1"; }
wait_for_text() { wait_until "the screen never showed: $1" screen_has_text "$1"; }
wait_for_text_across_rows() {
  wait_until "the screen never showed, across rows: ${1:0:80}" screen_has_text_across_rows "$1"
}
# Waits until the pane's shell has written the launcher's exit status.
wait_for_status() { wait_until "the launcher never ended" status_written; }

expect_status() {
  local got
  got="$(cat "$case_dir/status")"
  [[ "$got" == "$1" ]] || fail "exit status $got, expected $1"
}

# A process still running gives no status; this holds only once some time has passed.
expect_still_running() {
  sleep 1
  [[ ! -e "$case_dir/status" ]] || fail "the launcher ended with $(cat "$case_dir/status") unasked"
}

expect_screen_lacks() {
  if screen_has_text "$1"; then fail "the screen showed: $1"; fi
}

type_line() {
  if [[ -n "$1" ]]; then tmux -S "$socket" send-keys -l -- "$1"; fi
  tmux -S "$socket" send-keys Enter
}

# Places `exe` in a fresh folder and starts it there, without arguments, on a terminal of its
# own; the pane stays after the launcher ends so that its last lines can still be read. With a
# third argument, the test executable's child role of that name starts it instead of the shell.
# `case_exports` holds lines the pane's shell runs first (variables of the case's own).
start_case() {
  case_name="$1"
  local exe="$2"
  local parent_role="${3:-}"
  case_dir="$work/$case_name"
  case_failed=0
  mkdir -p "$case_dir"
  cp "$exe" "$case_dir/landmark-launcher.exe"
  socket="$case_dir/tmux.socket"
  local start="'$case_dir/landmark-launcher.exe'"
  if [[ -n "$parent_role" ]]; then
    start="'$windows_tests' $parent_role '$(windows_path "$case_dir/landmark-launcher.exe")'"
  fi
  printf 'set -g remain-on-exit on\nset -g history-limit 10000\n' >"$case_dir/tmux.conf"
  cat >"$case_dir/pane.sh" <<EOF
export LANG=C.UTF-8
${case_exports:-}
cd '$case_dir'
# Without address randomization, as cmake/wine-run.sh starts Wine.
setarch "\$(uname -m)" -R wine $start
echo \$? > '$case_dir/status'
EOF
  tmux -S "$socket" -f "$case_dir/tmux.conf" new-session -d -x 160 -y 50 "sh '$case_dir/pane.sh'"
}

end_case() {
  tmux -S "$socket" kill-server 2>/dev/null || true
  socket=""
  if ((case_failed == 0)); then
    passed=$((passed + 1))
  else
    failed=$((failed + 1))
  fi
}

windows_path() { printf 'Z:%s' "$1" | tr '/' "\\\\"; }

# No script beside the launcher: the prompt comes before anything is typed, and the 103 end
# does not wait for a key.
start_case no-script "$launcher"
if wait_for_line "DICOM directory:"; then
  type_line 'C:\DICOM\case01'
  if wait_for_line "[ERROR 103] 스크립트 없음: $(windows_path "$case_dir")/Landmark_detect.pyc" &&
    wait_for_status; then
    expect_status 103
    expect_screen_lacks "ErrorCode:"
    expect_screen_lacks "아무 키나 누르세요..."
  fi
fi
end_case

# A typed Korean folder reaches the script intact, the script's Korean output shows, and the
# pause holds the process until the person ends a line.
start_case korean-folder "$standin_launcher"
cat >"$case_dir/Landmark_detect.py" <<'EOF'
# stand-in: main args
# stand-in: main print 안녕
# stand-in: main return 7
EOF
if wait_for_line "DICOM directory:"; then
  type_line 'D:\환자 01'
  if wait_for_line "dicom=D:\\환자 01" && wait_for_line "exe=$(windows_path "$case_dir")" &&
    wait_for_line "안녕" && wait_for_line "ErrorCode: 7" &&
    wait_for_line "아무 키나 누르세요..."; then
    expect_still_running
    type_line 'rm -rf data'
    if wait_for_status; then expect_status 7; fi
  fi
fi
end_case

# An empty line: the 201 line, then a wait without a prompt, ended by the next line.
start_case empty-line "$launcher"
if wait_for_line "DICOM directory:"; then
  type_line ''
  if wait_for_line "[ERROR 201] DICOM 경로 없음"; then
    expect_still_running
    expect_screen_lacks "아무 키나 누르세요..."
    expect_screen_lacks "ErrorCode:"
    type_line ''
    if wait_for_status; then expect_status 201; fi
  fi
fi
end_case

# A parent that read raw keys left the console's input mode at 0. The prompt and the pause still
# take a line ended by Enter and show it as typed, and the parent gets its mode back.
start_case raw-console "$standin_launcher" --child-raw-console-parent
cat >"$case_dir/Landmark_detect.py" <<'EOF'
# stand-in: main args
# stand-in: main return 7
EOF
if wait_for_line "DICOM directory:"; then
  type_line 'D:\원시 01'
  if wait_for_line "DICOM directory: D:\\원시 01" && wait_for_line "dicom=D:\\원시 01" &&
    wait_for_line "ErrorCode: 7" && wait_for_line "아무 키나 누르세요..."; then
    expect_still_running
    type_line 'x'
    if wait_for_line "아무 키나 누르세요...x" && wait_for_line "parent: input mode 0" &&
      wait_for_status; then
      expect_status 7
    fi
  fi
fi
end_case

# Lines longer than one read of the console: a folder whose CR is the last unit of the first
# read and whose LF starts the next reaches the script whole, without the CR (the trace counts
# it), and a pause line of several reads ends the wait. Wine's console breaks a long line into
# rows of the pane's width, so the screen is read across rows.
case_exports="export LANDMARK_LAUNCHER_TRACE=1"
start_case long-lines "$standin_launcher"
case_exports=""
cat >"$case_dir/Landmark_detect.py" <<'EOF'
# stand-in: main args
# stand-in: main return 7
EOF
long_folder="D:\\$(printf 'a%.0s' $(seq 4092))"
if wait_for_line "DICOM directory:"; then
  type_line "$long_folder"
  if wait_for_text_across_rows "... (4095 characters)" &&
    wait_for_text_across_rows "dicom=${long_folder}exe=" && wait_for_line "ErrorCode: 7" &&
    wait_for_line "아무 키나 누르세요..."; then
    expect_still_running
    type_line "$(printf 'k%.0s' $(seq 9000))"
    if wait_for_status; then expect_status 7; fi
  fi
fi
end_case

# An extension module's narrow printf to a console, through the C runtime that the interpreter
# may share with the launcher, shows as written.
start_case narrow-printf "$standin_launcher"
cat >"$case_dir/Landmark_detect.py" <<'EOF'
# stand-in: main printf narrow line
# stand-in: main return 3
EOF
if wait_for_line "DICOM directory:"; then
  type_line 'D:\x'
  if wait_for_line "narrow line" && wait_for_line "ErrorCode: 3" &&
    wait_for_line "아무 키나 누르세요..."; then
    type_line ''
    if wait_for_status; then expect_status 3; fi
  fi
fi
end_case

# The trace on standard error, a console too: a Korean folder in the executable's path (written
# before the console is set to UTF-8) and in the typed folder shows as Korean.
case_exports="export LANDMARK_LAUNCHER_TRACE=1"
start_case trace-진단 "$launcher"
case_exports=""
if wait_for_line "DICOM directory:"; then
  type_line 'C:\자료'
  if wait_for_text "[landmark-launcher trace] landmark-launcher " &&
    wait_for_text ": $(windows_path "$case_dir")\landmark-launcher.exe (" &&
    wait_for_text "[landmark-launcher trace] DICOM folder, typed: C:\자료 (" &&
    wait_for_status; then
    expect_status 103
  fi
fi
end_case

echo "$passed passed, $failed failed"
((failed == 0))
