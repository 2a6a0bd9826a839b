/** @file
  Firmware volumes for the fake firmware: the checks the DXE core makes
  before it exposes a volume, the file list its FV2 driver builds, ReadFile
  and ReadSection over the image with the copies the core makes and keeps,
  and the FVB services that say where a volume lies.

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
CheckBlockMap (
  const UINT8                       *Image,
  const EFI_FIRMWARE_VOLUME_HEADER  &Header,
  UINT64                            *Blocks
  )
{
  EFI_FV_BLOCK_MAP_ENTRY  Entry;
  UINT64                  Offset;
  UINT64                  Covered;

  //
  // The block map ends with a zero entry inside the header and covers the
  // volume exactly.
  //
  Covered = 0;
  *Blocks = 0;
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
    *Blocks += Entry.NumBlocks;
  }

  return Covered == Header.FvLength ? EFI_SUCCESS : EFI_VOLUME_CORRUPTED;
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

  std::memcpy (&Header, Volume->Image, sizeof (Header));
  ErasePolarity = (Header.Attributes & EFI_FVB2_ERASE_POLARITY) != 0 ? 1 : 0;
  IsFfs3        = SameGuid (Header.FileSystemGuid, mFileSystem3Guid);
  if (Header.ExtHeaderOffset != 0) {
    std::memcpy (&ExtHeader, Volume->Image + Header.ExtHeaderOffset, sizeof (ExtHeader));
    Offset = Header.ExtHeaderOffset + static_cast<UINT64>(ExtHeader.ExtHeaderSize);
  } else {
    Offset = Header.HeaderLength;
  }

  Offset = AlignUp (Offset, 8);
  while (Offset + sizeof (EFI_FFS_FILE_HEADER) <= Volume->Length) {
    if (IsErased (ErasePolarity, Volume->Image + Offset, sizeof (EFI_FFS_FILE_HEADER))) {
      //
      // Free space: the files end here.
      //
      break;
    }

    std::memcpy (&File, Volume->Image + Offset, sizeof (EFI_FFS_FILE_HEADER));
    Large      = (File.Attributes & FFS_ATTRIB_LARGE_FILE) != 0;
    HeaderSize = Large ? sizeof (EFI_FFS_FILE_HEADER2) : sizeof (EFI_FFS_FILE_HEADER);
    if (Offset + HeaderSize > Volume->Length) {
      return EFI_VOLUME_CORRUPTED;
    }

    std::memcpy (&File, Volume->Image + Offset, HeaderSize);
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
        if (!HeaderChecksumValid (Volume->Image + Offset, HeaderSize, File.State, File.IntegrityCheck.Checksum.File)) {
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
        !DataChecksumValid (Volume->Image + Offset, HeaderSize, FileSize, File.Attributes, File.IntegrityCheck.Checksum.File))
    {
      return EFI_VOLUME_CORRUPTED;
    }

    //
    // A large file in a volume that is not FFS3 is skipped, as the core does.
    //
    if ((!Large || IsFfs3) && (State != EFI_FILE_DELETED)) {
      Volume->Files.push_back (FV_FILE_ENTRY { File.Name, File.Type, File.Attributes, Offset, HeaderSize, FileSize, nullptr, false, 0 });
    }

    Offset = AlignUp (Offset + FileSize, 8);
  }

  return EFI_SUCCESS;
}

// The first file of that name that is not a pad file, or null.
FV_FILE_ENTRY *
FindFile (
  FAKE_VOLUME     *Volume,
  const EFI_GUID  &Name
  )
{
  for (FV_FILE_ENTRY &File : Volume->Files) {
    if ((File.Type != EFI_FV_FILETYPE_FFS_PAD) && SameGuid (File.Name, Name)) {
      return &File;
    }
  }

  return nullptr;
}

/**
  The core's copy of a whole file in a memory-mapped volume, made on the
  first read of that file and kept for the volume's lifetime (FwVolRead.c,
  the FileCached path).
**/
EFI_STATUS
CacheFile (
  FAKE_VOLUME    *Volume,
  FV_FILE_ENTRY  *File
  )
{
  EFI_STATUS  Status;
  VOID        *Copy;

  if (!Volume->MemoryMapped || (File->Cached != nullptr)) {
    return EFI_SUCCESS;
  }

  Status = FakeCoreAllocate (File->Size, &Copy);
  if (EFI_ERROR (Status)) {
    return Status;
  }

  std::memcpy (Copy, Volume->Image + File->Offset, File->Size);
  FakeCountReadFromVolume (File->Size);
  File->Cached = static_cast<const UINT8 *>(Copy);
  return EFI_SUCCESS;
}

