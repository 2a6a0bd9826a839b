#!/usr/bin/python3
"""Draws the sixteen sample logos, one per catalogue entry, as BMP files.

Usage: make-logos.py [--top-down NAME | --photographic] OUTDIR

--top-down stores the logo NAME (e.g. Logo1_16x9.bmp) top-down, which the
driver refuses: a folder for testing a platform whose logo is refused.
--photographic draws an integrator's set instead: every logo 24-bit at the
recommended size of its class (640x480, 768x432, 768x480, 1376x576), a
photograph-like picture (gradients, a vignette, fine grain) under the label.

Naming, shared with the platform fragments and the tools that check a logo
folder: Logo<brand>_<class>.bmp, brand 1 to 4 and class one of 4x3, 16x9,
16x10, 21x9 (catalogue entry (brand - 1) * 4 + class index, firmware file
86EE84E1-3375-41A1-AFBA-847BD29663AA plus the entry index in the first group).

Each logo is drawn in its class's proportions and shows its brand number and
class in large type, with its pixel size and depth below. Sizes are chosen so
that the common screens shrink them by less than 1.6, by 1.6 to 2, by 2 or
more, or enlarge them (the fitted size is four tenths of the screen), and the
sixteen together stay well inside the room left in OVMF's DXE volume.

The files are uncompressed Windows BMPs with a 40-byte BITMAPINFOHEADER,
stored bottom-up, 24-bit or 8-bit with a palette. The output depends only on
this script, Pillow and the DejaVu font: a second run rewrites nothing.
"""

import os
import random
import struct
import sys

from PIL import Image, ImageChops, ImageDraw, ImageFont

from logofiles import write_if_changed

FONT = "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf"

CLASSES = ["4x3", "16x9", "16x10", "21x9"]
CLASS_LABELS = ["4:3", "16:9", "16:10", "21:9"]

# (width, height, bits, fill biSizeImage) per catalogue entry, in entry order.
# Two logos leave biSizeImage 0, as uncompressed BMPs may and many writers do.
# Target widths of common screens: 640x480 -> 256, 800x600 -> 320,
# 1024x768 and 1280x1024 -> 340 (measured as 850x750), 1280x720/800 -> 512,
# 1440x900 -> 576, 1920x1080/1200 -> 768, 2560x1080 -> 1024.
LOGOS = [
    (512, 384, 24, True),    # 1 4:3   1024x768 /1.5, 800x600 /1.6, 640x480 /2
    (512, 288, 24, True),    # 1 16:9  1280x720 exactly its size, enlarged above
    (448, 280, 24, True),    # 1 16:10 enlarged on 1280x800 and up
    (1120, 480, 8, True),    # 1 21:9  2560x1080 /1.09
    (720, 540, 8, True),     # 2 4:3   1280x1024 /2.1, 1280x960 /1.4
    (1024, 576, 8, False),   # 2 16:9  1280x720 /2, 1920x1080 /1.3
    (880, 550, 8, True),     # 2 16:10 1280x800 /1.7, 1440x900 /1.5
    (1400, 600, 8, True),    # 2 21:9  2560x1080 /1.4
    (241, 181, 8, True),     # 3 4:3   enlarged everywhere; odd width pads rows
    (384, 216, 24, False),   # 3 16:9  enlarged everywhere
    (1040, 650, 8, True),    # 3 16:10 1280x800 /2, 1680x1050 /1.5
    (700, 300, 8, True),     # 3 21:9  enlarged on 2560x1080
    (300, 225, 24, True),    # 4 4:3   640x480 /1.2, enlarged above
    (868, 488, 8, True),     # 4 16:9  1280x720 /1.7
    (401, 251, 24, True),    # 4 16:10 enlarged; odd width pads rows
    (630, 270, 24, True),    # 4 21:9  enlarged on 2560x1080
]

BRAND_COLOURS = [
    (20, 60, 140),    # 1 blue
    (20, 110, 50),    # 2 green
    (150, 40, 30),    # 3 red
    (90, 40, 130),    # 4 purple
]
FOREGROUND = (255, 255, 255)
ACCENT = (250, 190, 40)


def logo_name(brand, aspect_class):
    return "Logo%d_%s.bmp" % (brand, CLASSES[aspect_class])


