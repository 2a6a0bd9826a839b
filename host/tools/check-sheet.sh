#!/bin/sh
# Runs logo-sheet on a logo folder for two screens, then decodes the PNG with
# Pillow and checks that every cell's screen shows its row's brand: the most
# common colour there, other than the black of the screen, is that brand's
# background in scripts/make-logos.py. The cell geometry is logo-sheet's.
# Usage: check-sheet.sh LOGO-SHEET SAMPLES OUT.png
set -u
"$1" "$2" -o "$3" --screens 800x600,1920x1080
echo "exit $?"
/usr/bin/python3 - "$3" <<'PY'
import sys
from PIL import Image

MARGIN, TITLE_H, HEADER_H, ROW_HEADER_W = 16, 40, 44, 110
CELL_W, CELL_GAP, SCREEN_BOX_H = 300, 12, 160
CELL_H = 8 + SCREEN_BOX_H + 8 + 3 * 18 + 8
BRANDS = [(20, 60, 140), (20, 110, 50), (150, 40, 30), (90, 40, 130)]

sheet = Image.open(sys.argv[1])
sheet.load()
problems = []
for row, brand in enumerate(BRANDS):
    for column in range(2):
        x = MARGIN + ROW_HEADER_W + column * (CELL_W + CELL_GAP)
        y = MARGIN + TITLE_H + HEADER_H + row * (CELL_H + CELL_GAP) + 8
        box = sheet.convert("RGB").crop((x, y, x + CELL_W, y + SCREEN_BOX_H))
        colours = sorted(box.getcolors(CELL_W * SCREEN_BOX_H), reverse=True)
        lit = [c for n, c in colours if max(c) > 40 and c != (255, 255, 255)]
        if not lit or max(abs(a - b) for a, b in zip(lit[0], brand)) > 24:
            problems.append("brand %d, screen %d shows %s" % (row + 1, column + 1, lit[:1]))
print("sheet %dx%d %s, %s" % (sheet.width, sheet.height, sheet.mode,
      "; ".join(problems) if problems else "every cell shows its brand"))
PY
