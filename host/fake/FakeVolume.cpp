/** @file
  Firmware volumes for the fake firmware: the checks the DXE core makes
  before it exposes a volume, the file list its FV2 driver builds, ReadFile
  and ReadSection over the image with the copies the core makes and keeps,
  and the FVB services that say where a volume lies.

  The parsing follows the DXE core of EDK II 2022.11 as it is, not as it
  should be: it accepts what ProduceFVBProtocolOnBuffer, FvCheck and the
  section-stream code accept (a file running past the volume, a section
  shorter than its header...), and where the core would loop for ever, read
  or write outside a buffer, or assert in a DEBUG build, it reports a broken
  contract (CoreWouldFail). No image makes the fake itself read outside it.
  Only what the core opens without a decompressor or an extraction protocol
  is opened here: an uncompressed compression section, and a GUIDed section
  that needs no processing.

  SPDX-License-Identifier: BSD-2-Clause-Patent
**/

#include "FakeFirmwareInternal.h"
#include "FvFormat.h"

#include <algorithm>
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

// The erased byte of a volume, and whether a run of bytes is all of it.
bool
AllErased (
  UINT8        ErasePolarity,
  const UINT8  *Bytes,
  UINT64       Length
  )
{
  const UINT8  Erased = (ErasePolarity != 0) ? 0xFF : 0x00;

  return std::find_if (Bytes, Bytes + Length, [Erased](UINT8 Byte) { return Byte != Erased; }) == Bytes + Length;
}

// GetFileState: the state bit that counts is the highest one set, once the
// erase polarity is undone.
EFI_FFS_FILE_STATE
StateOf (
  UINT8  ErasePolarity,
  UINT8  Raw
  )
{
  const unsigned  Bits = (ErasePolarity != 0) ? static_cast<UINT8>(~Raw) : Raw;

  return (Bits == 0) ? 0 : static_cast<EFI_FFS_FILE_STATE>(1u << (31 - __builtin_clz (Bits)));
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
    Expected = FfsDataChecksum (Header, HeaderSize, FileSize);
  }

  return FileChecksum == Expected;
}

// ProduceFVBProtocolOnBuffer counts blocks up to the first entry with none,
// wherever that is; the blocks it finds are what its block device reads.
EFI_STATUS
CountBlocks (
  const UINT8                       *Image,
  UINT64                            Size,
  const FAKE_VOLUME                 *Volume,
  UINT64                            *Blocks,
  UINT64                            *Covered
  )
{
  EFI_FV_BLOCK_MAP_ENTRY  Entry;

  *Blocks  = 0;
  *Covered = 0;
  for (UINT64 Offset = offsetof (EFI_FIRMWARE_VOLUME_HEADER, BlockMap); ; Offset += sizeof (Entry)) {
    if (Offset + sizeof (Entry) > Size) {
      return CORE_WOULD_FAIL (Volume, "ProduceFVBProtocolOnBuffer reads the block map past the " << Size << "-byte buffer");
    }

    std::memcpy (&Entry, Image + Offset, sizeof (Entry));
    if (Entry.NumBlocks == 0) {
      return EFI_SUCCESS;
    }

    *Blocks  += Entry.NumBlocks;
    *Covered += static_cast<UINT64>(Entry.NumBlocks) * Entry.Length;
    if (*Blocks >= MAX_ADDRESS / CORE_LBA_CACHE_ENTRY_SIZE) {
      return EFI_OUT_OF_RESOURCES;
    }
  }
}

