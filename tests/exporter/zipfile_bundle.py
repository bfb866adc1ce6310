#!/usr/bin/env python3
"""Writes a bundle with Python's zipfile, a ZIP writer of its own, in forms the program's export never
makes: any compression method for each entry, an entry marked encrypted, and the ZIP64 layout that
an archive beyond 4 GiB needs (every size and offset in ZIP64 records) with entries of any size.
Python's own reader checks the archive before it is handed over. The archive is made in memory:
an entry beyond 4 GiB has to compress well.

    zipfile_bundle.py OUT MANIFEST MEDIA MEDIA_ENTRY MANIFEST_METHOD MEDIA_METHOD plain|zip64 [PREFIX_LINES]

A method is stored, deflate, bzip2, lzma, or encrypted (Deflate data marked as encrypted).
PREFIX_LINES puts that many lines of a self-extractor's stub before the archive.
"""
import io
import os
import struct
import sys
import zipfile

ZIP64_FIELDS = 0xFFFFFFFF
METHODS = {"stored": zipfile.ZIP_STORED, "deflate": zipfile.ZIP_DEFLATED, "bzip2": zipfile.ZIP_BZIP2,
           "lzma": zipfile.ZIP_LZMA, "encrypted": zipfile.ZIP_DEFLATED}


CHUNK = 1 << 20


def write_entries(entries, zip64):
    """The archive in memory; each entry's data streams from its file, so only what it compresses to is held."""
    buffer = io.BytesIO()
    with zipfile.ZipFile(buffer, "w") as archive:
        for name, path, method in entries:
            info = zipfile.ZipInfo(name, date_time=(1980, 1, 1, 0, 0, 0))
            info.compress_type = METHODS[method]
            large = os.path.getsize(path) >= zipfile.ZIP64_LIMIT  # zipfile wants to be told ahead
            with archive.open(info, "w", force_zip64=zip64 or large) as entry, open(path, "rb") as source:
                while chunk := source.read(CHUNK):
                    entry.write(chunk)
    return bytearray(buffer.getvalue())


def same_content(archive, name, path):
    with archive.open(name) as entry, open(path, "rb") as source:
        while True:
            expected = source.read(CHUNK)
            if entry.read(len(expected) or 1) != expected:
                return False
            if not expected:
                return True


def central_entries(archive):
    """(offset of the record, its name) of each central directory record."""
    end_at = archive.rfind(b"PK\x05\x06")
    directory_size, directory_at = struct.unpack("<II", archive[end_at + 12:end_at + 20])
    at, found = directory_at, []
    while at < directory_at + directory_size:
        name_length, extra_length, comment_length = struct.unpack("<HHH", archive[at + 28:at + 34])
        found.append((at, bytes(archive[at + 46:at + 46 + name_length])))
        at += 46 + name_length + extra_length + comment_length
    return found


def mark_encrypted(archive, name):
    for at, entry_name in central_entries(archive):
        if entry_name == name:
            archive[at + 8] |= 1
            local_at = struct.unpack("<I", archive[at + 42:at + 46])[0]
            archive[local_at + 6] |= 1


def without_zip64_field(extra):
    kept, at = b"", 0
    while at + 4 <= len(extra):
        header_id, length = struct.unpack("<HH", extra[at:at + 4])
        if header_id != 1:
            kept += extra[at:at + 4 + length]
        at += 4 + length
    return kept


def zip64_directory(archive):
    """The archive with its central directory and end records written again in their ZIP64 form."""
    end_at = archive.rfind(b"PK\x05\x06")
    count, directory_size, directory_at = struct.unpack("<HII", archive[end_at + 10:end_at + 20])
    rewritten = b""
    for at, name in central_entries(archive):
        fixed = bytearray(archive[at:at + 46])
        name_length, extra_length, comment_length = struct.unpack("<HHH", fixed[28:34])
        extra = archive[at + 46 + name_length:at + 46 + name_length + extra_length]
        comment = archive[at + 46 + name_length + extra_length:at + 46 + name_length + extra_length + comment_length]
        compressed, uncompressed = struct.unpack("<II", fixed[20:28])
        local_at = struct.unpack("<I", fixed[42:46])[0]
        extra = struct.pack("<HHQQQ", 1, 24, uncompressed, compressed, local_at) + without_zip64_field(extra)
        fixed[20:28] = struct.pack("<II", ZIP64_FIELDS, ZIP64_FIELDS)
        fixed[30:32] = struct.pack("<H", len(extra))
        fixed[42:46] = struct.pack("<I", ZIP64_FIELDS)
        rewritten += bytes(fixed) + name + extra + comment
    zip64_end_at = directory_at + len(rewritten)
    zip64_end = struct.pack("<IQHHIIQQQQ", 0x06064B50, 44, 45, 45, 0, 0, count, count, len(rewritten), directory_at)
    locator = struct.pack("<IIQI", 0x07064B50, 0, zip64_end_at, 1)
    end = struct.pack("<IHHHHIIH", 0x06054B50, 0, 0, 0xFFFF, 0xFFFF, ZIP64_FIELDS, ZIP64_FIELDS, 0)
    return bytearray(archive[:directory_at] + rewritten + zip64_end + locator + end)


def main():
    out, manifest_path, media_path, media_entry, manifest_method, media_method, layout = sys.argv[1:8]
    prefix = b"#!/bin/sh\nexit 0\n" * int(sys.argv[8]) if len(sys.argv) > 8 else b""
    entries = [("manifest.json", manifest_path, manifest_method), (media_entry, media_path, media_method)]
    archive = write_entries(entries, layout == "zip64")
    for name, _, method in entries:
        if method == "encrypted":
            mark_encrypted(archive, name.encode())
    if layout == "zip64":
        archive = zip64_directory(archive)
    archive = bytearray(prefix) + archive
    with zipfile.ZipFile(io.BytesIO(bytes(archive))) as check:
        for name, path, method in entries:
            if method in ("stored", "deflate"):
                assert same_content(check, name, path), name
    with open(out, "wb") as out_file:
        out_file.write(archive)


if __name__ == "__main__":
    main()
