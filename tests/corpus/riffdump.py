#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
# Copyright (c) 2026 The libzvavi developers
"""A small, independent RIFF/AVI walker for checking what muxers write.

Used by make_corpus.py to derive structure facts (movi lists, idx1 base,
OpenDML indexes) and to cut files, and by hand:

    riffdump.py FILE            the chunk tree with positions and sizes
    riffdump.py --idx1 FILE     also every idx1 entry
    riffdump.py --odml FILE     also every indx / ix## entry

Positions are absolute file offsets of the chunk header (the FourCC).
Sizes are the header's size field (payload bytes, pad byte not counted).
"""

import mmap
import struct
import sys

LISTS = (b"RIFF", b"LIST")


class Node:
    __slots__ = ("pos", "fourcc", "size", "form", "depth", "children", "truncated", "parent")

    def __init__(self, pos, fourcc, size, form, depth, parent):
        self.pos = pos
        self.fourcc = fourcc
        self.size = size
        self.form = form          # list/form type for RIFF and LIST, else None
        # fourcc None: a gap of size bytes that are no chunk (damaged files)
        self.depth = depth
        self.children = []
        self.truncated = False
        self.parent = parent

    @property
    def data_pos(self):
        return self.pos + 8

    @property
    def end(self):
        """Position after the payload and its pad byte."""
        if self.fourcc is None:
            return self.pos + self.size
        return self.pos + 8 + self.size + (self.size & 1)

    def name(self):
        if self.fourcc is None:
            return "(gap)"
        f = self.fourcc.decode("latin-1")
        if self.form is not None:
            return "%s(%s)" % (f, self.form.decode("latin-1"))
        return f

    def walk(self):
        yield self
        for c in self.children:
            yield from c.walk()


def _plausible(fourcc):
    return all(0x20 <= c <= 0x7E for c in fourcc)


def _parse_level(data, start, end, depth, parent, out):
    pos = start
    while pos + 8 <= end:
        fourcc = data[pos:pos + 4]
        if depth > 0 and not _plausible(fourcc):
            # Bytes that are no chunk: step to the next printable FourCC, as a
            # resyncing reader would, and keep the gap as a node of its own.
            gap = pos
            while pos + 8 <= end and not _plausible(data[pos:pos + 4]):
                pos += 1
            node = Node(gap, None, pos - gap, None, depth, parent)
            out.append(node)
            continue
        (size,) = struct.unpack_from("<I", data, pos + 4)
        is_list = fourcc in LISTS and size >= 4 and pos + 12 <= end
        node = Node(pos, fourcc, size, data[pos + 8:pos + 12] if is_list else None, depth, parent)
        out.append(node)
        payload_end = pos + 8 + size
        if payload_end > end:
            node.truncated = True
            payload_end = end
        if is_list:
            _parse_level(data, pos + 12, payload_end, depth + 1, node, node.children)
        if node.truncated:
            return
        pos = payload_end + (size & 1)


def parse(data):
    """Top-level RIFF forms of data, each a Node tree."""
    out = []
    _parse_level(data, 0, len(data), 0, None, out)
    return out


def find_all(forms, fourcc, form=None):
    for top in forms:
        for n in top.walk():
            if n.fourcc == fourcc and (form is None or n.form == form):
                yield n


def idx1_entries(data, node):
    """(ckid, flags, offset, size) for each whole 16-byte entry of an idx1 node."""
    out = []
    end = min(node.data_pos + node.size, len(data))
    p = node.data_pos
    while p + 16 <= end:
        ckid = data[p:p + 4]
        flags, off, size = struct.unpack_from("<III", data, p + 4)
        out.append((ckid, flags, off, size))
        p += 16
    return out


class OdmlIndex:
    """An "indx" super/standard index or an "ix##" standard index chunk."""

    def __init__(self, data, node):
        p = node.data_pos
        self.node = node
        (self.longs_per_entry, self.sub_type, self.index_type, self.entries_in_use) = \
            struct.unpack_from("<HBBI", data, p)
        self.chunk_id = data[p + 8:p + 12]
        self.entries = []
        if self.index_type == 0:        # AVI_INDEX_OF_INDEXES
            q = p + 24
            for _ in range(self.entries_in_use):
                off, size, duration = struct.unpack_from("<QII", data, q)
                self.entries.append((off, size, duration))
                q += 16
            self.base = None
        else:                           # AVI_INDEX_OF_CHUNKS
            (self.base,) = struct.unpack_from("<Q", data, p + 12)
            q = p + 24
            for _ in range(self.entries_in_use):
                off, size = struct.unpack_from("<II", data, q)
                self.entries.append((off, size))
                q += 8


def movi_lists(forms):
    return list(find_all(forms, b"LIST", b"movi"))


def idx1_base(data, forms):
    """'relative' when idx1 offsets count from the first movi list's "movi"
    FourCC, 'absolute' when they count from the file start, None when there
    is no idx1 or it has no entry that tells."""
    idx = next(find_all(forms, b"idx1"), None)
    movi = movi_lists(forms)
    if idx is None or not movi:
        return None
    movi_fourcc_pos = movi[0].pos + 8
    for ckid, _flags, off, _size in idx1_entries(data, idx):
        for base, name in ((movi_fourcc_pos, "relative"), (0, "absolute")):
            p = base + off
            if p + 4 <= len(data) and data[p:p + 4] == ckid:
                return name
    return None


def _dump(path, show_idx1, show_odml):
    with open(path, "rb") as f:
        data = mmap.mmap(f.fileno(), 0, access=mmap.ACCESS_READ)
    forms = parse(data)
    for top in forms:
        for n in top.walk():
            extra = " TRUNCATED" if n.truncated else ""
            if n.form is None and n.fourcc is not None and n.size & 1:
                extra += " pad"
            print("%s%10d %-12s size=%d%s" % ("  " * n.depth, n.pos, n.name(), n.size, extra))
    if show_idx1:
        for n in find_all(forms, b"idx1"):
            print("idx1 at %d, base %s" % (n.pos, idx1_base(data, forms)))
            for ckid, flags, off, size in idx1_entries(data, n):
                print("  %s flags=0x%02x off=%d size=%d" % (ckid.decode("latin-1"), flags, off, size))
    if show_odml:
        for top in forms:
            for n in top.walk():
                if n.form is None and n.fourcc is not None and (n.fourcc == b"indx" or n.fourcc[:2] == b"ix"):
                    ix = OdmlIndex(data, n)
                    print("%s at %d: type=%d sub=%d longs=%d inuse=%d chunk=%s base=%s" % (
                        n.fourcc.decode("latin-1"), n.pos, ix.index_type, ix.sub_type,
                        ix.longs_per_entry, ix.entries_in_use, ix.chunk_id.decode("latin-1"), ix.base))
                    for e in ix.entries:
                        print("   ", e)


def main(argv):
    show_idx1 = "--idx1" in argv
    show_odml = "--odml" in argv
    paths = [a for a in argv if not a.startswith("--")]
    if not paths:
        print(__doc__)
        return 2
    for p in paths:
        _dump(p, show_idx1, show_odml)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
