/** @file
  The reference fitting pipeline; see ReferenceFit.h.

  SPDX-License-Identifier: BSD-2-Clause-Patent
**/

#include "ReferenceFit.h"

#include <cstring>

namespace reference {
namespace {
// Scales a BMP file image held in memory, reading and writing its header fields at fixed byte
// offsets. Fit drives the steps: an 8-bit source first goes through Convert8To24, a zero
// biSizeImage is filled in, and the output header is built from the source's. A same-size request
// is then a plain copy; otherwise Smooth averages the source in place and Resize samples the
// result into the output. Smooth takes its scratch size from biSizeImage, so that field must be
// settled first.
constexpr size_t    FILE_SIZE   = 2;
constexpr size_t    OFF_BITS    = 10;
constexpr size_t    WIDTH       = 18;
constexpr size_t    HEIGHT      = 22;
constexpr size_t    BIT_COUNT   = 28;
constexpr size_t    SIZE_IMAGE  = 34;
constexpr uint64_t  SCALE       = 1000;

// Copies Size bytes, at most 8, into the low end of a zeroed value, which relies on a
// little-endian host. memcpy is used because fields such as WIDTH, at offset 18, are not aligned
// to their size.
uint64_t
Field (
  const uint8_t  *Image,
  size_t         Offset,
  size_t         Size
  )
{
  uint64_t  Value = 0;

  std::memcpy (&Value, Image + Offset, Size);
  return Value;
}

void
SetField (
  uint8_t   *Image,
  size_t    Offset,
  size_t    Size,
  uint64_t  Value
  )
{
  std::memcpy (Image + Offset, &Value, Size);
}

// Bytes per row, padded up to a multiple of 4: 5 pixels of 24 bits take 15 bytes, and (15 + 3) / 4
// * 4 gives 16.
uint64_t
Stride (
  uint64_t  Width,
  uint64_t  BitCount
  )
{
  return (Width * BitCount / 8 + 3) / 4 * 4;
}

const uint64_t  mIdentity[1] = { 1 };
const uint64_t  mQuad[9]     = { 1, 1, 0, 1, 1, 0, 0, 0, 0 };
const uint64_t  mBox[9]      = { 1, 1, 1, 1, 1, 1, 1, 1, 1 };

// A Size of 0 makes ApplyKernel return the pixel untouched; otherwise Weights holds Size * Size
// entries, indexed by column offset first.
struct KERNEL {
  uint64_t          Size;
  const uint64_t    *Weights;
};

const KERNEL  mKernels[4] = {
  { 0, mIdentity },
  { 0, mIdentity },
  { 3, mQuad     },
  { 3, mBox      },
};

// Works in signed arithmetic so that 0 - 1 + 0 becomes -1 and is caught as 0 instead of wrapping.
// With Limit 10, 9 - 1 + 2 = 10 comes back as 9. Limit must be at least 1.
uint64_t
Clamp (
  uint64_t  Coordinate,
  uint64_t  Half,
  uint64_t  Offset,
  uint64_t  Limit
  )
{
  int64_t  Value = static_cast<int64_t>(Coordinate) - static_cast<int64_t>(Half) + static_cast<int64_t>(Offset);

  if (Value < 0) {
    return 0;
  }

  if (static_cast<uint64_t>(Value) >= Limit) {
    return Limit - 1;
  }

  return static_cast<uint64_t>(Value);
}
}

uint64_t
GetPixel (
  const uint8_t  *Pixels,
  uint64_t       Width,
  uint64_t       Height,
  uint64_t       X,
  uint64_t       Y,
  uint64_t       BitCount
  )
{
  const uint8_t  *Pixel = Pixels + Y * Stride (Width, BitCount) + X * BitCount / 8;
  uint64_t       Value  = 0;

  for (uint64_t Byte = 0; Byte < BitCount / 8; Byte++) {
    Value |= static_cast<uint64_t>(Pixel[Byte]) << (8 * Byte);
  }

  return Value;
}

// Bits above BitCount are dropped, which lets Convert8To24 pass a whole 4-byte palette entry and
// store three bytes of it.
void
SetPixel (
  uint64_t  Value,
  uint8_t   *Pixels,
  uint64_t  Width,
  uint64_t  Height,
  uint64_t  X,
  uint64_t  Y,
  uint64_t  BitCount
  )
{
  uint8_t  *Pixel = Pixels + Y * Stride (Width, BitCount) + X * BitCount / 8;

  for (uint64_t Byte = 0; Byte < BitCount / 8; Byte++) {
    Pixel[Byte] = static_cast<uint8_t>(Value >> (8 * Byte));
  }
}

std::vector<uint8_t>
Convert8To24 (
  uint8_t  *Source
  )
{
  const uint64_t  BitCount    = Field (Source, BIT_COUNT, 2);
  const uint64_t  Width       = Field (Source, WIDTH, 4);
  const uint64_t  Height      = Field (Source, HEIGHT, 4);
  uint64_t        PixelSize   = Field (Source, SIZE_IMAGE, 4);
  const uint64_t  FileSize    = Field (Source, FILE_SIZE, 4);
  const uint64_t  PixelOffset = Field (Source, OFF_BITS, 4);

  if (PixelSize == 0) {
    PixelSize = FileSize - PixelOffset;
    SetField (Source, SIZE_IMAGE, 4, PixelSize);
  }

  const uint64_t        NewPixelSize = Stride (Width, 24) * Height;
  const uint64_t        NewFileSize  = NewPixelSize + 54;
  std::vector<uint8_t>  Image (NewFileSize, 0);

  // Only the first 54 bytes carry over. The palette is left out, so the pixels start at 54 and the
  // offset, sizes and depth must be rewritten.
  std::memcpy (Image.data (), Source, 54);
  SetField (Image.data (), OFF_BITS, 4, 54);
  SetField (Image.data (), SIZE_IMAGE, 4, NewPixelSize);
  SetField (Image.data (), FILE_SIZE, 4, NewFileSize);
  SetField (Image.data (), BIT_COUNT, 2, 24);
  for (uint64_t X = 0; X < Width; X++) {
    for (uint64_t Y = 0; Y < Height; Y++) {
      uint64_t  Index = GetPixel (Source + PixelOffset, Width, Height, X, Y, BitCount);
      uint64_t  Entry = Field (Source, 54 + 4 * Index, 4);
      SetPixel (Entry, Image.data () + 54, Width, Height, X, Y, 24);
    }
  }

  return Image;
}

// Takes the weighted mean of each 24-bit channel, truncated: mQuad over 10, 20, 30 and 41 gives
// 101 / 4 = 25. Past an edge Clamp repeats the border pixel, so at (0, 0) mQuad counts that one
// pixel four times and returns it unchanged.
uint64_t
ApplyKernel (
  const uint8_t   *Pixels,
  uint64_t        X,
  uint64_t        Y,
  uint64_t        Width,
  uint64_t        Height,
  uint64_t        BitCount,
  const uint64_t  *Weights,
  uint64_t        Size
  )
{
  if (Size == 0) {
    return GetPixel (Pixels, Width, Height, X, Y, BitCount);
  }

  const uint64_t  Half  = Size / 2;
  uint64_t        Total = 0;
  uint64_t        Sum[3] = { 0, 0, 0 };
  uint64_t        Pixel  = 0;

  for (uint64_t Index = 0; Index < Size * Size; Index++) {
    Total += Weights[Index];
  }

  for (uint64_t I = 0; I < Size; I++) {
    for (uint64_t J = 0; J < Size; J++) {
      uint64_t  Column = Clamp (X, Half, I, Width);
      uint64_t  Row    = Clamp (Y, Half, J, Height);

      Pixel = GetPixel (Pixels, Width, Height, Column, Row, BitCount);
      if (BitCount == 24) {
        uint64_t  Weight = Weights[I * Size + J];
        Sum[0] += (Pixel & 0xFF) * Weight;
        Sum[1] += ((Pixel >> 8) & 0xFF) * Weight;
        Sum[2] += ((Pixel >> 16) & 0xFF) * Weight;
      }
    }
  }

  if (BitCount != 24) {
    return Pixel;
  }

  uint64_t  Value = 0;
  for (int Channel = 0; Channel < 3; Channel++) {
    uint64_t  Average = Total > 0 ? Sum[Channel] / Total : 0;
    Value |= (Average < 255 ? Average : 255) << (8 * Channel);
  }

  return Value;
}

void
Smooth (
  uint8_t  *Image,
  size_t   KernelIndex
  )
{
  const uint64_t        PixelSize   = Field (Image, SIZE_IMAGE, 4);
  const uint64_t        PixelOffset = Field (Image, OFF_BITS, 4);
  const uint64_t        Width       = Field (Image, WIDTH, 4);
  const uint64_t        Height      = Field (Image, HEIGHT, 4);
  const uint64_t        BitCount    = Field (Image, BIT_COUNT, 2);
  const KERNEL          &Kernel     = mKernels[KernelIndex];
  // Results go to a scratch array because later pixels still need their neighbours' unsmoothed
  // values. PixelSize must cover every row with its padding, or SetPixel would write past the end.
  std::vector<uint8_t>  Scratch (PixelSize, 0);

  for (uint64_t Y = 0; Y < Height; Y++) {
    for (uint64_t X = 0; X < Width; X++) {
      uint64_t  Value = ApplyKernel (Image + PixelOffset, X, Y, Width, Height, BitCount, Kernel.Weights, Kernel.Size);
      SetPixel (Value, Scratch.data (), Width, Height, X, Y, BitCount);
    }
  }

  std::memcpy (Image + PixelOffset, Scratch.data (), PixelSize);
}

// Pixels holds (x, y), (x, y + 1), (x + 1, y), (x + 1, y + 1). Each step truncates: channel values
// 10, 31, 21, 42 with both fractions 500 give A = 15, B = 36 and then 25, where one final division
// would give 26.
uint64_t
Blend (
  const uint64_t  Pixels[4],
  uint64_t        FractionX,
  uint64_t        FractionY,
  uint64_t        BitCount
  )
{
  uint64_t  Value = 0;

  for (int Channel = 0; Channel < 3; Channel++) {
    const int  Shift = 8 * Channel;
    uint64_t   A     = (((Pixels[0] >> Shift) & 0xFF) * (SCALE - FractionX) + ((Pixels[2] >> Shift) & 0xFF) * FractionX) / SCALE;
    uint64_t   B     = (((Pixels[1] >> Shift) & 0xFF) * (SCALE - FractionX) + ((Pixels[3] >> Shift) & 0xFF) * FractionX) / SCALE;

    Value |= ((B * FractionY + A * (SCALE - FractionY)) / SCALE & 0xFF) << Shift;
  }

  return Value;
}

void
Resize (
  const uint8_t  *Source,
  uint8_t        *Destination,
  uint64_t       SourceWidth,
  uint64_t       SourceHeight,
  uint64_t       DestinationWidth,
  uint64_t       DestinationHeight,
  uint64_t       BitCount
  )
{
  if (DestinationWidth == 0) {
    return;
  }

  for (uint64_t Dx = 0; Dx < DestinationWidth; Dx++) {
    // Position and fraction come from the same product. Going from 3 columns to 4, Dx = 3 gives Sx
    // = 9 / 4 = 2 and Fx = 2250 % 1000 = 250; Sx1 stays at 2 because column 3 does not exist.
    const uint64_t  Sx  = Dx * SourceWidth / DestinationWidth;
    const uint64_t  Fx  = (Dx * SourceWidth * SCALE / DestinationWidth) % SCALE;
    const uint64_t  Sx1 = Sx + 1 < SourceWidth ? Sx + 1 : Sx;

    for (uint64_t Dy = 0; Dy < DestinationHeight; Dy++) {
      uint64_t  Sy = Dy * SourceHeight / DestinationHeight;
      uint64_t  Fy = (Dy * SourceHeight * SCALE / DestinationHeight) % SCALE;
      uint64_t  Value;

      // With both fractions 0 the blend would give the first corner's channels back, so one read
      // is enough.
      if ((Fx == 0) && (Fy == 0)) {
        Value = GetPixel (Source, SourceWidth, SourceHeight, Sx, Sy, BitCount);
      } else {
        uint64_t  Sy1 = Sy + 1 < SourceHeight ? Sy + 1 : Sy;
        uint64_t  Corners[4] = {
          GetPixel (Source, SourceWidth, SourceHeight, Sx, Sy, BitCount),
          GetPixel (Source, SourceWidth, SourceHeight, Sx, Sy1, BitCount),
          GetPixel (Source, SourceWidth, SourceHeight, Sx1, Sy, BitCount),
          GetPixel (Source, SourceWidth, SourceHeight, Sx1, Sy1, BitCount),
        };
        Value = Blend (Corners, Fx, Fy, BitCount);
      }

      SetPixel (Value, Destination, DestinationWidth, DestinationHeight, Dx, Dy, BitCount);
    }
  }
}

// Only widths count, so a shrink in height alone is not smoothed. To a width of 100, 159 gives 15
// tenths and kernel 1, 160 gives kernel 2, and 200 gives kernel 3. DestinationWidth must not be 0.
size_t
KernelIndex (
  uint64_t  SourceWidth,
  uint64_t  DestinationWidth
  )
{
  const uint64_t  Ratio       = SourceWidth / DestinationWidth;
  const uint64_t  RatioTenths = SourceWidth * 10 / DestinationWidth;

  if (Ratio >= 2) {
    return 3;
  }

  if (Ratio == 1) {
    return RatioTenths >= 16 ? 2 : 1;
  }

  return 0;
}

std::vector<uint8_t>
Fit (
  std::vector<uint8_t>  &Original,
  uint64_t              DestinationWidth,
  uint64_t              DestinationHeight
  )
{
  std::vector<uint8_t>  Expanded;
  uint8_t               *Source = Original.data ();

  if (Field (Source, BIT_COUNT, 2) == 8) {
    Expanded = Convert8To24 (Source);
    // Source now points into Expanded, which must live until the end of the fit. Smoothing then
    // changes this copy and not the caller's pixels.
    Source   = Expanded.data ();
  }

  const uint64_t  BitCount     = Field (Source, BIT_COUNT, 2);
  const uint64_t  SourceWidth  = Field (Source, WIDTH, 4);
  const uint64_t  SourceHeight = Field (Source, HEIGHT, 4);
  uint64_t        PixelSize    = Field (Source, SIZE_IMAGE, 4);
  const uint64_t  FileSize     = Field (Source, FILE_SIZE, 4);
  const uint64_t  PixelOffset  = Field (Source, OFF_BITS, 4);

  if (PixelSize == 0) {
    PixelSize = FileSize - PixelOffset;
    SetField (Source, SIZE_IMAGE, 4, PixelSize);
  }

  // Everything that is not pixel data counts as header: a 78-byte file with 24 pixel bytes has 54.
  // It must be no less than PixelOffset, because Resize writes its rows from that offset in a
  // buffer of NewPixelSize + HeaderLength bytes.
  const uint64_t        HeaderLength = FileSize - PixelSize;
  const uint64_t        NewPixelSize = Stride (DestinationWidth, BitCount) * DestinationHeight;
  const uint64_t        NewFileSize  = NewPixelSize + HeaderLength;
  std::vector<uint8_t>  Destination (NewFileSize, 0);

  std::memcpy (Destination.data (), Source, HeaderLength);
  SetField (Destination.data (), WIDTH, 4, DestinationWidth);
  SetField (Destination.data (), HEIGHT, 4, DestinationHeight);
  SetField (Destination.data (), SIZE_IMAGE, 4, NewPixelSize);
  SetField (Destination.data (), FILE_SIZE, 4, NewFileSize);

  const size_t  Kernel = KernelIndex (SourceWidth, DestinationWidth);
  if ((SourceWidth == DestinationWidth) && (SourceHeight == DestinationHeight)) {
    // This overwrites the header fields set above, so both sizes are stored again; width and
    // height already match.
    std::memcpy (Destination.data (), Source, NewFileSize);
    SetField (Destination.data (), FILE_SIZE, 4, NewFileSize);
    SetField (Destination.data (), SIZE_IMAGE, 4, NewPixelSize);
  } else {
    Smooth (Source, Kernel);
    Resize (Source + PixelOffset, Destination.data () + PixelOffset, SourceWidth, SourceHeight, DestinationWidth, DestinationHeight, BitCount);
  }

  return Destination;
}
}
