#!/usr/bin/env bash
# Compares the launcher with the CPython 3.10 executable doing the same work: the same home,
# the same Landmark_detect imported from the same folder, main called with the same strings.
# Run by hand; prints a Markdown table. Needs valgrind.
# Usage: bench/run.sh [RUNS]   (RUNS, at least 20, defaults to 30)
set -euo pipefail
cd "$(dirname "$0")/.."
runs="${1:-30}"
out="bench/out"
mkdir -p "$out"

cmake -S . -B "$out/build" -DCMAKE_BUILD_TYPE=Release -DLAUNCHER_BUILD_TESTS=OFF > /dev/null
cmake --build "$out/build" --target landmark-launcher -j "$(nproc)" > /dev/null
home="$(grep -m1 '^LAUNCHER_ENV_ROOT:' "$out/build/CMakeCache.txt" | cut -d= -f2)"
python="$home/bin/python3.10"

# The launcher and the benchmark script side by side; the DICOM folder is a name only.
app="$out/app"
rm -rf "$app" "$out/no-script"
mkdir -p "$app" "$out/no-script" "$out/dicom"
cp "$out/build/landmark-launcher" "$app/"
cp bench/Landmark_detect.py "$app/"
cp "$out/build/landmark-launcher" "$out/no-script/"
app="$(cd "$app" && pwd)"
dicom="$(cd "$out/dicom" && pwd)"
launcher="$app/landmark-launcher"
# The interpreter executable: the module search the launcher gives (executable's folder after
# the standard library), then the same call.
call="import sys,os;i=max(k for k,p in enumerate(sys.path) if p.startswith(os.path.dirname(os.__file__)));sys.path.insert(i+1,sys.argv[2]);import Landmark_detect as m;sys.exit(m.main(sys.argv[1],sys.argv[2]))"
# PYTHONHASHSEED=0 makes the instruction counts repeat from run to run.
export PYTHONHOME="$home" PYTHONIOENCODING=utf-8 PYTHONHASHSEED=0
interpreter=("$python" -c "$call" "$dicom" "$app")

count() {
  local name="$1"
  shift
  valgrind --tool=callgrind --callgrind-out-file="$out/$name.callgrind" "$@" \
    > /dev/null 2> "$out/$name.valgrind.log" || true
  "$python" bench/callgrind_by_object.py "$out/$name.callgrind" > "$out/$name.objects"
}
count launcher "$launcher" "$dicom"
count interpreter "${interpreter[@]}"
count end201 "$launcher" ""
count end103 "$out/no-script/landmark-launcher" "$dicom"
count true /bin/true

total() { awk '$1 == "total" { print $2 }' "$out/$1.objects"; }
# The launcher's own code: everything but the interpreter library, the C and C++ run time
# and the dynamic loader.
own() {
  awk '$1 != "total" && $2 !~ /libpython|libc\.so|libc-|libm\.so|libstdc\+\+|libgcc_s|ld-linux|\?/ { s += $1 } END { print s + 0 }' \
    "$out/$1.objects"
}
launcher_ir="$(total launcher)"
interpreter_ir="$(total interpreter)"
launcher_own="$(own launcher)"

measure() {
  local file="$out/commands.tsv"
  : > "$file"
  local line
  for line in "$@"; do
    printf '%s\n' "$line" >> "$file"
  done
  "$python" bench/measure.py "$runs" "$file"
}
tab=$'\t'
env_work="/usr/bin/env${tab}BENCH_WORK_MS=200"
quick="$(measure "launcher${tab}$launcher${tab}$dicom" \
                 "interpreter${tab}$python${tab}-c${tab}$call${tab}$dicom${tab}$app")"
work="$(measure "launcher${tab}$env_work${tab}$launcher${tab}$dicom" \
                "interpreter${tab}$env_work${tab}$python${tab}-c${tab}$call${tab}$dicom${tab}$app")"
