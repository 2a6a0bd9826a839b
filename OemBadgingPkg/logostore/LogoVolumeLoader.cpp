/** @file
  Reads a logo out of the firmware volumes, after handing the platform's logo
  volume (carried as a file in another volume) to the DXE services.

  The volume image and the sections come from flash: sizes in them are
  checked before they are trusted.

  SPDX-License-Identifier: BSD-2-Clause-Patent
**/

#include "OemBadging.h"

namespace {
/**
  Read the logo volume file from the first firmware volume that has it.

  @param[out] Image      Receives the file data, allocated by ReadFile.
  @param[out] ImageSize  Size of the file data.

  @retval EFI_SUCCESS    The file was read.
  @retval EFI_NOT_FOUND  No volume holds it.
**/
EFI_STATUS
ReadLogoVolumeFile (
  OUT VOID   **Image,
  OUT UINTN  *ImageSize
  )
{
  EFI_STATUS                     Status;
  EFI_HANDLE                     *Handles;
  UINTN                          HandleCount;
  UINTN                          Index;
  EFI_FIRMWARE_VOLUME2_PROTOCOL  *Fv;
  EFI_FV_FILETYPE                FoundType;
  EFI_FV_FILE_ATTRIBUTES         FileAttributes;
  UINT32                         AuthenticationStatus;

  Handles = nullptr;
  Status  = gBS->LocateHandleBuffer (ByProtocol, &gEfiFirmwareVolume2ProtocolGuid, nullptr, &HandleCount, &Handles);
  if (EFI_ERROR (Status)) {
    return EFI_NOT_FOUND;
  }

  Status = EFI_NOT_FOUND;
  for (Index = 0; Index < HandleCount; Index++) {
    Status = gBS->HandleProtocol (Handles[Index], &gEfiFirmwareVolume2ProtocolGuid, reinterpret_cast<VOID **>(&Fv));
    if (EFI_ERROR (Status)) {
      continue;
    }

    *Image = nullptr;
    Status = Fv->ReadFile (
                   Fv,
                   &gLogoVolumeFileGuid,
                   Image,
                   ImageSize,
                   &FoundType,
                   &FileAttributes,
                   &AuthenticationStatus
                   );
    if (!EFI_ERROR (Status)) {
      break;
    }
  }

  if (Handles != nullptr) {
    gBS->FreePool (Handles);
  }

  if (EFI_ERROR (Status)) {
    *Image = nullptr;
    return EFI_NOT_FOUND;
  }

  return EFI_SUCCESS;
}

/**
  Hand the logo volume's image to the DXE services, at TPL_APPLICATION as the
  DXE core needs to install the new volume's protocol before it returns.

  @retval EFI_SUCCESS    The logo volume is exposed (now or by an earlier call).
  @retval EFI_NOT_FOUND  No volume file, a malformed one, or no DXE services.
  @return                The status of ProcessFirmwareVolume when it failed.
**/
EFI_STATUS
ExposeLogoVolume (
  VOID
  )
{
  EFI_STATUS                  Status;
  VOID                        *Image;
  UINTN                       ImageSize;
  EFI_FIRMWARE_VOLUME_HEADER  *Header;
  UINT64                      VolumeLength;
  DXE_SERVICES                *DxeServices;
  EFI_TPL                     OldTpl;
  EFI_HANDLE                  VolumeHandle;

  Image  = nullptr;
  Status = ReadLogoVolumeFile (&Image, &ImageSize);
  if (EFI_ERROR (Status)) {
    return EFI_NOT_FOUND;
  }

  //
  // The DXE core reads FvLength bytes from the image: it must lie within
  // what was read, and hold at least a volume header.
  //
  if ((Image == nullptr) || (ImageSize < sizeof (EFI_FIRMWARE_VOLUME_HEADER))) {
    Status = EFI_NOT_FOUND;
    goto FreeImage;
  }

  Header       = static_cast<EFI_FIRMWARE_VOLUME_HEADER *>(Image);
  VolumeLength = Header->FvLength;
  if ((VolumeLength < sizeof (EFI_FIRMWARE_VOLUME_HEADER)) || (VolumeLength > ImageSize)) {
    Status = EFI_NOT_FOUND;
    goto FreeImage;
  }

  DxeServices = static_cast<DXE_SERVICES *>(LookupConfigurationTable (&gEfiDxeServicesTableGuid));
  if (DxeServices == nullptr) {
    Status = EFI_NOT_FOUND;
    goto FreeImage;
  }

  OldTpl = gBS->RaiseTPL (TPL_HIGH_LEVEL);
  gBS->RestoreTPL (TPL_APPLICATION);

  VolumeHandle = nullptr;
  Status       = DxeServices->ProcessFirmwareVolume (Image, static_cast<UINTN>(VolumeLength), &VolumeHandle);

  gBS->RaiseTPL (TPL_HIGH_LEVEL);
  gBS->RestoreTPL (OldTpl);

  if (!EFI_ERROR (Status)) {
    //
    // The image now backs the new volume and stays allocated.
    //
    return EFI_SUCCESS;
  }

  if (Status == EFI_ALREADY_STARTED) {
    //
    // A named volume exposed by an earlier call: this copy backs nothing.
    //
    Status = EFI_SUCCESS;
  }

FreeImage:
  gBS->FreePool (Image);
  return Status;
}
}

