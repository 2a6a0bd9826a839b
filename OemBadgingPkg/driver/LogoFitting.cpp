/** @file
  The fitting stage of GetImage: the logo is drawn at four tenths of the
  screen's width and height, whatever the size of the stored image.

  SPDX-License-Identifier: BSD-2-Clause-Patent
**/

#include "OemBadgingDxe.h"

namespace {
constexpr UINTN  FIT_NUMERATOR   = 4;
constexpr UINTN  FIT_DENOMINATOR = 10;
}

EFI_STATUS
FitLogoToScreen (
  IN  UINT8  *Bmp,
  IN  UINTN  BmpLength,
  IN  UINTN  MinimumSize,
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
  UINTN       BufferSize;
  BMP_FIT_LAYOUT  Layout;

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

  if (ValidateBmp (Bmp, BmpLength, TargetWidth, TargetHeight, &Layout) != BMP_VALID) {
    return EFI_NOT_FOUND;
  }

  //
  // The fit is built in the buffer that is handed out: a copy made only to
  // be copied again would cost a second image of memory and time.
  //
  ImageSize  = Layout.FileSize;
  BufferSize = ImageSize < MinimumSize ? MinimumSize : ImageSize;
  Image      = static_cast<UINT8 *>(AllocateLogoBuffer (BufferSize));
  if (Image == nullptr) {
    return EFI_NOT_FOUND;
  }

  Status = FitValidatedBmp (Bmp, &Layout, Image);
  if (EFI_ERROR (Status)) {
    FreePool (Image);
    return EFI_NOT_FOUND;
  }

  //
  // No stale pool contents reach the caller after the BMP.
  //
  if (BufferSize > ImageSize) {
    ZeroMem (Image + ImageSize, BufferSize - ImageSize);
  }

  *Fitted     = Image;
  *FittedSize = BufferSize;
  return EFI_SUCCESS;
}
