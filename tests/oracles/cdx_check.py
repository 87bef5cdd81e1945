#!/usr/bin/python3
"""Structure checker of CDX compound index files, written apart from the table layer.

  cdx_check.py file.cdx [TAG=TYPE ...]

TYPE is C (text in the Polish collation, the default), B (text in byte order), N or D
(numeric and date keys: NUL padded, byte order).
Walks the compound header, the tag directory and every tag's tree, and checks what a
reader that only follows child pointers never notices:
  - headers: key length, options, signature, order flag, expression pool and its offsets;
  - page attributes (root flag only on the root, leaf flag only on the lowest level);
  - sibling chains of every level in child order, ends marked -1;
  - leaf pages: masks and bit widths consistent, free space equal to the real free space,
    the first duplicate count 0, trail counts covering exactly the pad bytes of the key,
    duplicate counts never reaching into the trailing part of the key or the one before;
  - interior keys and record numbers equal to the last entry of their child;
  - entries in ascending (key, recno) order: text keys by the Polish collation, held here
    as data (the alphabet below), or by bytes; numeric and date keys by bytes;
  - every page of the file used once: headers, tree pages and the free list.
Prints one line per tag ("TAG keys=N levels=L entry=B", B the widest leaf entry in
bytes) and one line per fault; exit status 1
when a fault was found.
"""
import struct
import sys

PAGE = 512

# The Polish collation: bytes 0..64 keep their place, then the letters of this alphabet,
# then every other byte in byte order.
ALPHABET = "AĄBCĆDEĘFGHIJKLŁMNŃOÓPQRSŚTUVWXYZŹŻaąbcćdeęfghijklłmnńoópqrsśtuvwxyzźż".encode("cp852")


def polish_weights():
    w = [None] * 256
    for b in range(65):
        w[b] = b
    for i, b in enumerate(ALPHABET):
        w[b] = 65 + i
    nxt = 65 + len(ALPHABET)
    for b in range(65, 256):
        if w[b] is None:
            w[b] = nxt
            nxt += 1
    return bytes(w)


WEIGHTS = polish_weights()


