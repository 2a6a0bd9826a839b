/** @file
  Reading a memory-mapped firmware volume where it lies: the file walk the
  DXE core's FV2 driver makes, over a volume that comes from flash, so every
  offset and size is checked before it is trusted.

  SPDX-License-Identifier: BSD-2-Clause-Patent
**/

#include "../driver/OemBadgingDxe.h"

extern "C" {
#include <Protocol/FirmwareVolumeBlock.h>
#include <Guid/FirmwareFileSystem3.h>
}

namespace {
constexpr EFI_GUID  mFileSystem3Guid = EFI_FIRMWARE_FILE_SYSTEM3_GUID;

EFI_FFS_FILE_STATE
FileState (
  IN UINT8               ErasePolarity,
  IN EFI_FFS_FILE_STATE  State
  )
{
  EFI_FFS_FILE_STATE  HighestBit;

  if (ErasePolarity != 0) {
    State = static_cast<EFI_FFS_FILE_STATE>(~State);
  }

  HighestBit = 0x80;
  while ((HighestBit != 0) && ((HighestBit & State) == 0)) {
    HighestBit >>= 1;
  }

  return HighestBit;
}

BOOLEAN
IsErased (
  IN UINT8        ErasePolarity,
  IN CONST UINT8  *Bytes,
  IN UINTN        Length
  )
{
  UINT8  Erased;
  UINTN  Index;

  Erased = (ErasePolarity != 0) ? 0xFF : 0x00;
  for (Index = 0; Index < Length; Index++) {
    if (Bytes[Index] != Erased) {
      return FALSE;
    }
  }

  return TRUE;
}
}

FILE_SEARCH
FindFileInPlace (
  IN  CONST UINT8     *Volume,
  IN  CONST EFI_GUID  *FileName,
  OUT UINT8           **Data,
  OUT UINTN           *DataSize
  )
{
  EFI_FIRMWARE_VOLUME_HEADER      Header;
  EFI_FIRMWARE_VOLUME_EXT_HEADER  ExtHeader;
  EFI_FFS_FILE_HEADER2            File;
  UINT64                          Length;
  UINT64                          Offset;
  UINT64                          HeaderSize;
  UINT64                          FileSize;
  UINT8                           ErasePolarity;
  BOOLEAN                         IsFfs3;
  BOOLEAN                         Large;
  EFI_FFS_FILE_STATE              State;

  CopyMem (&Header, Volume, sizeof (Header));
  Length = Header.FvLength;
  if ((Header.Signature != EFI_FVH_SIGNATURE) || (Header.HeaderLength < sizeof (Header)) ||
      (Header.HeaderLength > Length) || (Length > MAX_ADDRESS - reinterpret_cast<UINTN>(Volume)))
  {
    return FileUnknown;
  }

  if (Header.ExtHeaderOffset != 0) {
    if (Header.ExtHeaderOffset + static_cast<UINT64>(sizeof (ExtHeader)) > Length) {
      return FileUnknown;
    }

    CopyMem (&ExtHeader, Volume + Header.ExtHeaderOffset, sizeof (ExtHeader));
    Offset = Header.ExtHeaderOffset + static_cast<UINT64>(ExtHeader.ExtHeaderSize);
  } else {
    Offset = Header.HeaderLength;
  }

  ErasePolarity = (Header.Attributes & EFI_FVB2_ERASE_POLARITY) != 0 ? 1 : 0;
  IsFfs3        = CompareGuid (&Header.FileSystemGuid, &mFileSystem3Guid);
  for (Offset = ALIGN_VALUE (Offset, 8); Offset + sizeof (EFI_FFS_FILE_HEADER) <= Length; Offset = ALIGN_VALUE (Offset + FileSize, 8)) {
    if (IsErased (ErasePolarity, Volume + Offset, sizeof (EFI_FFS_FILE_HEADER))) {
      return FileAbsent;
    }

    CopyMem (&File, Volume + Offset, sizeof (EFI_FFS_FILE_HEADER));
    Large      = (File.Attributes & FFS_ATTRIB_LARGE_FILE) != 0;
    HeaderSize = Large ? sizeof (EFI_FFS_FILE_HEADER2) : sizeof (EFI_FFS_FILE_HEADER);
    if (HeaderSize > Length - Offset) {
      return FileUnknown;
    }

    State = FileState (ErasePolarity, File.State);
    if ((State == EFI_FILE_HEADER_CONSTRUCTION) || (State == EFI_FILE_HEADER_INVALID)) {
      //
      // An interrupted write: the core steps over the header alone.
      //
      FileSize = HeaderSize;
      continue;
    }

    if ((State != EFI_FILE_DATA_VALID) && (State != EFI_FILE_MARKED_FOR_UPDATE) && (State != EFI_FILE_DELETED)) {
      return FileUnknown;
    }

    if (Large) {
      CopyMem (&File, Volume + Offset, sizeof (EFI_FFS_FILE_HEADER2));
      FileSize = File.ExtendedSize;
    } else {
      FileSize = File.Size[0] | (static_cast<UINT32>(File.Size[1]) << 8) | (static_cast<UINT32>(File.Size[2]) << 16);
    }

    if ((FileSize < HeaderSize) || (FileSize > Length - Offset)) {
      return FileUnknown;
    }

    if ((!Large || IsFfs3) && (State != EFI_FILE_DELETED) && (File.Type != EFI_FV_FILETYPE_FFS_PAD) &&
        CompareGuid (&File.Name, FileName))
    {
      *Data     = const_cast<UINT8 *>(Volume) + Offset + HeaderSize;
      *DataSize = static_cast<UINTN>(FileSize - HeaderSize);
      return FileFound;
    }
  }

  return FileAbsent;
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
