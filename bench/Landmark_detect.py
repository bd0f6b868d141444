"""Benchmark detection script: returns at once, or after BENCH_WORK_MS of busy work."""

import os
import time


def main(dicom_directory, exe_directory):
    work = int(os.environ.get("BENCH_WORK_MS", "0")) / 1000
    end = time.perf_counter() + work
    total = 0
    while time.perf_counter() < end:
        total += sum(range(1000))
    return 0
