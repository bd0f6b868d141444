"""The cost of each dimension of a run's input, the launcher beside the CPython 3.10 executable
doing the same work, as a Markdown table.

Each dimension is run at a small and a large size; the cost per unit is the difference of the
two costs divided by the difference of the sizes, so that what every run costs anyway drops
out. A cost is the median CPU time (user and system) of RUNS runs, the four commands of a row
taken turn by turn so that a change in the machine's load falls on all of them alike, or the
instructions of one run under callgrind. A terminal hands a line over in one read, so its row counts the reads of standard
input a typed line costs instead (strace).

Usage: dimensions.py RUNS LAUNCHER PYTHON APP_DIR DICOM_DIR
"""

import os
import pty
import re
import statistics
import subprocess
import sys
import tempfile
import time

RUNS, LAUNCHER, PYTHON, APP, DICOM = sys.argv[1:6]
RUNS = int(RUNS)
# The launcher's module search: the executable's folder after the standard library.
PLACE = ("import sys,os;"
         "i=max(k for k,p in enumerate(sys.path) if p.startswith(os.path.dirname(os.__file__)));"
         f"sys.path.insert(i+1,{APP!r});import Landmark_detect as m;")
CALL_PASSED = PLACE + "sys.exit(m.main(sys.argv[1],sys.argv[2]))"
SCRATCH = tempfile.mkdtemp(prefix="landmark-bench-")
MIB = 1024 * 1024


def run(argv, env, stdin_kind, data):
    """CPU seconds (user and system) of one run; standard output goes to /dev/null."""
    with open(os.devnull, "wb") as null:
        if stdin_kind == "file":
            path = os.path.join(SCRATCH, "input")
            with open(path, "wb") as out:
                out.write(data)
            source = open(path, "rb")
        else:
            source = subprocess.PIPE
        process = subprocess.Popen(argv, env=env, stdin=source, stdout=null)
        if stdin_kind != "file":
            try:
                process.stdin.write(data)
            except BrokenPipeError:
                pass
            process.stdin.close()
        else:
            source.close()
        _, _, usage = os.wait4(process.pid, 0)
        process.returncode = 0
        return usage.ru_utime + usage.ru_stime


def instructions(argv, env, stdin_kind, data):
    """Instructions of one run under callgrind: the same count at every run."""
    out = os.path.join(SCRATCH, "callgrind.out")
    run(["valgrind", "--tool=callgrind", "--log-file=" + out + ".log",
         "--callgrind-out-file=" + out] + argv, env,
        stdin_kind, data)
    with open(out) as lines:
        for line in lines:
            if line.startswith(("summary:", "totals:")):
                return int(line.split()[1])
    raise RuntimeError("callgrind wrote no total")


def slope(measure, make, small, large):
    """The cost per unit of the launcher and of the interpreter executable."""
    commands = [make(who, size) for who in ("launcher", "python") for size in (small, large)]
    # Instructions repeat exactly; a time is the median of turns that interleave the commands.
    turns = RUNS if measure is run else 1
    costs = [[] for _ in commands]
    for _ in range(turns):
        for index, (argv, env, kind, data) in enumerate(commands):
            costs[index].append(measure(argv, env, kind, data))
    totals = [statistics.median(values) for values in costs]
    return [(totals[1] - totals[0]) / (large - small), (totals[3] - totals[2]) / (large - small)]


def base_env(**extra):
    env = dict(os.environ)
    env.update(extra)
    return env


def typed_line(kind):
    def make(who, size):
        data = b"a" * size + b"\nk"
        if who == "launcher":
            return [LAUNCHER], base_env(), kind, data
        return [PYTHON, "-c", "input()"], base_env(), kind, data
    return make


def passed_folder(who, size):
    folder = "/" + "d" * (size - 1)
    if who == "launcher":
        return [LAUNCHER, folder], base_env(), "pipe", b""
    return [PYTHON, "-c", CALL_PASSED, folder, APP], base_env(), "pipe", b""


