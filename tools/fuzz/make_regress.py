#!/usr/bin/env python3
"""Writes the damaged files of tools/fuzz/regress/ from the seed table that the fuzz targets
build (TAV_FUZZ_SEEDS=DIR build/fuzz/fuzz_cdx /dev/null writes it to DIR):
    make_regress.py SEED_DIR
Each file is a kind of damage that once hung or ended the process; the fuzz targets'
regression runs open, walk and change the table with it. Inputs that the fuzzer found are
kept there as found (dbf/memo-next-free-past-the-end: a memo file whose next free block lies
far past its end, with texts whose lengths reach there once the file has grown to it)."""
import os
import struct
import sys

seed = sys.argv[1]
here = os.path.join(os.path.dirname(os.path.abspath(__file__)), "regress")
read = lambda n: open(os.path.join(seed, "seed." + n), "rb").read()
dbf, fpt, cdx, ntx = read("dbf"), read("fpt"), read("cdx"), read("ntx")
CUT = b"\n--8<--\n"


def write(target, name, data):
    os.makedirs(os.path.join(here, target), exist_ok=True)
    open(os.path.join(here, target, name), "wb").write(data)


def le32(b, at, v):
    return b[:at] + struct.pack("<I", v) + b[at + 4:]


def le16(b, at, v):
    return b[:at] + struct.pack("<H", v) + b[at + 2:]


# Tables: header against fields and file size.
count = struct.unpack_from("<I", dbf, 4)[0]
reclen = struct.unpack_from("<H", dbf, 10)[0]
write("dbf", "record-longer-than-fields", le16(dbf, 10, reclen + 1) + CUT + fpt)
write("dbf", "count-past-the-file", le32(dbf, 4, count + 50) + CUT + fpt)
write("dbf", "count-short-of-the-records", le32(dbf, 4, count - 7) + CUT + fpt)
write("dbf", "header-past-the-file", le16(dbf, 8, 0xFFF0) + CUT + fpt)
write("dbf", "memo-block-size-zero", dbf + CUT + fpt[:6] + b"\0\0" + fpt[8:])

# Compound indexes: leaves in loops, free lists into pages in use.
pages = [off for off in range(1024, len(cdx) - 511, 512) if struct.unpack_from("<H", cdx, off)[0] == 2]
first = [p for p in pages if struct.unpack_from("<I", cdx, p + 4)[0] == 0xFFFFFFFF][0]
last = [p for p in pages if struct.unpack_from("<I", cdx, p + 8)[0] == 0xFFFFFFFF][-1]
write("cdx", "leaf-linked-to-itself", le32(cdx, first + 8, first))
write("cdx", "ring-back-to-first-leaf", le32(le32(cdx, last + 8, first), first + 4, last))
write("cdx", "free-list-names-a-leaf", le32(cdx, 4, pages[len(pages) // 2]))
write("cdx", "free-list-names-the-header", le32(cdx, 4, 512))
end = len(cdx)
write("cdx", "free-page-names-itself", le32(le32(cdx + b"\0" * 512, end, end), 4, end))

# NTX: a page naming itself as its child, a root past the end.
root = struct.unpack_from("<I", ntx, 4)[0]
write("ntx", "root-past-the-end", le32(ntx, 4, len(ntx) + 1024))
item = struct.unpack_from("<H", ntx, root + 2)[0]  # the first item: its child page first
write("ntx", "page-child-of-itself", le32(ntx, root + item, root))

# Registry stores: a name with a line break, ANSI bytes without the byte-order mark.
store = ("\ufeffWindows Registry Editor Version 5.00\r\n\r\n"
         "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Tav]\r\n\"Wersja\"=\"26.01.040\"\r\n\r\n").encode("utf-16-le")
write("registry", "sound", store)
write("registry", "unterminated-key", store.replace("]".encode("utf-16-le"), b"", 1))
write("registry", "ansi-without-mark",
      "REGEDIT4\r\n\r\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\Tav]\r\n\"Nazwa\"=\"Zak\xb3ad\"\r\n".encode("latin-1"))
