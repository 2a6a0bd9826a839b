/** @file
  The fitting stage of GetImage: the logo is drawn at four tenths of the
  screen's width and height, whatever the size of the stored image.

  SPDX-License-Identifier: BSD-2-Clause-Patent
**/

#include "OemBadging.h"

namespace {
constexpr UINTN  FIT_NUMERATOR   = 4;
constexpr UINTN  FIT_DENOMINATOR = 10;
}

VOID *
AllocateLogoBuffer (
  IN UINTN  Size
  )
{
  EFI_STATUS  Status;
  VOID        *Buffer;

  Buffer = nullptr;
  Status = gBS->AllocatePool (EfiBootServicesData, Size, &Buffer);
  if (EFI_ERROR (Status)) {
    return nullptr;
  }

  return Buffer;
}

EFI_STATUS
FitLogoToScreen (
  IN  UINT8  *Bmp,
  IN  UINTN  BmpLength,
  OUT UINT8  **Fitted,
  OUT UINTN  *FittedSize
  )
{
  EFI_STATUS  Status;
  UINTN       ScreenWidth;
  UINTN       ScreenHeight;
  UINTN       TargetWidth;
  UINTN       TargetHeight;
  UINT8       *Image;
  UINTN       ImageSize;

  //
  // Measured again rather than taken from the selection: the logo is fitted
  // to the mode in force now.
  //
  MeasureScreen (&ScreenWidth, &ScreenHeight);
  TargetWidth  = FIT_NUMERATOR * ScreenWidth / FIT_DENOMINATOR;
  TargetHeight = FIT_NUMERATOR * ScreenHeight / FIT_DENOMINATOR;

  //
  // No graphics output, or a screen too small to hold a pixel of logo.
  //
  if ((TargetWidth == 0) || (TargetHeight == 0)) {
    return EFI_NOT_FOUND;
  }

  if (ValidateBmp (Bmp, BmpLength, TargetWidth, TargetHeight) != BMP_VALID) {
    return EFI_NOT_FOUND;
  }

  Image     = nullptr;
  ImageSize = 0;
  Status    = FitBmp (Bmp, &Image, TargetWidth, TargetHeight, &ImageSize);
  if (EFI_ERROR (Status)) {
    return EFI_NOT_FOUND;
  }

  *Fitted     = Image;
  *FittedSize = ImageSize;
  return EFI_SUCCESS;
}
