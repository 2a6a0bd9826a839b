/** @file
  Bilinear resampling of a pixel array in fixed point, fractions in
  thousandths.

  SPDX-License-Identifier: BSD-2-Clause-Patent
**/

#include "BmpStages.h"

namespace {
// Resamples a pixel array by mapping each target pixel back to a source position, split into a
// whole coordinate and a fraction in thousandths. ResizeBmpBilinear reads the four source pixels
// around that position and BlendBilinear mixes them one channel at a time through BlendChannel.
// The arithmetic is all integer, and each division truncates.
constexpr UINT64  FRACTION_SCALE = 1000;

// Mixes along X within each of the two rows, then along Y between them. With FractionX 250 and
// FractionY 500, a row of 100 and 200 gives Top = 125, a row of 0 and 40 gives Bottom = 10, and
// the result is 67500 / 1000 = 67.
UINT64
BlendChannel (
  CONST UINT64  *Pixels,
  UINTN         Shift,
  UINT64        FractionX,
  UINT64        FractionY
  )
{
  UINT64  Top;
  UINT64  Bottom;

  Top    = (((Pixels[0] >> Shift) & 0xFF) * (FRACTION_SCALE - FractionX) + ((Pixels[2] >> Shift) & 0xFF) * FractionX) / FRACTION_SCALE;
  Bottom = (((Pixels[1] >> Shift) & 0xFF) * (FRACTION_SCALE - FractionX) + ((Pixels[3] >> Shift) & 0xFF) * FractionX) / FRACTION_SCALE;
  return ((Bottom * FractionY + Top * (FRACTION_SCALE - FractionY)) / FRACTION_SCALE) & 0xFF;
}
}

UINT64
BlendBilinear (
  IN CONST UINT64  *Pixels,
  IN UINT64        FractionX,
  IN UINT64        FractionY,
  IN UINTN         BitCount
  )
{
  //
  // Palette indices and packed pixels of other depths do not blend; the
  // nearest source pixel is the honest answer.
  //
  if (BitCount != 24) {
    return Pixels[0];
  }

  return BlendChannel (Pixels, 0, FractionX, FractionY) |
         (BlendChannel (Pixels, 8, FractionX, FractionY) << 8) |
         (BlendChannel (Pixels, 16, FractionX, FractionY) << 16);
}

VOID
ResizeBmpBilinear (
  IN  CONST VOID  *Source,
  OUT VOID        *Destination,
  IN  UINTN       SourceWidth,
  IN  UINTN       SourceHeight,
  IN  UINTN       DestinationWidth,
  IN  UINTN       DestinationHeight,
  IN  UINTN       BitCount
  )
{
  UINT64  DestinationX;
  UINT64  DestinationY;
  UINT64  SourceX;
  UINT64  SourceY;
  UINT64  NextX;
  UINT64  NextY;
  UINT64  FractionX;
  UINT64  FractionY;
  UINT64  Corners[4];
  UINT64  Value;

  // Guards the divisions by DestinationWidth below; a zero height just leaves the inner loop
  // empty.
  if (DestinationWidth == 0) {
    return;
  }

  for (DestinationX = 0; DestinationX < DestinationWidth; DestinationX++) {
    SourceX   = DestinationX * SourceWidth / DestinationWidth;
    // Going from 5 columns to 3, DestinationX = 2 gives SourceX = 10 / 3 = 3 and FractionX = 3333
    // % 1000 = 333.
    FractionX = (DestinationX * SourceWidth * FRACTION_SCALE / DestinationWidth) % FRACTION_SCALE;
    NextX     = SourceX + 1 < SourceWidth ? SourceX + 1 : SourceX;
    for (DestinationY = 0; DestinationY < DestinationHeight; DestinationY++) {
      SourceY   = DestinationY * SourceHeight / DestinationHeight;
      FractionY = (DestinationY * SourceHeight * FRACTION_SCALE / DestinationHeight) % FRACTION_SCALE;
      if ((FractionX == 0) && (FractionY == 0)) {
        Value = GetBmpPixel (Source, SourceWidth, SourceHeight, SourceX, SourceY, BitCount);
      } else {
        // On the last row the neighbour is the row itself, so nothing is read past the array.
        NextY      = SourceY + 1 < SourceHeight ? SourceY + 1 : SourceY;
        Corners[0] = GetBmpPixel (Source, SourceWidth, SourceHeight, SourceX, SourceY, BitCount);
        Corners[1] = GetBmpPixel (Source, SourceWidth, SourceHeight, SourceX, NextY, BitCount);
        Corners[2] = GetBmpPixel (Source, SourceWidth, SourceHeight, NextX, SourceY, BitCount);
        Corners[3] = GetBmpPixel (Source, SourceWidth, SourceHeight, NextX, NextY, BitCount);
        Value      = BlendBilinear (Corners, FractionX, FractionY, BitCount);
      }

      SetBmpPixel (Value, Destination, DestinationWidth, DestinationHeight, DestinationX, DestinationY, BitCount);
    }
  }
}
