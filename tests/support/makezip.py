#!/usr/bin/env python3
"""Writes a ZIP archive for the tests: makezip.py OUT.zip ENTRIES.json

ENTRIES.json is a list of entries: {"name": "a/b.txt", "data": "text" | "file": "path",
"mode": 493, "symlink": "target", "stored": false}. Unix modes are kept in the archive.
"""
import json
import stat
import sys
import zipfile


def main(out, listing):
    with open(listing, encoding="utf-8") as f:
        entries = json.load(f)
    with zipfile.ZipFile(out, "w") as z:
        for e in entries:
            info = zipfile.ZipInfo(e["name"], date_time=(2026, 1, 2, 3, 4, 6))
            info.create_system = 3
            info.compress_type = zipfile.ZIP_STORED if e.get("stored") else zipfile.ZIP_DEFLATED
            if "symlink" in e:
                info.external_attr = (stat.S_IFLNK | 0o777) << 16
                z.writestr(info, e["symlink"])
                continue
            if "file" in e:
                with open(e["file"], "rb") as f:
                    data = f.read()
            else:
                data = e.get("data", "").encode("utf-8")
            kind = stat.S_IFDIR if e["name"].endswith("/") else stat.S_IFREG
            info.external_attr = (kind | e.get("mode", 0o644)) << 16
            z.writestr(info, data)


if __name__ == "__main__":
    main(sys.argv[1], sys.argv[2])
