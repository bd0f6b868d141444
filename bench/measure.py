"""Runs commands turn by turn and reports median wall time and median peak memory of each.

Wall time is taken around a direct spawn. Peak memory comes from a second pass under GNU
time: a child's peak counts its pages from before exec, and a spawn from this interpreter would
report this interpreter's own size for every command.

Usage: measure.py RUNS COMMANDS_FILE, where each line of COMMANDS_FILE is a name and the
command's arguments, separated by tabs (an argument may be empty).
Prints one line per command: name, median wall milliseconds, median peak RSS in KiB.
"""

import os
import statistics
import sys
import time


QUIET = [(os.POSIX_SPAWN_OPEN, 1, "/dev/null", os.O_WRONLY, 0),
         (os.POSIX_SPAWN_OPEN, 0, "/dev/null", os.O_RDONLY, 0)]


def wall_ms(argv):
    start = time.perf_counter()
    pid = os.posix_spawn(argv[0], argv, os.environ, file_actions=QUIET)
    os.waitpid(pid, 0)
    return (time.perf_counter() - start) * 1000


def peak_kib(argv, report):
    timed = ["/usr/bin/time", "-f", "%M", "-o", report] + argv
    pid = os.posix_spawn(timed[0], timed, os.environ, file_actions=QUIET)
    os.waitpid(pid, 0)
    with open(report) as lines:
        return int(lines.read().split()[-1])


def main():
    runs = int(sys.argv[1])
    commands = []
    with open(sys.argv[2]) as lines:
        for line in lines:
            name, *argv = line.rstrip("\n").split("\t")
            commands.append((name, argv))
    results = {name: ([], []) for name, _ in commands}
    report = sys.argv[2] + ".time"
    for _ in range(runs):
        for name, argv in commands:
            results[name][0].append(wall_ms(argv))
    for _ in range(runs):
        for name, argv in commands:
            results[name][1].append(peak_kib(argv, report))
    for name, (walls, peaks) in results.items():
        print(f"{name} {statistics.median(walls):.2f} {statistics.median(peaks):.0f}")


if __name__ == "__main__":
    main()
