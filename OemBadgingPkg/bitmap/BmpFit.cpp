/** @file
  FitBmp: a new BMP file image of the target size, expanded from 8 bits where
  needed, smoothed before a shrink and resampled bilinearly, by the row engine
  of BmpFitRows.cpp.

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
  RatioTenths = static_cast<UINT64>(SourceWidth) * 10 / DestinationWidth;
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
}

namespace {
//
// What a fit makes of a source header, worked out before anything is
// allocated or written.
//
typedef struct {
  FIT_SOURCE    Fit;
  UINT64        BitCount;
  UINT64        PixelSize;          ///< the source's biSizeImage, or bfSize - bfOffBits when 0
  UINT64        HeaderLength;       ///< bytes copied from the source's start
  UINT64        NewPixelOffset;
  UINT64        NewStride;
  UINT64        NewPixelSize;
  UINT64        NewFileSize;
} FIT_LAYOUT;

EFI_STATUS
PlanFit (
  IN  CONST UINT8  *Source,
  IN  UINTN        DestinationWidth,
  IN  UINTN        DestinationHeight,
  OUT FIT_LAYOUT   *Layout
  )
{
  UINT64  FileSize;
  UINT64  PixelOffset;

  Layout->BitCount   = ReadBmpField (Source, BMP_BIT_COUNT);
  Layout->Fit.Width  = ReadBmpField (Source, BMP_WIDTH);
  Layout->Fit.Height = ReadBmpField (Source, BMP_HEIGHT);
  Layout->PixelSize  = ReadBmpField (Source, BMP_PIXEL_SIZE);
  FileSize           = ReadBmpField (Source, BMP_FILE_SIZE);
  PixelOffset        = ReadBmpField (Source, BMP_PIXEL_OFFSET);
  if ((Layout->BitCount != 8) && (Layout->BitCount != 24)) {
    return EFI_UNSUPPORTED;
  }

  if ((Layout->Fit.Width == 0) || (Layout->Fit.Height == 0)) {
    return EFI_INVALID_PARAMETER;
  }

  //
  // Byte offsets of source columns are kept in 32 bits, and positions in
  // thousandths (dx x SW x 1000) in 64; a validated logo is far inside both.
  //
  if ((3 * Layout->Fit.Width > MAX_UINT32) || (3 * static_cast<UINT64>(DestinationWidth) > MAX_UINT32) ||
      (DestinationHeight > MAX_UINT32) ||
      (Layout->Fit.Width > MAX_UINT64 / 1000 / DestinationWidth) ||
      (Layout->Fit.Height > MAX_UINT64 / 1000 / DestinationHeight))
  {
    return EFI_UNSUPPORTED;
  }

  //
  // ValidateBmp has checked all this for a logo from flash; a caller that
  // did not gets a refusal rather than a header length that wrapped.
  //
  if ((PixelOffset > FileSize) || (Layout->PixelSize > FileSize - PixelOffset)) {
    return EFI_BAD_BUFFER_SIZE;
  }

  if (Layout->PixelSize == 0) {
    Layout->PixelSize = FileSize - PixelOffset;
  }

  Layout->Fit.Stride = BmpRowStride (Layout->Fit.Width, Layout->BitCount);
  if (Layout->PixelSize < Layout->Fit.Stride * Layout->Fit.Height) {
    return EFI_BAD_BUFFER_SIZE;
  }

  Layout->Fit.Pixels  = Source + PixelOffset;
  Layout->Fit.Palette = nullptr;
  if (Layout->BitCount == 8) {
    //
    // Fitted as its 24-bit expansion would be: the two headers alone, the
    // pixel array right after them.
    //
    Layout->Fit.Palette    = Source + BMP_PALETTE_OFFSET;
    Layout->HeaderLength   = BMP_HEADERS_SIZE;
    Layout->NewPixelOffset = BMP_HEADERS_SIZE;
  } else {
    //
    // Everything before the last biSizeImage bytes is header to carry over:
    // at least the two headers, since bfOffBits + biSizeImage stays within
    // bfSize.
    //
    Layout->HeaderLength   = FileSize - Layout->PixelSize;
    Layout->NewPixelOffset = PixelOffset;
  }

  Layout->NewStride    = BmpRowStride (DestinationWidth, 24);
  Layout->NewPixelSize = Layout->NewStride * DestinationHeight;
  Layout->NewFileSize  = Layout->NewPixelSize + Layout->HeaderLength;
  if (Layout->NewFileSize > MAX_UINT32) {
    //
    // bfSize could not say how large the image is.
    //
    return EFI_UNSUPPORTED;
  }

  return EFI_SUCCESS;
}
}

EFI_STATUS
FitBmpSize (
  IN  CONST UINT8  *Source,
  IN  UINTN        DestinationWidth,
  IN  UINTN        DestinationHeight,
  OUT UINTN        *ImageSize
  )
{
  EFI_STATUS  Status;
  FIT_LAYOUT  Layout;

  if ((Source == nullptr) || (ImageSize == nullptr) || (DestinationWidth == 0) || (DestinationHeight == 0)) {
    return EFI_INVALID_PARAMETER;
  }

  Status = PlanFit (Source, DestinationWidth, DestinationHeight, &Layout);
  if (!EFI_ERROR (Status)) {
    *ImageSize = static_cast<UINTN>(Layout.NewFileSize);
  }

  return Status;
}

EFI_STATUS
FitBmp (
  IN OUT UINT8  *Source,
  IN OUT UINT8  **Destination,
  IN     UINTN  DestinationWidth,
  IN     UINTN  DestinationHeight,
  OUT    UINTN  *ImageSize
  )
{
  EFI_STATUS  Status;
  UINT8       *Image;
  UINT8       *Working;
  BOOLEAN     Allocated;
  FIT_LAYOUT  Layout;
  UINTN       KernelIndex;
  UINTN       Row;
  BOOLEAN     SameSize;

  if ((Source == nullptr) || (Destination == nullptr) || (ImageSize == nullptr) ||
      (DestinationWidth == 0) || (DestinationHeight == 0))
  {
    return EFI_INVALID_PARAMETER;
  }

  Status = PlanFit (Source, DestinationWidth, DestinationHeight, &Layout);
  if (EFI_ERROR (Status)) {
    return Status;
  }

  if (ReadBmpField (Source, BMP_PIXEL_SIZE) == 0) {
    WriteBmpField (Source, BMP_PIXEL_SIZE, Layout.PixelSize);
  }

  KernelIndex = FitKernelIndex (Layout.Fit.Width, DestinationWidth);
  SameSize    = (Layout.Fit.Width == DestinationWidth) && (Layout.Fit.Height == DestinationHeight);

  Allocated = FALSE;
  Working   = nullptr;
  Image     = *Destination;
  if (Image == nullptr) {
    Image = static_cast<UINT8 *>(AllocateLogoBuffer (Layout.NewFileSize));
    if (Image == nullptr) {
      return EFI_OUT_OF_RESOURCES;
    }

    Allocated = TRUE;
  }

  if (!SameSize) {
    Working = static_cast<UINT8 *>(AllocateLogoBuffer (FitWorkingSize (&Layout.Fit, DestinationWidth, KernelIndex)));
    if (Working == nullptr) {
      Status = EFI_OUT_OF_RESOURCES;
      goto Done;
    }
  }

  CopyMem (Image, Source, Layout.HeaderLength);
  if (Layout.BitCount == 8) {
    WriteBmpField (Image, BMP_PIXEL_OFFSET, BMP_HEADERS_SIZE);
    WriteBmpField (Image, BMP_BIT_COUNT, 24);
  }

  WriteBmpField (Image, BMP_WIDTH, DestinationWidth);
  WriteBmpField (Image, BMP_HEIGHT, DestinationHeight);
  WriteBmpField (Image, BMP_PIXEL_SIZE, Layout.NewPixelSize);
  WriteBmpField (Image, BMP_FILE_SIZE, Layout.NewFileSize);

  if (SameSize && (Layout.BitCount == 24)) {
    //
    // The source goes out as it is, its own header too. A source whose
    // bfSize or biSizeImage counts bytes past the pixel array (the padding
    // some editors add) would then claim more than is delivered: the sizes
    // are written again.
    //
    CopyMem (Image, Source, Layout.NewFileSize);
    WriteBmpField (Image, BMP_PIXEL_SIZE, Layout.NewPixelSize);
    WriteBmpField (Image, BMP_FILE_SIZE, Layout.NewFileSize);
  } else if (SameSize) {
    for (Row = 0; Row < DestinationHeight; Row++) {
      ExpandBmp8Row (
        Layout.Fit.Pixels + Row * Layout.Fit.Stride,
        Layout.Fit.Palette,
        Layout.Fit.Width,
        Image + Layout.NewPixelOffset + Row * Layout.NewStride
        );
    }

    ClearOutsidePixels (Image, Layout.NewPixelOffset, DestinationWidth, DestinationHeight, Layout.HeaderLength, Layout.NewFileSize);
  } else {
    FitPixels (&Layout.Fit, KernelIndex, Image + Layout.NewPixelOffset, DestinationWidth, DestinationHeight, Working);
    ClearOutsidePixels (Image, Layout.NewPixelOffset, DestinationWidth, DestinationHeight, Layout.HeaderLength, Layout.NewFileSize);
  }

  *Destination = Image;
  *ImageSize   = static_cast<UINTN>(Layout.NewFileSize);
  Status       = EFI_SUCCESS;

Done:
  if (EFI_ERROR (Status) && Allocated) {
    FreePool (Image);
  }

  if (Working != nullptr) {
    FreePool (Working);
  }

  return Status;
}
