#!/usr/bin/python3
"""Derives hostile logo volumes from a sound one, as a corrupt flash would hold them.

  hostile-volumes.py SOUND.fv OUTDIR [CASE...]
      writes OUTDIR/<case>.fv for each case below, or for those named (and
      OUTDIR/cases.txt: one "<case> <description>" line each, in order).

The sound volume is the one our FDF fragment builds (OEMBADGINGLOGOFV.Fv):
a firmware volume header, a pad file holding the extended header (the
volume's name), then one freeform file per logo, in catalogue order, each
holding one subtype-GUID section with the BMP. Every case keeps all
checksums valid except the one it breaks, so that each fault stands alone.
The boot under test asks for brand 1's 4:3 logo, the volume's first file.
"""

import os
import struct
import sys

FFS_HEADER = 24
SECTION_HEADER = 4
SUBTYPE_SECTION_HEADER = SECTION_HEADER + 16
FFS_FIXED_CHECKSUM = 0xAA
FFS_ATTRIB_CHECKSUM = 0x40
FV_PAD = 0xF0


def sum8(data):
    return sum(data) & 0xFF


class Volume:
    """A volume image and the offsets of its files, as GenFv lays them out."""

    def __init__(self, image):
        self.image = bytearray(image)
        if self.image[40:44] != b"_FVH":
            raise ValueError("no volume header")
        self.length = struct.unpack_from("<Q", self.image, 32)[0]
        self.header_length = struct.unpack_from("<H", self.image, 48)[0]
        if self.length != len(self.image):
            raise ValueError("FvLength %d, image of %d bytes" % (self.length, len(self.image)))
        self.files = []
        offset = self.header_length
        while offset + FFS_HEADER <= self.length and self.image[offset:offset + FFS_HEADER] != b"\xff" * FFS_HEADER:
            self.files.append(offset)
            offset = (offset + self.file_size(offset) + 7) & ~7
        self.logos = [f for f in self.files if self.image[f + 18] != FV_PAD]

    def file_size(self, offset):
        return int.from_bytes(self.image[offset + 20:offset + 23], "little")

    def set_file_size(self, offset, size):
        self.image[offset + 20:offset + 23] = size.to_bytes(3, "little")
        self.seal_file(offset)

    def seal_file(self, offset):
        """The header checksum over the header with State and the file checksum zero."""
        if self.image[offset + 19] & FFS_ATTRIB_CHECKSUM:
            raise ValueError("file at 0x%x has a data checksum, which no case keeps" % offset)
        header = bytearray(self.image[offset:offset + FFS_HEADER])
        header[16] = header[17] = header[23] = 0
        self.image[offset + 16] = (-sum8(header)) & 0xFF
        self.image[offset + 17] = FFS_FIXED_CHECKSUM

    def seal_volume(self):
        header = self.image[:self.header_length]
        header[50:52] = b"\0\0"
        total = sum(struct.unpack_from("<%dH" % (self.header_length // 2), header)) & 0xFFFF
        struct.pack_into("<H", self.image, 50, (-total) & 0xFFFF)

    def section(self, file_offset):
        """Offset of a file's first section."""
        return file_offset + FFS_HEADER

    def set_section_size(self, offset, size):
        self.image[offset:offset + 3] = size.to_bytes(3, "little")

    def grow_last_logo(self, past):
        """The last file, its section and its BMP grown to end `past` bytes beyond the volume.

        The BMP gains rows at its top (bottom-up rows are stored last), so
        its header describes pixels that lie past the volume. It is given
        the name of the first file, and the first file the last's, so that
        the logo the boot asks for is the grown one.
        """
        first, last = self.logos[0], self.logos[-1]
        section = self.section(last)
        bmp = section + SUBTYPE_SECTION_HEADER
        if self.image[bmp:bmp + 2] != b"BM":
            raise ValueError("the last file holds no plain BMP section")
        width, height, _, bits = struct.unpack_from("<iiHH", self.image, bmp + 18)
        stride = (width * bits + 31) // 32 * 4
        end = last + self.file_size(last)
        rows = (self.length + past - end + stride - 1) // stride
        grown = rows * stride
        struct.pack_into("<I", self.image, bmp + 2, struct.unpack_from("<I", self.image, bmp + 2)[0] + grown)
        struct.pack_into("<i", self.image, bmp + 22, height + rows)
        image_size = struct.unpack_from("<I", self.image, bmp + 34)[0]
        if image_size:
            struct.pack_into("<I", self.image, bmp + 34, image_size + grown)
        size = int.from_bytes(self.image[section:section + 3], "little")
        self.set_section_size(section, size + grown)
        self.swap_names(first, last)
        self.set_file_size(last, self.file_size(last) + grown)

    def swap_names(self, a, b):
        self.image[a:a + 16], self.image[b:b + 16] = self.image[b:b + 16], self.image[a:a + 16]
        self.seal_file(a)
        self.seal_file(b)


def zero_length_section(v):
    v.set_section_size(v.section(v.logos[0]), 0)


def section_under_common_header(v):
    v.set_section_size(v.section(v.logos[0]), SECTION_HEADER - 2)


def section_under_its_header(v):
    v.set_section_size(v.section(v.logos[0]), SUBTYPE_SECTION_HEADER - 12)


def file_past_volume(v):
    first = v.logos[0]
    v.set_file_size(first, v.length - first + 0x1000)


def grown_near(v):
    v.grow_last_logo(375 * 1024)


def grown_far(v):
    v.grow_last_logo(2300 * 1024)


def short_fv_length(v):
    struct.pack_into("<Q", v.image, 32, 0x10000)
    v.seal_volume()


def bad_header_checksum(v):
    v.image[v.logos[5] + 16] ^= 0x01


def duplicate_names(v):
    first, second = v.logos[0], v.logos[1]
    v.image[second:second + 16] = v.image[first:first + 16]
    v.seal_file(second)


def file_size_zero(v):
    v.set_file_size(v.logos[3], 0)


def short_tail(v):
    """The last file grown to leave 16 bytes, fewer than a file header, which are not erased."""
    last = v.logos[-1]
    v.set_file_size(last, v.length - 16 - last)
    v.image[v.length - 16:] = b"\0" * 16


def ext_header_past(v):
    """FvLength 64 KiB (the offset is 16 bits) and the extended header straddling its end."""
    struct.pack_into("<Q", v.image, 32, 0x10000)
    struct.pack_into("<H", v.image, 52, 0x10000 - 8)
    v.seal_volume()


def bad_volume_checksum(v):
    v.image[50] ^= 0x01


def block_map_twice(v):
    blocks, length = struct.unpack_from("<II", v.image, 56)
    struct.pack_into("<I", v.image, 56, 2 * blocks)
    v.seal_volume()


def erased_body(v):
    v.image[v.header_length:] = b"\xff" * (v.length - v.header_length)


#
# (name, description, mutation): the first is the sound volume itself, the
# control that the prebuilt-volume path delivers the genuine logo.
#
CASES = [
    ("sound", "the volume as built", None),
    ("zero-section", "file 0's first section of length 0", zero_length_section),
    ("section-2", "file 0's first section of 2 bytes, under the common header", section_under_common_header),
    ("section-8", "file 0's first section of 8 bytes, under its 20-byte header", section_under_its_header),
    ("file-past", "file 0 runs 4 KiB past the volume", file_past_volume),
    ("grown-near", "the last file and its BMP run 375 KiB past the volume (named as file 0)", grown_near),
    ("grown-far", "the last file and its BMP run 2.3 MiB past the volume (named as file 0)", grown_far),
    ("fvlength-64k", "FvLength 64 KiB, shorter than file 0", short_fv_length),
    ("bad-checksum", "file 5's header checksum wrong", bad_header_checksum),
    ("duplicate", "file 1 named as file 0", duplicate_names),
    ("file-size-0", "file 3 of size 0", file_size_zero),
    ("short-tail", "16 bytes, not erased, left after the last file", short_tail),
    ("ext-past", "FvLength 64 KiB, the extended header 8 bytes before its end", ext_header_past),
    ("fv-checksum", "the volume header's checksum wrong", bad_volume_checksum),
    ("blockmap-2x", "the block map twice FvLength", block_map_twice),
    ("erased", "everything after the volume header erased", erased_body),
]


def main():
    if len(sys.argv) < 3:
        sys.exit("usage: hostile-volumes.py SOUND.fv OUTDIR [CASE...]")
    with open(sys.argv[1], "rb") as f:
        sound = f.read()
    os.makedirs(sys.argv[2], exist_ok=True)
    lines = []
    for name, description, mutate in CASES:
        if sys.argv[3:] and name not in sys.argv[3:]:
            continue
        volume = Volume(sound)
        if mutate:
            mutate(volume)
        with open(os.path.join(sys.argv[2], name + ".fv"), "wb") as f:
            f.write(volume.image)
        lines.append("%s %s\n" % (name, description))
    with open(os.path.join(sys.argv[2], "cases.txt"), "w") as f:
        f.writelines(lines)


if __name__ == "__main__":
    main()
