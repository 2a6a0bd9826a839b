/** @file
  The canvas, the text and the PNG of logo-sheet; see SheetDrawing.h.

  SPDX-License-Identifier: BSD-2-Clause-Patent
**/

#include "SheetDrawing.h"
#include "LogoTools.h"

#include <png.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace sheet {
namespace {
//
// The code points of a UTF-8 text; the labels hold "×" and "·".
//
std::vector<int>
CodePoints (
  const std::string  &Text
  )
{
  // Decodes by the lead byte: it tells how many continuation bytes follow, and each of those adds
  // six bits. "×" is C3 97, so Extra is 1, the lead leaves 3, and 3 x 64 + 0x17 gives 0xD7. The
  // input is taken to be valid UTF-8; a sequence cut off by the end of the text yields what was
  // read so far.
  std::vector<int>  Points;
  size_t            Index;
  unsigned char     Lead;
  int               Point;
  int               Extra;

  for (Index = 0; Index < Text.size (); ) {
    Lead = static_cast<unsigned char>(Text[Index++]);
    if (Lead < 0x80) {
      Points.push_back (Lead);
      continue;
    }

    Extra = Lead >= 0xF0 ? 3 : Lead >= 0xE0 ? 2 : 1;
    // The mask keeps the lead's payload bits: 0x1F, 0x0F or 0x07 for one, two or three following
    // bytes.
    Point = Lead & (0x3F >> Extra);
    for (int Count = 0; Count < Extra && Index < Text.size (); Count++) {
      Point = (Point << 6) | (static_cast<unsigned char>(Text[Index++]) & 0x3F);
    }

    Points.push_back (Point);
  }

  return Points;
}
}

void
CANVAS::Resize (
  int     NewWidth,
  int     NewHeight,
  COLOUR  Fill
  )
{
  // The size is set before FillRect runs, because FillRect clips to it. Rgb holds three bytes per
  // pixel, row after row from the top, without padding; earlier contents are lost.
  Width  = NewWidth;
  Height = NewHeight;
  Rgb.assign (static_cast<size_t>(Width) * Height * 3, 0);
  FillRect (0, 0, Width, Height, Fill);
}

void
CANVAS::FillRect (
  int     X,
  int     Y,
  int     W,
  int     H,
  COLOUR  Colour
  )
{
  // The rectangle is clipped to the canvas once, in the loop bounds: X = -5 with W = 10 fills
  // columns 0 to 4. A zero or negative size draws nothing.
  for (int Row = std::max (Y, 0); Row < std::min (Y + H, Height); Row++) {
    for (int Column = std::max (X, 0); Column < std::min (X + W, Width); Column++) {
      uint8_t  *P = &Rgb[(static_cast<size_t>(Row) * Width + Column) * 3];
      P[0] = Colour.R;
      P[1] = Colour.G;
      P[2] = Colour.B;
    }
  }
}

void
CANVAS::Blend (
  int      X,
  int      Y,
  COLOUR   Colour,
  uint8_t  Coverage
  )
{
  // DrawText relies on this check, since glyphs may hang over any edge of the canvas.
  if ((X < 0) || (Y < 0) || (X >= Width) || (Y >= Height)) {
    return;
  }

  uint8_t  *P = &Rgb[(static_cast<size_t>(Y) * Width + X) * 3];
  // Adding 127 rounds to the nearest value. Coverage 0 leaves the pixel as it was and 255 gives
  // exactly Colour; white at 128 over black gives 128.
  P[0] = static_cast<uint8_t>((P[0] * (255 - Coverage) + Colour.R * Coverage + 127) / 255);
  P[1] = static_cast<uint8_t>((P[1] * (255 - Coverage) + Colour.G * Coverage + 127) / 255);
  P[2] = static_cast<uint8_t>((P[2] * (255 - Coverage) + Colour.B * Coverage + 127) / 255);
}

void
CANVAS::Paste (
  const std::vector<uint8_t>  &Source,
  int                         SourceWidth,
  int                         SourceHeight,
  int                         X,
  int                         Y
  )
{
  // Source must hold SourceWidth x SourceHeight packed RGB pixels, in the canvas's own layout.
  // Whatever falls outside the canvas is skipped, so X and Y may be negative.
  for (int Row = 0; Row < SourceHeight; Row++) {
    if ((Y + Row < 0) || (Y + Row >= Height)) {
      continue;
    }

    for (int Column = 0; Column < SourceWidth; Column++) {
      if ((X + Column < 0) || (X + Column >= Width)) {
        continue;
      }

      std::memcpy (
        &Rgb[(static_cast<size_t>(Y + Row) * Width + X + Column) * 3],
        &Source[(static_cast<size_t>(Row) * SourceWidth + Column) * 3],
        3
        );
    }
  }
}

bool
LoadFont (
  const char  *Path,
  FONT        *Font
  )
{
  // An empty file is refused here, before the font parser reads from the buffer.
  if (!logotools::ReadFile (Path, &Font->Data) || Font->Data.empty ()) {
    return false;
  }

  // Info keeps pointing into Data, so the bytes must stay in place and unchanged for as long as
  // the font is used. Index 0 takes the first font of a collection.
  return stbtt_InitFont (&Font->Info, Font->Data.data (), stbtt_GetFontOffsetForIndex (Font->Data.data (), 0)) != 0;
}

