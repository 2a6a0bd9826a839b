/** @file
  FitBmp: a new BMP file image of the target size, expanded from 8 bits where
  needed, smoothed before a shrink and resampled bilinearly.

  SPDX-License-Identifier: BSD-2-Clause-Patent
**/

#include "OemBadging.h"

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
  UINT8       *Expanded;
  UINT8       *Image;
  BOOLEAN     Allocated;
  UINT64      BitCount;
  UINT64      SourceWidth;
  UINT64      SourceHeight;
  UINT64      PixelSize;
  UINT64      FileSize;
  UINT64      PixelOffset;
  UINT64      HeaderLength;
  UINT64      NewPixelSize;
  UINT64      NewFileSize;
  UINTN       KernelIndex;

  if ((Source == nullptr) || (Destination == nullptr) || (ImageSize == nullptr) ||
      (DestinationWidth == 0) || (DestinationHeight == 0))
  {
    return EFI_INVALID_PARAMETER;
  }

  Expanded  = nullptr;
  Allocated = FALSE;
  Image     = *Destination;

  BitCount = ReadBmpField (Source, BMP_BIT_COUNT);
  if (BitCount == 8) {
    Expanded = ConvertBmp8To24 (Source);
    if (Expanded == nullptr) {
      return EFI_OUT_OF_RESOURCES;
    }

    Source   = Expanded;
    BitCount = ReadBmpField (Source, BMP_BIT_COUNT);
  }

  SourceWidth  = ReadBmpField (Source, BMP_WIDTH);
  SourceHeight = ReadBmpField (Source, BMP_HEIGHT);
  PixelSize    = ReadBmpField (Source, BMP_PIXEL_SIZE);
  FileSize     = ReadBmpField (Source, BMP_FILE_SIZE);
  PixelOffset  = ReadBmpField (Source, BMP_PIXEL_OFFSET);

  if (PixelSize == 0) {
    PixelSize = FileSize - PixelOffset;
    WriteBmpField (Source, BMP_PIXEL_SIZE, PixelSize);
  }

  //
  // Everything before the last biSizeImage bytes is header to carry over:
  // at least the two headers and the palette, since bfOffBits + biSizeImage
  // stays within bfSize.
  //
  HeaderLength = FileSize - PixelSize;
  NewPixelSize = BmpRowStride (DestinationWidth, BitCount) * DestinationHeight;
  NewFileSize  = NewPixelSize + HeaderLength;

  if (Image == nullptr) {
    Image = static_cast<UINT8 *>(AllocateLogoBuffer (NewFileSize));
    if (Image == nullptr) {
      Status = EFI_OUT_OF_RESOURCES;
      goto Done;
    }

    Allocated = TRUE;
  }

  ZeroMem (Image, NewFileSize);
  CopyMem (Image, Source, HeaderLength);
  WriteBmpField (Image, BMP_WIDTH, DestinationWidth);
  WriteBmpField (Image, BMP_HEIGHT, DestinationHeight);
  WriteBmpField (Image, BMP_PIXEL_SIZE, NewPixelSize);
  WriteBmpField (Image, BMP_FILE_SIZE, NewFileSize);

  KernelIndex = FitKernelIndex (SourceWidth, DestinationWidth);

  if ((SourceWidth == DestinationWidth) && (SourceHeight == DestinationHeight)) {
    //
    // The source's own header goes out too, its biSizeImage filled in above.
    //
    CopyMem (Image, Source, NewFileSize);
  } else {
    Status = SmoothBmp (Source, KernelIndex);
    if (EFI_ERROR (Status)) {
      goto Done;
    }

    ResizeBmpBilinear (
      Source + PixelOffset,
      Image + PixelOffset,
      SourceWidth,
      SourceHeight,
      DestinationWidth,
      DestinationHeight,
      BitCount
      );
  }

  *Destination = Image;
  *ImageSize   = NewFileSize;
  Status       = EFI_SUCCESS;

Done:
  if (EFI_ERROR (Status) && Allocated) {
    gBS->FreePool (Image);
  }

  if (Expanded != nullptr) {
    gBS->FreePool (Expanded);
  }

  return Status;
}
