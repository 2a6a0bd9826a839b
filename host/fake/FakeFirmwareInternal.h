/** @file
  What the fake firmware's parts share: the firmware volume parser and the
  FV2 and FVB services on one side, the pool, the copy counters and the
  volume list on the other.

  SPDX-License-Identifier: BSD-2-Clause-Patent
**/

#ifndef FAKE_FIRMWARE_INTERNAL_H_
#define FAKE_FIRMWARE_INTERNAL_H_

#include "FakeFirmware.h"

inline bool
SameGuid (
  const EFI_GUID  &A,
  const EFI_GUID  &B
  )
{
  return CompareGuid (&A, &B) != FALSE;
}

//
// What the DXE core of EDK II 2022.11 allocates for itself, at X64 sizes.
//
constexpr size_t  CORE_FVB_DEVICE_SIZE      = 128;  ///< EFI_FW_VOL_BLOCK_DEVICE, per volume processed
constexpr size_t  CORE_LBA_CACHE_ENTRY_SIZE = 16;   ///< LBA_CACHE, per block of a volume processed
constexpr size_t  CORE_FV_DEVICE_SIZE       = 160;  ///< FV_DEVICE, per readable volume
constexpr size_t  CORE_FILE_ENTRY_SIZE      = 40;   ///< FFS_FILE_LIST_ENTRY, per file listed
constexpr size_t  CORE_STREAM_NODE_SIZE     = 72;   ///< CORE_SECTION_STREAM_NODE, per file whose sections were read
constexpr size_t  CORE_CHILD_NODE_SIZE      = 64;   ///< CORE_SECTION_CHILD_NODE, per section parsed out of a stream

//
// One file of a volume, as the core's FV2 driver lists it. Offsets are from
// the start of the volume image and have been checked against it.
//
struct FV_FILE_ENTRY {
  EFI_GUID       Name;
  UINT8          Type;
  UINT8          Attributes;       ///< the FFS header's attributes
  UINT64         Offset;           ///< of the FFS header
  UINT64         HeaderSize;       ///< 24, or 32 for a large file
  UINT64         Size;             ///< whole file, header included, as its header says: it may run past the volume
  const UINT8    *Cached;          ///< the core's pool copy of the whole file, once read from a memory-mapped volume
  bool           StreamOpen;       ///< a section stream is open over the file
  size_t         ChildrenParsed;   ///< sections the stream has parsed out so far
};

//
// A firmware volume on a handle of its own, as the DXE core exposes one: an
// FVB instance and a device path first, then (once the volume's contents
// pass the FV2 driver's check) an FV2 instance.
//
struct FAKE_VOLUME {
  EFI_FIRMWARE_VOLUME2_PROTOCOL        Protocol;
  EFI_FIRMWARE_VOLUME_BLOCK2_PROTOCOL  Fvb;
  const UINT8                          *Base;           ///< where the volume lies: a flash image, a caller's buffer, or inside another volume
  const UINT8                          *Image;          ///< what FV2 reads: Base, or the core's whole copy of an unmapped volume
  UINT64                               Length;          ///< FvLength
  UINT64                               Blocks;          ///< blocks in the block map
  UINT64                               Covered;         ///< bytes those blocks cover
  UINT32                               Attributes;      ///< EFI_FVB_ATTRIBUTES_2 of the header
  bool                                 MemoryMapped;    ///< as the FVB reports it
  bool                                 Named;           ///< has an extended header
  EFI_GUID                             Name;            ///< its FvName
  std::vector<FV_FILE_ENTRY>           Files;           ///< in volume order, deleted files left out
  void                                 *Copy;           ///< flash image for AddFirmwareVolume, else null
  size_t                               CopySize;
  EFI_HANDLE                           Handle;
  bool                                 Readable;        ///< the FV2 instance is installed
  bool                                 Pending;         ///< the FV2 check waits for the TPL to drop below TPL_CALLBACK
  bool                                 Flash;           ///< one of the platform's own (AddFirmwareVolume), not the driver's
};

/**
  The DXE core would hang or read outside a buffer on this volume. For a
  volume the driver handed over, a broken contract; for one of the
  platform's own (a test's or fuzzer's fixture), a platform that cannot
  boot: the volume is refused and nothing is reported.
**/
EFI_STATUS
CoreWouldFail (
  const FAKE_VOLUME  *Volume,
  const char         *File,
  int                Line,
  const std::string  &Report
  );

#define CORE_WOULD_FAIL(Volume, Report)                                  \
  [&] {                                                                  \
    std::ostringstream  CoreReport_;                                     \
    CoreReport_ << Report;                                               \
    return CoreWouldFail ((Volume), __FILE__, __LINE__, CoreReport_.str ()); \
  } ()

/**
  The checks the DXE core makes before it installs a volume's block device
  (ProduceFVBProtocolOnBuffer), and the ones the fake adds so that no image
  can make it read outside Image[0, Size): signature, alignment, header and
  block map, extended header. Sets Base, Length, Blocks, Attributes and the
  name.

  @retval EFI_SUCCESS            The core would install the block device.
  @retval EFI_VOLUME_CORRUPTED   It would refuse the image, keeping nothing.
**/
EFI_STATUS
CheckVolumeLayout (
  const UINT8  *Image,
  UINT64       Size,
  FAKE_VOLUME  *Volume
  );

/**
  The FV2 driver's check of a volume whose block device is installed
  (NotifyFwVolBlock, FvCheck): header checksum, reads enabled, file system,
  the file list. Makes what the core keeps for a readable volume: its
  bookkeeping, a whole copy of an unmapped volume, a copy of each
  memory-mapped file whose attributes ask for a data checksum.

  @retval EFI_SUCCESS            Volume->Files and Image are set.
  @retval EFI_VOLUME_CORRUPTED   The core installs no FV2 instance.
**/
EFI_STATUS
CheckVolumeContents (
  FAKE_VOLUME  *Volume
  );

/**
  The FV2 and FVB services of a fake volume.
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

EFI_STATUS
EFIAPI
FakeFvbGetAttributes (
  IN CONST EFI_FIRMWARE_VOLUME_BLOCK2_PROTOCOL  *This,
  OUT      EFI_FVB_ATTRIBUTES_2                 *Attributes
  );

EFI_STATUS
EFIAPI
FakeFvbGetPhysicalAddress (
  IN CONST EFI_FIRMWARE_VOLUME_BLOCK2_PROTOCOL  *This,
  OUT      EFI_PHYSICAL_ADDRESS                 *Address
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
  Allocate boot-services pool for the core itself (a cache, bookkeeping):
  held by the firmware, never failed on purpose, not counted among the
  caller's AllocatePool calls.
**/
EFI_STATUS
FakeCoreAllocate (
  UINTN  Size,
  VOID   **Buffer
  );

void
FakeCoreFree (
  VOID  *Buffer
  );

/**
  Count bytes copied for the caller (Delivered) or read out of a volume's
  image into one of the core's caches.
**/
void
FakeCountDelivered (
  UINT64  Bytes
  );

void
FakeCountReadFromVolume (
  UINT64  Bytes
  );

/**
  The readable volume whose FV2 instance is This, or whose FVB instance is
  This; null (and a broken contract) when This is not one of ours.
**/
FAKE_VOLUME *
FakeFindVolume (
  const EFI_FIRMWARE_VOLUME2_PROTOCOL  *This
  );

FAKE_VOLUME *
FakeFindBlockDevice (
  const EFI_FIRMWARE_VOLUME_BLOCK2_PROTOCOL  *This
  );

#endif