class Checker:
    def __init__(self, data):
        self.data = data
        self.faults = []
        self.owner = {}  # page offset -> what uses it
        self.widest = 0

    def fault(self, msg):
        self.faults.append(msg)

    def claim(self, off, what):
        if off % PAGE or off < 0 or off + PAGE > len(self.data):
            self.fault("%s: page offset %d outside the file" % (what, off))
            return False
        if off in self.owner:
            self.fault("%s: page %d already used by %s" % (what, off, self.owner[off]))
            return False
        self.owner[off] = what
        return True

    def header(self, off, name, directory):
        d = self.data[off:off + 1024]
        root, free, _version, keylen, options, sig = struct.unpack_from("<IIIHBB", d, 0)
        order, for_pos, for_len, key_pos, key_len = struct.unpack_from("<HHHHH", d, 502)
        pool = d[512:]
        if sig != 1:
            self.fault("%s: signature %d" % (name, sig))
        if order not in (0, 1):
            self.fault("%s: order flag %d" % (name, order))
        if directory:
            if keylen != 10 or options != 0xE0:
                self.fault("%s: directory key length %d options 0x%02x" % (name, keylen, options))
        else:
            if not 1 <= keylen <= 240:
                self.fault("%s: key length %d" % (name, keylen))
            if options & ~0x69 or not options & 0x20 or not options & 0x40:
                self.fault("%s: options 0x%02x" % (name, options))
        key_end = pool.find(b"\0")
        key = pool[:key_end]
        for_end = pool.find(b"\0", key_end + 1)
        cond = pool[key_end + 1:for_end]
        if key_pos != 0 or key_len != len(key) + 1:
            self.fault("%s: key expression at %d length %d, pool holds %d bytes" % (name, key_pos, key_len, len(key)))
        if for_pos != len(key) + 1 or for_len != len(cond) + 1:
            self.fault("%s: FOR expression at %d length %d" % (name, for_pos, for_len))
        if not directory:
            if not key:
                self.fault("%s: empty key expression" % name)
            if bool(cond) != bool(options & 0x08):
                self.fault("%s: FOR flag 0x08 and FOR expression '%s' disagree" % (name, cond.decode("latin-1")))
            if any(pool[for_end + 1:]):
                self.fault("%s: bytes after the expression pool" % name)
        return root, keylen, free

    def tree(self, root, keylen, name, pad):
        """Walks one tree level by level; returns the list of (key, recno) of its leaves."""
        level = [root]
        depth = 0
        entries = []
        while level:
            depth += 1
            if depth > 32:
                self.fault("%s: more than 32 levels" % name)
                return entries, depth
            below = []
            pages = []
            for off in level:
                if not self.claim(off, name):
                    return entries, depth
                pages.append(off)
            # sibling chain of the level
            for i, off in enumerate(pages):
                attr, count, left, right = struct.unpack_from("<HHii", self.data, off)
                want_left = -1 if i == 0 else pages[i - 1]
                want_right = -1 if i == len(pages) - 1 else pages[i + 1]
                if left != want_left or right != want_right:
                    self.fault("%s: page %d siblings %d/%d, expected %d/%d" % (name, off, left, right, want_left, want_right))
            leaf_level = None
            for off in pages:
                attr, count, left, right = struct.unpack_from("<HHii", self.data, off)
                is_root = off == root
                if bool(attr & 1) != is_root or attr > 3:
                    self.fault("%s: page %d attribute %d (root %s)" % (name, off, attr, is_root))
                is_leaf = bool(attr & 2)
                if leaf_level is None:
                    leaf_level = is_leaf
                elif leaf_level != is_leaf:
                    self.fault("%s: leaf and interior pages on one level" % name)
                if count == 0 and not is_root:
                    self.fault("%s: empty page %d" % (name, off))
                if is_leaf:
                    entries.extend(self.decode_leaf(off, count, keylen, pad, name))
                else:
                    for i in range(count):
                        e = off + 12 + i * (keylen + 8)
                        if e + keylen + 8 > off + PAGE:
                            self.fault("%s: interior page %d overfull" % (name, off))
                            break
                        key = self.data[e:e + keylen]
                        recno, child = struct.unpack_from(">II", self.data, e + keylen)
                        below.append((child, key, recno))
            if below:
                # interior keys are the last entry of their child
                for child, key, recno in below:
                    last = self.last_entry(child, keylen, pad)
                    if last is not None and (last[0] != key or last[1] != recno):
                        self.fault("%s: interior key of child %d is not its last key" % (name, child))
                level = [c for c, _, _ in below]
            else:
                level = []
        return entries, depth

    def last_entry(self, off, keylen, pad):
        if off % PAGE or off + PAGE > len(self.data):
            return None
        attr, count = struct.unpack_from("<HH", self.data, off)
        if count == 0:
            return None
        if attr & 2:
            got = self.decode_leaf(off, count, keylen, pad, None)
            return got[-1] if got else None
        e = off + 12 + (count - 1) * (keylen + 8)
        return (self.data[e:e + keylen], struct.unpack_from(">I", self.data, e + keylen)[0])

    def decode_leaf(self, off, count, keylen, pad, name):
        d = self.data[off:off + PAGE]
        free, rmask, dmask, tmask, rbits, dbits, tbits, nbytes = struct.unpack_from("<HIBBBBBB", d, 12)
        check = name is not None
        self.widest = max(self.widest, nbytes)
        if check:
            if rmask != (1 << rbits) - 1 or dmask != (1 << dbits) - 1 or tmask != (1 << tbits) - 1:
                self.fault("%s: leaf %d masks do not match bit widths" % (name, off))
            if rbits + dbits + tbits > 8 * nbytes or nbytes < 1:
                self.fault("%s: leaf %d bit widths exceed %d bytes" % (name, off, nbytes))
            if (1 << dbits) <= keylen or (1 << tbits) <= keylen:
                self.fault("%s: leaf %d counts cannot hold the key length" % (name, off))
        keys = []
        prev = b""
        prev_trail = 0
        tail = PAGE
        used = 0
        for i in range(count):
            raw = int.from_bytes(d[24 + i * nbytes:24 + (i + 1) * nbytes], "little")
            recno = raw & rmask
            dup = (raw >> rbits) & dmask
            trail = (raw >> (rbits + dbits)) & tmask
            n = keylen - dup - trail
            if n < 0:
                if check:
                    self.fault("%s: leaf %d entry %d dup %d + trail %d > key length" % (name, off, i, dup, trail))
                return keys
            tail -= n
            used += n + nbytes
            if check:
                if i == 0 and dup != 0:
                    self.fault("%s: leaf %d first entry has dup %d" % (name, off, dup))
                if i > 0 and (dup > keylen - trail or dup > keylen - prev_trail):
                    self.fault("%s: leaf %d entry %d dup %d reaches into a trailing part" % (name, off, i, dup))
            suffix = d[tail:tail + n]
            key = prev[:dup] + suffix + pad * trail
            if check and trail < keylen and key[keylen - trail - 1:keylen - trail] == pad:
                self.fault("%s: leaf %d entry %d trail count %d misses pad bytes" % (name, off, i, trail))
            keys.append((key, recno))
            prev = key
            prev_trail = trail
        if check and 24 + count * nbytes > tail:
            self.fault("%s: leaf %d entries overlap the keys" % (name, off))
        if check and free != PAGE - 24 - used:
            self.fault("%s: leaf %d free space %d, real %d" % (name, off, free, PAGE - 24 - used))
        return keys

    def run(self, types):
        d = self.data
        if len(d) < 1536 or len(d) % PAGE:
            self.fault("file length %d" % len(d))
            return
        self.claim(0, "compound header")
        self.claim(PAGE, "compound header")
        root, _, free = self.header(0, "directory", True)
        dir_entries, _ = self.tree(root, 10, "directory", b" ")
        for a, b in zip(dir_entries, dir_entries[1:]):
            if a[0] >= b[0]:
                self.fault("directory: names out of order")
        names = [(k.rstrip(b" ").decode("latin-1"), r) for k, r in dir_entries]
        for tag, off in sorted(names, key=lambda x: x[1]):
            if not self.claim(off, tag + " header") or not self.claim(off + PAGE, tag + " header"):
                continue
            troot, keylen, tfree = self.header(off, tag, False)
            if tfree not in (0xFFFFFFFF, 0):
                self.fault("%s: tag free list %d" % (tag, tfree))
            kind = types.get(tag.upper(), "C")
            pad = b" " if kind in "CB" else b"\0"
            self.widest = 0
            entries, depth = self.tree(troot, keylen, tag, pad)
            sort_key = (lambda k: k.translate(WEIGHTS)) if kind == "C" else (lambda k: k)
            for (ka, ra), (kb, rb) in zip(entries, entries[1:]):
                a, b = sort_key(ka), sort_key(kb)
                if a > b or (a == b and ra >= rb):
                    self.fault("%s: entries out of order: (%r, %d) before (%r, %d)" % (tag, ka, ra, kb, rb))
                    break
            print("%s keys=%d levels=%d entry=%d" % (tag, len(entries), depth, self.widest))
        # the free list
        seen = set()
        f = free
        while f not in (0, 0xFFFFFFFF):
            if f in seen:
                self.fault("free list: cycle")
                break
            seen.add(f)
            if not self.claim(f, "free list"):
                break
            f = struct.unpack_from("<I", d, f)[0]
        for off in range(0, len(d), PAGE):
            if off not in self.owner:
                self.fault("page %d is used by nothing" % off)


def main():
    if len(sys.argv) < 2:
        print(__doc__)
        return 2
    types = {}
    for arg in sys.argv[2:]:
        tag, _, kind = arg.partition("=")
        types[tag.upper()] = kind.upper()
    with open(sys.argv[1], "rb") as fh:
        data = fh.read()
    c = Checker(data)
    c.run(types)
    for msg in c.faults:
        print("FAULT " + msg)
    return 1 if c.faults else 0


if __name__ == "__main__":
    sys.exit(main())
