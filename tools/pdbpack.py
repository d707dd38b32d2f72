#!/usr/bin/env python3
"""Packs files into a ".pdb" resource database (SQLite, one table "resource").

    pdbpack.py OUT.pdb [SOURCE...]

Each SOURCE is a folder, whose files are stored under their paths relative to
it, or NAME=FILE, which stores one host file under NAME. Later sources replace
earlier rows of the same name, so an overriding file can follow its folder.
Names use "/" separators with no leading "/", as the engine looks them up.
The database is written next to OUT and renamed over it, so a failed run
never leaves a half-written database behind.
"""
import hashlib
import os
import sqlite3
import sys

CREATE = ("CREATE TABLE IF NOT EXISTS resource (file_name varchar(260) PRIMARY KEY, "
          "md5 var_char(32), file_data BLOB)")
MAX_NAME = 260


def check_name(name):
    parts = name.split("/")
    if (not name or name.startswith("/") or "\\" in name or len(name) > MAX_NAME
            or any(p in ("", ".", "..") for p in parts)):
        raise ValueError("pdbpack: refused file name %r" % name)
    return name


def collect(sources):
    rows = {}
    for src in sources:
        if "=" in src and not os.path.isdir(src):
            name, path = src.split("=", 1)
            rows[check_name(name)] = path
            continue
        if not os.path.isdir(src):
            raise ValueError("pdbpack: no such folder %r" % src)
        for root, dirs, files in os.walk(src):
            dirs.sort()
            for f in sorted(files):
                path = os.path.join(root, f)
                name = os.path.relpath(path, src).replace(os.sep, "/")
                rows[check_name(name)] = path
    return rows


def pack(out, sources):
    rows = collect(sources)
    tmp = out + ".tmp"
    if os.path.exists(tmp):
        os.remove(tmp)
    db = sqlite3.connect(tmp)
    try:
        db.execute(CREATE)
        for name in sorted(rows):
            with open(rows[name], "rb") as fh:
                data = fh.read()
            db.execute("INSERT OR REPLACE INTO resource VALUES (?, ?, ?)",
                       (name, hashlib.md5(data).hexdigest(), sqlite3.Binary(data)))
        db.commit()
    finally:
        db.close()
    os.replace(tmp, out)
    return len(rows)


def main(argv):
    if len(argv) < 2:
        sys.stderr.write(__doc__)
        return 2
    out_dir = os.path.dirname(os.path.abspath(argv[1]))
    os.makedirs(out_dir, exist_ok=True)
    try:
        count = pack(argv[1], argv[2:])
    except (OSError, ValueError) as e:
        sys.stderr.write("%s\n" % e)
        return 1
    print("pdbpack: %s: %d files" % (argv[1], count))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