// The file list, walked as FvCheck walks it. Headers are copied out first:
// with weak alignment the image may sit anywhere.
EFI_STATUS
IndexFiles (
  FAKE_VOLUME  *Volume
  )
{
  EFI_FIRMWARE_VOLUME_HEADER  Header;
  UINT32                      ExtHeaderSize;
  UINT8                       ErasePolarity;
  bool                        IsFfs3;
  UINT64                      Offset;
  EFI_FFS_FILE_HEADER2        File;
  UINT64                      HeaderSize;
  UINT64                      FileSize;
  EFI_FFS_FILE_STATE          State;
  const UINT64                End = Volume->Length;

  std::memcpy (&Header, Volume->Image, sizeof (Header));
  ErasePolarity = (Header.Attributes & EFI_FVB2_ERASE_POLARITY) != 0 ? 1 : 0;
  IsFfs3        = SameGuid (Header.FileSystemGuid, mFileSystem3Guid);
  Offset        = Header.HeaderLength;
  if (Header.ExtHeaderOffset != 0) {
    //
    // The files start after the extended header, by the size it gives.
    //
    if (Header.ExtHeaderOffset + offsetof (EFI_FIRMWARE_VOLUME_EXT_HEADER, ExtHeaderSize) + sizeof (ExtHeaderSize) > End) {
      return CORE_WOULD_FAIL (Volume, "FvCheck reads the extended header's size past the volume's end");
    }

    std::memcpy (&ExtHeaderSize, Volume->Image + Header.ExtHeaderOffset + offsetof (EFI_FIRMWARE_VOLUME_EXT_HEADER, ExtHeaderSize), sizeof (ExtHeaderSize));
    Offset = Header.ExtHeaderOffset + static_cast<UINT64>(ExtHeaderSize);
  }

  //
  // While a whole file header fits before the end.
  //
  for (Offset = AlignUp (Offset, FFS_FILE_ALIGNMENT); (Offset <= End) && (End - Offset >= sizeof (EFI_FFS_FILE_HEADER)); ) {
    if (AllErased (ErasePolarity, Volume->Image + Offset, sizeof (EFI_FFS_FILE_HEADER))) {
      break;
    }

    std::memcpy (&File, Volume->Image + Offset, sizeof (EFI_FFS_FILE_HEADER));
    HeaderSize = IS_FFS_FILE2 (&File) ? sizeof (EFI_FFS_FILE_HEADER2) : sizeof (EFI_FFS_FILE_HEADER);
    State      = StateOf (ErasePolarity, File.State);
    if ((State == EFI_FILE_HEADER_CONSTRUCTION) || (State == EFI_FILE_HEADER_INVALID)) {
      Offset += HeaderSize;
      continue;
    }

    if ((State != EFI_FILE_HEADER_VALID) && (State != EFI_FILE_DATA_VALID) &&
        (State != EFI_FILE_MARKED_FOR_UPDATE) && (State != EFI_FILE_DELETED))
    {
      return EFI_VOLUME_CORRUPTED;
    }

    if (HeaderSize > End - Offset) {
      return CORE_WOULD_FAIL (Volume, "FvCheck sums a large file header at " << Offset << " past the volume's end");
    }

    std::memcpy (&File, Volume->Image + Offset, HeaderSize);
    if (FfsHeaderSum (Volume->Image + Offset, HeaderSize) != 0) {
      return EFI_VOLUME_CORRUPTED;
    }

    FileSize = IS_FFS_FILE2 (&File) ? FFS_FILE2_SIZE (&File) : FFS_FILE_SIZE (&File);
    if ((File.Attributes & FFS_ATTRIB_CHECKSUM) != 0) {
      //
      // The data are copied (memory-mapped) or summed over the size the
      // header gives, less the header.
      //
      if ((FileSize < HeaderSize) || (FileSize > End - Offset)) {
        return CORE_WOULD_FAIL (Volume, "FvCheck sums the data of a " << FileSize << "-byte file at " << Offset << " outside the volume");
      }
    }

    if ((State == EFI_FILE_HEADER_VALID) ||
        !DataChecksumValid (Volume->Image + Offset, HeaderSize, FileSize, File.Attributes, File.IntegrityCheck.Checksum.File))
    {
      return EFI_VOLUME_CORRUPTED;
    }

    if (IS_FFS_FILE2 (&File) && (FileSize <= 0x00FFFFFF)) {
      return CORE_WOULD_FAIL (Volume, "FvCheck asserts on a large file header of " << FileSize << " bytes at " << Offset);
    }

    if (FileSize == 0) {
      return CORE_WOULD_FAIL (Volume, "FvCheck loops for ever on a file of size 0 at " << Offset);
    }

    //
    // A large file outside an FFS3 volume is skipped; a file running past
    // the volume is listed all the same.
    //
    if ((!IS_FFS_FILE2 (&File) || IsFfs3) && (State != EFI_FILE_DELETED)) {
      Volume->Files.push_back (FV_FILE_ENTRY { File.Name, File.Type, File.Attributes, Offset, HeaderSize, FileSize, nullptr, false, 0 });
    }

    Offset = AlignUp (Offset + FileSize, FFS_FILE_ALIGNMENT);
  }

  return EFI_SUCCESS;
}

