/** @file
  Entry point, EFI_OEM_BADGING_PROTOCOL.GetImage, and the path to a fitted
  logo that it shares with the platform-logo protocol.

  SPDX-License-Identifier: BSD-2-Clause-Patent
**/

#include "OemBadgingDxe.h"

UINT32                    mLogoCount;
EFI_OEM_BADGING_PROTOCOL  mOemBadging = { OemBadgingGetImage };

namespace {
//
// The floor of the delivered buffer: boot managers of the platforms we ship
// on expect at least a page.
//
constexpr UINTN  MIN_DELIVERED_SIZE = 4096;

//
// The screen shapes of the aspect classes, for the debug output.
//
constexpr CONST CHAR8  *mAspectNames[] = { "4:3", "16:9", "16:10", "21:9" };
}

EFI_STATUS
EFIAPI
OemBadgingDriverEntry (
  IN EFI_HANDLE        ImageHandle,
  IN EFI_SYSTEM_TABLE  *SystemTable
  )
{
  EFI_STATUS  Status;
  EFI_HANDLE  Handle;

  //
  // The service-table libraries' constructors have normally recorded these
  // already; keep theirs.
  //
  if (gST == nullptr) {
    gST          = SystemTable;
    gBS          = SystemTable->BootServices;
    gRT          = SystemTable->RuntimeServices;
    gImageHandle = ImageHandle;
  }

  mLogoCount = LOGO_CATALOGUE_SIZE;

  Handle = nullptr;
  Status = gBS->InstallProtocolInterface (
                  &Handle,
                  &gEfiOemBadgingProtocolGuid,
                  EFI_NATIVE_INTERFACE,
                  &mOemBadging
                  );
  if (EFI_ERROR (Status) || !FeaturePcdGet (PcdOemBadgingPlatformLogo)) {
    return Status;
  }

  Status = gBS->InstallProtocolInterface (
                  &Handle,
                  &gEdkiiPlatformLogoProtocolGuid,
                  EFI_NATIVE_INTERFACE,
                  &mPlatformLogo
                  );
  if (EFI_ERROR (Status)) {
    //
    // A failed entry point unloads the image: no interface may be left
    // pointing into it.
    //
    gBS->UninstallProtocolInterface (Handle, &gEfiOemBadgingProtocolGuid, &mOemBadging);
  }

  return Status;
}

EFI_STATUS
FetchFittedLogo (
  IN  UINT8          Brand,
  IN  UINTN          MinimumSize,
  IN  FITTED_FORMAT  Format,
  OUT FITTED_LOGO    *Logo
  )
{
  EFI_STATUS   Status;
  VOID         *Section;
  UINTN        SectionSize;
  CONST CHAR8  *Refusal;

  //
  // Once per call: the logo is chosen and fitted for the mode in force now.
  //
  MeasureScreen (&Logo->Screen);
  Logo->Entry = SelectLogoEntry (Brand, Logo->Screen.MeasuredWidth, Logo->Screen.MeasuredHeight);

  Section = nullptr;
  Status  = LoadLogoFromFv (&Logo->Entry->FileName, &Section, &SectionSize, &Refusal);
  if (EFI_ERROR (Status)) {
    if (Refusal != nullptr) {
      DEBUG ((
        DEBUG_WARN,
        "OemBadging: logo %g (brand %u, %a) refused: %a\n",
        &Logo->Entry->FileName,
        Logo->Entry->BrandNumber,
        mAspectNames[Logo->Entry->AspectClass],
        Refusal
        ));
    }

    return EFI_NOT_FOUND;
  }

  //
  // The section data begin with the 16-byte subtype GUID; the loader never
  // returns less than that.
  //
  if (Format == FittedAsBlt) {
    Logo->ImageSize = 0;
    Status          = FitLogoToScreenAsBlt (
                        static_cast<UINT8 *>(Section) + sizeof (EFI_GUID),
                        SectionSize - sizeof (EFI_GUID),
                        &Logo->Screen,
                        reinterpret_cast<EFI_GRAPHICS_OUTPUT_BLT_PIXEL **>(&Logo->Image),
                        &Logo->Width,
                        &Logo->Height
                        );
  } else {
    Logo->Width  = 0;
    Logo->Height = 0;
    Status       = FitLogoToScreen (
                     static_cast<UINT8 *>(Section) + sizeof (EFI_GUID),
                     SectionSize - sizeof (EFI_GUID),
                     &Logo->Screen,
                     MinimumSize,
                     &Logo->Image,
                     &Logo->ImageSize
                     );
  }

  FreePool (Section);
  return EFI_ERROR (Status) ? EFI_NOT_FOUND : EFI_SUCCESS;
}

EFI_STATUS
EFIAPI
OemBadgingGetImage (
  IN     EFI_OEM_BADGING_PROTOCOL       *This,
  IN OUT UINT32                         *Instance,
  OUT    EFI_BADGING_FORMAT             *Format,
  OUT    UINT8                          **ImageData,
  OUT    UINTN                          *ImageSize,
  OUT    EFI_BADGING_DISPLAY_ATTRIBUTE  *Attribute,
  OUT    UINTN                          *CoordinateX,
  OUT    UINTN                          *CoordinateY
  )
{
  EFI_STATUS   Status;
  UINT8        Brand;
  FITTED_LOGO  Logo;

  Brand = GetBrandNumber ();

  if (*Instance >= mLogoCount) {
    return EFI_NOT_FOUND;
  }

  Status = FetchFittedLogo (Brand, MIN_DELIVERED_SIZE, FittedAsBmp, &Logo);
  if (EFI_ERROR (Status)) {
    return EFI_NOT_FOUND;
  }

  *ImageData   = Logo.Image;
  *ImageSize   = Logo.ImageSize;
  *Format      = static_cast<EFI_BADGING_FORMAT>(Logo.Entry->Format);
  *CoordinateX = Logo.Entry->CoordinateX;
  *CoordinateY = Logo.Entry->CoordinateY;
  *Attribute   = static_cast<EFI_BADGING_DISPLAY_ATTRIBUTE>(Logo.Entry->Attribute);
  *Instance    = mLogoCount;
  return EFI_SUCCESS;
}
