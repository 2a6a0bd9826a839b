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

/**
  The target of the fit, four tenths of the measured screen, and the
  logo's validation against it.

  @retval EFI_SUCCESS    Layout holds the fit.
  @retval EFI_NOT_FOUND  No target on this screen, or the logo is refused.
**/
EFI_STATUS
LayOutFit (
  IN  UINT8              *Bmp,
  IN  UINTN              BmpLength,
  IN  CONST LOGO_SCREEN  *Screen,
  OUT BMP_FIT_LAYOUT     *Layout
  )
{
  UINTN         TargetWidth;
  UINTN         TargetHeight;
  BMP_VALIDITY  Validity;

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

  Validity = ValidateBmp (Bmp, BmpLength, TargetWidth, TargetHeight, Layout);
  if (Validity != BMP_VALID) {
    DEBUG ((DEBUG_WARN, "OemBadging: logo refused: %a\n", BmpValidityText (Validity)));
    return EFI_NOT_FOUND;
  }

  return EFI_SUCCESS;
}

/**
  Say on the debug output why a validated logo could not be fitted.

  @param[in] Layout  The fit that failed.
  @param[in] Status  Why.
**/
VOID
WarnFitFailed (
  IN CONST BMP_FIT_LAYOUT  *Layout,
  IN EFI_STATUS            Status
  )
{
  DEBUG ((
    DEBUG_WARN,
    "OemBadging: the logo could not be fitted to %lux%lu: %r\n",
    static_cast<UINT64>(Layout->Width),
    static_cast<UINT64>(Layout->Height),
    Status
    ));
}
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
  BMP_FIT_LAYOUT  Layout;
  UINT8           *Image;
  UINTN           ImageSize;
  UINTN           BufferSize;

  Status = LayOutFit (Bmp, BmpLength, Screen, &Layout);
  if (EFI_ERROR (Status)) {
    return Status;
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
      static_cast<UINT64>(Layout.Width),
      static_cast<UINT64>(Layout.Height),
      static_cast<UINT64>(BufferSize)
      ));
    return EFI_OUT_OF_RESOURCES;
  }

  Status = FitValidatedBmp (Bmp, &Layout, Image);
  if (EFI_ERROR (Status)) {
    WarnFitFailed (&Layout, Status);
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

EFI_STATUS
FitLogoToScreenAsBlt (
  IN  UINT8                          *Bmp,
  IN  UINTN                          BmpLength,
  IN  CONST LOGO_SCREEN              *Screen,
  OUT EFI_GRAPHICS_OUTPUT_BLT_PIXEL  **Blt,
  OUT UINTN                          *Width,
  OUT UINTN                          *Height
  )
{
  EFI_STATUS                     Status;
  BMP_FIT_LAYOUT                 Layout;
  EFI_GRAPHICS_OUTPUT_BLT_PIXEL  *Pixels;

  Status = LayOutFit (Bmp, BmpLength, Screen, &Layout);
  if (EFI_ERROR (Status)) {
    return Status;
  }

  //
  // EFI_IMAGE_INPUT counts pixels in 16 bits. Every byte of the blt is
  // written, so no stale pool reaches the caller.
  //
  if ((Layout.Width > MAX_UINT16) || (Layout.Height > MAX_UINT16)) {
    return EFI_NOT_FOUND;
  }

  Pixels = static_cast<EFI_GRAPHICS_OUTPUT_BLT_PIXEL *>(
    AllocatePool (Layout.Width * Layout.Height * sizeof (EFI_GRAPHICS_OUTPUT_BLT_PIXEL))
    );
  if (Pixels == nullptr) {
    DEBUG ((
      DEBUG_WARN,
      "OemBadging: no pool for a %lux%lu blt\n",
      static_cast<UINT64>(Layout.Width),
      static_cast<UINT64>(Layout.Height)
      ));
    return EFI_OUT_OF_RESOURCES;
  }

  Status = FitValidatedBmpToBlt (Bmp, &Layout, Pixels);
  if (EFI_ERROR (Status)) {
    WarnFitFailed (&Layout, Status);
    FreePool (Pixels);
    return Status;
  }

  *Blt    = Pixels;
  *Width  = Layout.Width;
  *Height = Layout.Height;
  return EFI_SUCCESS;
}
