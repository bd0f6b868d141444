#!/usr/bin/env python3
"""What scripts/package.sh writes about the files it ships.

  release_files.py authenticode EXE
      The Authenticode SHA-256 of a PE file, as Windows' hash rules (AppLocker, WDAC) and
      Get-AppLockerFileInformation give it: the file without its checksum field, its
      certificate table entry and the certificate table itself.
  release_files.py sbom PACKAGE_DIR PACKAGE_ZIP VERSION COMMIT OUTPUT
      An SPDX 2.3 JSON document of the files in PACKAGE_DIR (the package's one folder) and the
      components linked statically into the executable. The same inputs give the same bytes:
      the date is SOURCE_DATE_EPOCH's, every id is made from names, none is random.
"""
import datetime
import hashlib
import json
import os
import pathlib
import subprocess
import sys


def authenticode_sha256(path):
    data = pathlib.Path(path).read_bytes()
    pe = int.from_bytes(data[0x3C:0x40], "little")
    if data[pe:pe + 4] != b"PE\0\0":
        sys.exit(f"{path} is not a PE file")
    optional = pe + 24
    magic = int.from_bytes(data[optional:optional + 2], "little")
    directories = optional + (112 if magic == 0x20B else 96)
    checksum = optional + 64
    certificate_entry = directories + 4 * 8
    table = int.from_bytes(data[certificate_entry:certificate_entry + 4], "little")
    table_size = int.from_bytes(data[certificate_entry + 4:certificate_entry + 8], "little")
    digest = hashlib.sha256()
    digest.update(data[:checksum])
    digest.update(data[checksum + 4:certificate_entry])
    if table_size:
        digest.update(data[certificate_entry + 8:table])
        digest.update(data[table + table_size:])
    else:
        digest.update(data[certificate_entry + 8:])
    return digest.hexdigest()


def installed_version(package):
    try:
        return subprocess.run(["dpkg-query", "-W", "-f=${Version}", package], check=True,
                              capture_output=True, text=True).stdout or "NOASSERTION"
    except (OSError, subprocess.CalledProcessError):
        return "NOASSERTION"


LUCENT = """Permission to use, copy, modify, and distribute this software and its documentation for
any purpose and without fee is hereby granted, provided that the above copyright notice appear
in all copies and that both that the copyright notice and this permission notice and warranty
disclaimer appear in supporting documentation, and that the name of Lucent or any of its
entities not be used in advertising or publicity pertaining to distribution of the software
without specific, written prior permission."""


