"""Writes a few tiny DICOM Part 10 files (explicit VR little endian) into a folder.

Usage: make_sample_dicom.py FOLDER
"""

import os
import struct
import sys

EXPLICIT_VR_LITTLE_ENDIAN = b"1.2.840.10008.1.2.1"
CT_IMAGE_STORAGE = b"1.2.840.10008.5.1.4.1.1.2"
LONG_VRS = {b"OB", b"OW", b"OF", b"SQ", b"UT", b"UN"}

SAMPLES = [
    ("case01.dcm", b"Doe^Jane", b"CT", 4, 3),
    ("case02.dcm", b"Roe^Richard", b"MR", 8, 8),
    ("case03.dcm", b"Kim^Minji", b"CT", 2, 5),
]


def element(group, number, vr, value):
    if len(value) % 2:
        value += b"\0" if vr in (b"UI", b"OB") else b" "
    if vr in LONG_VRS:
        return struct.pack("<HH2sHI", group, number, vr, 0, len(value)) + value
    return struct.pack("<HH2sH", group, number, vr, len(value)) + value


def dicom_file(index, patient, modality, rows, columns):
    instance = b"1.2.826.0.1.3680043.2.1125." + str(index).encode()
    meta_body = (
        element(0x0002, 0x0001, b"OB", b"\0\1")
        + element(0x0002, 0x0002, b"UI", CT_IMAGE_STORAGE)
        + element(0x0002, 0x0003, b"UI", instance)
        + element(0x0002, 0x0010, b"UI", EXPLICIT_VR_LITTLE_ENDIAN)
    )
    meta = element(0x0002, 0x0000, b"UL", struct.pack("<I", len(meta_body))) + meta_body
    pixels = bytes((r * columns + c) % 256 for r in range(rows) for c in range(columns) for _ in (0, 1))
    dataset = (
        element(0x0008, 0x0060, b"CS", modality)
        + element(0x0010, 0x0010, b"PN", patient)
        + element(0x0028, 0x0010, b"US", struct.pack("<H", rows))
        + element(0x0028, 0x0011, b"US", struct.pack("<H", columns))
        + element(0x7FE0, 0x0010, b"OW", pixels)
    )
    return b"\0" * 128 + b"DICM" + meta + dataset


def main():
    folder = sys.argv[1]
    os.makedirs(folder, exist_ok=True)
    for index, (name, patient, modality, rows, columns) in enumerate(SAMPLES, start=1):
        with open(os.path.join(folder, name), "wb") as file:
            file.write(dicom_file(index, patient, modality, rows, columns))
    with open(os.path.join(folder, "notes.txt"), "w") as file:
        file.write("not a DICOM file\n")


if __name__ == "__main__":
    main()
