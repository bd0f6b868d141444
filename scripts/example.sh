#!/usr/bin/env bash
# Builds the launcher and runs the bundled example script on freshly made sample DICOM files.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release > /dev/null
cmake --build build --target landmark-launcher -j "$(nproc)" > /dev/null
python="$(grep -m1 '^LAUNCHER_PYTHON_EXECUTABLE:' build/CMakeCache.txt | cut -d= -f2)"
samples="build/sample-dicom"
"$python" examples/make_sample_dicom.py "$samples"
build/landmark-launcher "$samples"