def fitted_font(text, max_width, max_height):
    """Largest font size whose rendering of text fits the box."""
    low, high = 4, max(5, max_height * 2)
    while low < high:
        mid = (low + high + 1) // 2
        font = ImageFont.truetype(FONT, mid)
        left, top, right, bottom = font.getbbox(text)
        if right - left <= max_width and bottom - top <= max_height:
            low = mid
        else:
            high = mid - 1
    return ImageFont.truetype(FONT, low)


def draw_centred(draw, text, box, fill):
    x0, y0, x1, y1 = box
    font = fitted_font(text, x1 - x0, y1 - y0)
    left, top, right, bottom = font.getbbox(text)
    x = x0 + (x1 - x0 - (right - left)) // 2 - left
    y = y0 + (y1 - y0 - (bottom - top)) // 2 - top
    draw.text((x, y), text, font=font, fill=fill)


def draw_logo(brand, aspect_class, width, height, bits):
    """Coverage masks of the light parts and of the accent disc."""
    light = Image.new("L", (width, height), 0)
    accent = Image.new("L", (width, height), 0)
    d = ImageDraw.Draw(light)
    a = ImageDraw.Draw(accent)
    edge = max(2, min(width, height) // 40)
    d.rectangle([0, 0, width - 1, height - 1], outline=255, width=edge)
    #
    # A disc in a corner: it stays round only while the logo keeps its
    # proportions, so a logo shown on a screen of another shape shows it.
    #
    r = height // 7
    cx, cy = width - edge * 3 - r, edge * 3 + r
    a.ellipse([cx - r, cy - r, cx + r, cy + r], fill=255)
    title = "Brand %d \u00b7 %s" % (brand, CLASS_LABELS[aspect_class])
    draw_centred(d, str(brand), (4 * edge, int(height * 0.07), width - 4 * edge, int(height * 0.52)), 255)
    draw_centred(d, title, (4 * edge, int(height * 0.56), width - 4 * edge, int(height * 0.75)), 255)
    detail = "%d\u00d7%d \u00b7 %d-bit" % (width, height, bits)
    draw_centred(d, detail, (width // 5, int(height * 0.80), width - width // 5, int(height * 0.91)), 255)
    return light, accent


def blend(c0, c1, t):
    return tuple((a * (255 - t) + b * t + 127) // 255 for a, b in zip(c0, c1))


def compose_rgb(light, accent, background):
    bg = Image.new("RGB", light.size, background)
    bg.paste(Image.new("RGB", light.size, ACCENT), (0, 0), accent)
    bg.paste(Image.new("RGB", light.size, FOREGROUND), (0, 0), light)
    return bg


def palette_for(background):
    """Ramps from the background to white and to the accent, accent to white."""
    colours = [blend(background, FOREGROUND, i * 255 // 15) for i in range(16)]
    colours += [blend(background, ACCENT, i * 255 // 7) for i in range(1, 8)]
    colours += [blend(ACCENT, FOREGROUND, i * 255 // 8) for i in range(1, 8)]
    return colours


def bmp_bytes(image, bits, fill_size_image, palette):
    width, height = image.size
    stride = (width * bits // 8 + 3) & ~3
    if bits == 24:
        raw = image.tobytes("raw", "BGR")
        row_bytes = width * 3
    else:
        raw = image.tobytes()
        row_bytes = width
    pad = b"\0" * (stride - row_bytes)
    rows = [raw[y * row_bytes:(y + 1) * row_bytes] + pad for y in range(height - 1, -1, -1)]
    pixels = b"".join(rows)
    palette_bytes = b"".join(struct.pack("<BBBB", b, g, r, 0) for r, g, b in palette)
    offset = 14 + 40 + len(palette_bytes)
    size = offset + len(pixels)
    header = struct.pack("<2sIHHI", b"BM", size, 0, 0, offset)
    info = struct.pack(
        "<IiiHHIIiiII",
        40, width, height, 1, bits, 0,
        len(pixels) if fill_size_image else 0,
        2835, 2835, len(palette), 0)
    return header + info + palette_bytes + pixels


def make_logo(index):
    width, height, bits, fill_size_image = LOGOS[index]
    brand, aspect_class = index // 4 + 1, index % 4
    background = BRAND_COLOURS[brand - 1]
    light, accent = draw_logo(brand, aspect_class, width, height, bits)
    rgb = compose_rgb(light, accent, background)
    if bits == 24:
        return bmp_bytes(rgb, 24, fill_size_image, [])
    colours = palette_for(background)
    #
    # Some 8-bit logos carry a full 256-entry palette, the others only the
    # colours they use: both are common in the wild.
    #
    if index % 2 == 0:
        colours = colours + [(0, 0, 0)] * (256 - len(colours))
    palette_image = Image.new("P", (1, 1))
    flat = [c for colour in colours for c in colour]
    palette_image.putpalette(flat + [0] * (768 - len(flat)))
    indexed = rgb.quantize(palette=palette_image, dither=Image.Dither.NONE)
    used = indexed.getextrema()[1]
    if used >= len(colours):
        sys.exit("make-logos: logo %d uses palette index %d of %d" % (index, used, len(colours)))
    return bmp_bytes(indexed, 8, fill_size_image, colours)


PHOTO_SIZES = [(640, 480), (768, 432), (768, 480), (1376, 576)]
GRAIN_LEVELS = 2
GRAIN_STEP = 3


def make_photo(index):
    """A 24-bit picture with no flat area: two brand-tinted gradients, a
    vignette and a seeded grain of a few levels, the label drawn on top."""
    width, height = PHOTO_SIZES[index % 4]
    brand = index // 4 + 1
    base = BRAND_COLOURS[brand - 1]
    across = Image.linear_gradient("L").rotate(90).resize((width, height))
    down = Image.linear_gradient("L").resize((width, height))
    shade = Image.radial_gradient("L").resize((width, height)).point(lambda v: v * 2 // 5)
    black = Image.new("L", (width, height), 0)
    #
    # Luminance grain in 4 x 4 specks, as film or a sensor leaves it: every
    # row differs from the last, so no row repeats, yet the set still fits
    # OVMF's flash once compressed.
    #
    rng = random.Random(index)
    specks = (width + 3) // 4, (height + 3) // 4
    grain = Image.frombytes("L", specks, rng.randbytes(specks[0] * specks[1]))
    grain = grain.point(lambda v: v % GRAIN_LEVELS * GRAIN_STEP).resize((width, height), Image.Resampling.NEAREST)
    channels = []
    for channel in range(3):
        level = Image.blend(across, down, 0.3 + 0.15 * channel)
        level = Image.blend(level, Image.new("L", (width, height), base[channel]), 0.5)
        level = Image.composite(black, level, shade)
        channels.append(ImageChops.add(level, grain))
    picture = Image.merge("RGB", channels)
    label = "%d  %s" % (brand, CLASS_LABELS[index % 4])
    draw_centred(ImageDraw.Draw(picture), label, (width // 8, height // 3, width * 7 // 8, height * 2 // 3), FOREGROUND)
    return bmp_bytes(picture, 24, True, [])


def top_down(data):
    """The same BMP with its rows stored top to bottom (negative height)."""
    offset = struct.unpack_from("<I", data, 10)[0]
    width, height = struct.unpack_from("<ii", data, 18)
    bits = struct.unpack_from("<H", data, 28)[0]
    stride = (width * bits + 31) // 32 * 4
    rows = [data[offset + row * stride:offset + (row + 1) * stride] for row in range(height)]
    flipped = bytearray(data[:offset] + b"".join(reversed(rows)))
    struct.pack_into("<i", flipped, 22, -height)
    return bytes(flipped)


def main():
    arguments = sys.argv[1:]
    flip = None
    draw = make_logo
    if arguments[:1] == ["--top-down"] and len(arguments) == 3:
        flip, arguments = arguments[1], arguments[2:]
    elif arguments[:1] == ["--photographic"] and len(arguments) == 2:
        draw, arguments = make_photo, arguments[1:]
    if len(arguments) != 1:
        sys.exit("usage: make-logos.py [--top-down NAME | --photographic] OUTDIR")
    out = arguments[0]
    names = [logo_name(index // 4 + 1, index % 4) for index in range(len(LOGOS))]
    if flip is not None and flip not in names:
        sys.exit("make-logos: no logo named %s" % flip)
    os.makedirs(out, exist_ok=True)
    for index in range(len(LOGOS)):
        path = os.path.join(out, logo_name(index // 4 + 1, index % 4))
        data = draw(index)
        if os.path.basename(path) == flip:
            data = top_down(data)
        write_if_changed(path, data)


if __name__ == "__main__":
    main()
