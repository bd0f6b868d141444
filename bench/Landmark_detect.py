"""Benchmark detection script: returns at once, or after BENCH_WORK_MS of busy work; with
BENCH_WRITE_BYTES it first writes that many bytes to standard output, with BENCH_READ_STDIN it
first reads standard input to its end."""

import os
import sys
import time


def main(dicom_directory, exe_directory):
    if os.environ.get("BENCH_READ_STDIN"):
        sys.stdin.buffer.read()
    to_write = int(os.environ.get("BENCH_WRITE_BYTES", "0"))
    line = b"x" * 1023 + b"\n"
    while to_write > 0:
        sys.stdout.buffer.write(line[:to_write])
        to_write -= len(line)
    work = int(os.environ.get("BENCH_WORK_MS", "0")) / 1000
    end = time.perf_counter() + work
    total = 0
    while time.perf_counter() < end:
        total += sum(range(1000))
    return 0
