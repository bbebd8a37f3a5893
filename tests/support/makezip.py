#!/usr/bin/env python3
"""Writes a ZIP archive for the tests: makezip.py OUT.zip ENTRIES.json

ENTRIES.json is a list of entries: {"name": "a/b.txt", "data": "text" | "file": "path" |
"zeros": N, "mode": 493, "symlink": "target", "stored": false, "dos": false, "declare": N,
"password": "text", "time": [Y, M, D, h, m, s], "utime": SECONDS}.
Unix modes are kept in the archive unless "dos" is set; "zeros" streams N zero bytes (a bomb
costs little memory); "declare" writes N as the entry's uncompressed size in its headers
instead of the true one; "password" stores the entry encrypted with the traditional PKWARE
cipher, as "zip -P" does (Python's zipfile reads such entries but cannot write them); "time" is
the entry's DOS date and time (local, even seconds; 2026-01-02 03:04:06 when not given); "utime"
adds the extended timestamp field (0x5455) with that modification time, in seconds since the
epoch (UTC).
"""
import json
import os
import stat
import struct
import sys
import zipfile
import zlib


def crc_byte(crc, byte):
    """One byte of the CRC-32 register, without zlib's inversions around it."""
    return zlib.crc32(bytes([byte]), crc ^ 0xFFFFFFFF) ^ 0xFFFFFFFF


def pkware_encrypt(password, plain, crc):
    """The entry's data as the traditional cipher stores it: a 12-byte header, then the data."""
    keys = [0x12345678, 0x23456789, 0x34567890]

    def update(byte):
        keys[0] = crc_byte(keys[0], byte)
        keys[1] = ((keys[1] + (keys[0] & 0xFF)) * 134775813 + 1) & 0xFFFFFFFF
        keys[2] = crc_byte(keys[2], keys[1] >> 24)

    for byte in password:
        update(byte)
    out = bytearray()
    # The header's last byte is the CRC's high byte, which a reader checks the password by.
    for byte in os.urandom(11) + bytes([crc >> 24]) + plain:
        k = (keys[2] | 2) & 0xFFFF
        out.append(byte ^ (((k * (k ^ 1)) >> 8) & 0xFF))
        update(byte)
    return bytes(out)


def mark_encrypted(out, plains):
    """Sets the encryption flag, the plain CRC and the plain size of the named stored entries
    (plains: name -> (password, plain data))."""
    with zipfile.ZipFile(out) as z:
        flags = {i.filename: i.flag_bits for i in z.infolist()}
    patch_headers(out, {name: [("<H", 6, 8, flags[name] | 1), ("<I", 14, 16, zlib.crc32(plain)),
                               ("<I", 22, 24, len(plain))]
                        for name, (_, plain) in plains.items()})
    # A reader of its own opens the entries with their password.
    with zipfile.ZipFile(out) as z:
        for name, (password, plain) in plains.items():
            assert z.read(name, pwd=password) == plain


def patch_headers(out, changes):
    """Overwrites fields of named entries in both of their headers. changes: name -> list of
    (struct format, offset in the local header, offset in the central header, value)."""
    with open(out, "r+b") as f:
        data = bytearray(f.read())
        with zipfile.ZipFile(out) as z:
            infos = {i.filename: i for i in z.infolist()}
        for name, fields in changes.items():
            local = infos[name].header_offset
            for fmt, at_local, _, value in fields:
                struct.pack_into(fmt, data, local + at_local, value)
            central = data.find(b"PK\x01\x02", 0)
            while central >= 0:
                length = struct.unpack_from("<H", data, central + 28)[0]
                if data[central + 46:central + 46 + length] == name.encode("utf-8"):
                    for fmt, _, at_central, value in fields:
                        struct.pack_into(fmt, data, central + at_central, value)
                central = data.find(b"PK\x01\x02", central + 46)
        f.seek(0)
        f.write(data)


def declare(out, lies):
    """Overwrites the uncompressed size of the named entries in both of their headers."""
    patch_headers(out, {name: [("<I", 22, 24, size)] for name, size in lies.items()})


def main(out, listing):
    with open(listing, encoding="utf-8") as f:
        entries = json.load(f)
    lies = {}
    plains = {}
    with zipfile.ZipFile(out, "w", allowZip64=True) as z:
        for e in entries:
            info = zipfile.ZipInfo(e["name"], date_time=tuple(e.get("time", (2026, 1, 2, 3, 4, 6))))
            if "utime" in e:
                info.extra = struct.pack("<HHBI", 0x5455, 5, 1, e["utime"])
            info.create_system = 0 if e.get("dos") else 3
            info.compress_type = zipfile.ZIP_STORED if e.get("stored") else zipfile.ZIP_DEFLATED
            if "declare" in e:
                lies[e["name"]] = e["declare"]
            if "symlink" in e:
                info.external_attr = (stat.S_IFLNK | 0o777) << 16
                z.writestr(info, e["symlink"])
                continue
            kind = stat.S_IFDIR if e["name"].endswith("/") else stat.S_IFREG
            if not e.get("dos"):
                info.external_attr = (kind | e.get("mode", 0o644)) << 16
            if "zeros" in e:
                block = bytes(1 << 20)
                with z.open(info, "w", force_zip64=True) as w:
                    left = e["zeros"]
                    while left > 0:
                        w.write(block[:min(left, len(block))])
                        left -= len(block)
                continue
            if "file" in e:
                with open(e["file"], "rb") as f:
                    data = f.read()
            else:
                data = e.get("data", "").encode("utf-8")
            if "password" in e:
                password = e["password"].encode("utf-8")
                plains[e["name"]] = (password, data)
                info.compress_type = zipfile.ZIP_STORED
                data = pkware_encrypt(password, data, zlib.crc32(data))
            z.writestr(info, data)
    if lies:
        declare(out, lies)
    if plains:
        mark_encrypted(out, plains)


if __name__ == "__main__":
    main(sys.argv[1], sys.argv[2])
