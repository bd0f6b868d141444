#!/usr/bin/env bash
# The release package as it leaves scripts/package.sh: the executable is small, carries no debug
# information but names its symbols file (whose checksum matches), is hardened, imports no
# thread-control function and names its maker, version and commit; the licence and the notices
# of everything the link map shows linked in; the note's hashes, SHA256SUMS and the bill of
# materials hold for the files shipped. A tree with uncommitted changes is refused. Then the same
# package signed with a throw-away certificate and a time stamp of a throw-away authority,
# verified; signed without a time stamp; and a time-stamping service out of reach, which leaves
# a clear message and nothing in the package folder.
# Usage: package_test.sh PACKAGE_ZIP SYMBOLS_ZIP (SHA256SUMS and the bill of materials beside)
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
[[ "$listing" == "DEPLOYING.txt LICENSE.txt THIRD-PARTY-NOTICES.txt landmark-launcher.exe " ]] ||
  fail "the package holds: $listing"
package_dir="$(dirname "$exe")"
note="$(tr -d '\r' <"$package_dir/DEPLOYING.txt")"

# The licence, and a notice for every library the link map shows a member of (the launcher's own
# floors aside), with the text each licence asks to be reproduced.
licence="$(tr -d '\r' <"$package_dir/LICENSE.txt")"
grep -qx 'MIT License' <<<"$licence" &&
  grep -qx 'Copyright (c) [0-9]* landmark-launcher developers' <<<"$licence" ||
  fail "LICENSE.txt is not the MIT licence of landmark-launcher developers"
notices="$(tr -d '\r' <"$package_dir/THIRD-PARTY-NOTICES.txt")"
link_map="$root/build-release/landmark-launcher.exe.map"
if [[ -f "$link_map" ]]; then
  archives="$(awk '/^Archive member included/ { listed = 1; next }
                   /^(Discarded|Allocating|Memory)/ { listed = 0 }
                   listed && /^[^ \t]/' "$link_map" |
    sed -n 's|^\([^(]*/\)\{0,1\}\([^/( ]*\.a\)(.*|\2|p' | sort -u)"
  [[ -n "$archives" ]] || fail "the link map names no archive"
  for archive in $archives; do
    case "$archive" in
      liblauncher_*.a | objects.a) continue ;;  # the launcher's own
      libstdc++.a) wanted=libstdc++ ;;
      libgcc.a | libgcc_eh.a) wanted=libgcc ;;
      libmingw32.a | libmingwex.a | libmsvcrt.a | libkernel32.a) wanted=mingw-w64 ;;
      *) fail "linked from $archive, which the notices do not cover"; continue ;;
    esac
    grep -qF "$wanted" <<<"$notices" || fail "the notices do not name $wanted ($archive)"
  done
else
  fail "no link map at $link_map"
fi
for text in "Redistributions in binary form must reproduce" "GCC RUNTIME LIBRARY EXCEPTION" \
  "Lucent Technologies" "CPython 3.10" "Python Software Foundation License"; do
  grep -qF "$text" <<<"$notices" || fail "THIRD-PARTY-NOTICES.txt lacks: $text"
done

# What the launcher never calls stays out: the run time's demangler and string instantiations
# were most of an executable almost twice this size.
size="$(stat -c %s "$exe")"
((size <= 160 * 1024)) || fail "the executable is $size bytes, more than 160 KiB"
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

# The version resource's texts, UTF-16LE as windres stores them. ProductVersion adds the
# commit, as the note and the package's name do, and -dirty where the note says so.
version="$(sed -n 's/^project(landmark-launcher VERSION \([0-9.]*\).*/\1/p' "$root/CMakeLists.txt")"
texts="$(x86_64-w64-mingw32-strings -el "$exe")"
for expected in CompanyName "landmark-launcher developers" LegalCopyright FileVersion "$version"; do
  grep -qxF -- "$expected" <<<"$texts" || fail "the version resource lacks: $expected"
done
product="$(grep -A1 -x ProductVersion <<<"$texts" | tail -1)"
noted="$(sed -n 's/^landmark-launcher \([^ ]*\), built from commit \([0-9a-f]\{40\}\)\.$/\1 \2/p' <<<"$note")"
[[ "$product" =~ ^$version(-dirty)?\+[0-9a-f]{12}$ ]] || fail "ProductVersion is $product"
noted_commit="${noted#* }"
[[ "${noted% *}" == "$product" && "$noted_commit" == "${product#*+}"* ]] ||
  fail "the note names \"$noted\", the executable $product"
[[ "$(basename "$package")" == "landmark-launcher-${product%+*}-windows-x86_64.zip" ]] ||
  fail "the package's name does not carry the version $product"
