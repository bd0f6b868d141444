"""Example detection script: lists the DICOM Part 10 files of a folder.

The launcher calls main(dicom_directory, exe_directory) and takes the int it returns as its
outcome. This example uses the standard library only.
"""

import os
import struct
import sys

NO_DICOM_FILES = 2
NOT_A_FOLDER = 3

# (group, element) -> name of the few tags this example reads.
TAGS = {
    (0x0010, 0x0010): "patient",
    (0x0028, 0x0010): "rows",
    (0x0028, 0x0011): "columns",
    (0x0008, 0x0060): "modality",
}
TEXT_VRS = {b"PN", b"LO", b"CS", b"SH", b"DA", b"UI", b"DS", b"IS"}
LONG_VRS = {b"OB", b"OW", b"OF", b"SQ", b"UT", b"UN"}


def read_tags(data):
    """Reads explicit-VR little-endian data elements after the 'DICM' marker."""
    found = {}
    offset = 132
    while offset + 8 <= len(data):
        group, element = struct.unpack_from("<HH", data, offset)
        vr = data[offset + 4:offset + 6]
        if vr in LONG_VRS:
            (length,) = struct.unpack_from("<I", data, offset + 8)
            value_offset = offset + 12
        else:
            (length,) = struct.unpack_from("<H", data, offset + 6)
            value_offset = offset + 8
        if length == 0xFFFFFFFF or value_offset + length > len(data):
            break
        value = data[value_offset:value_offset + length]
        name = TAGS.get((group, element))
        if name is not None:
            if vr == b"US":
                found[name] = struct.unpack_from("<H", value)[0]
            elif vr in TEXT_VRS:
                found[name] = value.decode("ascii", "replace").strip(" \0").replace("^", " ")
        if (group, element) == (0x7FE0, 0x0010):
            break
        offset = value_offset + length
    return found


def is_dicom(data):
    return len(data) >= 132 and data[128:132] == b"DICM"


def main(dicom_directory, exe_directory):
    if not os.path.isdir(dicom_directory):
        print(f"not a folder: {dicom_directory}")
        return NOT_A_FOLDER
    count = 0
    for name in sorted(os.listdir(dicom_directory)):
        path = os.path.join(dicom_directory, name)
        if not os.path.isfile(path):
            continue
        with open(path, "rb") as file:
            data = file.read()
        if not is_dicom(data):
            continue
        count += 1
        tags = read_tags(data)
        size = f"{tags.get('columns', '?')}x{tags.get('rows', '?')}"
        print(f"{name}: patient {tags.get('patient', '?')}, "
              f"{tags.get('modality', '?')} image {size}")
    print(f"{count} DICOM file(s) in {dicom_directory}")
    sys.stdout.flush()
    return 0 if count else NO_DICOM_FILES