def sbom(package_dir, package_zip, version, commit, output):
    package_dir = pathlib.Path(package_dir)
    created = datetime.datetime.fromtimestamp(int(os.environ["SOURCE_DATE_EPOCH"]),
                                              datetime.timezone.utc)
    files = []
    sha1s = []
    for path in sorted(p for p in package_dir.rglob("*") if p.is_file()):
        data = path.read_bytes()
        name = path.relative_to(package_dir.parent).as_posix()
        sha1 = hashlib.sha1(data).hexdigest()
        sha1s.append(sha1)
        files.append({
            "fileName": f"./{name}",
            "SPDXID": "SPDXRef-File-" + "".join(c if c.isalnum() else "-" for c in path.name),
            "checksums": [{"algorithm": "SHA1", "checksumValue": sha1},
                          {"algorithm": "SHA256",
                           "checksumValue": hashlib.sha256(data).hexdigest()}],
        })
    launcher = "SPDXRef-Package-landmark-launcher"
    components = [
        ("SPDXRef-Package-mingw-w64-runtime", "mingw-w64 runtime",
         installed_version("mingw-w64-x86-64-dev"), "https://www.mingw-w64.org/",
         "ZPL-2.1 AND LicenseRef-mingw-w64-public-domain AND LicenseRef-Lucent-gdtoa"),
        ("SPDXRef-Package-gcc-runtime", "GCC run-time libraries (libstdc++, libgcc, libgcc_eh)",
         installed_version("gcc-mingw-w64-x86-64-win32"), "https://gcc.gnu.org/",
         "GPL-3.0-or-later WITH GCC-exception-3.1"),
    ]
    packages = [{
        "name": "landmark-launcher",
        "SPDXID": launcher,
        "versionInfo": version,
        "supplier": "Organization: "
                    + (os.environ.get("LAUNCHER_COMPANY_NAME") or "landmark-launcher developers"),
        "downloadLocation": "NOASSERTION",
        "sourceInfo": f"built from commit {commit}",
        "packageFileName": pathlib.Path(package_zip).name,
        "checksums": [{"algorithm": "SHA256", "checksumValue":
                       hashlib.sha256(pathlib.Path(package_zip).read_bytes()).hexdigest()}],
        "filesAnalyzed": True,
        "packageVerificationCode": {"packageVerificationCodeValue":
                                    hashlib.sha1("".join(sorted(sha1s)).encode()).hexdigest()},
        "licenseConcluded": "MIT",
        "licenseDeclared": "MIT",
        "copyrightText": "Copyright (c) 2026 landmark-launcher developers",
        "hasFiles": [f["SPDXID"] for f in files],
    }]
    for spdx_id, name, component_version, location, licence in components:
        packages.append({
            "name": name, "SPDXID": spdx_id, "versionInfo": component_version,
            "downloadLocation": location, "filesAnalyzed": False,
            "licenseConcluded": licence, "licenseDeclared": licence,
            "copyrightText": "NOASSERTION",
        })
    packages.append({
        "name": "CPython", "SPDXID": "SPDXRef-Package-cpython", "versionInfo": "3.10",
        "downloadLocation": "https://www.python.org/", "filesAnalyzed": False,
        "licenseConcluded": "NOASSERTION", "licenseDeclared": "PSF-2.0",
        "copyrightText": "NOASSERTION",
        "comment": "Loaded at run time from the Python environment; not in the package.",
    })
    executable = next(f["SPDXID"] for f in files if f["fileName"].endswith("/landmark-launcher.exe"))
    relationships = [{"spdxElementId": "SPDXRef-DOCUMENT", "relationshipType": "DESCRIBES",
                      "relatedSpdxElement": launcher}]
    relationships += [{"spdxElementId": launcher, "relationshipType": "CONTAINS",
                       "relatedSpdxElement": f["SPDXID"]} for f in files]
    relationships += [{"spdxElementId": executable, "relationshipType": "STATIC_LINK",
                       "relatedSpdxElement": c[0]} for c in components]
    relationships.append({"spdxElementId": "SPDXRef-Package-cpython",
                          "relationshipType": "RUNTIME_DEPENDENCY_OF",
                          "relatedSpdxElement": launcher})
    name = package_dir.name
    document = {
        "spdxVersion": "SPDX-2.3",
        "dataLicense": "CC0-1.0",
        "SPDXID": "SPDXRef-DOCUMENT",
        "name": name,
        "documentNamespace": f"https://landmark-launcher.invalid/spdx/{name}/{commit}/"
                             + packages[0]["checksums"][0]["checksumValue"],
        "creationInfo": {"created": created.strftime("%Y-%m-%dT%H:%M:%SZ"),
                         "creators": ["Tool: landmark-launcher-package.sh",
                                      "Organization: landmark-launcher developers"]},
        "documentDescribes": [launcher],
        "packages": packages,
        "files": files,
        "hasExtractedLicensingInfos": [
            {"licenseId": "LicenseRef-mingw-w64-public-domain",
             "name": "mingw-w64 public domain dedication",
             "extractedText": "The mingw-w64 start-up code (mingw-w64-crt/crt) and headers are "
                              "in the public domain."},
            {"licenseId": "LicenseRef-Lucent-gdtoa", "name": "Lucent Technologies notice",
             "extractedText": "Copyright (C) 1997-2001 Lucent Technologies\n\n" + LUCENT},
        ],
        "relationships": relationships,
    }
    pathlib.Path(output).write_text(json.dumps(document, indent=2, ensure_ascii=False) + "\n",
                                    encoding="utf-8")


if __name__ == "__main__":
    if len(sys.argv) == 3 and sys.argv[1] == "authenticode":
        print(authenticode_sha256(sys.argv[2]))
    elif len(sys.argv) == 7 and sys.argv[1] == "sbom":
        sbom(*sys.argv[2:])
    else:
        sys.exit(__doc__)
