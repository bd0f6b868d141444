#!/usr/bin/env bash
# The release package as it leaves scripts/package.sh: the executable is small, carries no debug
# information but names its symbols file (whose checksum matches), is hardened, imports no
# thread-control function and names its maker and version; then the same package signed with a
# throw-away certificate and a time stamp of a throw-away authority, verified.
# Usage: package_test.sh PACKAGE_ZIP SYMBOLS_ZIP
set -euo pipefail
package="$(realpath "$1")"
symbols="$(realpath "$2")"
root="$(cd "$(dirname "$0")/.." && pwd)"
objdump=x86_64-w64-mingw32-objdump
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
failed=0
fail() { echo "FAILED: $1"; failed=1; }

(cd "$work" && unzip -q "$package" && unzip -q "$symbols")
exe="$(find "$work" -name landmark-launcher.exe)"
debug="$(find "$work" -name landmark-launcher.exe.debug)"
[[ -f "$exe" && -f "$debug" ]] || { echo "FAILED: the packages lack the executable or its symbols"; exit 1; }
[[ -s "$(dirname "$exe")/DEPLOYING.txt" ]] || fail "no DEPLOYING.txt beside the executable"
listing="$(cd "$(dirname "$exe")" && ls -A | sort | tr '\n' ' ')"
[[ "$listing" =~ ^DEPLOYING.txt\ (LICENSE.txt\ )?landmark-launcher.exe\ $ ]] ||
  fail "the package holds: $listing"

size="$(stat -c %s "$exe")"
((size < 600 * 1024)) || fail "the executable is $size bytes"
headers="$("$objdump" -h "$exe")"
if grep -qE ' \.(debug_|zdebug_)' <<<"$headers"; then fail "debug sections in the executable"; fi
grep -qF '.gnu_debuglink' <<<"$headers" || fail "no .gnu_debuglink"
grep -qF '.debug_info' <<<"$("$objdump" -h "$debug")" || fail "no .debug_info in the symbols"

# .gnu_debuglink: the file's name, padding to 4 bytes, then the CRC-32 of that file.
x86_64-w64-mingw32-objcopy --dump-section ".gnu_debuglink=$work/debuglink" "$exe" \
  "$work/copy.exe" 2>/dev/null || : >"$work/debuglink"