// A file's data, after its header, where the core reads them from.
const UINT8 *
FileData (
  const FAKE_VOLUME    *Volume,
  const FV_FILE_ENTRY  &File
  )
{
  if (File.Cached != nullptr) {
    return File.Cached + File.HeaderSize;
  }

  return Volume->Image + File.Offset + File.HeaderSize;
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

  FakeCountDelivered (CopySize);
  *BufferSize = Size;
  return Status;
}

struct SECTION_AT {
  UINT64    Offset;         ///< of the section header, in the file's data
  UINT64    HeaderSize;
  UINT64    Size;           ///< header included
  UINT8     Type;
};

/**
  The sections of a file's data, as the core checks a stream before it opens
  it (IsValidSectionStream): each on a 4-byte boundary, the last one ending
  where the data end. The fake also refuses a section shorter than its
  header, on which the core would loop for ever.
**/
EFI_STATUS
ListSections (
  const UINT8              *Data,
  UINT64                   DataSize,
  std::vector<SECTION_AT>  *Sections
  )
{
  UINT64                      Offset;
  EFI_COMMON_SECTION_HEADER   Common;
  EFI_COMMON_SECTION_HEADER2  Large;
  SECTION_AT                  Section;

  Sections->clear ();
  for (Offset = 0; Offset < DataSize; Offset = AlignUp (Offset + Section.Size, 4)) {
    if (DataSize - Offset < sizeof (Common)) {
      return EFI_INVALID_PARAMETER;
    }

    std::memcpy (&Common, Data + Offset, sizeof (Common));
    Section.Offset     = Offset;
    Section.Type       = Common.Type;
    Section.HeaderSize = sizeof (EFI_COMMON_SECTION_HEADER);
    Section.Size       = SECTION_SIZE (&Common);
    if (Section.Size == 0xFFFFFF) {
      if (DataSize - Offset < sizeof (Large)) {
        return EFI_INVALID_PARAMETER;
      }

      std::memcpy (&Large, Data + Offset, sizeof (Large));
      Section.HeaderSize = sizeof (EFI_COMMON_SECTION_HEADER2);
      Section.Size       = Large.ExtendedSize;
    }

    if ((Section.Size < Section.HeaderSize) || (Section.Size > DataSize - Offset)) {
      return EFI_INVALID_PARAMETER;
    }

    Sections->push_back (Section);
    if (Offset + Section.Size == DataSize) {
      return EFI_SUCCESS;
    }
  }

  //
  // No sections at all, or padding after the last: not a stream.
  //
  return EFI_INVALID_PARAMETER;
}
}