git -C "$root" cat-file -e "$noted_commit^{commit}" 2>/dev/null ||
  fail "the commit the note names is not in the tree's history"

# The hashes of the executable as shipped, in the note; the checksums beside the packages; the
# bill of materials of the package's files.
grep -qxF -- "- Not signed." <<<"$note" || fail "the unsigned package's note does not say so"
grep -qxF -- "- SHA-256 (Get-FileHash): $(sha256sum "$exe" | cut -d' ' -f1)" <<<"$note" ||
  fail "the note's SHA-256 is not the executable's"
authenticode="$(python3 "$root/scripts/release_files.py" authenticode "$exe")"
grep -qxF -- "- Authenticode SHA-256 (AppLocker and WDAC hash rules): $authenticode" <<<"$note" ||
  fail "the note's Authenticode SHA-256 is not the executable's"
dist="$(dirname "$package")"
stem="$(basename "$package" .zip)"
(cd "$dist" && sha256sum --quiet --strict -c SHA256SUMS) || fail "SHA256SUMS does not hold"
[[ "$(cut -d' ' -f3 "$dist/SHA256SUMS" | tr '\n' ' ')" == \
  "$stem.zip $stem-symbols.zip $stem.spdx.json " ]] || fail "SHA256SUMS lists: $(cat "$dist/SHA256SUMS")"
python3 - "$dist/$stem.spdx.json" "$package_dir" "$product" <<'PY' || failed=1
import hashlib, json, pathlib, sys
document = json.load(open(sys.argv[1], encoding="utf-8"))
folder = pathlib.Path(sys.argv[2])
problems = []
if document.get("spdxVersion") != "SPDX-2.3" or document.get("dataLicense") != "CC0-1.0":
    problems.append("not an SPDX 2.3 document")
shipped = {f"./{folder.name}/{p.name}": hashlib.sha256(p.read_bytes()).hexdigest()
           for p in folder.iterdir()}
listed = {f["fileName"]: next(c["checksumValue"] for c in f["checksums"]
                              if c["algorithm"] == "SHA256") for f in document["files"]}
if listed != shipped:
    problems.append(f"its files {sorted(listed)} are not the package's {sorted(shipped)}")
packages = {p["SPDXID"]: p for p in document["packages"]}
if packages["SPDXRef-Package-landmark-launcher"]["versionInfo"] != sys.argv[3]:
    problems.append("the launcher's version is not the executable's")
linked = {r["relatedSpdxElement"] for r in document["relationships"]
          if r["relationshipType"] == "STATIC_LINK"}
if linked != {"SPDXRef-Package-mingw-w64-runtime", "SPDXRef-Package-gcc-runtime"}:
    problems.append(f"statically linked: {sorted(linked)}")
ids = [document["SPDXID"]] + list(packages) + [f["SPDXID"] for f in document["files"]]
if len(set(ids)) != len(ids):
    problems.append("ids repeat")
for problem in problems:
    print(f"FAILED: the bill of materials: {problem}")
sys.exit(bool(problems))
PY

# A tree with changes that are not committed is refused before anything is built: a clone of
# the tree's commit, changed as a table says.
for change in "modified README.md" "untracked notes.txt"; do
  clone="$work/clone"
  rm -rf "$clone"
  git clone -q "$root" "$clone"
  case "$change" in
    modified*) echo "a change" >>"$clone/README.md" ;;
    untracked*) echo "a note" >"$clone/notes.txt" ;;
  esac
  status=0
  env -u LAUNCHER_PACKAGE_ALLOW_DIRTY bash "$clone/scripts/package.sh" >"$work/dirty.log" 2>&1 ||
    status=$?
  if [[ "$status" != 1 ]] || ! grep -q '^Not packaged: the tree has changes' "$work/dirty.log" ||
    [[ -e "$clone/dist" || -e "$clone/build-release" ]]; then
    fail "a tree with a ${change% *} file was not refused (status $status):"
    cat "$work/dirty.log"
  fi
done
rm -rf "$work/clone"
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
    quiet openssl req -newkey rsa:2048 -nodes -subj "$1" -keyout "$2.key" -out "$2.csr"
    printf '%s\n' "$3" > "$2.ext"
    quiet openssl x509 -req -in "$2.csr" -CA ca.pem -CAkey ca.key -CAcreateserial -days 2 \
      -extfile "$2.ext" -out "$2.pem"
  }
  issue "/C=KR/O=Throw-away makers/CN=Throw-away code signer" signer \
    "basicConstraints=CA:FALSE