int
TextWidth (
  FONT               &Font,
  const std::string  &Text,
  int                Size
  )
{
  float             Scale;
  std::vector<int>  Points;
  float             X;
  int               Advance;
  int               Bearing;

  Scale  = stbtt_ScaleForPixelHeight (&Font.Info, static_cast<float>(Size));
  Points = CodePoints (Text);
  X      = 0;
  // Advances and kerning are summed as in DrawText, so the measured width is where its pen ends. A
  // change to one loop must be made in the other, or WrapText and FitText will misjudge what fits.
  for (size_t Index = 0; Index < Points.size (); Index++) {
    stbtt_GetCodepointHMetrics (&Font.Info, Points[Index], &Advance, &Bearing);
    X += Advance * Scale;
    if (Index + 1 < Points.size ()) {
      X += Scale * stbtt_GetCodepointKernAdvance (&Font.Info, Points[Index], Points[Index + 1]);
    }
  }

  return static_cast<int>(X + 0.5f);
}

void
DrawText (
  CANVAS             &Canvas,
  FONT               &Font,
  const std::string  &Text,
  int                X,
  int                Y,
  int                Size,
  COLOUR             Colour
  )
{
  float             Scale;
  std::vector<int>  Points;
  float             PenX;
  int               Advance;
  int               Bearing;
  int               X0, Y0, X1, Y1;
  float             Shift;

  Scale  = stbtt_ScaleForPixelHeight (&Font.Info, static_cast<float>(Size));
  Points = CodePoints (Text);
  PenX   = static_cast<float>(X);
  for (size_t Index = 0; Index < Points.size (); Index++) {
    // The pen moves in fractions of a pixel. The whole part places the bitmap and the fraction is
    // passed to the rasteriser, which keeps the letter spacing even at small sizes.
    Shift = PenX - static_cast<float>(static_cast<int>(PenX));
    stbtt_GetCodepointBitmapBoxSubpixel (&Font.Info, Points[Index], Scale, Scale, Shift, 0, &X0, &Y0, &X1, &Y1);
    // A space has an empty box: there is nothing to draw, but the pen still advances below.
    if ((X1 > X0) && (Y1 > Y0)) {
      std::vector<uint8_t>  Glyph (static_cast<size_t>(X1 - X0) * (Y1 - Y0));
      stbtt_MakeCodepointBitmapSubpixel (&Font.Info, Glyph.data (), X1 - X0, Y1 - Y0, X1 - X0, Scale, Scale, Shift, 0, Points[Index]);
      for (int Row = 0; Row < Y1 - Y0; Row++) {
        for (int Column = 0; Column < X1 - X0; Column++) {
          // Y is the baseline: Y0 is counted from it and is negative for the parts of a glyph
          // above it.
          Canvas.Blend (static_cast<int>(PenX) + X0 + Column, Y + Y0 + Row, Colour, Glyph[static_cast<size_t>(Row) * (X1 - X0) + Column]);
        }
      }
    }

    stbtt_GetCodepointHMetrics (&Font.Info, Points[Index], &Advance, &Bearing);
    PenX += Advance * Scale;
    if (Index + 1 < Points.size ()) {
      PenX += Scale * stbtt_GetCodepointKernAdvance (&Font.Info, Points[Index], Points[Index + 1]);
    }
  }
}

std::vector<std::string>
WrapText (
  FONT               &Font,
  const std::string  &Text,
  int                Size,
  int                Width
  )
{
  std::vector<std::string>  Lines;
  std::string               Line;
  std::string               Candidate;

  for (const std::string &Word : logotools::SplitWords (Text, " ")) {
    Candidate = Line.empty () ? Word : Line + " " + Word;
    // A word wider than Width still gets a line of its own, uncut; the check for an empty Line
    // also keeps an empty line from being stored before it.
    if (!Line.empty () && (TextWidth (Font, Candidate, Size) > Width)) {
      Lines.push_back (Line);
      Line = Word;
    } else {
      Line = Candidate;
    }
  }

  if (!Line.empty ()) {
    Lines.push_back (Line);
  }

  return Lines;
}

std::string
FitText (
  FONT               &Font,
  const std::string  &Text,
  int                Size,
  int                Width
  )
{
  std::string    Cut;
  unsigned char  Byte;

  if (TextWidth (Font, Text, Size) <= Width) {
    return Text;
  }

  Cut = Text;
  // The ellipsis is measured along with the text, so the result fits with it included. If nothing
  // else fits, the ellipsis is returned alone, even when it is wider than Width.
  while (!Cut.empty () && (TextWidth (Font, Cut + "\u2026", Size) > Width)) {
    //
    // Drop a whole UTF-8 sequence at a time.
    //
    do {
      Byte = static_cast<unsigned char>(Cut.back ());
      // Continuation bytes are 10xxxxxx, so the loop goes on until it has removed a lead or ASCII
      // byte: for "×" it drops 97, then C3.
      Cut.pop_back ();
    } while (!Cut.empty () && ((Byte & 0xC0) == 0x80));
  }

  return Cut + "\u2026";
}

bool
WritePng (
  const CANVAS       &Canvas,
  const std::string  &Path,
  const char         *Tool
  )
{
  png_image  Image;

  // libpng requires the structure to be zeroed, its opaque pointer above all, before the fields
  // are set.
  std::memset (&Image, 0, sizeof (Image));
  Image.version = PNG_IMAGE_VERSION;
  Image.width   = static_cast<png_uint_32>(Canvas.Width);
  Image.height  = static_cast<png_uint_32>(Canvas.Height);
  Image.format  = PNG_FORMAT_RGB;
  // The row stride is Width x 3 because the canvas has no row padding. On failure libpng leaves
  // its explanation in Image.message.
  if (png_image_write_to_file (&Image, Path.c_str (), 0, Canvas.Rgb.data (), Canvas.Width * 3, nullptr) == 0) {
    std::fprintf (stderr, "%s: cannot write %s: %s\n", Tool, Path.c_str (), Image.message);
    return false;
  }

  return true;
}
}
