/** @file
  Entry point and EFI_OEM_BADGING_PROTOCOL.GetImage.

  SPDX-License-Identifier: BSD-2-Clause-Patent
**/

#include "OemBadging.h"

UINT32                    mLogoCount;
EFI_OEM_BADGING_PROTOCOL  mOemBadging = { OemBadgingGetImage };

namespace {
//
// The floor of the delivered buffer: boot managers of the platforms we ship
// on expect at least a page.
//
constexpr UINTN  MIN_DELIVERED_SIZE = 4096;
}

EFI_STATUS
EFIAPI
OemBadgingDriverEntry (
  IN EFI_HANDLE        ImageHandle,
  IN EFI_SYSTEM_TABLE  *SystemTable
  )
{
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
  return gBS->InstallProtocolInterface (
                &Handle,
                &gEfiOemBadgingProtocolGuid,
                EFI_NATIVE_INTERFACE,
                &mOemBadging
                );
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
  EFI_STATUS        Status;
  UINT8             Brand;
  CONST LOGO_ENTRY  *Entry;
  VOID              *Section;
  UINTN             SectionSize;
  UINT8             *Bmp;
  UINT8             *Fitted;
  UINTN             FittedSize;
  UINTN             DeliveredSize;
  UINT8             *Delivered;

  Brand = GetBrandNumber ();

  if (*Instance >= mLogoCount) {
    return EFI_NOT_FOUND;
  }

  Entry = SelectLogoEntry (Brand);

  Section     = nullptr;
  SectionSize = 0;
  Status      = LoadLogoFromFv (&Entry->FileName, &Section, &SectionSize);
  if (EFI_ERROR (Status)) {
    return EFI_NOT_FOUND;
  }

  //
  // The section data begin with the 16-byte subtype GUID; the loader never
  // returns less than that.
  //
  Bmp = static_cast<UINT8 *>(Section) + sizeof (EFI_GUID);

  Status = FitLogoToScreen (Bmp, SectionSize - sizeof (EFI_GUID), &Fitted, &FittedSize);
  if (EFI_ERROR (Status)) {
    gBS->FreePool (Section);
    return EFI_NOT_FOUND;
  }

  DeliveredSize = FittedSize < MIN_DELIVERED_SIZE ? MIN_DELIVERED_SIZE : FittedSize;
  Delivered     = nullptr;
  Status        = gBS->AllocatePool (EfiBootServicesData, DeliveredSize, reinterpret_cast<VOID **>(&Delivered));
  if (EFI_ERROR (Status) || (Delivered == nullptr)) {
    if (Fitted != Bmp) {
      gBS->FreePool (Fitted);
    }

    gBS->FreePool (Section);
    return EFI_NOT_FOUND;
  }

  //
  // Only the BMP's own bytes are copied; the rest of the floor is zeroed so
  // no stale pool contents reach the caller.
  //
  gBS->CopyMem (Delivered, Fitted, FittedSize);
  if (DeliveredSize > FittedSize) {
    ZeroMem (Delivered + FittedSize, DeliveredSize - FittedSize);
  }

  if (Fitted != Bmp) {
    gBS->FreePool (Fitted);
  }

  gBS->FreePool (Section);

  *ImageData   = Delivered;
  *ImageSize   = DeliveredSize;
  *Format      = static_cast<EFI_BADGING_FORMAT>(Entry->Format);
  *CoordinateX = Entry->CoordinateX;
  *CoordinateY = Entry->CoordinateY;
  *Attribute   = static_cast<EFI_BADGING_DISPLAY_ATTRIBUTE>(Entry->Attribute);
  *Instance    = mLogoCount;
  return EFI_SUCCESS;
}
