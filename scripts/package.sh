#!/usr/bin/env bash
# Builds the shipped Windows x86-64 launcher from the tree as it is and packs it:
#   dist/landmark-launcher-<version>-windows-x86_64.zip          the stripped executable, the
#                                                                 deployment note, the licence
#   dist/landmark-launcher-<version>-windows-x86_64-symbols.zip  its debug information
# Two clones of one commit give the same bytes, wherever they lie and whenever they are built:
# the executable has no timestamp and no build folder's name, and the zip entries have fixed
# times, modes and order, with no per-file extra fields (owner, access time).
# Signing, when a certificate is configured (see "For IT" in docs/deploying.md):
#   LAUNCHER_SIGN_PKCS12 (with LAUNCHER_SIGN_PASSWORD), or LAUNCHER_SIGN_CERT and
#   LAUNCHER_SIGN_KEY (PEM); LAUNCHER_SIGN_TIMESTAMP_URL, an RFC 3161 time-stamping service
#   (default http://timestamp.digicert.com), or LAUNCHER_SIGN_TSA_CERT and LAUNCHER_SIGN_TSA_KEY
#   for a time-stamping authority of one's own. Resource texts: LAUNCHER_COMPANY_NAME,
#   LAUNCHER_LEGAL_COPYRIGHT, LAUNCHER_ICON. LAUNCHER_PACKAGE_DIR: another folder than dist/.
set -euo pipefail
cd "$(dirname "$0")/.."
root="$PWD"
bash scripts/install-deps.sh --windows

# One date for everything that needs one: the commit's, else the caller's.
if [[ -z "${SOURCE_DATE_EPOCH:-}" ]]; then
  SOURCE_DATE_EPOCH="$(git -C "$root" log -1 --format=%ct 2>/dev/null || true)"
fi
if [[ -z "$SOURCE_DATE_EPOCH" ]]; then
  echo "No commit to take the date from: set SOURCE_DATE_EPOCH" >&2
  exit 1
fi
export SOURCE_DATE_EPOCH
# Zip entries carry local time: the same in every time zone only as UTC.
export TZ=UTC LC_ALL=C

resource_options=()
for name in LAUNCHER_COMPANY_NAME LAUNCHER_LEGAL_COPYRIGHT LAUNCHER_ICON; do
  if [[ -n "${!name:-}" ]]; then
    resource_options+=("-D$name=${!name}")
  fi
done
cmake --preset windows-release --fresh "${resource_options[@]}" > /dev/null
cmake --build --preset windows-release -j "$(nproc)" > /dev/null
tree="$root/build-release"
version="$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$tree/CMakeCache.txt")"
name="landmark-launcher-$version-windows-x86_64"

dist="${LAUNCHER_PACKAGE_DIR:-$root/dist}"
mkdir -p "$dist"
dist="$(cd "$dist" && pwd)"
stage="$dist/stage"
rm -rf "$stage" "$dist/$name.zip" "$dist/$name-symbols.zip"
mkdir -p "$stage/$name" "$stage/$name-symbols"
cp "$tree/landmark-launcher.exe" "$stage/$name/landmark-launcher.exe"
cp "$tree/landmark-launcher.exe.debug" "$stage/$name-symbols/landmark-launcher.exe.debug"

sign_options=()
if [[ -n "${LAUNCHER_SIGN_PKCS12:-}" ]]; then
  sign_options+=(-pkcs12 "$LAUNCHER_SIGN_PKCS12")
elif [[ -n "${LAUNCHER_SIGN_CERT:-}" || -n "${LAUNCHER_SIGN_KEY:-}" ]]; then
  sign_options+=(-certs "${LAUNCHER_SIGN_CERT:?LAUNCHER_SIGN_CERT goes with LAUNCHER_SIGN_KEY}"
                 -key "${LAUNCHER_SIGN_KEY:?LAUNCHER_SIGN_KEY goes with LAUNCHER_SIGN_CERT}")
fi
if ((${#sign_options[@]})); then
  if ! command -v osslsigncode > /dev/null; then
    echo "A certificate is configured but osslsigncode is missing (scripts/install-deps.sh)" >&2
    exit 1
  fi
  if [[ -n "${LAUNCHER_SIGN_PASSWORD:-}" ]]; then
    sign_options+=(-pass "$LAUNCHER_SIGN_PASSWORD")
  fi
  if [[ -n "${LAUNCHER_SIGN_TSA_CERT:-}" ]]; then
    sign_options+=(-TSA-certs "$LAUNCHER_SIGN_TSA_CERT" -TSA-key "${LAUNCHER_SIGN_TSA_KEY:?}")
  else
    sign_options+=(-ts "${LAUNCHER_SIGN_TIMESTAMP_URL:-http://timestamp.digicert.com}")
  fi
  osslsigncode sign "${sign_options[@]}" -h sha256 -n "landmark-launcher" \
    -in "$tree/landmark-launcher.exe" -out "$stage/$name/landmark-launcher.exe.signed" > /dev/null
  mv "$stage/$name/landmark-launcher.exe.signed" "$stage/$name/landmark-launcher.exe"
fi

# The deployment note is the documentation's page for IT as it stands in this tree, without
# its link back to the README, which the package does not hold.
grep -v '](\.\./README\.md)' docs/deploying.md | sed 's/$/\r/' > "$stage/$name/DEPLOYING.txt"
if ! grep -q '^## For IT' "$stage/$name/DEPLOYING.txt"; then
  echo "docs/deploying.md has no section \"## For IT\" to take the deployment note from" >&2
  exit 1
fi
for licence in LICENSE LICENSE.txt LICENSE.md COPYING; do
  if [[ -f "$licence" ]]; then
    cp "$licence" "$stage/$name/LICENSE.txt"
    break
  fi
done

# Fixed modes and times, entries in sorted order, and no extra fields (-X).
find "$stage" -type d -exec chmod 755 {} +
find "$stage" -type f -exec chmod 644 {} +
chmod 755 "$stage/$name/landmark-launcher.exe"
find "$stage" -exec touch -h -d "@$SOURCE_DATE_EPOCH" {} +
pack() {
  (cd "$stage" && find "$1" -type f | sort | zip -X -D -q -@ "$dist/$2")
}
pack "$name" "$name.zip"
pack "$name-symbols" "$name-symbols.zip"
rm -rf "$stage"
(cd "$dist" && sha256sum "$name.zip" "$name-symbols.zip")
