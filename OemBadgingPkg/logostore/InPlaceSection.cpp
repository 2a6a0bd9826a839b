/** @file
  Reading a logo's section where its file lies, in a memory-mapped volume,
  instead of through the DXE core's ReadSection.

  The core's ReadSection copies the whole file into pool on its first read
  and keeps it, with every stream it decompressed, for the volume's
  lifetime: with compressed logos, a boot would keep the stored logo and
  its whole decompressed image. Read here, a compressed section is
  decompressed into a buffer of ours, by the platform's own decompressor
  (EFI_DECOMPRESS_PROTOCOL) or extractor (the GUIDed section extraction
  protocol installed under the section's GUID, as the core finds it), and
  nothing of it stays behind once the caller frees what it got.

  The stream comes from flash: the caller has checked it (CheckSectionStream);
  every stream a decompressor produces is checked the same way before it is
  walked.

  SPDX-License-Identifier: BSD-2-Clause-Patent
**/

#include "LogoStoreInternal.h"

extern "C" {
#include <Protocol/Decompress.h>
#include <Protocol/GuidedSectionExtraction.h>
}

namespace {
constexpr UINT32  MAX_DEPTH = 0x10;   ///< as deep as CheckSectionStream accepts

EFI_STATUS
FindInStream (
  IN  CONST UINT8  *Stream,
  IN  UINT64       Size,
  IN  UINT32       Depth,
  OUT VOID         **Buffer,
  OUT UINTN        *BufferSize,
  OUT CONST CHAR8  **Cause
  );

/**
  Walk a stream a decompressor made: checked first, as flash contents are,
  then searched; the stream's buffer is freed either way.
**/
EFI_STATUS
FindInDecodedStream (
  IN  VOID         *Decoded,
  IN  UINTN        DecodedSize,
  IN  UINT32       Depth,
  OUT VOID         **Buffer,
  OUT UINTN        *BufferSize,
  OUT CONST CHAR8  **Cause
  )
{
  EFI_STATUS  Status;

  if (!CheckSectionStream (static_cast<UINT8 *>(Decoded), DecodedSize, Cause)) {
    Status = EFI_VOLUME_CORRUPTED;
  } else {
    Status = FindInStream (static_cast<UINT8 *>(Decoded), DecodedSize, Depth + 1, Buffer, BufferSize, Cause);
  }

  FreePool (Decoded);
  return Status;
}

/**
  An EFI-compressed section's stream, through the platform's decompressor.
**/
EFI_STATUS
FindInCompressed (
  IN  CONST UINT8  *Data,
  IN  UINT64       DataSize,
  IN  UINT32       Uncompressed,
  IN  UINT32       Depth,
  OUT VOID         **Buffer,
  OUT UINTN        *BufferSize,
  OUT CONST CHAR8  **Cause
  )
{
  EFI_STATUS               Status;
  EFI_DECOMPRESS_PROTOCOL  *Decompress;
  UINT32                   DecodedSize;
  UINT32                   ScratchSize;
  VOID                     *Decoded;
  VOID                     *Scratch;

  if (EFI_ERROR (gBS->LocateProtocol (&gEfiDecompressProtocolGuid, nullptr, reinterpret_cast<VOID **>(&Decompress))) ||
      (DataSize > MAX_UINT32))
  {
    return EFI_NOT_FOUND;
  }

  Status = Decompress->GetInfo (Decompress, const_cast<UINT8 *>(Data), static_cast<UINT32>(DataSize), &DecodedSize, &ScratchSize);
  if (EFI_ERROR (Status) || (DecodedSize != Uncompressed)) {
    *Cause = "a compressed section does not decompress to its stated length";
    return EFI_VOLUME_CORRUPTED;
  }

  Decoded = AllocatePool (DecodedSize);
  Scratch = AllocatePool (ScratchSize);
  if ((Decoded == nullptr) || (Scratch == nullptr)) {
    if (Decoded != nullptr) {
      FreePool (Decoded);
    }

    if (Scratch != nullptr) {
      FreePool (Scratch);
    }

    return EFI_OUT_OF_RESOURCES;
  }

  Status = Decompress->Decompress (
                         Decompress,
                         const_cast<UINT8 *>(Data),
                         static_cast<UINT32>(DataSize),
                         Decoded,
                         DecodedSize,
                         Scratch,
                         ScratchSize
                         );
  FreePool (Scratch);
  if (EFI_ERROR (Status)) {
    FreePool (Decoded);
    *Cause = "a compressed section does not decompress";
    return EFI_VOLUME_CORRUPTED;
  }

  return FindInDecodedStream (Decoded, DecodedSize, Depth, Buffer, BufferSize, Cause);
}

/**
  A GUIDed section that needs processing, through the extractor the
  platform installed under its GUID; none means no logo here, as the core
  would find none.
**/
EFI_STATUS
FindInGuided (
  IN  CONST UINT8     *Section,
  IN  CONST EFI_GUID  *Definition,
  IN  UINT32          Depth,
  OUT VOID            **Buffer,
  OUT UINTN           *BufferSize,
  OUT CONST CHAR8     **Cause
  )
{
  EFI_STATUS                              Status;
  EFI_GUIDED_SECTION_EXTRACTION_PROTOCOL  *Extraction;
  VOID                                    *Decoded;
  UINTN                                   DecodedSize;
  UINT32                                  AuthenticationStatus;

  if (EFI_ERROR (gBS->LocateProtocol (const_cast<EFI_GUID *>(Definition), nullptr, reinterpret_cast<VOID **>(&Extraction)))) {
    return EFI_NOT_FOUND;
  }

  Decoded     = nullptr;
  DecodedSize = 0;
  Status      = Extraction->ExtractSection (Extraction, Section, &Decoded, &DecodedSize, &AuthenticationStatus);
  if (EFI_ERROR (Status) || (Decoded == nullptr)) {
    *Cause = "a GUIDed section cannot be extracted";
    return EFI_VOLUME_CORRUPTED;
  }

  return FindInDecodedStream (Decoded, DecodedSize, Depth, Buffer, BufferSize, Cause);
}

/**
  The first subtype-GUID section of a checked stream, in stream order and
  into encapsulations, as the core's ReadSection finds instance 0 of the
  type: its data copied into a new pool buffer.

  @retval EFI_SUCCESS           *Buffer holds the section's data.
  @retval EFI_NOT_FOUND         The stream holds none.
  @retval EFI_VOLUME_CORRUPTED  A compressed stream is unsound; *Cause says why.
  @retval EFI_OUT_OF_RESOURCES  No pool.
**/
EFI_STATUS
FindInStream (
  IN  CONST UINT8  *Stream,
  IN  UINT64       Size,
  IN  UINT32       Depth,
  OUT VOID         **Buffer,
  OUT UINTN        *BufferSize,
  OUT CONST CHAR8  **Cause
  )
{
  EFI_STATUS                  Status;
  EFI_COMMON_SECTION_HEADER2  Header;
  UINT64                      Offset;
  UINT64                      HeaderSize;
  UINT64                      SectionSize;
  CONST UINT8                 *Section;
  UINT32                      Uncompressed;
  EFI_GUID                    Definition;
  UINT16                      DataOffset;
  UINT16                      Attributes;
  UINT64                      Own;

  if (Depth > MAX_DEPTH) {
    return EFI_NOT_FOUND;
  }

  for (Offset = 0; Offset < Size; Offset = ALIGN_VALUE (Offset + SectionSize, 4)) {
    Section = Stream + Offset;
    CopyMem (&Header, Section, sizeof (EFI_COMMON_SECTION_HEADER));
    HeaderSize  = sizeof (EFI_COMMON_SECTION_HEADER);
    SectionSize = SECTION_SIZE (&Header);
    if (IS_SECTION2 (&Header)) {
      CopyMem (&Header, Section, sizeof (EFI_COMMON_SECTION_HEADER2));
      HeaderSize  = sizeof (EFI_COMMON_SECTION_HEADER2);
      SectionSize = SECTION2_SIZE (&Header);
    }

    Status = EFI_NOT_FOUND;
    if (Header.Type == EFI_SECTION_FREEFORM_SUBTYPE_GUID) {
      *BufferSize = static_cast<UINTN>(SectionSize - HeaderSize);
      *Buffer     = AllocateCopyPool (*BufferSize, Section + HeaderSize);
      return (*Buffer == nullptr) ? EFI_OUT_OF_RESOURCES : EFI_SUCCESS;
    }

    if (Header.Type == EFI_SECTION_COMPRESSION) {
      Own = HeaderSize + sizeof (EFI_COMPRESSION_SECTION) - sizeof (EFI_COMMON_SECTION_HEADER);
      CopyMem (&Uncompressed, Section + HeaderSize, sizeof (Uncompressed));
      if (Uncompressed == 0) {
        continue;
      }

      if (Section[HeaderSize + sizeof (Uncompressed)] == EFI_NOT_COMPRESSED) {
        Status = FindInStream (Section + Own, Uncompressed, Depth + 1, Buffer, BufferSize, Cause);
      } else {
        Status = FindInCompressed (Section + Own, SectionSize - Own, Uncompressed, Depth, Buffer, BufferSize, Cause);
      }
    } else if (Header.Type == EFI_SECTION_GUID_DEFINED) {
      CopyMem (&Definition, Section + HeaderSize, sizeof (Definition));
      CopyMem (&DataOffset, Section + HeaderSize + sizeof (EFI_GUID), sizeof (DataOffset));
      CopyMem (&Attributes, Section + HeaderSize + sizeof (EFI_GUID) + sizeof (DataOffset), sizeof (Attributes));
      if ((Attributes & EFI_GUIDED_SECTION_PROCESSING_REQUIRED) == 0) {
        Status = FindInStream (Section + DataOffset, SectionSize - DataOffset, Depth + 1, Buffer, BufferSize, Cause);
      } else {
        Status = FindInGuided (Section, &Definition, Depth, Buffer, BufferSize, Cause);
      }
    }

    if (Status != EFI_NOT_FOUND) {
      return Status;
    }
  }

  return EFI_NOT_FOUND;
}
}

EFI_STATUS
ReadLogoSectionInPlace (
  IN  CONST UINT8  *Stream,
  IN  UINTN        Size,
  OUT VOID         **Buffer,
  OUT UINTN        *BufferSize,
  OUT CONST CHAR8  **Cause
  )
{
  return FindInStream (Stream, Size, 0, Buffer, BufferSize, Cause);
}
