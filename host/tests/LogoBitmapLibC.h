/** @file
  What LogoBitmapLibC.c, a C unit, offers the C++ tests.

  SPDX-License-Identifier: BSD-2-Clause-Patent
**/

#ifndef LOGO_BITMAP_LIB_C_H_
#define LOGO_BITMAP_LIB_C_H_

#include <Library/LogoBitmapLib.h>

#ifdef __cplusplus
extern "C" {
#endif

/**
  sizeof (BMP_FIT_LAYOUT) as C compiles it.
**/
UINTN
LogoBitmapLayoutSizeInC (
  VOID
  );

/**
  ValidateBmp, BmpValidityText and FitValidatedBmp called from C.

  @param[in, out] Logo        The BMP file image.
  @param[in]      Length      Its bytes.
  @param[in]      Width       The target width.
  @param[in]      Height      The target height.
  @param[out]     Layout      What ValidateBmp learnt.
  @param[out]     Fitted      Receives the fitted image.
  @param[in]      FittedSize  Bytes of Fitted.
  @param[out]     Text        The validity text.

  @retval BMP_VALID           Fitted holds the fitted image.
  @retval BMP_VALIDITY_COUNT  Valid, but Fitted is too small or the fit failed.
  @return                     ValidateBmp's refusal.
**/
BMP_VALIDITY
FitLogoInC (
  UINT8           *Logo,
  UINTN           Length,
  UINTN           Width,
  UINTN           Height,
  BMP_FIT_LAYOUT  *Layout,
  UINT8           *Fitted,
  UINTN           FittedSize,
  CONST CHAR8     **Text
  );

#ifdef __cplusplus
}
#endif

#endif
