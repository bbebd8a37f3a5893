#!/usr/bin/env python3
"""Writes a ZIP archive for the tests: makezip.py OUT.zip ENTRIES.json

ENTRIES.json is a list of entries: {"name": "a/b.txt", "data": "text" | "file": "path" |
"zeros": N, "mode": 493, "symlink": "target", "stored": false, "dos": false, "declare": N}.
Unix modes are kept in the archive unless "dos" is set; "zeros" streams N zero bytes (a bomb
costs little memory); "declare" writes N as the entry's uncompressed size in its headers
instead of the true one.
"""
import json
import stat
import struct
import sys
import zipfile


def declare(out, lies):
    """Overwrites the uncompressed size of the named entries in both of their headers."""
    with open(out, "r+b") as f:
        data = bytearray(f.read())
        with zipfile.ZipFile(out) as z:
            infos = {i.filename: i for i in z.infolist()}
        for name, size in lies.items():
            local = infos[name].header_offset
            struct.pack_into("<I", data, local + 22, size)
            central = data.find(b"PK\x01\x02", 0)
            while central >= 0:
                length = struct.unpack_from("<H", data, central + 28)[0]
                if data[central + 46:central + 46 + length] == name.encode("utf-8"):
                    struct.pack_into("<I", data, central + 24, size)
                central = data.find(b"PK\x01\x02", central + 46)
        f.seek(0)
        f.write(data)


def main(out, listing):
    with open(listing, encoding="utf-8") as f:
        entries = json.load(f)
    lies = {}
    with zipfile.ZipFile(out, "w", allowZip64=True) as z:
        for e in entries:
            info = zipfile.ZipInfo(e["name"], date_time=(2026, 1, 2, 3, 4, 6))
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
            z.writestr(info, data)
    if lies:
        declare(out, lies)


if __name__ == "__main__":
    main(sys.argv[1], sys.argv[2])
