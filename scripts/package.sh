#!/usr/bin/env bash
# Builds the shipped Windows x86-64 launcher from the tree's commit and packs it:
#   dist/landmark-launcher-<version>-windows-x86_64.zip          the stripped executable, the
#                                  deployment note (version, commit, hashes), LICENSE.txt and
#                                  THIRD-PARTY-NOTICES.txt
#   dist/landmark-launcher-<version>-windows-x86_64-symbols.zip  its debug information
#   dist/landmark-launcher-<version>-windows-x86_64.spdx.json    its SPDX 2.3 bill of materials
#   dist/SHA256SUMS                                              the SHA-256 of these three
# Two clones of one commit give the same bytes, wherever they lie and whenever they are built:
# the executable has no timestamp and no build folder's name, and the zip entries have fixed
# times, modes and order, with no per-file extra fields (owner, access time).
# The version is the project's (CMakeLists.txt); the executable's ProductVersion adds the
# commit. A tree with changes that are not committed is refused, unless --allow-dirty (or
# LAUNCHER_PACKAGE_ALLOW_DIRTY=1) is given: its version is then <version>-dirty.
# Signing, when a certificate is configured (see "For IT" in docs/deploying.md):
#   LAUNCHER_SIGN_PKCS12 (with LAUNCHER_SIGN_PASSWORD), or LAUNCHER_SIGN_CERT and
#   LAUNCHER_SIGN_KEY (PEM); the time stamp from LAUNCHER_SIGN_TSA_CERT and
#   LAUNCHER_SIGN_TSA_KEY, a time-stamping authority of one's own (no network needed), else from
#   LAUNCHER_SIGN_TIMESTAMP_URL, an RFC 3161 service (default http://timestamp.digicert.com;
#   none: no time stamp). Resource texts: LAUNCHER_COMPANY_NAME, LAUNCHER_LEGAL_COPYRIGHT,
#   LAUNCHER_ICON. LAUNCHER_PACKAGE_DIR: another folder than dist/.
set -euo pipefail
cd "$(dirname "$0")/.."
root="$PWD"
allow_dirty="${LAUNCHER_PACKAGE_ALLOW_DIRTY:-0}"
for argument in "$@"; do
  case "$argument" in
    --allow-dirty) allow_dirty=1 ;;
    *) echo "usage: package.sh [--allow-dirty]" >&2; exit 2 ;;
  esac
done

# The commit the package is built from, and nothing but it: checked before anything is built.
commit="$(git -C "$root" rev-parse HEAD 2>/dev/null || true)"
label=""
if [[ -z "$commit" ]]; then
  reason="this tree is not a git checkout, so no commit names what the package holds"
elif [[ -n "$(git -C "$root" status --porcelain)" ]]; then
  reason="the tree has changes that are not committed (git status lists them)"
else
  reason=""
fi
if [[ -n "$reason" ]]; then
  if [[ "$allow_dirty" != 1 ]]; then
    echo "Not packaged: $reason. Commit them, or give --allow-dirty (LAUNCHER_PACKAGE_ALLOW_DIRTY=1) for a package marked -dirty." >&2
    exit 1
  fi
  label=dirty
  echo "Packaging anyway, marked -dirty: $reason" >&2
fi

bash scripts/install-deps.sh --windows

# The signing settings, checked before the build too.
sign_options=()
if [[ -n "${LAUNCHER_SIGN_PKCS12:-}" ]]; then
  sign_options+=(-pkcs12 "$LAUNCHER_SIGN_PKCS12")
elif [[ -n "${LAUNCHER_SIGN_CERT:-}" || -n "${LAUNCHER_SIGN_KEY:-}" ]]; then
  sign_options+=(-certs "${LAUNCHER_SIGN_CERT:?LAUNCHER_SIGN_CERT goes with LAUNCHER_SIGN_KEY}"
                 -key "${LAUNCHER_SIGN_KEY:?LAUNCHER_SIGN_KEY goes with LAUNCHER_SIGN_CERT}")
