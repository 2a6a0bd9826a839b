/** @file
  The library header as a C module of a platform includes it: built as C,
  it calls each function the header declares, so that the header's C
  subset, its C linkage and its structures' layout as C sees them are all
  held to the C++ build of the library.

  SPDX-License-Identifier: BSD-2-Clause-Patent
**/

#include <Library/LogoBitmapLib.h>

#include "LogoBitmapLibC.h"

UINTN
LogoBitmapLayoutSizeInC (
  VOID
  )
{
  return sizeof (BMP_FIT_LAYOUT);
}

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
  )
{
  BMP_VALIDITY  Validity;

  Validity = ValidateBmp (Logo, Length, Width, Height, Layout);
  *Text    = BmpValidityText (Validity);
  if ((Validity != BMP_VALID) || (Layout->FileSize > FittedSize) ||
      EFI_ERROR (FitValidatedBmp (Logo, Layout, Fitted)))
  {
    return Validity == BMP_VALID ? BMP_VALIDITY_COUNT : Validity;
  }

  return BMP_VALID;
}
