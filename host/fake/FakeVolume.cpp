/** @file
  Firmware volumes for the fake firmware: the checks the DXE core makes
  before it exposes a volume, the file list its FV2 driver builds, and
  ReadFile and ReadSection over the image.

  A volume image may be hostile (a test hands over broken ones on purpose):
  every offset and size read from it is checked against the image before it
  is used, and a malformed image gives an error status, never a read outside
  it. Encapsulation sections are not opened: logos sit in leaf sections.

  SPDX-License-Identifier: BSD-2-Clause-Patent
**/

#include "FakeFirmwareInternal.h"

#include <gtest/gtest.h>

#include <cstring>

extern "C" {
#include <Guid/FirmwareFileSystem2.h>
#include <Guid/FirmwareFileSystem3.h>
}

namespace {
constexpr EFI_GUID  mFileSystem2Guid = EFI_FIRMWARE_FILE_SYSTEM2_GUID;
constexpr EFI_GUID  mFileSystem3Guid = EFI_FIRMWARE_FILE_SYSTEM3_GUID;

// The DXE core's mapping of FFS data alignment to FV file attributes.
constexpr UINT8  mFvAttributes[]  = { 0, 4, 7, 9, 10, 12, 15, 16 };
constexpr UINT8  mFvAttributes2[] = { 17, 18, 19, 20, 21, 22, 23, 24 };

bool
SameGuid (
  const EFI_GUID  &A,
  const EFI_GUID  &B
  )
{
  return std::memcmp (&A, &B, sizeof (EFI_GUID)) == 0;
}

UINT64
AlignUp (
  UINT64  Value,
  UINT64  Alignment
  )
{
  return (Value + Alignment - 1) & ~(Alignment - 1);
}

UINT8
Sum8 (
  const UINT8  *Bytes,
  UINT64       Length
  )
{
  UINT8  Sum;

  Sum = 0;
  for (UINT64 Index = 0; Index < Length; Index++) {
    Sum = static_cast<UINT8>(Sum + Bytes[Index]);
  }

  return Sum;
}

bool
IsErased (
  UINT8        ErasePolarity,
  const UINT8  *Bytes,
  UINT64       Length
  )
{
  UINT8  Erased;

  Erased = (ErasePolarity != 0) ? 0xFF : 0x00;
  for (UINT64 Index = 0; Index < Length; Index++) {
    if (Bytes[Index] != Erased) {
      return false;
    }
  }

  return true;
}

// The highest state bit set, after undoing the erase polarity.
EFI_FFS_FILE_STATE
FileState (
  UINT8               ErasePolarity,
  EFI_FFS_FILE_STATE  State
  )
{
  UINT8  HighestBit;

  if (ErasePolarity != 0) {
    State = static_cast<EFI_FFS_FILE_STATE>(~State);
  }

  HighestBit = 0x80;
  while ((HighestBit != 0) && ((HighestBit & State) == 0)) {
    HighestBit >>= 1;
  }

  return HighestBit;
}

// The header sums to zero with State and the file checksum left out.
bool
HeaderChecksumValid (
  const UINT8  *Header,
  UINT64       HeaderSize,
  UINT8        State,
  UINT8        FileChecksum
  )
{
  UINT8  Sum;

  Sum = Sum8 (Header, HeaderSize);
  Sum = static_cast<UINT8>(Sum - State - FileChecksum);
  return Sum == 0;
}

bool
DataChecksumValid (
  const UINT8  *Header,
  UINT64       HeaderSize,
  UINT64       FileSize,
  UINT8        Attributes,
  UINT8        FileChecksum
  )
{
  UINT8  Expected;

  Expected = FFS_FIXED_CHECKSUM;
  if ((Attributes & FFS_ATTRIB_CHECKSUM) != 0) {
    Expected = static_cast<UINT8>(0x100 - Sum8 (Header + HeaderSize, FileSize - HeaderSize));
  }

  return FileChecksum == Expected;
}

EFI_STATUS
CheckVolumeHeader (
  const UINT8  *Image,
  UINT64       Size,
  FAKE_VOLUME  *Volume
  )
{
  EFI_FIRMWARE_VOLUME_HEADER      Header;
  EFI_FV_BLOCK_MAP_ENTRY          Entry;
  EFI_FIRMWARE_VOLUME_EXT_HEADER  ExtHeader;
  UINT64                          Offset;
  UINT64                          Covered;
  UINT16                          Sum;
  UINT16                          Word;
  UINT64                          Alignment;

  if (Size < sizeof (EFI_FIRMWARE_VOLUME_HEADER)) {
    return EFI_VOLUME_CORRUPTED;
  }

  std::memcpy (&Header, Image, sizeof (Header));
  if ((Header.Signature != EFI_FVH_SIGNATURE) ||
      (Header.FvLength > Size) ||
      (Header.HeaderLength < sizeof (EFI_FIRMWARE_VOLUME_HEADER) + sizeof (EFI_FV_BLOCK_MAP_ENTRY)) ||
      ((Header.HeaderLength & 1) != 0) ||
      (Header.HeaderLength > Header.FvLength))
  {
    return EFI_VOLUME_CORRUPTED;
  }

  Sum = 0;
  for (Offset = 0; Offset < Header.HeaderLength; Offset += sizeof (Word)) {
    std::memcpy (&Word, Image + Offset, sizeof (Word));
    Sum = static_cast<UINT16>(Sum + Word);
  }

  if (Sum != 0) {
    return EFI_VOLUME_CORRUPTED;
  }

  //
  // A volume whose reads are disabled is of no use to the FV2 driver.
  //
  if ((Header.Attributes & EFI_FVB2_READ_STATUS) == 0) {
    return EFI_VOLUME_CORRUPTED;
  }

  if (!SameGuid (Header.FileSystemGuid, mFileSystem2Guid) && !SameGuid (Header.FileSystemGuid, mFileSystem3Guid)) {
    return EFI_VOLUME_CORRUPTED;
  }

  //
  // The buffer must honour the volume's own alignment (at least 8, the FFS
  // file alignment), unless the volume says its alignment is weak.
  //
  if ((Header.Attributes & EFI_FVB2_WEAK_ALIGNMENT) == 0) {
    Alignment = 1ULL << ((Header.Attributes & EFI_FVB2_ALIGNMENT) >> 16);
    if (Alignment < 8) {
      Alignment = 8;
    }

    if (reinterpret_cast<UINTN>(Image) % Alignment != 0) {
      return EFI_VOLUME_CORRUPTED;
    }
  }

  //
  // The block map ends with a zero entry inside the header and covers the
  // volume exactly.
  //
  Covered = 0;
  for (Offset = offsetof (EFI_FIRMWARE_VOLUME_HEADER, BlockMap); ; Offset += sizeof (Entry)) {
    if (Offset + sizeof (Entry) > Header.HeaderLength) {
      return EFI_VOLUME_CORRUPTED;
    }

    std::memcpy (&Entry, Image + Offset, sizeof (Entry));
    if ((Entry.NumBlocks == 0) && (Entry.Length == 0)) {
      break;
    }

    if ((Entry.NumBlocks == 0) || (Entry.Length == 0) ||
        (static_cast<UINT64>(Entry.NumBlocks) * Entry.Length > Header.FvLength - Covered))
    {
      return EFI_VOLUME_CORRUPTED;
    }

    Covered += static_cast<UINT64>(Entry.NumBlocks) * Entry.Length;
  }

  if (Covered != Header.FvLength) {
    return EFI_VOLUME_CORRUPTED;
  }

  Volume->Base       = Image;
  Volume->Length     = Header.FvLength;
  Volume->Attributes = Header.Attributes;
  Volume->Named      = false;
  if (Header.ExtHeaderOffset != 0) {
    if ((Header.ExtHeaderOffset < Header.HeaderLength) ||
        (Header.ExtHeaderOffset + static_cast<UINT64>(sizeof (ExtHeader)) > Header.FvLength))
    {
      return EFI_VOLUME_CORRUPTED;
    }

    std::memcpy (&ExtHeader, Image + Header.ExtHeaderOffset, sizeof (ExtHeader));
    if ((ExtHeader.ExtHeaderSize < sizeof (ExtHeader)) ||
        (Header.ExtHeaderOffset + static_cast<UINT64>(ExtHeader.ExtHeaderSize) > Header.FvLength))
    {
      return EFI_VOLUME_CORRUPTED;
    }

    Volume->Named = true;
    Volume->Name  = ExtHeader.FvName;
  }

  return EFI_SUCCESS;
}

// The file list, walked as the DXE core's FV2 driver walks it. Headers are
// copied out first: with weak alignment the image may sit anywhere.
EFI_STATUS
IndexFiles (
  FAKE_VOLUME  *Volume
  )
{
  EFI_FIRMWARE_VOLUME_HEADER      Header;
  EFI_FIRMWARE_VOLUME_EXT_HEADER  ExtHeader;
  UINT8                           ErasePolarity;
  bool                            IsFfs3;
  UINT64                          Offset;
  EFI_FFS_FILE_HEADER2            File;
  bool                            Large;
  UINT64                          HeaderSize;
  UINT64                          FileSize;
  EFI_FFS_FILE_STATE              State;

  std::memcpy (&Header, Volume->Base, sizeof (Header));
  ErasePolarity = (Header.Attributes & EFI_FVB2_ERASE_POLARITY) != 0 ? 1 : 0;
  IsFfs3        = SameGuid (Header.FileSystemGuid, mFileSystem3Guid);
  if (Header.ExtHeaderOffset != 0) {
    std::memcpy (&ExtHeader, Volume->Base + Header.ExtHeaderOffset, sizeof (ExtHeader));
    Offset = Header.ExtHeaderOffset + static_cast<UINT64>(ExtHeader.ExtHeaderSize);
  } else {
    Offset = Header.HeaderLength;
  }

  Offset = AlignUp (Offset, 8);
  while (Offset + sizeof (EFI_FFS_FILE_HEADER) <= Volume->Length) {
    if (IsErased (ErasePolarity, Volume->Base + Offset, sizeof (EFI_FFS_FILE_HEADER))) {
      //
      // Free space: the files end here.
      //
      break;
    }

    std::memcpy (&File, Volume->Base + Offset, sizeof (EFI_FFS_FILE_HEADER));
    Large      = (File.Attributes & FFS_ATTRIB_LARGE_FILE) != 0;
    HeaderSize = Large ? sizeof (EFI_FFS_FILE_HEADER2) : sizeof (EFI_FFS_FILE_HEADER);
    if (Offset + HeaderSize > Volume->Length) {
      return EFI_VOLUME_CORRUPTED;
    }

    std::memcpy (&File, Volume->Base + Offset, HeaderSize);
    State = FileState (ErasePolarity, File.State);
    switch (State) {
      case EFI_FILE_HEADER_CONSTRUCTION:
      case EFI_FILE_HEADER_INVALID:
        //
        // An interrupted write: skip the header and look on.
        //
        Offset += HeaderSize;
        continue;

      case EFI_FILE_HEADER_VALID:
      case EFI_FILE_DATA_VALID:
      case EFI_FILE_MARKED_FOR_UPDATE:
      case EFI_FILE_DELETED:
        if (!HeaderChecksumValid (Volume->Base + Offset, HeaderSize, File.State, File.IntegrityCheck.Checksum.File)) {
          return EFI_VOLUME_CORRUPTED;
        }

        break;

      default:
        return EFI_VOLUME_CORRUPTED;
    }

    if (Large) {
      FileSize = static_cast<UINT32>(File.ExtendedSize);
    } else {
      FileSize = File.Size[0] | (static_cast<UINT32>(File.Size[1]) << 8) | (static_cast<UINT32>(File.Size[2]) << 16);
    }

    if ((FileSize < HeaderSize) || (FileSize > Volume->Length - Offset)) {
      return EFI_VOLUME_CORRUPTED;
    }

    //
    // A header whose data were never completed makes the volume corrupt.
    //
    if ((State == EFI_FILE_HEADER_VALID) ||
        !DataChecksumValid (Volume->Base + Offset, HeaderSize, FileSize, File.Attributes, File.IntegrityCheck.Checksum.File))
    {
      return EFI_VOLUME_CORRUPTED;
    }

    //
    // A large file in a volume that is not FFS3 is skipped, as the core does.
    //
    if ((!Large || IsFfs3) && (State != EFI_FILE_DELETED)) {
      Volume->Files.push_back (FV_FILE_ENTRY { File.Name, File.Type, File.Attributes, Offset, HeaderSize, FileSize });
    }

    Offset = AlignUp (Offset + FileSize, 8);
  }

  return EFI_SUCCESS;
}

// The first file of that name that is not a pad file, or null.
const FV_FILE_ENTRY *
FindFile (
  const FAKE_VOLUME  *Volume,
  const EFI_GUID     &Name
  )
{
  for (const FV_FILE_ENTRY &File : Volume->Files) {
    if ((File.Type != EFI_FV_FILETYPE_FFS_PAD) && SameGuid (File.Name, Name)) {
      return &File;
    }
  }

  return nullptr;
}

EFI_FV_FILE_ATTRIBUTES
FileAttributesOf (
  const FAKE_VOLUME    *Volume,
  const FV_FILE_ENTRY  &File
  )
{
  UINT8                   DataAlignment;
  EFI_FV_FILE_ATTRIBUTES  Attributes;

  DataAlignment = static_cast<UINT8>((File.Attributes & FFS_ATTRIB_DATA_ALIGNMENT) >> 3);
  if ((File.Attributes & FFS_ATTRIB_DATA_ALIGNMENT_2) != 0) {
    Attributes = mFvAttributes2[DataAlignment];
  } else {
    Attributes = mFvAttributes[DataAlignment];
  }

  if ((File.Attributes & FFS_ATTRIB_FIXED) != 0) {
    Attributes |= EFI_FV_FILE_ATTRIB_FIXED;
  }

  if ((Volume->Attributes & EFI_FVB2_MEMORY_MAPPED) != 0) {
    Attributes |= EFI_FV_FILE_ATTRIB_MEMORY_MAPPED;
  }

  return Attributes;
}

/**
  Deliver Size bytes at Source by the FV2 rules: into a new pool buffer when
  *Buffer is null, else into the caller's, cut short with a warning.
**/
EFI_STATUS
Deliver (
  const UINT8  *Source,
  UINT64       Size,
  VOID         **Buffer,
  UINTN        *BufferSize
  )
{
  EFI_STATUS  Status;
  UINT64      CopySize;

  Status   = EFI_SUCCESS;
  CopySize = Size;
  if (*Buffer == nullptr) {
    Status = FakePoolAllocate (Size, Buffer);
    if (EFI_ERROR (Status)) {
      return Status;
    }
  } else if (*BufferSize < Size) {
    Status   = EFI_WARN_BUFFER_TOO_SMALL;
    CopySize = *BufferSize;
  }

  if (CopySize != 0) {
    std::memcpy (*Buffer, Source, CopySize);
  }

  *BufferSize = Size;
  return Status;
}
}

