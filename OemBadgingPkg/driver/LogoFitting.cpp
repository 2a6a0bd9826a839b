/** @file
  The fitting stage of GetImage: the logo is drawn at four tenths of the
  screen's width and height, whatever the size of the stored image, in the
  buffer the caller receives.

  SPDX-License-Identifier: BSD-2-Clause-Patent
**/

#include "OemBadgingDxe.h"

namespace {
constexpr UINTN  FIT_NUMERATOR   = 4;
constexpr UINTN  FIT_DENOMINATOR = 10;
}

EFI_STATUS
FitLogoToScreen (
  IN  UINT8              *Bmp,
  IN  UINTN              BmpLength,
  IN  CONST LOGO_SCREEN  *Screen,
  IN  UINTN              MinimumSize,
  OUT UINT8              **Fitted,
  OUT UINTN              *FittedSize
  )
{
  EFI_STATUS      Status;
  UINTN           TargetWidth;
  UINTN           TargetHeight;
  BMP_VALIDITY    Validity;
  BMP_FIT_LAYOUT  Layout;
  UINT8           *Image;
  UINTN           ImageSize;
  UINTN           BufferSize;

  TargetWidth  = FIT_NUMERATOR * Screen->EffectiveWidth / FIT_DENOMINATOR;
  TargetHeight = FIT_NUMERATOR * Screen->EffectiveHeight / FIT_DENOMINATOR;

  //
  // No graphics output, or a screen too small to hold a pixel of logo.
  //
  if ((TargetWidth == 0) || (TargetHeight == 0)) {
    DEBUG ((
      DEBUG_WARN,
      "OemBadging: no logo for a %lux%lu screen\n",
      static_cast<UINT64>(Screen->Width),
      static_cast<UINT64>(Screen->Height)
      ));
    return EFI_NOT_FOUND;
  }

  Validity = ValidateBmp (Bmp, BmpLength, TargetWidth, TargetHeight, &Layout);
  if (Validity != BMP_VALID) {
    DEBUG ((DEBUG_WARN, "OemBadging: logo refused: %a\n", BmpValidityText (Validity)));
    return EFI_NOT_FOUND;
  }

  //
  // The fit is built in the buffer that is handed out: a copy made only to
  // be copied again would cost a second image of memory and time.
  //
  ImageSize  = Layout.FileSize;
  BufferSize = ImageSize < MinimumSize ? MinimumSize : ImageSize;
  Image      = static_cast<UINT8 *>(AllocatePool (BufferSize));
  if (Image == nullptr) {
    DEBUG ((
      DEBUG_WARN,
      "OemBadging: no pool for a %lux%lu logo (%lu bytes)\n",
      static_cast<UINT64>(TargetWidth),
      static_cast<UINT64>(TargetHeight),
      static_cast<UINT64>(BufferSize)
      ));
    return EFI_OUT_OF_RESOURCES;
  }

  Status = FitValidatedBmp (Bmp, &Layout, Image);
  if (EFI_ERROR (Status)) {
    DEBUG ((
      DEBUG_WARN,
      "OemBadging: the logo could not be fitted to %lux%lu: %r\n",
      static_cast<UINT64>(TargetWidth),
      static_cast<UINT64>(TargetHeight),
      Status
      ));
    FreePool (Image);
    return Status;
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
