#!/bin/sh
# Copies a logo folder and spoils it the way exports go wrong, for the tests
# of logo-check and logo-preview:
#   Logo1_16x9.bmp  32-bit with an alpha channel (ImageMagick's default BMP)
#   Logo2_4x3.bmp   8-bit, run-length encoded (ImageMagick's BMP3 default
#                   for a palette image)
#   Logo3_16x9.bmp  24-bit stored top-down (negative height)
#   Logo4_21x9.bmp  missing
# The real ImageMagick is /usr/bin/convert.
# Usage: make-bad-logos.sh SAMPLES OUT
set -eu
samples=$1
out=$2
rm -rf "$out"
mkdir -p "$out"
cp "$samples"/*.bmp "$out/"

/usr/bin/convert "$samples/Logo1_16x9.bmp" -alpha set -define bmp:format=bmp4 "BMP:$out/Logo1_16x9.bmp"
/usr/bin/convert "$samples/Logo2_4x3.bmp" -compress RLE "BMP3:$out/Logo2_4x3.bmp"
rm "$out/Logo4_21x9.bmp"

/usr/bin/python3 - "$samples/Logo3_16x9.bmp" "$out/Logo3_16x9.bmp" <<'PY'
import struct, sys
data = bytearray(open(sys.argv[1], "rb").read())
offset, = struct.unpack_from("<I", data, 10)
width, height, bits = struct.unpack_from("<iiH", data, 18)[0], struct.unpack_from("<i", data, 22)[0], struct.unpack_from("<H", data, 28)[0]
assert bits == 24 and height > 0
stride = (width * 3 + 3) & ~3
rows = [bytes(data[offset + y * stride:offset + (y + 1) * stride]) for y in range(height)]
data[offset:offset + stride * height] = b"".join(reversed(rows))
struct.pack_into("<i", data, 22, -height)
open(sys.argv[2], "wb").write(data)
PY

#
# Make sure each file came out as meant, or the test would check nothing.
#
/usr/bin/python3 - "$out" <<'PY'
import struct, sys
def header(name):
    data = open(sys.argv[1] + "/" + name, "rb").read()
    size, width, height, planes, bits, compression = struct.unpack_from("<IiiHHI", data, 14)
    return size, height, bits, compression
assert header("Logo1_16x9.bmp")[2] == 32, header("Logo1_16x9.bmp")
assert header("Logo2_4x3.bmp")[0] == 40 and header("Logo2_4x3.bmp")[2:] == (8, 1), header("Logo2_4x3.bmp")
assert header("Logo3_16x9.bmp")[1] < 0, header("Logo3_16x9.bmp")
PY
