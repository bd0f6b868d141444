#!/usr/bin/env bash
# Installs the Debian packages that building and testing the launcher need, when some are
# missing. Usage: install-deps.sh [--windows]  (--windows adds the cross compiler and Wine).
set -euo pipefail
packages=(cmake g++ googletest libgtest-dev libgmock-dev clang-format clang-tidy)
if [[ "${1:-}" == "--windows" ]]; then
  packages+=(g++-mingw-w64-x86-64 mingw-w64-x86-64-dev wine64 tmux zip osslsigncode)
fi
missing=()
for package in "${packages[@]}"; do
  dpkg -s "$package" > /dev/null 2>&1 || missing+=("$package")
done
((${#missing[@]})) || exit 0
if [[ "$(id -u)" != 0 ]]; then
  echo "Missing packages: ${missing[*]}. Install them as root: apt-get install ${missing[*]}" >&2
  exit 1
fi
apt-get update -qq
DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "${missing[@]}" > /dev/null