EFI_STATUS
ParseFirmwareVolume (
  const UINT8  *Image,
  UINT64       Size,
  FAKE_VOLUME  *Volume
  )
{
  EFI_STATUS  Status;

  Volume->Files.clear ();
  Status = CheckVolumeHeader (Image, Size, Volume);
  if (EFI_ERROR (Status)) {
    return Status;
  }

  return IndexFiles (Volume);
}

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
  )
{
  const FAKE_VOLUME    *Volume;
  const FV_FILE_ENTRY  *File;

  Volume = FakeFindVolume (This);
  if (Volume == nullptr) {
    return EFI_INVALID_PARAMETER;
  }

  if ((NameGuid == nullptr) || (BufferSize == nullptr) || (FoundType == nullptr) ||
      (FileAttributes == nullptr) || (AuthenticationStatus == nullptr))
  {
    return EFI_INVALID_PARAMETER;
  }

  File = FindFile (Volume, *NameGuid);
  if (File == nullptr) {
    return EFI_NOT_FOUND;
  }

  *FoundType            = File->Type;
  *FileAttributes       = FileAttributesOf (Volume, *File);
  *AuthenticationStatus = 0;
  if (Buffer == nullptr) {
    //
    // Only the file's size and type were asked for.
    //
    *BufferSize = File->Size - File->HeaderSize;
    return EFI_SUCCESS;
  }

  return Deliver (Volume->Base + File->Offset + File->HeaderSize, File->Size - File->HeaderSize, Buffer, BufferSize);
}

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
  )
{
  const FAKE_VOLUME    *Volume;
  const FV_FILE_ENTRY  *File;
  const UINT8          *Data;
  UINT64               DataSize;
  UINT64               Offset;
  EFI_COMMON_SECTION_HEADER   Common;
  EFI_COMMON_SECTION_HEADER2  Large;
  UINT64               SectionSize;
  UINT64               HeaderSize;
  UINTN                Seen;

  Volume = FakeFindVolume (This);
  if (Volume == nullptr) {
    return EFI_INVALID_PARAMETER;
  }

  if ((NameGuid == nullptr) || (Buffer == nullptr) || (BufferSize == nullptr) || (AuthenticationStatus == nullptr)) {
    return EFI_INVALID_PARAMETER;
  }

  File = FindFile (Volume, *NameGuid);
  if (File == nullptr) {
    return EFI_NOT_FOUND;
  }

  //
  // A RAW file's data are not a section stream.
  //
  if (File->Type == EFI_FV_FILETYPE_RAW) {
    return EFI_NOT_FOUND;
  }

  Data     = Volume->Base + File->Offset + File->HeaderSize;
  DataSize = File->Size - File->HeaderSize;
  Seen     = 0;
  for (Offset = 0; AlignUp (Offset, 4) < DataSize; Offset += SectionSize) {
    Offset = AlignUp (Offset, 4);
    if (DataSize - Offset < sizeof (Common)) {
      return EFI_VOLUME_CORRUPTED;
    }

    std::memcpy (&Common, Data + Offset, sizeof (Common));
    HeaderSize  = sizeof (EFI_COMMON_SECTION_HEADER);
    SectionSize = SECTION_SIZE (&Common);
    if (SectionSize == 0xFFFFFF) {
      if (DataSize - Offset < sizeof (Large)) {
        return EFI_VOLUME_CORRUPTED;
      }

      std::memcpy (&Large, Data + Offset, sizeof (Large));
      HeaderSize  = sizeof (EFI_COMMON_SECTION_HEADER2);
      SectionSize = Large.ExtendedSize;
    }

    if ((SectionSize < HeaderSize) || (SectionSize > DataSize - Offset)) {
      return EFI_VOLUME_CORRUPTED;
    }

    if (Common.Type == SectionType) {
      if (Seen == SectionInstance) {
        *AuthenticationStatus = 0;
        return Deliver (Data + Offset + HeaderSize, SectionSize - HeaderSize, Buffer, BufferSize);
      }

      Seen++;
    }
  }

  return EFI_NOT_FOUND;
}