keyUsage=critical,digitalSignature
extendedKeyUsage=codeSigning"
  issue "/CN=Throw-away time stamps" tsa \
    "basicConstraints=CA:FALSE
keyUsage=critical,digitalSignature
extendedKeyUsage=critical,timeStamping"
  cd "$root"
  signer=(LAUNCHER_SIGN_CERT="$keys/signer.pem" LAUNCHER_SIGN_KEY="$keys/signer.key")
  # package_with NAME SETTINGS...: package.sh into $work/NAME with these settings, its log beside.
  package_with() {
    local name="$1"
    shift
    env LAUNCHER_PACKAGE_ALLOW_DIRTY=1 LAUNCHER_PACKAGE_DIR="$work/$name" "${signer[@]}" "$@" \
      bash scripts/package.sh \
      >"$work/$name.log" 2>&1
  }
  # package_zip NAME: the package that run made, as its SHA256SUMS names it.
  package_zip() {
    echo "$work/$1/$(sed -n 's/^[0-9a-f]*  \(.*-windows-x86_64\.zip\)$/\1/p' "$work/$1/SHA256SUMS")"
  }
  # signed_exe NAME: the executable of that package, unpacked.
  signed_exe() {
    mkdir -p "$work/$1-exe"
    (cd "$work/$1-exe" && unzip -q -o "$(package_zip "$1")")
    find "$work/$1-exe" -name landmark-launcher.exe
  }
  if package_with signed LAUNCHER_SIGN_TSA_CERT="$keys/tsa.pem" LAUNCHER_SIGN_TSA_KEY="$keys/tsa.key"; then
    signed="$(signed_exe signed)"
    if ! osslsigncode verify -CAfile "$keys/ca.pem" -TSA-CAfile "$keys/ca.pem" -in "$signed" \
      >"$work/verify.log" 2>&1; then
      fail "the signature does not verify"
      cat "$work/verify.log"
    fi
    grep -q 'Timestamp Server Signature verification: ok' "$work/verify.log" ||
      fail "no verified time stamp"
    # The note's Authenticode hash is the signed file's, as osslsigncode computes it.
    digest="$(sed -n 's/^Calculated message digest *: *\([0-9A-Fa-f]*\).*/\1/p' "$work/verify.log" |
      head -1 | tr 'A-F' 'a-f')"
    signed_note="$(unzip -p "$(package_zip signed)" '*/DEPLOYING.txt' | tr -d '\r')"
    grep -qxF -- "- Authenticode SHA-256 (AppLocker and WDAC hash rules): $digest" \
      <<<"$signed_note" || fail "the signed package's note does not give the Authenticode hash $digest"
    grep -qxF -- "- Signed by (Get-AuthenticodeSignature, SignerCertificate.Subject): CN=Throw-away code signer, O=Throw-away makers, C=KR" \
      <<<"$signed_note" || fail "the signed package's note does not name its publisher"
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
    cat "$work/signed.log"
  fi

  # Without a time stamp: signed all the same.
  if package_with untimed LAUNCHER_SIGN_TIMESTAMP_URL=none; then
    osslsigncode verify -CAfile "$keys/ca.pem" -in "$(signed_exe untimed)" >"$work/untimed-verify.log" 2>&1 ||
      { fail "the signature without a time stamp does not verify"; cat "$work/untimed-verify.log"; }
    if grep -q 'Timestamp Server Signature verification: ok' "$work/untimed-verify.log"; then
      fail "a time stamp where none was asked for"
    fi
  else
    fail "package.sh without a time stamp failed"
    cat "$work/untimed.log"
  fi

  # A time-stamping service out of reach (nothing listens on the discard port): a message that
  # says what to do, and nothing of the build left, the checksums of an earlier one included.
  mkdir -p "$work/offline"
  echo "an earlier build" >"$work/offline/SHA256SUMS"
  if package_with offline LAUNCHER_SIGN_TIMESTAMP_URL=http://127.0.0.1:9/; then
    fail "package.sh signed with a time-stamping service out of reach"
  else
    grep -q '^Signing failed, and nothing was packaged' "$work/offline.log" &&
      grep -q 'LAUNCHER_SIGN_TIMESTAMP_URL=none' "$work/offline.log" ||
      { fail "no clear message when the time stamp cannot be had:"; cat "$work/offline.log"; }
    left="$(ls -A "$work/offline")"
    [[ -z "$left" ]] || fail "a failed signing left in the package folder: $left"
  fi
else
  echo "osslsigncode or openssl is missing: the signing test is not run"
fi

if ((failed == 0)); then echo "the package passes"; fi
exit "$failed"