VOID *
LookupConfigurationTable (
  IN CONST EFI_GUID  *Guid
  )
{
  UINTN  Index;

  for (Index = 0; Index < gST->NumberOfTableEntries; Index++) {
    if (CompareGuid (&gST->ConfigurationTable[Index].VendorGuid, Guid)) {
      return gST->ConfigurationTable[Index].VendorTable;
    }
  }

  return nullptr;
}

EFI_STATUS
LoadLogoFromFv (
  IN     CONST EFI_GUID  *FileName,
  IN OUT VOID            **Buffer,
  OUT    UINTN           *BufferSize
  )
{
  EFI_STATUS                     Status;
  EFI_HANDLE                     *Handles;
  UINTN                          HandleCount;
  UINTN                          Index;
  EFI_FIRMWARE_VOLUME2_PROTOCOL  *Fv;
  UINT32                         AuthenticationStatus;

  Status = ExposeLogoVolume ();
  if (EFI_ERROR (Status)) {
    return Status;
  }

  Handles = nullptr;
  Status  = gBS->LocateHandleBuffer (ByProtocol, &gEfiFirmwareVolume2ProtocolGuid, nullptr, &HandleCount, &Handles);
  if (EFI_ERROR (Status)) {
    return EFI_NOT_FOUND;
  }

  for (Index = 0; Index < HandleCount; Index++) {
    Status = gBS->HandleProtocol (Handles[Index], &gEfiFirmwareVolume2ProtocolGuid, reinterpret_cast<VOID **>(&Fv));
    if (EFI_ERROR (Status)) {
      continue;
    }

    //
    // Always a fresh buffer: refilling a rejected candidate's buffer could
    // cut the section short with a warning that EFI_ERROR lets through.
    //
    *Buffer = nullptr;
    Status  = Fv->ReadSection (
                    Fv,
                    FileName,
                    EFI_SECTION_FREEFORM_SUBTYPE_GUID,
                    0,
                    Buffer,
                    BufferSize,
                    &AuthenticationStatus
                    );
    if (EFI_ERROR (Status) || (*Buffer == nullptr)) {
      *Buffer = nullptr;
      continue;
    }

    if ((Status == EFI_SUCCESS) && (*BufferSize >= sizeof (EFI_GUID)) && CompareGuid (static_cast<EFI_GUID *>(*Buffer), &gLogoSubtypeGuid)) {
      gBS->FreePool (Handles);
      return EFI_SUCCESS;
    }

    gBS->FreePool (*Buffer);
    *Buffer = nullptr;
  }

  if (Handles != nullptr) {
    gBS->FreePool (Handles);
  }

  return EFI_NOT_FOUND;
}