fi
timestamp_url=""
if ((${#sign_options[@]})); then
  if ! command -v osslsigncode > /dev/null; then
    echo "A certificate is configured but osslsigncode is missing (scripts/install-deps.sh)" >&2
    exit 1
  fi
  if [[ -n "${LAUNCHER_SIGN_PASSWORD:-}" ]]; then
    sign_options+=(-pass "$LAUNCHER_SIGN_PASSWORD")
  fi
  if [[ -n "${LAUNCHER_SIGN_TSA_CERT:-}" || -n "${LAUNCHER_SIGN_TSA_KEY:-}" ]]; then
    sign_options+=(
      -TSA-certs "${LAUNCHER_SIGN_TSA_CERT:?LAUNCHER_SIGN_TSA_CERT goes with LAUNCHER_SIGN_TSA_KEY}"
      -TSA-key "${LAUNCHER_SIGN_TSA_KEY:?LAUNCHER_SIGN_TSA_KEY goes with LAUNCHER_SIGN_TSA_CERT}")
  else
    timestamp_url="${LAUNCHER_SIGN_TIMESTAMP_URL:-http://timestamp.digicert.com}"
    if [[ "$timestamp_url" != none ]]; then
      sign_options+=(-ts "$timestamp_url")
    fi
  fi
fi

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

short_commit="${commit:0:12}"
resource_options=("-DLAUNCHER_COMMIT=$short_commit" "-DLAUNCHER_VERSION_LABEL=$label")
for name in LAUNCHER_COMPANY_NAME LAUNCHER_LEGAL_COPYRIGHT LAUNCHER_ICON; do
  if [[ -n "${!name:-}" ]]; then
    resource_options+=("-D$name=${!name}")
  fi
done
cmake --preset windows-release --fresh "${resource_options[@]}" > /dev/null
cmake --build --preset windows-release -j "$(nproc)" > /dev/null
tree="$root/build-release"
version="$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$tree/CMakeCache.txt")${label:+-$label}"
product_version="$version${short_commit:++$short_commit}"
name="landmark-launcher-$version-windows-x86_64"

dist="${LAUNCHER_PACKAGE_DIR:-$root/dist}"
mkdir -p "$dist"
dist="$(cd "$dist" && pwd)"
stage="$dist/stage"
sign_log="$(mktemp)"
outputs=("$name.zip" "$name-symbols.zip" "$name.spdx.json")
# Whatever ends the script, nothing half-made stays in dist/: a failure leaves none of this
# build's files.
clean_up() {
  local status=$?
  rm -rf "$stage" "$sign_log"
  if ((status != 0)); then
    for output in "${outputs[@]}" SHA256SUMS; do rm -f "$dist/$output"; done
  fi
}
trap clean_up EXIT
rm -rf "$stage" "$dist/SHA256SUMS"
for output in "${outputs[@]}"; do rm -f "$dist/$output"; done
mkdir -p "$stage/$name" "$stage/$name-symbols"
cp "$tree/landmark-launcher.exe.debug" "$stage/$name-symbols/landmark-launcher.exe.debug"

exe="$stage/$name/landmark-launcher.exe"
if ((${#sign_options[@]})); then
  if ! osslsigncode sign "${sign_options[@]}" -h sha256 -n "landmark-launcher" \
    -in "$tree/landmark-launcher.exe" -out "$exe" > "$sign_log" 2>&1; then
    {
      echo "Signing failed, and nothing was packaged. osslsigncode said:"
      sed 's/^/  /' "$sign_log"
      if [[ -n "$timestamp_url" && "$timestamp_url" != none ]]; then
        echo "The time stamp was asked of $timestamp_url. Without a network, name a service"
        echo "within reach (LAUNCHER_SIGN_TIMESTAMP_URL), an authority of one's own"
        echo "(LAUNCHER_SIGN_TSA_CERT and LAUNCHER_SIGN_TSA_KEY), or sign without a time stamp"
        echo "(LAUNCHER_SIGN_TIMESTAMP_URL=none), whose signature ends with its certificate."
      fi
    } >&2
    exit 1
  fi
else
  cp "$tree/landmark-launcher.exe" "$exe"
fi
file_hash="$(sha256sum "$exe" | cut -d' ' -f1)"
# The publisher: the subject of the signing certificate, as Windows writes it (most specific
# part first, comma-separated).
publisher=""
if ((${#sign_options[@]})); then
  publisher="$(
    if [[ -n "${LAUNCHER_SIGN_PKCS12:-}" ]]; then
      LAUNCHER_SIGN_PASSWORD="${LAUNCHER_SIGN_PASSWORD:-}" openssl pkcs12 -nokeys -clcerts \
        -in "$LAUNCHER_SIGN_PKCS12" -passin env:LAUNCHER_SIGN_PASSWORD 2>/dev/null || true
    else
      cat "$LAUNCHER_SIGN_CERT"
    fi | openssl x509 -noout -subject -nameopt RFC2253 2>/dev/null |
      sed 's/^subject=//; s/\([^\\]\),/\1, /g' || true)"
fi
authenticode_hash="$(python3 scripts/release_files.py authenticode "$exe")"

# The deployment note is the documentation's page for IT as it stands in this tree, without
# its link back to the README, which the package does not hold, and with what names this build.
# The texts get CR LF, for Notepad.
{
  grep -v '](\.\./README\.md)' docs/deploying.md | sed -n '1p'
  echo
  echo "landmark-launcher $product_version, built from commit ${commit:-unknown}."
  echo "landmark-launcher.exe as shipped in $name.zip:"
  echo "- SHA-256 (Get-FileHash): $file_hash"
  echo "- Authenticode SHA-256 (AppLocker and WDAC hash rules): $authenticode_hash"
  if [[ -n "$publisher" ]]; then
    echo "- Signed by (Get-AuthenticodeSignature, SignerCertificate.Subject): $publisher"
  else
    echo "- Not signed."
  fi
  grep -v '](\.\./README\.md)' docs/deploying.md | sed '1d'
} | sed 's/$/\r/' > "$stage/$name/DEPLOYING.txt"
if ! grep -q '^## For IT' "$stage/$name/DEPLOYING.txt"; then
  echo "docs/deploying.md has no section \"## For IT\" to take the deployment note from" >&2
  exit 1
fi
sed 's/$/\r/' LICENSE > "$stage/$name/LICENSE.txt"
sed 's/$/\r/' THIRD-PARTY-NOTICES.txt > "$stage/$name/THIRD-PARTY-NOTICES.txt"

# Fixed modes and times, entries in sorted order, and no extra fields (-X).
find "$stage" -type d -exec chmod 755 {} +
find "$stage" -type f -exec chmod 644 {} +
chmod 755 "$exe"
find "$stage" -exec touch -h -d "@$SOURCE_DATE_EPOCH" {} +
pack() {
  (cd "$stage" && find "$1" -type f | sort | zip -X -D -q -@ "$dist/$2")
}
pack "$name" "$name.zip"
pack "$name-symbols" "$name-symbols.zip"
python3 scripts/release_files.py sbom "$stage/$name" "$dist/$name.zip" "$product_version" \
  "${commit:-NOASSERTION}" "$dist/$name.spdx.json"
(cd "$dist" && sha256sum "${outputs[@]}" > SHA256SUMS && cat SHA256SUMS)
echo "landmark-launcher.exe: SHA-256 $file_hash, Authenticode SHA-256 $authenticode_hash"
