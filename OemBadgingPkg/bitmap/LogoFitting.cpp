/** @file
  The fitting stage of GetImage.

  SPDX-License-Identifier: BSD-2-Clause-Patent
**/

#include "OemBadging.h"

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
  //
  // Delivered at its stored size until fitting lands.
  //
  *Fitted     = Bmp;
  *FittedSize = BmpLength;
  return EFI_SUCCESS;
}
