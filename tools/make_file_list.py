#!/usr/bin/env python3
"""Writes a bundle's file list ("etc/files"): the JSON array the update agent
compares with the server's list to find the files it must download.

    make_file_list.py OUT PREFIX=FOLDER...

Every file under FOLDER is listed as PREFIX/<its path under FOLDER>, with its
size and the MD5 of its bytes, sorted by name: [["home/script/a.lua", 12,
"<md5>"], ...]. The list is written next to OUT and renamed over it.
"""
import hashlib
import json
import os
import sys


def main(argv):
    if len(argv) < 2:
        print(__doc__.strip(), file=sys.stderr)
        return 2
    out = argv[0]
    rows = []
    for arg in argv[1:]:
        prefix, _, folder = arg.partition("=")
        if not folder or not os.path.isdir(folder):
            print("make_file_list: %r is not PREFIX=FOLDER" % arg, file=sys.stderr)
            return 1
        for root, _, files in os.walk(folder):
            for f in files:
                path = os.path.join(root, f)
                name = prefix.rstrip("/") + "/" + os.path.relpath(path, folder).replace(os.sep, "/")
                with open(path, "rb") as fh:
                    data = fh.read()
                rows.append([name, len(data), hashlib.md5(data).hexdigest()])
    rows.sort()
    os.makedirs(os.path.dirname(out) or ".", exist_ok=True)
    temp = out + ".part"
    with open(temp, "w") as fh:
        fh.write("[\n" + ",\n".join(json.dumps(r) for r in rows) + "\n]\n")
    os.replace(temp, out)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