python3 - "$work/debuglink" "$debug" <<'PY' || failed=1
import sys, zlib
link = open(sys.argv[1], "rb").read()
debug = sys.argv[2]
name = link[:link.find(b"\0")]
crc = int.from_bytes(link[(len(name) + 4) // 4 * 4:][:4], "little")
if name != b"landmark-launcher.exe.debug" or crc != zlib.crc32(open(debug, "rb").read()):
    print(f"FAILED: .gnu_debuglink names {name!r} with CRC {crc:#x}")
    sys.exit(1)
PY

private="$("$objdump" -p "$exe")"
for flag in TERMINAL_SERVICE_AWARE DYNAMIC_BASE HIGH_ENTROPY_VA NX_COMPAT; do
  grep -qw "$flag" <<<"$private" || fail "DllCharacteristics lacks $flag"
done
grep -qE 'Time/Date[[:space:]]+Thu Jan  1 00:00:00 1970' <<<"$private" || fail "a PE timestamp"
grep -q 'CodeView' <<<"$private" || fail "no build id in the debug directory"
for function in SetThreadContext SuspendThread SetSystemTime SetProcessAffinityMask; do
  if grep -qw "$function" <<<"$private"; then fail "imports $function"; fi
done
dlls="$(grep 'DLL Name:' <<<"$private" | awk '{print $3}' | sort | tr '\n' ' ')"
[[ "$dlls" == "KERNEL32.dll msvcrt.dll " ]] || fail "imports from: $dlls"

# The version resource's texts, UTF-16LE as windres stores them.
version="$(sed -n 's/^project(landmark-launcher VERSION \([0-9.]*\).*/\1/p' "$root/CMakeLists.txt")"
texts="$(x86_64-w64-mingw32-strings -el "$exe")"
for expected in CompanyName "landmark-launcher developers" LegalCopyright FileVersion "$version"; do
  grep -qxF -- "$expected" <<<"$texts" || fail "the version resource lacks: $expected"
done
grep -qE '^Copyright \(C\) [0-9]{4} landmark-launcher developers$' <<<"$texts" ||
  fail "no default LegalCopyright"

# Signing with a certificate made here, time-stamped by an authority made here.
if command -v osslsigncode >/dev/null && command -v openssl >/dev/null; then
  keys="$work/keys"
  mkdir -p "$keys"
  cd "$keys"
  quiet() { "$@" >/dev/null 2>&1 || { echo "FAILED: $*"; exit 1; }; }
  quiet openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj "/CN=Throw-away test CA" \
    -keyout ca.key -out ca.pem -addext "basicConstraints=critical,CA:TRUE" \
    -addext "keyUsage=critical,keyCertSign,cRLSign"
  issue() {
    quiet openssl req -newkey rsa:2048 -nodes -subj "/CN=$1" -keyout "$2.key" -out "$2.csr"
    printf '%s\n' "$3" > "$2.ext"
    quiet openssl x509 -req -in "$2.csr" -CA ca.pem -CAkey ca.key -CAcreateserial -days 2 \
      -extfile "$2.ext" -out "$2.pem"
  }
  issue "Throw-away code signer" signer \
    "basicConstraints=CA:FALSE
keyUsage=critical,digitalSignature
extendedKeyUsage=codeSigning"
  issue "Throw-away time stamps" tsa \
    "basicConstraints=CA:FALSE
keyUsage=critical,digitalSignature
extendedKeyUsage=critical,timeStamping"
  cd "$root"
  signed_dir="$work/signed"
  if LAUNCHER_PACKAGE_DIR="$signed_dir" LAUNCHER_SIGN_CERT="$keys/signer.pem" \
    LAUNCHER_SIGN_KEY="$keys/signer.key" LAUNCHER_SIGN_TSA_CERT="$keys/tsa.pem" \
    LAUNCHER_SIGN_TSA_KEY="$keys/tsa.key" bash scripts/package.sh >"$work/sign.log" 2>&1; then
    mkdir -p "$work/signed-exe"
    (cd "$work/signed-exe" && unzip -q "$signed_dir/$(basename "$package")")
    signed="$(find "$work/signed-exe" -name landmark-launcher.exe)"
    if ! osslsigncode verify -CAfile "$keys/ca.pem" -TSA-CAfile "$keys/ca.pem" -in "$signed" \
      >"$work/verify.log" 2>&1; then
      fail "the signature does not verify"
      cat "$work/verify.log"
    fi
    grep -q 'Timestamp Server Signature verification: ok' "$work/verify.log" ||
      fail "no verified time stamp"
    # Taking the signature off gives back the unsigned executable but for the PE checksum and
    # the padding to 8 bytes that the signature needs.
    osslsigncode remove-signature -in "$signed" -out "$work/unsigned.exe" >/dev/null
    python3 - "$work/unsigned.exe" "$exe" <<'PY' || fail "the signed executable differs beyond its signature"
import sys
def image(path):
    data = bytearray(open(path, "rb").read())
    checksum = int.from_bytes(data[0x3C:0x40], "little") + 24 + 64
    data[checksum:checksum + 4] = bytes(4)
    return bytes(data).rstrip(b"\0")
sys.exit(image(sys.argv[1]) != image(sys.argv[2]))
PY
  else
    fail "package.sh with a certificate failed"
    cat "$work/sign.log"
  fi
else
  echo "osslsigncode or openssl is missing: the signing test is not run"
fi

if ((failed == 0)); then echo "the package passes"; fi
exit "$failed"
