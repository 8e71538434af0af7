#!/usr/bin/env python3
"""Reads back what a Windows executable carries in its resources.

    pe_resources.py EXE version    the VERSIONINFO block: FILEVERSION, PRODUCTVERSION
                                   and each string as NAME=VALUE, one a line
    pe_resources.py EXE manifest   the application manifest (type 24, ID 1)
    pe_resources.py EXE icons      the sizes of the icon group MAINICON, one a line

Exits 1 with a message on stderr when the resource is missing."""
import struct
import sys

RT_ICON, RT_GROUP_ICON, RT_VERSION, RT_MANIFEST = 3, 14, 16, 24


class Image:
    def __init__(self, data):
        self.data = data
        pe = struct.unpack_from("<I", data, 0x3C)[0]
        if data[pe:pe + 4] != b"PE\0\0":
            raise ValueError("not a PE image")
        sections, optional_size = struct.unpack_from("<H12xH", data, pe + 6)
        optional = pe + 24
        magic = struct.unpack_from("<H", data, optional)[0]
        directories = optional + (96 if magic == 0x10B else 112)
        self.rsrc_rva = struct.unpack_from("<I", data, directories + 2 * 8)[0]
        self.sections = []
        table = optional + optional_size
        for i in range(sections):
            _, vsize, rva, raw_size, raw = struct.unpack_from("<8sIIII", data, table + 40 * i)
            self.sections.append((rva, max(vsize, raw_size), raw))

    def offset(self, rva):
        for start, size, raw in self.sections:
            if start <= rva < start + size:
                return raw + rva - start
        raise ValueError("address outside every section")

    def entries(self, directory):
        """(id or name, is_directory, offset from the resource root) of one directory."""
        base = self.offset(self.rsrc_rva)
        named, ids = struct.unpack_from("<12xHH", self.data, base + directory)
        for i in range(named + ids):
            name, target = struct.unpack_from("<II", self.data, base + directory + 16 + 8 * i)
            if name & 0x80000000:
                at = base + (name & 0x7FFFFFFF)
                length = struct.unpack_from("<H", self.data, at)[0]
                name = self.data[at + 2:at + 2 + 2 * length].decode("utf-16-le")
            yield name, bool(target & 0x80000000), target & 0x7FFFFFFF

    def resource(self, kind, name):
        """The bytes of the first language of resource (kind, name), or None."""
        base = self.offset(self.rsrc_rva)
        for type_id, _, names in self.entries(0):
            if type_id != kind:
                continue
            for entry_name, _, languages in self.entries(names):
                if entry_name != name:
                    continue
                for _, _, leaf in self.entries(languages):
                    rva, size = struct.unpack_from("<II", self.data, base + leaf)
                    at = self.offset(rva)
                    return self.data[at:at + size]
        return None


def version_lines(block):
    """FILEVERSION, PRODUCTVERSION and the strings of a VS_VERSIONINFO block."""
    lines = []

    def walk(at, end):
        while at < end:
            length, value_length, kind = struct.unpack_from("<HHH", block, at)
            if length == 0:
                break
            key_end = block.index(b"\0\0", at + 6)
            while (key_end - at - 6) % 2:
                key_end = block.index(b"\0\0", key_end + 1)
            key = block[at + 6:key_end].decode("utf-16-le")
            value = (key_end + 2 + 3) & ~3
            if key == "VS_VERSION_INFO":
                ms_file, ls_file, ms_product, ls_product = struct.unpack_from("<8xIIII", block, value)
                for label, ms, ls in (("FILEVERSION", ms_file, ls_file),
                                      ("PRODUCTVERSION", ms_product, ls_product)):
                    lines.append("%s=%d.%d.%d.%d" % (label, ms >> 16, ms & 0xFFFF, ls >> 16, ls & 0xFFFF))
                walk((value + value_length + 3) & ~3, at + length)
            elif key in ("StringFileInfo", "VarFileInfo") or (len(key) == 8 and kind == 1 and value_length == 0):
                walk(value, at + length)
            elif kind == 1:
                text = block[value:value + 2 * value_length].decode("utf-16-le").rstrip("\0")
                lines.append("%s=%s" % (key, text))
            at = (at + length + 3) & ~3

    walk(0, len(block))
    return lines


def main():
    if len(sys.argv) != 3 or sys.argv[2] not in ("version", "manifest", "icons"):
        print(__doc__, file=sys.stderr)
        return 2
    path, what = sys.argv[1], sys.argv[2]
    with open(path, "rb") as exe:
        image = Image(exe.read())
    if what == "version":
        block = image.resource(RT_VERSION, 1)
        if block is None:
            print("%s: no version resource" % path, file=sys.stderr)
            return 1
        print("\n".join(version_lines(block)))
    elif what == "manifest":
        manifest = image.resource(RT_MANIFEST, 1)
        if manifest is None:
            print("%s: no manifest" % path, file=sys.stderr)
            return 1
        sys.stdout.write(manifest.decode("utf-8"))
    else:
        group = image.resource(RT_GROUP_ICON, "MAINICON")
        if group is None:
            print("%s: no icon MAINICON" % path, file=sys.stderr)
            return 1
        count = struct.unpack_from("<4xH", group)[0]
        for i in range(count):
            width, height, _, _, _, _, _, icon_id = struct.unpack_from("<BBBBHHIH", group, 6 + 14 * i)
            if image.resource(RT_ICON, icon_id) is None:
                print("%s: icon %d of MAINICON missing" % (path, icon_id), file=sys.stderr)
                return 1
            print("%dx%d" % (width or 256, height or 256))
    return 0


if __name__ == "__main__":
    sys.exit(main())