ends="$(measure "end201${tab}$launcher${tab}" "end103${tab}$out/no-script/landmark-launcher${tab}$dicom" \
                "true${tab}/bin/true")"
field() { awk -v n="$2" -v f="$3" '$1 == n { print $f }' <<< "$1"; }

ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.4f", a / b }'; }
# Marks a ratio against its budget.
budget() { awk -v r="$1" -v b="$2" 'BEGIN { printf "%.3fx %s", b, (r <= b ? "met" : "**missed**") }'; }
# Peak memory may exceed the interpreter executable's by the launcher's own file, which a
# 16 KiB stub over the interpreter library does not carry: its pages are the launcher's code.
launcher_kib="$(( $(stat -c %s "$launcher") / 1024 ))"
memory_budget() { awk -v i="$1" -v k="$launcher_kib" 'BEGIN { printf "%.4f", (i + k) / i }'; }
percent() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.4f%%", 100 * a / b }'; }

cat <<EOT
Machine: $(nproc) cores, $(awk '/model name/ { $1=$2=$3=""; print; exit }' /proc/cpuinfo | sed 's/^ *//'), $(uname -sr); CPython $("$python" -c 'import platform; print(platform.python_version())'); $runs runs each, medians.

| measure | launcher | interpreter executable | ratio | budget |
|---|---|---|---|---|
| instructions, main returns at once (callgrind) | $launcher_ir | $interpreter_ir | $(ratio "$launcher_ir" "$interpreter_ir") | $(budget "$(ratio "$launcher_ir" "$interpreter_ir")" 1.00) |
| launcher's own code (outside libpython, libc, libstdc++, loader) | $launcher_own | | $(percent "$launcher_own" "$launcher_ir") of the run | |
| wall ms, main returns at once | $(field "$quick" launcher 2) | $(field "$quick" interpreter 2) | $(ratio "$(field "$quick" launcher 2)" "$(field "$quick" interpreter 2)") | |
| peak RSS KiB, main returns at once | $(field "$quick" launcher 3) | $(field "$quick" interpreter 3) | $(ratio "$(field "$quick" launcher 3)" "$(field "$quick" interpreter 3)") | $(budget "$(ratio "$(field "$quick" launcher 3)" "$(field "$quick" interpreter 3)")" "$(memory_budget "$(field "$quick" interpreter 3)")") |
| wall ms, main works 200 ms | $(field "$work" launcher 2) | $(field "$work" interpreter 2) | $(ratio "$(field "$work" launcher 2)" "$(field "$work" interpreter 2)") | |
| peak RSS KiB, main works 200 ms | $(field "$work" launcher 3) | $(field "$work" interpreter 3) | $(ratio "$(field "$work" launcher 3)" "$(field "$work" interpreter 3)") | $(budget "$(ratio "$(field "$work" launcher 3)" "$(field "$work" interpreter 3)")" "$(memory_budget "$(field "$work" interpreter 3)")") |

| end without interpreter | instructions | /bin/true instructions | ratio | budget | wall ms | /bin/true wall ms | ratio |
|---|---|---|---|---|---|---|---|
| 201 (empty folder) | $(total end201) | $(total true) | $(ratio "$(total end201)" "$(total true)") | $(budget "$(ratio "$(total end201)" "$(total true)")" 1.50) | $(field "$ends" end201 2) | $(field "$ends" true 2) | $(ratio "$(field "$ends" end201 2)" "$(field "$ends" true 2)") |
| 103 (no script) | $(total end103) | $(total true) | $(ratio "$(total end103)" "$(total true)") | $(budget "$(ratio "$(total end103)" "$(total true)")" 1.50) | $(field "$ends" end103 2) | $(field "$ends" true 2) | $(ratio "$(field "$ends" end103 2)" "$(field "$ends" true 2)") |

Each dimension of the input, per unit (bench/dimensions.py):

$("$python" bench/dimensions.py 5 "$launcher" "$python" "$app" "$dicom")
EOT