EFI_STATUS
CheckVolumeLayout (
  const UINT8  *Image,
  UINT64       Size,
  FAKE_VOLUME  *Volume
  )
{
  EFI_FIRMWARE_VOLUME_HEADER      Header;
  EFI_FIRMWARE_VOLUME_EXT_HEADER  ExtHeader;
  UINT64                          Alignment;
  EFI_STATUS                      Status;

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

  Status = CheckBlockMap (Image, Header, &Volume->Blocks);
  if (EFI_ERROR (Status)) {
    return Status;
  }

  Volume->Base       = Image;
  Volume->Image      = Image;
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

EFI_STATUS
CheckVolumeContents (
  FAKE_VOLUME  *Volume
  )
{
  EFI_FIRMWARE_VOLUME_HEADER  Header;
  EFI_STATUS                  Status;
  UINT64                      Offset;
  UINT16                      Sum;
  UINT16                      Word;
  VOID                        *Bookkeeping;
  VOID                        *Copy;

  std::memcpy (&Header, Volume->Base, sizeof (Header));
  Sum = 0;
  for (Offset = 0; Offset < Header.HeaderLength; Offset += sizeof (Word)) {
    std::memcpy (&Word, Volume->Base + Offset, sizeof (Word));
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
  // A volume that is not memory-mapped is read whole into pool once, and
  // read from there for the rest of its lifetime.
  //
  Volume->Files.clear ();
  Volume->Image = Volume->Base;
  Copy          = nullptr;
  if (!Volume->MemoryMapped) {
    Status = FakeCoreAllocate (Volume->Length, &Copy);
    if (EFI_ERROR (Status)) {
      return Status;
    }

    std::memcpy (Copy, Volume->Base, Volume->Length);
    FakeCountReadFromVolume (Volume->Length);
    Volume->Image = static_cast<const UINT8 *>(Copy);
  }

  Status = IndexFiles (Volume);
  if (EFI_ERROR (Status)) {
    Volume->Files.clear ();
    Volume->Image = Volume->Base;
    if (Copy != nullptr) {
      //
      // The core frees the copy of a volume it refuses.
      //
      FakeCoreFree (Copy);
    }

    return Status;
  }

  //
  // The FV_DEVICE, the copy of the volume header and one list entry per file
  // stay for the volume's lifetime; so does the copy of every memory-mapped
  // file whose data checksum was verified.
  //
  FakeCoreAllocate (CORE_FV_DEVICE_SIZE, &Bookkeeping);
  FakeCoreAllocate (Header.HeaderLength, &Bookkeeping);
  for (FV_FILE_ENTRY &File : Volume->Files) {
    FakeCoreAllocate (CORE_FILE_ENTRY_SIZE, &Bookkeeping);
    if ((File.Attributes & FFS_ATTRIB_CHECKSUM) != 0) {
      CacheFile (Volume, &File);
    }
  }

  return EFI_SUCCESS;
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
  FAKE_VOLUME    *Volume;
  FV_FILE_ENTRY  *File;
  EFI_STATUS     Status;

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

  //
  // The core caches the file before it looks at Buffer: asking only for the
  // size costs the copy too.
  //
  Status = CacheFile (Volume, File);
  if (EFI_ERROR (Status)) {
    return Status;
  }

  *FoundType            = File->Type;
  *FileAttributes       = FileAttributesOf (Volume, *File);
  *AuthenticationStatus = 0;
  if (Buffer == nullptr) {
    *BufferSize = File->Size - File->HeaderSize;
    return EFI_SUCCESS;
  }

  return Deliver (FileData (Volume, *File), File->Size - File->HeaderSize, Buffer, BufferSize);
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
  FAKE_VOLUME              *Volume;
  FV_FILE_ENTRY            *File;
  const UINT8              *Data;
  UINT64                   DataSize;
  std::vector<SECTION_AT>  Sections;
  EFI_STATUS               Status;
  VOID                     *Node;
  UINTN                    Seen;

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
  // ReadSection reads the file through ReadFile first: a RAW file is cached
  // too, and only then found to hold no sections.
  //
  Status = CacheFile (Volume, File);
  if (EFI_ERROR (Status)) {
    return Status;
  }

  if (File->Type == EFI_FV_FILETYPE_RAW) {
    return EFI_NOT_FOUND;
  }

  Data     = FileData (Volume, *File);
  DataSize = File->Size - File->HeaderSize;
  Status   = ListSections (Data, DataSize, &Sections);
  if (EFI_ERROR (Status)) {
    return Status;
  }

  //
  // The stream stays open over the file for the volume's lifetime, and
  // keeps a node for every section it has parsed out.
  //
  if (!File->StreamOpen) {
    FakeCoreAllocate (CORE_STREAM_NODE_SIZE, &Node);
    File->StreamOpen = true;
  }

  Seen = 0;
  for (size_t Index = 0; Index < Sections.size (); Index++) {
    if (Index >= File->ChildrenParsed) {
      FakeCoreAllocate (CORE_CHILD_NODE_SIZE, &Node);
      File->ChildrenParsed = Index + 1;
    }

    if (Sections[Index].Type == SectionType) {
      if (Seen == SectionInstance) {
        *AuthenticationStatus = 0;
        return Deliver (
                 Data + Sections[Index].Offset + Sections[Index].HeaderSize,
                 Sections[Index].Size - Sections[Index].HeaderSize,
                 Buffer,
                 BufferSize
                 );
      }

      Seen++;
    }
  }

  return EFI_NOT_FOUND;
}

EFI_STATUS
EFIAPI
FakeFvbGetAttributes (
  IN CONST EFI_FIRMWARE_VOLUME_BLOCK2_PROTOCOL  *This,
  OUT      EFI_FVB_ATTRIBUTES_2                 *Attributes
  )
{
  FAKE_VOLUME  *Volume;

  Volume = FakeFindBlockDevice (This);
  if ((Volume == nullptr) || (Attributes == nullptr)) {
    return EFI_INVALID_PARAMETER;
  }

  //
  // The core's block device on a buffer reports the header's attributes; a
  // flash device that is not memory-mapped says so.
  //
  *Attributes = Volume->Attributes;
  if (!Volume->MemoryMapped) {
    *Attributes &= ~static_cast<EFI_FVB_ATTRIBUTES_2>(EFI_FVB2_MEMORY_MAPPED);
  }

  return EFI_SUCCESS;
}

EFI_STATUS
EFIAPI
FakeFvbGetPhysicalAddress (
  IN CONST EFI_FIRMWARE_VOLUME_BLOCK2_PROTOCOL  *This,
  OUT      EFI_PHYSICAL_ADDRESS                 *Address
  )
{
  FAKE_VOLUME  *Volume;

  Volume = FakeFindBlockDevice (This);
  if ((Volume == nullptr) || (Address == nullptr)) {
    return EFI_INVALID_PARAMETER;
  }

  if (!Volume->MemoryMapped) {
    return EFI_UNSUPPORTED;
  }

  *Address = reinterpret_cast<UINTN>(Volume->Base);
  return EFI_SUCCESS;
}