// What the core reads of a file, from its header on: it must lie within
// the volume, and hold at least its header.
bool
FileReadable (
  const FAKE_VOLUME    *Volume,
  const FV_FILE_ENTRY  &File,
  const char           *Reader
  )
{
  if ((File.Size >= File.HeaderSize) && (File.Size <= Volume->Length - File.Offset)) {
    return true;
  }

  CORE_WOULD_FAIL (Volume, Reader << " reads a " << File.Size << "-byte file at " << File.Offset << " outside the " << Volume->Length << "-byte volume");
  return false;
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

  if (!FileReadable (Volume, *File, "the core's copy of a memory-mapped file")) {
    return EFI_VOLUME_CORRUPTED;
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

/**
  IsValidSectionStream on a file's data, before the core opens a stream
  over them: it steps from section to section by their lengths until one
  ends where the data end.
**/
EFI_STATUS
CheckFileStream (
  const FAKE_VOLUME  *Volume,
  const UINT8        *Data,
  UINT64             DataSize
  )
{
  EFI_COMMON_SECTION_HEADER2  Header;
  UINT64                      Offset;
  UINT64                      Length;

  for (Offset = 0; Offset < DataSize; Offset = AlignUp (Offset, FFS_SECTION_ALIGNMENT)) {
    if (DataSize - Offset < sizeof (EFI_COMMON_SECTION_HEADER)) {
      return CORE_WOULD_FAIL (Volume, "IsValidSectionStream reads a section header at " << Offset << " past the file's " << DataSize << " bytes");
    }

    std::memcpy (&Header, Data + Offset, sizeof (EFI_COMMON_SECTION_HEADER));
    Length = SECTION_SIZE (&Header);
    if (IS_SECTION2 (&Header)) {
      if (DataSize - Offset < sizeof (EFI_COMMON_SECTION_HEADER2)) {
        return CORE_WOULD_FAIL (Volume, "IsValidSectionStream reads a large section header at " << Offset << " past the file's " << DataSize << " bytes");
      }

      std::memcpy (&Header, Data + Offset, sizeof (EFI_COMMON_SECTION_HEADER2));
      Length = SECTION2_SIZE (&Header);
    }

    if (Length == 0) {
      return CORE_WOULD_FAIL (Volume, "IsValidSectionStream loops for ever on a section of length 0 at " << Offset);
    }

    Offset += Length;
    if (Offset == DataSize) {
      return EFI_SUCCESS;
    }
  }

  return CORE_WOULD_FAIL (Volume, "a DEBUG core asserts on a section stream that does not end with its last section (" << DataSize << " bytes)");
}

//
// A search of the core's section streams (FindChildNode) for one section.
//
struct SECTION_SEARCH {
  const FAKE_VOLUME    *Volume;
  UINT8                Type;
  UINTN                Instance;      ///< matches still to pass, counting this one
  const UINT8          *Found;        ///< the found section's data, after its header
  UINT64               FoundSize;
  size_t               Children;      ///< sections parsed out of the file's own stream
};

/**
  FindChildNode over one stream: each child made as CreateChildNode makes
  it, the encapsulations it can open without a decompressor or extraction
  protocol recursed into, the next child 4-byte aligned after the last.
**/
EFI_STATUS
FindChild (
  SECTION_SEARCH  *Search,
  const UINT8     *Stream,
  UINT64          Length,
  UINT32          Depth
  )
{
  EFI_COMMON_SECTION_HEADER2  Header;
  EFI_STATUS                  ErrorStatus;
  EFI_STATUS                  Status;
  UINT64                      Offset;
  UINT64                      Next;
  UINT64                      HeaderSize;
  UINT64                      Size;
  UINT64                      Own;
  UINT32                      Uncompressed;
  UINT16                      DataOffset;
  UINT16                      Attributes;
  const UINT8                 *Child;
  UINT64                      ChildLength;
  bool                        Opened;
  bool                        Unopened;

  if (Depth >= 0x10) {
    return EFI_ABORTED;
  }

  if (Length == 0) {
    return EFI_NOT_FOUND;
  }

  if (Length < sizeof (EFI_COMMON_SECTION_HEADER)) {
    return CORE_WOULD_FAIL (Search->Volume, "FindChildNode takes the list head of a " << Length << "-byte stream for a section");
  }

  ErrorStatus = EFI_NOT_FOUND;
  for (Offset = 0; ; Offset = Next) {
    std::memcpy (&Header, Stream + Offset, sizeof (EFI_COMMON_SECTION_HEADER));
    HeaderSize = sizeof (EFI_COMMON_SECTION_HEADER);
    Size       = SECTION_SIZE (&Header);
    if (IS_SECTION2 (&Header)) {
      if (Length - Offset < sizeof (EFI_COMMON_SECTION_HEADER2)) {
        return CORE_WOULD_FAIL (Search->Volume, "CreateChildNode reads a large section header past its stream");
      }

      std::memcpy (&Header, Stream + Offset, sizeof (EFI_COMMON_SECTION_HEADER2));
      HeaderSize = sizeof (EFI_COMMON_SECTION_HEADER2);
      Size       = SECTION2_SIZE (&Header);
    }

    if (Depth == 0) {
      Search->Children++;
    }

    Opened      = false;
    Unopened    = false;
    Child       = nullptr;
    ChildLength = 0;
    if (Header.Type == EFI_SECTION_COMPRESSION) {
      if (Size < sizeof (EFI_COMPRESSION_SECTION)) {
        return EFI_NOT_FOUND;
      }

      Own = HeaderSize + sizeof (EFI_COMPRESSION_SECTION) - sizeof (EFI_COMMON_SECTION_HEADER);
      if (Own > Length - Offset) {
        return CORE_WOULD_FAIL (Search->Volume, "CreateChildNode reads a compression header past its stream");
      }

      std::memcpy (&Uncompressed, Stream + Offset + HeaderSize, sizeof (Uncompressed));
      Child       = Stream + Offset + Own;
      ChildLength = Uncompressed;
      Opened      = true;
      if (Uncompressed != 0) {
        switch (Stream[Offset + Own - 1]) {
          case EFI_NOT_COMPRESSED:
            if (Uncompressed > Length - Offset - Own) {
              return CORE_WOULD_FAIL (Search->Volume, "CreateChildNode copies " << Uncompressed << " uncompressed bytes past its stream");
            }

            break;

          case EFI_STANDARD_COMPRESSION:
            //
            // The fake firmware has no decompressor.
            //
            return EFI_UNSUPPORTED;

          default:
            return CORE_WOULD_FAIL (Search->Volume, "CreateChildNode opens a stream over a pool buffer it never filled (compression type " << unsigned (Stream[Offset + Own - 1]) << ")");
        }
      }
    } else if (Header.Type == EFI_SECTION_GUID_DEFINED) {
      Own = HeaderSize + sizeof (EFI_GUID_DEFINED_SECTION) - sizeof (EFI_COMMON_SECTION_HEADER);
      if (Own > Length - Offset) {
        return CORE_WOULD_FAIL (Search->Volume, "CreateChildNode reads a GUIDed header past its stream");
      }

      std::memcpy (&DataOffset, Stream + Offset + Own - 4, sizeof (DataOffset));
      std::memcpy (&Attributes, Stream + Offset + Own - 2, sizeof (Attributes));
      if ((Attributes & EFI_GUIDED_SECTION_PROCESSING_REQUIRED) != 0) {
        //
        // No extraction protocol: the core waits for one, and opens nothing.
        //
        Unopened = true;
      } else {
        if ((DataOffset > Size) || (Size > Length - Offset)) {
          return CORE_WOULD_FAIL (Search->Volume, "CreateChildNode opens a stream at offset " << DataOffset << " of a " << Size << "-byte GUIDed section, outside its stream");
        }

        Child       = Stream + Offset + DataOffset;
        ChildLength = Size - DataOffset;
        Opened      = true;
      }
    }

    if (Header.Type == Search->Type) {
      if (--Search->Instance == 0) {
        //
        // GetSection copies what follows the header, as long as the header says.
        //
        if ((Size < HeaderSize) || (Size > Length - Offset)) {
          return CORE_WOULD_FAIL (Search->Volume, "GetSection copies a " << Size << "-byte section at " << Offset << " outside its " << Length << "-byte stream");
        }

        Search->Found     = Stream + Offset + HeaderSize;
        Search->FoundSize = Size - HeaderSize;
        return EFI_SUCCESS;
      }
    }

    if (Opened) {
      Status = FindChild (Search, Child, ChildLength, Depth + 1);
      if ((Status == EFI_SUCCESS) || (Status == EFI_ABORTED) || (Search->Instance == 0)) {
        return Status;
      }

      ErrorStatus = Status;
    } else if (Unopened) {
      ErrorStatus = EFI_PROTOCOL_ERROR;
    }

    Next = AlignUp (Offset + Size, FFS_SECTION_ALIGNMENT);
    if (Next > Length - sizeof (EFI_COMMON_SECTION_HEADER)) {
      return ErrorStatus;
    }

    if (Next == Offset) {
      return CORE_WOULD_FAIL (Search->Volume, "FindChildNode loops for ever on a section of length 0 at " << Offset);
    }
  }
}
}

EFI_STATUS
CoreWouldFail (
  const FAKE_VOLUME  *Volume,
  const char         *File,
  int                Line,
  const std::string  &Report
  )
{
  if (!Volume->Flash) {
    ReportBrokenContract (File, Line, Report);
  }

  return EFI_VOLUME_CORRUPTED;
}

EFI_STATUS
CheckVolumeLayout (
  const UINT8  *Image,
  UINT64       Size,
  FAKE_VOLUME  *Volume
  )
{
  EFI_FIRMWARE_VOLUME_HEADER  Header;
  UINT64                      Alignment;
  UINT64                      Covered;
  EFI_STATUS                  Status;

  if (Size < sizeof (EFI_FIRMWARE_VOLUME_HEADER)) {
    return CORE_WOULD_FAIL (Volume, "ProduceFVBProtocolOnBuffer reads a volume header from a " << Size << "-byte buffer");
  }

  std::memcpy (&Header, Image, sizeof (Header));
  if (Header.Signature != EFI_FVH_SIGNATURE) {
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

  Status = CountBlocks (Image, Size, Volume, &Volume->Blocks, &Covered);
  if (EFI_ERROR (Status)) {
    return Status;
  }

  //
  // Nothing bounds what the FV2 driver reads but FvLength, and, for a
  // volume it copies, the blocks: either past the buffer is a read outside it.
  //
  if ((Header.FvLength > Size) || (Covered > Size)) {
    return CORE_WOULD_FAIL (Volume, "the core reads a volume of " << Header.FvLength << " bytes in " << Covered << " bytes of blocks from a " << Size << "-byte buffer");
  }

  Volume->Base       = Image;
  Volume->Image      = Image;
  Volume->Length     = Header.FvLength;
  Volume->Covered    = Covered;
  Volume->Attributes = Header.Attributes;
  Volume->Named      = false;
  if (Header.ExtHeaderOffset != 0) {
    //
    // The device path takes the name wherever the offset points.
    //
    if (Header.ExtHeaderOffset + sizeof (EFI_GUID) > Size) {
      return CORE_WOULD_FAIL (Volume, "ProduceFVBProtocolOnBuffer reads the volume's name at " << Header.ExtHeaderOffset << " past the " << Size << "-byte buffer");
    }

    Volume->Named = true;
    std::memcpy (&Volume->Name, Image + Header.ExtHeaderOffset, sizeof (EFI_GUID));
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
  VOID                        *Bookkeeping;
  VOID                        *Copy;

  //
  // GetFwVolHeader: the header read through the block device (refused
  // with reads disabled), its file system checked, then HeaderLength bytes
  // of it copied into a pool buffer of that size and summed.
  //
  std::memcpy (&Header, Volume->Base, sizeof (Header));
  if ((Header.Attributes & EFI_FVB2_READ_STATUS) == 0) {
    return EFI_VOLUME_CORRUPTED;
  }

  if (!SameGuid (Header.FileSystemGuid, mFileSystem2Guid) && !SameGuid (Header.FileSystemGuid, mFileSystem3Guid)) {
    return EFI_VOLUME_CORRUPTED;
  }

  if ((Header.HeaderLength < sizeof (Header)) || (Header.HeaderLength > Volume->Covered) || ((Header.HeaderLength & 1) != 0)) {
    return CORE_WOULD_FAIL (Volume, "GetFwVolHeader copies a " << sizeof (Header) << "-byte header into " << Header.HeaderLength << " bytes, reads them from "
                                    << Volume->Covered << " bytes of blocks, and sums them 16 bits at a time");
  }

  if (Sum16 (Volume->Base, Header.HeaderLength) != 0) {
    return EFI_VOLUME_CORRUPTED;
  }

  //
  // A volume that is not memory-mapped is read whole into pool once, block
  // by block, and read from there for the rest of its lifetime.
  //
  Volume->Files.clear ();
  Volume->Image = Volume->Base;
  Copy          = nullptr;
  if (!Volume->MemoryMapped) {
    if (Volume->Covered != Volume->Length) {
      return CORE_WOULD_FAIL (Volume, "FvCheck copies " << Volume->Covered << " bytes of blocks into its " << Volume->Length << "-byte copy of the volume");
    }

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

  if (!FileReadable (Volume, *File, "ReadFile")) {
    return EFI_VOLUME_CORRUPTED;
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
  FAKE_VOLUME     *Volume;
  FV_FILE_ENTRY   *File;
  const UINT8     *Data;
  UINT64          DataSize;
  SECTION_SEARCH  Search;
  EFI_STATUS      Status;
  VOID            *Node;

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

  if (!FileReadable (Volume, *File, "ReadSection")) {
    return EFI_VOLUME_CORRUPTED;
  }

  //
  // The stream is checked once, when the core opens it over the file; it
  // stays open for the volume's lifetime, and keeps a node for every
  // section it has parsed out.
  //
  Data     = FileData (Volume, *File);
  DataSize = File->Size - File->HeaderSize;
  if (!File->StreamOpen) {
    Status = CheckFileStream (Volume, Data, DataSize);
    if (EFI_ERROR (Status)) {
      return EFI_INVALID_PARAMETER;
    }

    FakeCoreAllocate (CORE_STREAM_NODE_SIZE, &Node);
    File->StreamOpen = true;
  }

  Search.Volume    = Volume;
  Search.Type      = SectionType;
  Search.Instance  = SectionInstance + 1;
  Search.Found     = nullptr;
  Search.FoundSize = 0;
  Search.Children  = 0;
  Status           = FindChild (&Search, Data, DataSize, 0);
  for ( ; File->ChildrenParsed < Search.Children; File->ChildrenParsed++) {
    FakeCoreAllocate (CORE_CHILD_NODE_SIZE, &Node);
  }

  if (Status != EFI_SUCCESS) {
    return Status;
  }

  *AuthenticationStatus = 0;
  return Deliver (Search.Found, Search.FoundSize, Buffer, BufferSize);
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