def path_length(who, size):
    entry = "/nonexistent/bench-folder"
    path = ":".join([entry] * (size // (len(entry) + 1))) + ":/usr/bin:/bin"
    env = base_env(PATH=path)
    if who == "launcher":
        return [LAUNCHER, DICOM], env, "pipe", b""
    return [PYTHON, "-c", CALL_PASSED, DICOM, APP], env, "pipe", b""


def pythonpath_entries(who, size):
    env = base_env(PYTHONPATH=":".join(f"/b/{i}" for i in range(size)))
    if who == "launcher":
        return [LAUNCHER, DICOM], env, "pipe", b""
    return [PYTHON, "-c", CALL_PASSED, DICOM, APP], env, "pipe", b""


def environment_variables(who, size):
    env = base_env(**{f"BENCH_VARIABLE_{i}": "v" * 16 for i in range(size)})
    if who == "launcher":
        return [LAUNCHER, DICOM], env, "pipe", b""
    return [PYTHON, "-c", CALL_PASSED, DICOM, APP], env, "pipe", b""


def script_output(who, size):
    env = base_env(BENCH_WRITE_BYTES=str(size))
    if who == "launcher":
        return [LAUNCHER, DICOM], env, "pipe", b""
    return [PYTHON, "-c", CALL_PASSED, DICOM, APP], env, "pipe", b""


def input_left_for_script(who, size):
    env = base_env(BENCH_READ_STDIN="1")
    data = b"/data\n" + b"r" * size
    if who == "launcher":
        return [LAUNCHER], env, "pipe", data
    call = PLACE + "sys.exit(m.main(input(),sys.argv[1]))"
    return [PYTHON, "-c", call, APP], env, "pipe", data


def terminal_reads(argv):
    """Reads of the terminal while a 4000-byte line is typed on it."""
    trace = os.path.join(SCRATCH, "trace")
    pid, master = pty.fork()
    if pid == 0:
        os.execvp("strace", ["strace", "-qq", "-y", "-e", "trace=read", "-o", trace] + argv)
    os.write(master, b"t" * 4000 + b"\n")
    time.sleep(1)
    os.write(master, b"k\n")
    while True:
        try:
            if not os.read(master, 65536):
                break
        except OSError:
            break
    os.waitpid(pid, 0)
    with open(trace) as lines:
        # The launcher reads the terminal through its own copy of descriptor 0.
        return sum(1 for line in lines if re.match(r"read\(\d+</dev/pts/", line)) - 1  # less the key's


# Memory-bound dimensions are measured in CPU time, where the kernel's work on their pages
# shows; the others in instructions, since what they add to a run is below the noise of its time.
CPU = ("ns", 1e9, run)
INSTRUCTIONS = ("instructions", 1, instructions)
ROWS = [
    # name, unit, measure, make, small size, large size, budget
    ("typed line through a pipe", "byte", CPU, typed_line("pipe"), 1024, 64 * MIB, 2.0),
    ("typed line from a file", "byte", CPU, typed_line("file"), 1024, 64 * MIB, 2.0),
    ("passed folder, to 128 KiB", "byte", INSTRUCTIONS, passed_folder, 16, 128 * 1024 - 1, 1.2),
    ("PATH, to 127 KiB", "byte", INSTRUCTIONS, path_length, 64, 127 * 1024, 1.2),
    ("PYTHONPATH entries, to 10,000", "entry", INSTRUCTIONS, pythonpath_entries, 1, 10000, 1.5),
    ("environment variables, to 10,000", "variable", INSTRUCTIONS, environment_variables, 1,
     10000, 1.2),
    ("script output, 100 MB", "byte", CPU, script_output, 1024, 100 * 10**6, 1.2),
    ("standard input left for the script, 100 MB", "byte", CPU, input_left_for_script, 1024,
     100 * 10**6, 1.2),
]


def verdict(ratio, budget):
    return "met" if ratio <= budget else "**missed**"


def main():
    print("| dimension | unit | launcher | interpreter executable | ratio | budget |")
    print("|---|---|---|---|---|---|")
    for name, unit, (what, factor, measure), make, small, large, budget in ROWS:
        launcher, python = slope(measure, make, small, large)
        ratio = launcher / python if python > 0 else float("inf")
        print(f"| {name} | {what} per {unit} | {launcher * factor:.2f} | {python * factor:.2f} | "
              f"{ratio:.2f} | {budget:.1f}x {verdict(ratio, budget)} |")
    launcher_reads = terminal_reads([LAUNCHER])
    python_reads = terminal_reads([PYTHON, "-c", "input()"])
    ratio = launcher_reads / max(python_reads, 1)
    print(f"| typed line on a terminal, 4000 bytes | reads per line | {launcher_reads} | "
          f"{python_reads} | {ratio:.2f} | 2.0x {verdict(ratio, 2.0)} |")


if __name__ == "__main__":
    main()
