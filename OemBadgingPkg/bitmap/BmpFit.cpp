/** @file
  FitValidatedBmp: a new BMP file image of the target size, expanded from 8
  bits where needed, smoothed before a shrink and resampled bilinearly by
  the row engine, from the layout validation worked out.

  SPDX-License-Identifier: BSD-2-Clause-Patent
**/

#include "LogoBitmapInternal.h"

namespace {
//
// Shrinks from 1.6 on get the 2 x 2 average; from 2 on the 3 x 3 box, which
// on line art and zone plates came closer to an area average than the 2 x 2.
//
constexpr UINTN  KERNEL_ENLARGE       = 0;
constexpr UINTN  KERNEL_SLIGHT_SHRINK = 1;
constexpr UINTN  KERNEL_QUAD          = 2;
constexpr UINTN  KERNEL_BOX           = 3;
constexpr UINT64 QUAD_FROM_TENTHS     = 16;
}

UINTN
FitKernelIndex (
  IN UINTN  SourceWidth,
  IN UINTN  DestinationWidth
  )
{
  UINT64  Ratio;
  UINT64  RatioTenths;

  Ratio       = SourceWidth / DestinationWidth;
  RatioTenths = DivU64x64Remainder (static_cast<UINT64>(SourceWidth) * 10, DestinationWidth, nullptr);
  if (Ratio >= 2) {
    return KERNEL_BOX;
  }

  if (Ratio == 1) {
    return RatioTenths >= QUAD_FROM_TENTHS ? KERNEL_QUAD : KERNEL_SLIGHT_SHRINK;
  }

  return KERNEL_ENLARGE;
}

namespace {
//
// The bytes of a fitted image that are not pixels (row padding, and anything
// between the pixel array and the end of the file) hold what the header copy
// put there, and zero beyond it.
//
VOID
ClearOutsidePixels (
  UINT8   *Image,
  UINT64  PixelOffset,
  UINT64  Width,
  UINT64  Height,
  UINT64  HeaderLength,
  UINT64  FileSize
  )
{
  UINT64  Stride;
  UINT64  Used;
  UINT64  Row;
  UINT64  Byte;
  UINT64  Tail;

  Stride = BmpRowStride (Width, 24);
  Used   = 3 * Width;
  for (Row = 0; Row < Height; Row++) {
    for (Byte = Used; Byte < Stride; Byte++) {
      if (PixelOffset + Row * Stride + Byte >= HeaderLength) {
        Image[PixelOffset + Row * Stride + Byte] = 0;
      }
    }
  }

  Tail = PixelOffset + Stride * Height;
  if (Tail < HeaderLength) {
    Tail = HeaderLength;
  }

  if (Tail < FileSize) {
    ZeroMem (Image + Tail, FileSize - Tail);
  }
}

VOID
DescribeSource (
  IN  CONST UINT8           *Source,
  IN  CONST BMP_FIT_LAYOUT  *Layout,
  OUT FIT_SOURCE            *Fit
  )
{
  Fit->Pixels  = Source + Layout->PixelOffset;
  Fit->Palette = Layout->BitCount == 8 ? Source + BMP_PALETTE_OFFSET : nullptr;
  Fit->Width   = Layout->SourceWidth;
  Fit->Height  = Layout->SourceHeight;
  Fit->Stride  = BmpRowStride (Layout->SourceWidth, Layout->BitCount);
}
}

