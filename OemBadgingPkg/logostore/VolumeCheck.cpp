/** @file
  The checks a firmware volume from flash passes before the DXE core parses
  it. The core's parsers are written for trusted volumes: FvCheck
  (FwVol/FwVol.c) accepts a file that runs past the volume and loops for
  ever on a file of size 0; the section-stream code (CoreSectionExtraction.c)
  loops for ever on a section of length 0, asserts on a stream that does not
  end with its last section, and reads a section's length and an
  encapsulation's offsets without bounds. Everything they would trust is
  checked here first, against the bytes they will read.

  SPDX-License-Identifier: BSD-2-Clause-Patent
**/

#include "LogoStoreInternal.h"

extern "C" {
#include <Guid/FirmwareFileSystem2.h>
#include <Guid/FirmwareFileSystem3.h>
}

namespace {
constexpr EFI_GUID  mFileSystem2Guid = EFI_FIRMWARE_FILE_SYSTEM2_GUID;
constexpr EFI_GUID  mFileSystem3Guid = EFI_FIRMWARE_FILE_SYSTEM3_GUID;

//
// How deep the core looks into encapsulations by default
// (PcdFwVolDxeMaxEncapsulationDepth); nothing deeper is searched.
//
constexpr UINT32  MAX_ENCAPSULATION_DEPTH = 0x10;

//
// A large file header holds a size only where the 24-bit one cannot: the
// core asserts on a smaller one.
//
constexpr UINT32  MAX_SMALL_SIZE = 0x00FFFFFF;

/**
  The state bits of a file as the core reads them: the highest bit set,
  after undoing the erase polarity.
**/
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

//
// The file walk itself, shared with MappedVolume.cpp.
//
EFI_STATUS
StartFileWalk (
  IN  CONST UINT8  *Volume,
  IN  UINT64       Size,
  OUT FILE_WALK    *Walk,
  OUT CONST CHAR8  **Cause
  )
{
  EFI_FIRMWARE_VOLUME_HEADER      Header;
  EFI_FIRMWARE_VOLUME_EXT_HEADER  ExtHeader;
  UINT64                          Offset;

  if (Size < sizeof (Header)) {
    *Cause = "shorter than a volume header";
    return EFI_VOLUME_CORRUPTED;
  }

  CopyMem (&Header, Volume, sizeof (Header));
  if (Header.Signature != EFI_FVH_SIGNATURE) {
    *Cause = "no volume signature";
    return EFI_VOLUME_CORRUPTED;
  }

  if ((Header.FvLength > Size) || (Header.FvLength > MAX_ADDRESS - reinterpret_cast<UINTN>(Volume))) {
    *Cause = "its length runs past the bytes that hold it";
    return EFI_VOLUME_CORRUPTED;
  }

  if ((Header.HeaderLength < sizeof (Header)) || (Header.HeaderLength > Header.FvLength)) {
    *Cause = "its header length lies outside it";
    return EFI_VOLUME_CORRUPTED;
  }

  if (Header.ExtHeaderOffset != 0) {
    //
    // The core reads the extended header's size, and the name after it,
    // from wherever the offset points.
    //
    if ((Header.ExtHeaderOffset < Header.HeaderLength) ||
        (Header.ExtHeaderOffset + static_cast<UINT64>(sizeof (ExtHeader)) > Header.FvLength))
    {
      *Cause = "its extended header lies outside it";
      return EFI_VOLUME_CORRUPTED;
    }

    CopyMem (&ExtHeader, Volume + Header.ExtHeaderOffset, sizeof (ExtHeader));
    if ((ExtHeader.ExtHeaderSize < sizeof (ExtHeader)) ||
        (ExtHeader.ExtHeaderSize > Header.FvLength - Header.ExtHeaderOffset))
    {
      *Cause = "its extended header's size runs past it";
      return EFI_VOLUME_CORRUPTED;
    }

    Offset = Header.ExtHeaderOffset + static_cast<UINT64>(ExtHeader.ExtHeaderSize);
  } else {
    Offset = Header.HeaderLength;
  }

  Walk->Volume        = Volume;
  Walk->Length        = Header.FvLength;
  Walk->Offset        = ALIGN_VALUE (Offset, 8);
  Walk->ErasePolarity = (Header.Attributes & EFI_FVB2_ERASE_POLARITY) != 0 ? 1 : 0;
  Walk->IsFfs3        = CompareGuid (&Header.FileSystemGuid, &mFileSystem3Guid);
  Walk->CheckData     = FALSE;
  return EFI_SUCCESS;
}

EFI_STATUS
NextFile (
  IN OUT FILE_WALK    *Walk,
  OUT    WALKED_FILE  *File,
  OUT    CONST CHAR8  **Cause
  )
{
  CONST UINT8         *At;
  UINT64              Left;
  EFI_FFS_FILE_STATE  State;
  UINT8               Expected;

  for ( ; ;) {
    //
    // As the core does: fewer bytes than a file header left, or an erased
    // header, end the list.
    //
    if ((Walk->Offset >= Walk->Length) || (Walk->Length - Walk->Offset < sizeof (EFI_FFS_FILE_HEADER))) {
      return EFI_NOT_FOUND;
    }

    At   = Walk->Volume + Walk->Offset;
    Left = Walk->Length - Walk->Offset;
    if (IsErased (Walk->ErasePolarity, At, sizeof (EFI_FFS_FILE_HEADER))) {
      return EFI_NOT_FOUND;
    }

    CopyMem (&File->Header, At, sizeof (EFI_FFS_FILE_HEADER));
    File->Offset     = Walk->Offset;
    File->HeaderSize = IS_FFS_FILE2 (&File->Header) ? sizeof (EFI_FFS_FILE_HEADER2) : sizeof (EFI_FFS_FILE_HEADER);
    if (File->HeaderSize > Left) {
      *Cause = "a large file header runs past the end of the volume";
      return EFI_VOLUME_CORRUPTED;
    }

    CopyMem (&File->Header, At, static_cast<UINTN>(File->HeaderSize));
    State = FileState (Walk->ErasePolarity, File->Header.State);
    if ((State == EFI_FILE_HEADER_CONSTRUCTION) || (State == EFI_FILE_HEADER_INVALID)) {
      //
      // An interrupted write: the core steps over the header alone.
      //
      Walk->Offset += File->HeaderSize;
      continue;
    }

    if ((State != EFI_FILE_HEADER_VALID) && (State != EFI_FILE_DATA_VALID) &&
        (State != EFI_FILE_MARKED_FOR_UPDATE) && (State != EFI_FILE_DELETED))
    {
      *Cause = "a file's state is none the core accepts";
      return EFI_VOLUME_CORRUPTED;
    }

    if (static_cast<UINT8>(CalculateSum8 (At, static_cast<UINTN>(File->HeaderSize)) - File->Header.State -
                           File->Header.IntegrityCheck.Checksum.File) != 0)
    {
      *Cause = "a file header's checksum is wrong";
      return EFI_VOLUME_CORRUPTED;
    }

    if (State == EFI_FILE_HEADER_VALID) {
      *Cause = "a file's data were never completed";
      return EFI_VOLUME_CORRUPTED;
    }

    if (IS_FFS_FILE2 (&File->Header)) {
      File->Size = FFS_FILE2_SIZE (&File->Header);
      if (File->Size <= MAX_SMALL_SIZE) {
        *Cause = "a large file header holds a small size";
        return EFI_VOLUME_CORRUPTED;
      }
    } else {
      File->Size = FFS_FILE_SIZE (&File->Header);
    }

    if (File->Size < File->HeaderSize) {
      *Cause = "a file is shorter than its header";
      return EFI_VOLUME_CORRUPTED;
    }

    if (File->Size > Left) {
      *Cause = "a file runs past the end of the volume";
      return EFI_VOLUME_CORRUPTED;
    }

    //
    // A data checksum is summed only where asked: the core sums it itself,
    // within the file, and refuses a volume that fails.
    //
    Expected = FFS_FIXED_CHECKSUM;
    if ((File->Header.Attributes & FFS_ATTRIB_CHECKSUM) != 0) {
      Expected = File->Header.IntegrityCheck.Checksum.File;
      if (Walk->CheckData) {
        Expected = CalculateCheckSum8 (At + File->HeaderSize, static_cast<UINTN>(File->Size - File->HeaderSize));
      }
    }

    if (File->Header.IntegrityCheck.Checksum.File != Expected) {
      *Cause = "a file's data checksum is wrong";
      return EFI_VOLUME_CORRUPTED;
    }

    //
    // The core lists every file but the deleted ones, and skips a large
    // file in a volume that is not FFS3.
    //
    File->Listed = (State != EFI_FILE_DELETED) && (!IS_FFS_FILE2 (&File->Header) || Walk->IsFfs3);
    Walk->Offset = ALIGN_VALUE (Walk->Offset + File->Size, 8);
    return EFI_SUCCESS;
  }
}

BOOLEAN
CheckVolumeImage (
  IN  CONST UINT8  *Image,
  IN  UINTN        Size,
  OUT CONST CHAR8  **Cause
  )
{
  EFI_FIRMWARE_VOLUME_HEADER  Header;
  EFI_FV_BLOCK_MAP_ENTRY      Entry;
  UINT64                      Offset;
  UINT64                      Covered;
  FILE_WALK                   Walk;
  WALKED_FILE                 File;
  EFI_STATUS                  Status;

  Status = StartFileWalk (Image, Size, &Walk, Cause);
  if (EFI_ERROR (Status)) {
    return FALSE;
  }

  CopyMem (&Header, Image, sizeof (Header));
  if (((Header.HeaderLength & 1) != 0) || (CalculateSum16 (reinterpret_cast<CONST UINT16 *>(Image), Header.HeaderLength) != 0)) {
    *Cause = "its header checksum is wrong";
    return FALSE;
  }

  //
  // The core counts blocks up to the first entry without any and reads the
  // volume block by block: the map must end inside the header and cover the
  // volume exactly.
  //
  Covered = 0;
  for (Offset = OFFSET_OF (EFI_FIRMWARE_VOLUME_HEADER, BlockMap); ; Offset += sizeof (Entry)) {
    if (Offset + sizeof (Entry) > Header.HeaderLength) {
      *Cause = "its block map does not end inside its header";
      return FALSE;
    }

    CopyMem (&Entry, Image + Offset, sizeof (Entry));
    if ((Entry.NumBlocks == 0) && (Entry.Length == 0)) {
      break;
    }

    if ((Entry.NumBlocks == 0) || (Entry.Length == 0) ||
        (static_cast<UINT64>(Entry.NumBlocks) * Entry.Length > Header.FvLength - Covered))
    {
      *Cause = "its block map does not cover it exactly";
      return FALSE;
    }

    Covered += static_cast<UINT64>(Entry.NumBlocks) * Entry.Length;
  }

  if (Covered != Header.FvLength) {
    *Cause = "its block map does not cover it exactly";
    return FALSE;
  }

  if (!CompareGuid (&Header.FileSystemGuid, &mFileSystem2Guid) && !CompareGuid (&Header.FileSystemGuid, &mFileSystem3Guid)) {
    *Cause = "its file system is not FFS2 or FFS3";
    return FALSE;
  }

  Walk.CheckData = TRUE;

  //
  // Its alignment in memory and its read status are the core's to check:
  // it refuses a volume that fails either without reading its files.
  //
  while (!EFI_ERROR (Status = NextFile (&Walk, &File, Cause))) {
  }

  return Status == EFI_NOT_FOUND;
}

namespace {
BOOLEAN
CheckStreamAt (
  IN  CONST UINT8  *Stream,
  IN  UINT64       Size,
  IN  UINT32       Depth,
  OUT CONST CHAR8  **Cause
  );

/**
  Check what an encapsulation section opens: the stream the core opens in
  place inside it. The stream of a compressed section, or of a GUIDed one
  that needs processing, comes out of the platform's decompressor or
  extractor, which reads the section within its bounds; it is not checked
  here (that would mean decompressing it).
**/
BOOLEAN
CheckEncapsulation (
  IN  CONST UINT8  *Section,
  IN  UINT64       HeaderSize,
  IN  UINT64       Size,
  IN  UINT8        Type,
  IN  UINT32       Depth,
  OUT CONST CHAR8  **Cause
  )
{
  UINT32                    Uncompressed;
  UINT8                     CompressionType;
  UINT16                    DataOffset;
  UINT16                    Attributes;
  UINT64                    Own;

  if (Type == EFI_SECTION_COMPRESSION) {
    Own = HeaderSize + sizeof (EFI_COMPRESSION_SECTION) - sizeof (EFI_COMMON_SECTION_HEADER);
    if (Size < Own) {
      *Cause = "a compression section is shorter than its header";
      return FALSE;
    }

    CopyMem (&Uncompressed, Section + HeaderSize, sizeof (Uncompressed));
    CompressionType = Section[HeaderSize + sizeof (Uncompressed)];
    if (Uncompressed == 0) {
      //
      // The core opens an empty stream and finds nothing in it.
      //
      return TRUE;
    }

    if (CompressionType == EFI_NOT_COMPRESSED) {
      //
      // The core copies UncompressedLength bytes from after the header.
      //
      if (Uncompressed > Size - Own) {
        *Cause = "an uncompressed section claims more bytes than it holds";
        return FALSE;
      }

      return CheckStreamAt (Section + Own, Uncompressed, Depth + 1, Cause);
    }

    if (CompressionType != EFI_STANDARD_COMPRESSION) {
      //
      // The core would parse a pool buffer it never filled.
      //
      *Cause = "a compression section of an unknown type";
      return FALSE;
    }

    return TRUE;
  }

  Own = HeaderSize + sizeof (EFI_GUID_DEFINED_SECTION) - sizeof (EFI_COMMON_SECTION_HEADER);
  if (Size < Own) {
    *Cause = "a GUIDed section is shorter than its header";
    return FALSE;
  }

  CopyMem (&DataOffset, Section + HeaderSize + sizeof (EFI_GUID), sizeof (DataOffset));
  CopyMem (&Attributes, Section + HeaderSize + sizeof (EFI_GUID) + sizeof (DataOffset), sizeof (Attributes));
  if ((DataOffset < Own) || (DataOffset > Size)) {
    *Cause = "a GUIDed section's data lie outside it";
    return FALSE;
  }

  if ((Attributes & EFI_GUIDED_SECTION_PROCESSING_REQUIRED) != 0) {
    return TRUE;
  }

  return CheckStreamAt (Section + DataOffset, Size - DataOffset, Depth + 1, Cause);
}

BOOLEAN
CheckStreamAt (
  IN  CONST UINT8  *Stream,
  IN  UINT64       Size,
  IN  UINT32       Depth,
  OUT CONST CHAR8  **Cause
  )
{
  EFI_COMMON_SECTION_HEADER2  Header;
  UINT64                      Offset;
  UINT64                      HeaderSize;
  UINT64                      SectionSize;

  if (Depth > MAX_ENCAPSULATION_DEPTH) {
    *Cause = "sections nested deeper than the core searches";
    return FALSE;
  }

  if ((Size == 0) && (Depth > 0)) {
    return TRUE;
  }

  Offset = 0;
  for ( ; ;) {
    if (Size - Offset < sizeof (EFI_COMMON_SECTION_HEADER)) {
      *Cause = (Offset == 0) ? "it holds no section" : "a section header runs past the end of its stream";
      return FALSE;
    }

    CopyMem (&Header, Stream + Offset, sizeof (EFI_COMMON_SECTION_HEADER));
    HeaderSize  = sizeof (EFI_COMMON_SECTION_HEADER);
    SectionSize = SECTION_SIZE (&Header);
    if (IS_SECTION2 (&Header)) {
      if (Size - Offset < sizeof (EFI_COMMON_SECTION_HEADER2)) {
        *Cause = "a section header runs past the end of its stream";
        return FALSE;
      }

      CopyMem (&Header, Stream + Offset, sizeof (EFI_COMMON_SECTION_HEADER2));
      HeaderSize  = sizeof (EFI_COMMON_SECTION_HEADER2);
      SectionSize = SECTION2_SIZE (&Header);
    }

    if (SectionSize < HeaderSize) {
      *Cause = "a section is shorter than its header";
      return FALSE;
    }

    if (SectionSize > Size - Offset) {
      *Cause = "a section runs past the end of its stream";
      return FALSE;
    }

    if ((Header.Type == EFI_SECTION_COMPRESSION) || (Header.Type == EFI_SECTION_GUID_DEFINED)) {
      if (!CheckEncapsulation (Stream + Offset, HeaderSize, SectionSize, Header.Type, Depth, Cause)) {
        return FALSE;
      }
    }

    //
    // The core's stream check accepts a stream only when its last section
    // ends where the stream does, each next one on a 4-byte boundary.
    //
    Offset += SectionSize;
    if (Offset == Size) {
      return TRUE;
    }

    Offset = ALIGN_VALUE (Offset, 4);
    if (Offset >= Size) {
      *Cause = "padding follows the last section";
      return FALSE;
    }
  }
}
}

BOOLEAN
CheckSectionStream (
  IN  CONST UINT8  *Stream,
  IN  UINTN        Size,
  OUT CONST CHAR8  **Cause
  )
{
  return CheckStreamAt (Stream, Size, 0, Cause);
}
