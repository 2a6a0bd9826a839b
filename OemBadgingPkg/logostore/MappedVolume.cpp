/** @file
  Reading a memory-mapped firmware volume where it lies: the file walk the
  DXE core's FV2 driver makes, over a volume that comes from flash, each
  file checked before it is trusted (VolumeCheck.cpp).

  SPDX-License-Identifier: BSD-2-Clause-Patent
**/

#include "LogoStoreInternal.h"

extern "C" {
#include <Protocol/FirmwareVolumeBlock.h>
}

FILE_SEARCH
FindFileInPlace (
  IN  CONST UINT8      *Volume,
  IN  UINT64           Length,
  IN  CONST EFI_GUID   *FileName,
  IN  BOOLEAN          Unique,
  OUT UINT8            **Data,
  OUT UINTN            *DataSize,
  OUT EFI_FV_FILETYPE  *Type,
  OUT CONST CHAR8      **Cause
  )
{
  EFI_STATUS   Status;
  FILE_WALK    Walk;
  WALKED_FILE  File;
  BOOLEAN      Found;

  Status = StartFileWalk (Volume, Length, &Walk, Cause);
  if (EFI_ERROR (Status)) {
    return FileSearchUnknown;
  }

  Found = FALSE;
  while (!EFI_ERROR (Status = NextFile (&Walk, &File, Cause))) {
    if (!File.Listed || (File.Header.Type == EFI_FV_FILETYPE_FFS_PAD) || !CompareGuid (&File.Header.Name, FileName)) {
      continue;
    }

    if (Found) {
      *Cause = "two files have its name";
      return FileSearchUnknown;
    }

    Found     = TRUE;
    *Data     = const_cast<UINT8 *>(Volume) + File.Offset + File.HeaderSize;
    *DataSize = static_cast<UINTN>(File.Size - File.HeaderSize);
    *Type     = File.Header.Type;
    if (!Unique) {
      return FileSearchFound;
    }
  }

  if (Status != EFI_NOT_FOUND) {
    return FileSearchUnknown;
  }

  return Found ? FileSearchFound : FileSearchAbsent;
}

CONST UINT8 *
MappedVolume (
  IN EFI_HANDLE  Handle
  )
{
  EFI_STATUS                          Status;
  EFI_FIRMWARE_VOLUME_BLOCK2_PROTOCOL  *Fvb;
  EFI_FVB_ATTRIBUTES_2                Attributes;
  EFI_PHYSICAL_ADDRESS                Address;

  Status = gBS->HandleProtocol (Handle, &gEfiFirmwareVolumeBlockProtocolGuid, reinterpret_cast<VOID **>(&Fvb));
  if (EFI_ERROR (Status)) {
    return nullptr;
  }

  Status = Fvb->GetAttributes (Fvb, &Attributes);
  if (EFI_ERROR (Status) || ((Attributes & EFI_FVB2_MEMORY_MAPPED) == 0)) {
    return nullptr;
  }

  Status = Fvb->GetPhysicalAddress (Fvb, &Address);
  if (EFI_ERROR (Status) || (Address == 0)) {
    return nullptr;
  }

  return reinterpret_cast<CONST UINT8 *>(static_cast<UINTN>(Address));
}

BOOLEAN
IsAlignedForVolume (
  IN CONST UINT8  *Image,
  IN UINTN        Size
  )
{
  EFI_FIRMWARE_VOLUME_HEADER  Header;
  UINT64                      Alignment;

  if (Size < sizeof (Header)) {
    //
    // Refused further on for its size, wherever it lies.
    //
    return TRUE;
  }

  //
  // The core checks the alignment itself, safely; asked here only to
  // choose between the image in place and a pool copy.
  //

  CopyMem (&Header, Image, sizeof (Header));
  if ((Header.Attributes & EFI_FVB2_WEAK_ALIGNMENT) != 0) {
    return TRUE;
  }

  Alignment = 1ULL << ((Header.Attributes & EFI_FVB2_ALIGNMENT) >> 16);
  if (Alignment < 8) {
    Alignment = 8;
  }

  return (reinterpret_cast<UINTN>(Image) & (Alignment - 1)) == 0;
}
