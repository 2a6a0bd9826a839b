/** @file
  What the fake firmware's parts share: the firmware volume parser and the
  FV2 services on one side, the pool and the volume list on the other.

  SPDX-License-Identifier: BSD-2-Clause-Patent
**/

#ifndef FAKE_FIRMWARE_INTERNAL_H_
#define FAKE_FIRMWARE_INTERNAL_H_

#include "FakeFirmware.h"

//
// One file of a volume, as found when the volume was exposed. Offsets are
// from the start of the volume image and have been checked against it.
//
struct FV_FILE_ENTRY {
  EFI_GUID    Name;
  UINT8       Type;
  UINT8       Attributes;       ///< the FFS header's attributes
  UINT64      Offset;           ///< of the FFS header
  UINT64      HeaderSize;       ///< 24, or 32 for a large file
  UINT64      Size;             ///< whole file, header included
};

//
// A firmware volume with its FV2 instance. ReadFile and ReadSection read the
// image through Base, which for volumes exposed by ProcessFirmwareVolume is
// the caller's own buffer.
//
struct FAKE_VOLUME {
  EFI_FIRMWARE_VOLUME2_PROTOCOL    Protocol;
  const UINT8                      *Base;
  UINT64                           Length;          ///< FvLength
  UINT32                           Attributes;      ///< EFI_FVB_ATTRIBUTES_2 of the header
  bool                             Named;           ///< has an extended header
  EFI_GUID                         Name;            ///< its FvName
  std::vector<FV_FILE_ENTRY>       Files;           ///< in volume order, deleted files left out
  void                             *Copy;           ///< image copy for AddFirmwareVolume, else null
  EFI_HANDLE                       Handle;
};

/**
  Check a volume image as the DXE core does before it exposes one, and index
  its files. Reads nothing outside Image[0, Size).

  @retval EFI_SUCCESS            Volume->Files, Length, Attributes and the name are set.
  @retval EFI_VOLUME_CORRUPTED   The header, the alignment or the file list is malformed.
**/
EFI_STATUS
ParseFirmwareVolume (
  const UINT8  *Image,
  UINT64       Size,
  FAKE_VOLUME  *Volume
  );

/**
  The FV2 services of a fake volume.
**/
EFI_STATUS
EFIAPI
FakeFvReadFile (
  IN CONST  EFI_FIRMWARE_VOLUME2_PROTOCOL  *This,
  IN CONST  EFI_GUID                       *NameGuid,
  IN OUT    VOID                           **Buffer,
  IN OUT    UINTN                          *BufferSize,
  OUT       EFI_FV_FILETYPE                *FoundType,
  OUT       EFI_FV_FILE_ATTRIBUTES         *FileAttributes,
  OUT       UINT32                         *AuthenticationStatus
  );

EFI_STATUS
EFIAPI
FakeFvReadSection (
  IN CONST  EFI_FIRMWARE_VOLUME2_PROTOCOL  *This,
  IN CONST  EFI_GUID                       *NameGuid,
  IN        EFI_SECTION_TYPE               SectionType,
  IN        UINTN                          SectionInstance,
  IN OUT    VOID                           **Buffer,
  IN OUT    UINTN                          *BufferSize,
  OUT       UINT32                         *AuthenticationStatus
  );

/**
  Allocate boot-services pool on the caller's behalf (a handle buffer, a
  file's data), accounted and counted like the caller's own AllocatePool.
**/
EFI_STATUS
FakePoolAllocate (
  UINTN  Size,
  VOID   **Buffer
  );

/**
  The live volume whose FV2 instance is This; null (and a test failure) when
  This is not one of ours.
**/
const FAKE_VOLUME *
FakeFindVolume (
  const EFI_FIRMWARE_VOLUME2_PROTOCOL  *This
  );

#endif
