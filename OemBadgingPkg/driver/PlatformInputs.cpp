/** @file
  What the platform tells the driver on each call: the brand, from the
  "BrandNum" variable, and the screen, from the first graphics output
  instance's current mode.

  SPDX-License-Identifier: BSD-2-Clause-Patent
**/

#include "OemBadgingDxe.h"

namespace {
constexpr CHAR16  mBrandVariableName[] = { 'B', 'r', 'a', 'n', 'd', 'N', 'u', 'm', 0 };
}

UINT8
GetBrandNumber (
  VOID
  )
{
  EFI_STATUS  Status;
  UINTN       DataSize;
  UINT8       Brand;

  Brand    = 1;
  DataSize = sizeof (Brand);
  Status   = gRT->GetVariable (
                    const_cast<CHAR16 *>(mBrandVariableName),
                    &gBrandVariableGuid,
                    nullptr,
                    &DataSize,
                    &Brand
                    );
  if (EFI_ERROR (Status)) {
    //
    // An unbranded board, or one branded with a longer value, still gets a logo.
    //
    return 1;
  }

  return Brand;
}

VOID
EffectiveScreenSize (
  IN  UINTN  Width,
  IN  UINTN  Height,
  OUT UINTN  *EffectiveWidth,
  OUT UINTN  *EffectiveHeight
  )
{
  //
  // Panels of these two resolutions get the logo drawn for 850x750.
  //
  if (((Width == 1024) && (Height == 768)) || ((Width == 1280) && (Height == 1024))) {
    Width  = 850;
    Height = 750;
  }

  *EffectiveWidth  = Width;
  *EffectiveHeight = Height;
}

VOID
MeasureScreen (
  OUT LOGO_SCREEN  *Screen
  )
{
  EFI_STATUS                    Status;
  EFI_GRAPHICS_OUTPUT_PROTOCOL  *Gop;

  ZeroMem (Screen, sizeof (*Screen));

  //
  // The boot manager draws the logo on, and centres it by, the console's
  // graphics output: with several displays ConSplitterDxe's, in the mode
  // they share, while the first display's own may be in another. Only a
  // console without one (or none yet) leaves the first display's.
  //
  Gop    = nullptr;
  Status = EFI_NOT_FOUND;
  if (gST->ConsoleOutHandle != nullptr) {
    Status = gBS->HandleProtocol (gST->ConsoleOutHandle, &gEfiGraphicsOutputProtocolGuid, reinterpret_cast<VOID **>(&Gop));
  }

  if (EFI_ERROR (Status) || (Gop == nullptr)) {
    Gop    = nullptr;
    Status = gBS->LocateProtocol (&gEfiGraphicsOutputProtocolGuid, nullptr, reinterpret_cast<VOID **>(&Gop));
  }

  if (EFI_ERROR (Status) || (Gop == nullptr)) {
    return;
  }

  Screen->Width  = Gop->Mode->Info->HorizontalResolution;
  Screen->Height = Gop->Mode->Info->VerticalResolution;
  EffectiveScreenSize (Screen->Width, Screen->Height, &Screen->EffectiveWidth, &Screen->EffectiveHeight);
}