EFI_STATUS
FitValidatedBmp (
  IN OUT UINT8                 *Source,
  IN     CONST BMP_FIT_LAYOUT  *Layout,
  OUT    UINT8                 *Destination
  )
{
  BMP_IMAGE_HEADER  Header;
  FIT_SOURCE        Fit;
  UINT8             *Working;
  UINTN             FittedStride;
  UINTN             Row;
  BOOLEAN           SameSize;

  DescribeSource (Source, Layout, &Fit);
  FittedStride = BmpRowStride (Layout->Width, 24);
  SameSize     = (Layout->SourceWidth == Layout->Width) && (Layout->SourceHeight == Layout->Height);

  //
  // The source's biSizeImage, filled in where it was 0.
  //
  CopyMem (&Header, Source, sizeof (Header));
  Header.ImageSize = static_cast<UINT32>(Layout->PixelSize);
  CopyMem (Source, &Header, sizeof (Header));

  Working = nullptr;
  if (!SameSize) {
    Working = static_cast<UINT8 *>(AllocatePool (FitWorkingSize (&Fit, Layout->Width, Layout->KernelIndex)));
    if (Working == nullptr) {
      return EFI_OUT_OF_RESOURCES;
    }
  }

  if (Layout->BitCount == 8) {
    Header.ImageOffset = BMP_HEADERS_SIZE;
    Header.BitPerPixel = 24;
  }

  //
  // What goes out is a plain BITMAPINFOHEADER whatever the source's was
  // (a V4 or V5 header's fields would describe masks and colour spaces the
  // fitted image does not have); the bytes up to the pixels are a gap.
  //
  Header.HeaderSize  = BMP_INFO_HEADER_SIZE;
  Header.PixelWidth  = static_cast<UINT32>(Layout->Width);
  Header.PixelHeight = static_cast<UINT32>(Layout->Height);
  Header.ImageSize   = static_cast<UINT32>(Layout->FittedPixelSize);
  Header.Size        = static_cast<UINT32>(Layout->FileSize);
  if (SameSize && (Layout->BitCount == 24)) {
    //
    // The source goes out as it is, its own header too. A source whose
    // bfSize or biSizeImage counts bytes past the pixel array (the padding
    // some editors add) would then claim more than is delivered: the sizes
    // are the fitted image's.
    //
    CopyMem (Destination, Source, Layout->FileSize);
    CopyMem (Destination, &Header, sizeof (Header));
    return EFI_SUCCESS;
  }

  CopyMem (Destination, Source, Layout->HeaderLength);
  CopyMem (Destination, &Header, sizeof (Header));
  if (SameSize) {
    for (Row = 0; Row < Layout->Height; Row++) {
      ExpandBmp8Row (
        Fit.Pixels + Row * Fit.Stride,
        Fit.Palette,
        Fit.Width,
        Destination + Layout->FittedPixelOffset + Row * FittedStride
        );
    }
  } else {
    FitPixels (&Fit, Layout->KernelIndex, Destination + Layout->FittedPixelOffset, Layout->Width, Layout->Height, Working);
    FreePool (Working);
  }

  ClearOutsidePixels (Destination, Layout->FittedPixelOffset, Layout->Width, Layout->Height, Layout->HeaderLength, Layout->FileSize);
  return EFI_SUCCESS;
}

EFI_STATUS
FitValidatedBmpToBlt (
  IN CONST UINT8                    *Source,
  IN CONST BMP_FIT_LAYOUT           *Layout,
  OUT EFI_GRAPHICS_OUTPUT_BLT_PIXEL *Blt
  )
{
  FIT_SOURCE  Fit;
  UINT8       *Working;
  UINT8       *Out;
  UINTN       Row;
  UINTN       BltStride;

  DescribeSource (Source, Layout, &Fit);
  Out         = reinterpret_cast<UINT8 *>(Blt);
  BltStride   = sizeof (EFI_GRAPHICS_OUTPUT_BLT_PIXEL) * Layout->Width;

  if ((Layout->SourceWidth == Layout->Width) && (Layout->SourceHeight == Layout->Height)) {
    //
    // Nothing to resample: each stored row is widened where it lands, the
    // bottom one last.
    //
    for (Row = 0; Row < Layout->Height; Row++) {
      if (Fit.Palette != nullptr) {
        ExpandBmp8RowToBlt (Fit.Pixels + Row * Fit.Stride, Fit.Palette, Fit.Width, Out + (Layout->Height - 1 - Row) * BltStride);
      } else {
        ExpandBmp24RowToBlt (Fit.Pixels + Row * Fit.Stride, Fit.Width, Out + (Layout->Height - 1 - Row) * BltStride);
      }
    }

    return EFI_SUCCESS;
  }

  Working = static_cast<UINT8 *>(AllocatePool (FitBltWorkingSize (&Fit, Layout->Width, Layout->KernelIndex)));
  if (Working == nullptr) {
    return EFI_OUT_OF_RESOURCES;
  }

  FitPixelsToBlt (&Fit, Layout->KernelIndex, Out, Layout->Width, Layout->Height, Working);
  FreePool (Working);
  return EFI_SUCCESS;
}
