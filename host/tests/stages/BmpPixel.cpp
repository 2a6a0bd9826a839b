/** @file
  Pixel access, shared by every per-pixel stage.

  SPDX-License-Identifier: BSD-2-Clause-Patent
**/

#include "BmpStages.h"

namespace {
//
// A pixel value holds at most eight bytes; wider pixels are cut there rather
// than shifted out of range.
//
constexpr UINTN  MAX_PIXEL_BYTES = sizeof (UINT64);

UINTN
PixelBytes (
  UINTN  BitCount
  )
{
  UINTN  Bytes;

  Bytes = BitCount / 8;
  return Bytes < MAX_PIXEL_BYTES ? Bytes : MAX_PIXEL_BYTES;
}
}

UINT64
GetBmpPixel (
  IN CONST VOID  *Pixels,
  IN UINTN       Width,
  IN UINTN       Height,
  IN UINTN       X,
  IN UINTN       Y,
  IN UINTN       BitCount
  )
{
  CONST UINT8  *Pixel;
  UINTN        Bytes;
  UINTN        Index;
  UINT64       Value;

  Pixel = static_cast<CONST UINT8 *>(Pixels) + Y * BmpRowStride (Width, BitCount) + X * BitCount / 8;
  Bytes = PixelBytes (BitCount);
  Value = 0;
  for (Index = 0; Index < Bytes; Index++) {
    Value |= static_cast<UINT64>(Pixel[Index]) << (8 * Index);
  }

  return Value;
}

VOID
SetBmpPixel (
  IN     UINT64  Value,
  IN OUT VOID    *Pixels,
  IN     UINTN   Width,
  IN     UINTN   Height,
  IN     UINTN   X,
  IN     UINTN   Y,
  IN     UINTN   BitCount
  )
{
  UINT8  *Pixel;
  UINTN  Bytes;
  UINTN  Index;

  Pixel = static_cast<UINT8 *>(Pixels) + Y * BmpRowStride (Width, BitCount) + X * BitCount / 8;
  Bytes = PixelBytes (BitCount);
  for (Index = 0; Index < Bytes; Index++) {
    Pixel[Index] = static_cast<UINT8>(Value >> (8 * Index));
  }
}
