/** @file
  The smoothing pass run before a shrink, so that resampling, which reads
  only four source pixels per target pixel, does not alias fine detail.

  SPDX-License-Identifier: BSD-2-Clause-Patent
**/

#include "BmpStages.h"

namespace {
constexpr UINT64  mKernelIdentity[1] = { 1 };

//
// Weight only on offsets -1 and 0: the pixel with its left, upper and
// upper-left neighbours.
//
constexpr UINT64  mKernelQuad[9] = {
  1, 1, 0,
  1, 1, 0,
  0, 0, 0,
};

constexpr UINT64  mKernelBox[9] = {
  1, 1, 1,
  1, 1, 1,
  1, 1, 1,
};

constexpr UINT64  MAX_CHANNEL = 0xFF;

//
// Offset Coordinate by Offset - Half, kept inside 0 .. Limit - 1.
//
UINTN
ClampedCoordinate (
  UINTN  Coordinate,
  UINTN  Half,
  UINTN  Offset,
  UINTN  Limit
  )
{
  INTN  Value;

  Value = static_cast<INTN>(Coordinate) - static_cast<INTN>(Half) + static_cast<INTN>(Offset);
  if (Value < 0) {
    return 0;
  }

  if (static_cast<UINTN>(Value) >= Limit) {
    return Limit - 1;
  }

  return static_cast<UINTN>(Value);
}

UINT64
Channel (
  UINT64  Sum,
  UINT64  Total
  )
{
  UINT64  Value;

  if (Total == 0) {
    return 0;
  }

  Value = Sum / Total;
  return Value < MAX_CHANNEL ? Value : MAX_CHANNEL;
}
}

CONST SMOOTHING_KERNEL  mSmoothingKernels[SMOOTHING_KERNEL_COUNT] = {
  { 0, mKernelIdentity },
  { 0, mKernelIdentity },
  { 3, mKernelQuad     },
  { 3, mKernelBox      },
};

UINT64
ApplySmoothingKernel (
  IN CONST VOID    *Pixels,
  IN UINTN         X,
  IN UINTN         Y,
  IN UINTN         Width,
  IN UINTN         Height,
  IN UINTN         BitCount,
  IN CONST UINT64  *Weights,
  IN UINTN         Size
  )
{
  UINTN   Half;
  UINT64  Total;
  UINTN   Index;
  UINTN   Column;
  UINTN   Row;
  UINTN   I;
  UINTN   J;
  UINT64  Pixel;
  UINT64  Weight;
  UINT64  Sum0;
  UINT64  Sum1;
  UINT64  Sum2;

  //
  // Only 24-bit pixels have channels to average; an index or a packed pixel
  // of another depth stays as it is.
  //
  if ((Size == 0) || (BitCount != 24)) {
    return GetBmpPixel (Pixels, Width, Height, X, Y, BitCount);
  }

  Half  = Size / 2;
  Total = 0;
  for (Index = 0; Index < Size * Size; Index++) {
    Total += Weights[Index];
  }

  Sum0 = 0;
  Sum1 = 0;
  Sum2 = 0;
  for (I = 0; I < Size; I++) {
    Column = ClampedCoordinate (X, Half, I, Width);
    for (J = 0; J < Size; J++) {
      Row    = ClampedCoordinate (Y, Half, J, Height);
      Pixel  = GetBmpPixel (Pixels, Width, Height, Column, Row, BitCount);
      Weight = Weights[I * Size + J];
      Sum0  += (Pixel & 0xFF) * Weight;
      Sum1  += ((Pixel >> 8) & 0xFF) * Weight;
      Sum2  += ((Pixel >> 16) & 0xFF) * Weight;
    }
  }

  return Channel (Sum0, Total) | (Channel (Sum1, Total) << 8) | (Channel (Sum2, Total) << 16);
}

EFI_STATUS
SmoothBmp (
  IN OUT UINT8  *Image,
  IN     UINTN  KernelIndex
  )
{
  BMP_IMAGE_HEADER        Header;
  UINT64                  PixelArray;
  UINT8                   *Pixels;
  UINT8                   *Scratch;
  CONST SMOOTHING_KERNEL  *Kernel;
  UINT64                  X;
  UINT64                  Y;
  UINT64                  Value;

  if ((Image == nullptr) || (KernelIndex >= SMOOTHING_KERNEL_COUNT)) {
    return EFI_INVALID_PARAMETER;
  }

  CopyMem (&Header, Image, sizeof (Header));
  Pixels = Image + Header.ImageOffset;
  Kernel = &mSmoothingKernels[KernelIndex];

  //
  // The scratch array is sized by biSizeImage and written row by row: a field
  // smaller than the pixel array would let the rows run past it.
  //
  if (RETURN_ERROR (SafeUint64Mult (BmpRowStride (Header.PixelWidth, Header.BitPerPixel), Header.PixelHeight, &PixelArray)) ||
      (Header.ImageSize < PixelArray))
  {
    return EFI_BAD_BUFFER_SIZE;
  }

  if (Header.ImageSize == 0) {
    return EFI_SUCCESS;
  }

  Scratch = static_cast<UINT8 *>(AllocatePool (Header.ImageSize));
  if (Scratch == nullptr) {
    return EFI_OUT_OF_RESOURCES;
  }

  //
  // Row padding, and whatever biSizeImage covers past the last row, are not
  // written below: zero them rather than copy stale pool back.
  //
  ZeroMem (Scratch, Header.ImageSize);
  for (Y = 0; Y < Header.PixelHeight; Y++) {
    for (X = 0; X < Header.PixelWidth; X++) {
      Value = ApplySmoothingKernel (Pixels, X, Y, Header.PixelWidth, Header.PixelHeight, Header.BitPerPixel, Kernel->Weights, Kernel->Size);
      SetBmpPixel (Value, Scratch, Header.PixelWidth, Header.PixelHeight, X, Y, Header.BitPerPixel);
    }
  }

  CopyMem (Pixels, Scratch, Header.ImageSize);
  FreePool (Scratch);
  return EFI_SUCCESS;
}
