#!/usr/bin/python3
"""Draws artwork as an integrator hands it over, for logo-pack to make logos of.

Usage: make-integrator-art.py OUTDIR

Sixteen pictures, one per slot, at the sizes docs/logos.md recommends
(640x480, 768x432, 768x480, 1376x576), in the forms artwork arrives in:

- photographic: smooth gradients over a fractal texture and fine noise, so
  that it has tens of thousands of colours and does not compress to
  nothing, as PNG, JPEG or a 24-bit BMP;
- flat art on a transparent background, with a half-transparent shadow,
  as PNG with alpha, or, once flattened, as ImageMagick's BMP3 palette
  export (run-length encoded, or 4-bit where it has 16 colours or fewer).

The two kinds alternate across the slots, and the names vary in case
(logo-pack matches them without regard to case). The output depends only on
this script, Pillow, ImageMagick and the DejaVu font; a second run rewrites
nothing, and anything else in OUTDIR is removed.
"""

import io
import os
import random
import subprocess
import sys

from PIL import Image, ImageDraw, ImageFont

from logofiles import write_if_changed

FONT = "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf"
SHAPES = [("4x3", "4:3", (640, 480)), ("16x9", "16:9", (768, 432)),
          ("16x10", "16:10", (768, 480)), ("21x9", "21:9", (1376, 576))]

# Per slot, in catalogue order (brand 1's four shapes first): the kind of
# artwork, the file it arrives as, and how its name is written.
SLOTS = [
    ("photo", "png", "Logo1_4x3"), ("flat", "png", "Logo1_16x9"),
    ("photo", "jpg", "logo1_16x10"), ("flat", "png", "Logo1_21x9"),
    ("photo", "bmp", "Logo2_4x3"), ("flat", "png", "Logo2_16x9"),
    ("flat", "bmp3", "Logo2_16x10"), ("photo", "png", "LOGO2_21X9"),
    ("photo", "jpeg", "Logo3_4x3"), ("flat", "png", "Logo3_16x9"),
    ("photo", "png", "Logo3_16x10"), ("flat", "png", "Logo3_21x9"),
    ("flat", "png", "Logo4_4x3"), ("photo", "png", "Logo4_16x9"),
    ("photo", "jpg", "Logo4_16x10"), ("flat16", "bmp3", "Logo4_21x9"),
]

TINTS = [(40, 90, 200), (30, 160, 80), (210, 70, 40), (140, 60, 190)]


def photo(brand, label, size):
    width, height = size
    rng = random.Random(brand * 100 + width)
    tint = TINTS[brand - 1]
    across = Image.linear_gradient("L").rotate(90).resize(size)
    down = Image.linear_gradient("L").resize(size)
    glow = Image.radial_gradient("L").resize(size)
    texture = Image.effect_mandelbrot(size, (-2.2 + brand * 0.1, -1.2, 0.8, 1.2), 60)
    noise = Image.frombytes("L", size, rng.randbytes(width * height))
    channels = []
    for index, band in enumerate((across, down, glow)):
        mixed = Image.blend(band, texture, 0.25 + 0.1 * index)
        #
        # Fine noise in one channel: enough that LZMA cannot take the
        # picture to nothing (about a tenth of its size is left), little
        # enough that sixteen of them still fit OVMF's 4 MB flash.
        #
        mixed = Image.blend(mixed, noise, 0.012 if index == 1 else 0.0)
        channels.append(mixed.point(lambda v, t=tint[index]: (v * t) // 255 + (255 - t) // 4))
    picture = Image.merge("RGB", channels)
    draw = ImageDraw.Draw(picture)
    font = ImageFont.truetype(FONT, height // 6)
    draw.text((width // 12, height // 3), "Brand %d  %s" % (brand, label), font=font, fill=(255, 255, 255))
    return picture


def flat(brand, label, size, colours):
    """Hard-edged shapes on transparency: few colours, a faint white shadow (alpha 96)."""
    width, height = size
    picture = Image.new("RGBA", size, (0, 0, 0, 0))
    draw = ImageDraw.Draw(picture)
    draw.fontmode = "1"
    tint = TINTS[brand - 1]
    unit = height // 8
    draw.rounded_rectangle([unit + unit // 3, unit + unit // 3, width - unit + unit // 3, height - unit + unit // 3],
                           radius=unit, fill=(255, 255, 255, 96))
    draw.rounded_rectangle([unit, unit, width - unit, height - unit], radius=unit, fill=tint + (255,))
    draw.ellipse([width - 4 * unit, 2 * unit, width - 2 * unit, 4 * unit], fill=(250, 190, 40, 255))
    if colours > 16:
        for step in range(24):
            shade = tuple(min(255, c + step * 6) for c in tint) + (255,)
            draw.rectangle([2 * unit + step * unit // 4, height - 3 * unit, 2 * unit + (step + 1) * unit // 4,
                            height - 2 * unit], fill=shade)
    font = ImageFont.truetype(FONT, height // 5)
    draw.text((2 * unit, 2 * unit), "%d  %s" % (brand, label), font=font, fill=(255, 255, 255, 255))
    return picture


def encoded(picture, form):
    out = io.BytesIO()
    if form == "png":
        picture.save(out, "PNG")
    elif form in ("jpg", "jpeg"):
        picture.save(out, "JPEG", quality=90)
    elif form == "bmp":
        picture.convert("RGB").save(out, "BMP")
    else:
        #
        # ImageMagick's own palette export, as the old recipe made it: RLE8,
        # or a 4-bit file for art of 16 colours or fewer.
        #
        png = io.BytesIO()
        picture.save(png, "PNG")
        result = subprocess.run(
            ["convert", "png:-", "-background", "black", "-alpha", "remove", "-alpha", "off",
             "-type", "palette", "BMP3:-"], input=png.getvalue(), stdout=subprocess.PIPE, check=True)
        return result.stdout
    return out.getvalue()


def main():
    if len(sys.argv) != 2:
        sys.exit("usage: make-integrator-art.py OUTDIR")
    out = sys.argv[1]
    os.makedirs(out, exist_ok=True)
    names = ["%s.%s" % (name, "bmp" if form == "bmp3" else form) for _, form, name in SLOTS]
    #
    # The folder is ours: a picture left from an older set would be a
    # second one for its slot.
    #
    for old in os.listdir(out):
        if old not in names:
            os.unlink(os.path.join(out, old))
    for index, (kind, form, name) in enumerate(SLOTS):
        brand = index // 4 + 1
        _, label, size = SHAPES[index % 4]
        if kind == "photo":
            picture = photo(brand, label, size)
        else:
            picture = flat(brand, label, size, 16 if kind == "flat16" else 256)
        write_if_changed(os.path.join(out, names[index]), encoded(picture, form))


if __name__ == "__main__":
    main()
