/** @file
  The logo store's private header: reading volumes where they lie, and the
  checks a volume image, a file and a section stream from flash pass before
  the DXE core's parsers see them.

  SPDX-License-Identifier: BSD-2-Clause-Patent
**/

#ifndef LOGO_STORE_INTERNAL_H_
#define LOGO_STORE_INTERNAL_H_

extern "C" {
#include <Uefi.h>
#include <Pi/PiDxeCis.h>
#include <Pi/PiFirmwareFile.h>
#include <Pi/PiFirmwareVolume.h>
#include <Protocol/FirmwareVolume2.h>
#include <Library/BaseLib.h>
#include <Library/BaseMemoryLib.h>
#include <Library/DebugLib.h>
#include <Library/DevicePathLib.h>
#include <Library/DxeServicesTableLib.h>
#include <Library/MemoryAllocationLib.h>
#include <Library/PcdLib.h>
#include <Library/UefiBootServicesTableLib.h>
#include <Guid/OemBadgingGuids.h>
#include <Library/LogoStoreLib.h>
}

//
// What a walk of a volume's files found.
//
typedef enum {
  FileSearchFound,
  FileSearchAbsent,
  FileSearchUnknown           ///< the volume cannot be walked safely
} FILE_SEARCH;

//
// A walk over a volume's files as the DXE core's FvCheck makes it.
//
typedef struct {
  CONST UINT8    *Volume;
  UINT64         Length;          ///< FvLength, checked against the bytes that may be read
  UINT64         Offset;          ///< of the next file header
  UINT8          ErasePolarity;
  BOOLEAN        IsFfs3;
  BOOLEAN        CheckData;       ///< sum the data of files that carry a data checksum
} FILE_WALK;

//
// A file the walk has checked.
//
typedef struct {
  EFI_FFS_FILE_HEADER2    Header;         ///< a copy; its extended size only for a large file
  UINT64                  Offset;         ///< of the header, in the volume
  UINT64                  HeaderSize;
  UINT64                  Size;           ///< header included, within the volume
  BOOLEAN                 Listed;         ///< the core lists it: not deleted, not large outside FFS3
} WALKED_FILE;

/**
  Start a walk over a volume's files: its header's signature, length and
  extended header checked against the bytes that may be read.

  @param[in]  Volume  The volume header.
  @param[in]  Size    Bytes of the volume that may be read.
  @param[out] Walk    The walk, at the first file.
  @param[out] Cause   Why the volume cannot be walked.

  @retval EFI_SUCCESS           *Walk is set.
  @retval EFI_VOLUME_CORRUPTED  *Cause says why not.
**/
EFI_STATUS
StartFileWalk (
  IN  CONST UINT8  *Volume,
  IN  UINT64       Size,
  OUT FILE_WALK    *Walk,
  OUT CONST CHAR8  **Cause
  );

/**
  The next file of a walk, checked as the core would need it to be: header
  within the volume, its checksum, its state, its size at least the
  header's and within the volume, its data checksum. Interrupted writes
  are stepped over, as the core does.

  @param[in, out] Walk   The walk; moved past the file.
  @param[out]     File   The file.
  @param[out]     Cause  Why the walk cannot go on.

  @retval EFI_SUCCESS           *File is set.
  @retval EFI_NOT_FOUND         The files end here.
  @retval EFI_VOLUME_CORRUPTED  *Cause says what is wrong.
**/
EFI_STATUS
NextFile (
  IN OUT FILE_WALK    *Walk,
  OUT    WALKED_FILE  *File,
  OUT    CONST CHAR8  **Cause
  );

/**
  Find a file in a volume where it lies, the way the DXE core's ReadFile
  finds it: the first file of that name in volume order that is not a pad
  file and not deleted. The walk is the core's own (files 8-byte aligned
  after the (extended) header, erased space ending the list, interrupted
  writes skipped, large files only in an FFS3 volume), with every file
  checked as CheckVolumeImage checks it up to the one found.

  @param[in]  Volume    The volume's header, where the volume lies.
  @param[in]  Length    Bytes of it that may be read: at least its FvLength.
  @param[in]  FileName  The file to find.
  @param[in]  Unique    Walk on to the end and answer FileSearchUnknown when a
                        second file has the name.
  @param[out] Data      The file's data, in place.
  @param[out] DataSize  Their size.
  @param[out] Type      The file's type.
  @param[out] Cause     Why the walk stopped, for FileSearchUnknown.

  @retval FileSearchFound    *Data, *DataSize and *Type are set.
  @retval FileSearchAbsent   The volume holds no such file.
  @retval FileSearchUnknown  Something in the volume cannot be trusted.
**/
FILE_SEARCH
FindFileInPlace (
  IN  CONST UINT8     *Volume,
  IN  UINT64          Length,
  IN  CONST EFI_GUID  *FileName,
  IN  BOOLEAN         Unique,
  OUT UINT8           **Data,
  OUT UINTN           *DataSize,
  OUT EFI_FV_FILETYPE *Type,
  OUT CONST CHAR8     **Cause
  );

/**
  Check a firmware volume image before ProcessFirmwareVolume parses it: the
  header (signature, length, checksum, block map, extended header, file
  system) and every file (header checksum, state, size within the volume,
  data checksum).

  @param[in]  Image  The volume image.
  @param[in]  Size   Bytes of it that may be read.
  @param[out] Cause  Why it is refused.

  @retval TRUE   The core may parse it.
  @retval FALSE  It is refused; *Cause says why.
**/
BOOLEAN
CheckVolumeImage (
  IN  CONST UINT8  *Image,
  IN  UINTN        Size,
  OUT CONST CHAR8  **Cause
  );

/**
  Check a file's section stream before ReadSection opens it: every section
  at least as long as its header and within its stream, the sections filling
  the stream to its end, encapsulations bounded, and the streams the core
  opens in place inside them (an uncompressed compression section, a GUIDed
  section that needs no processing) checked the same way.

  @param[in]  Stream  The file's data.
  @param[in]  Size    Their size.
  @param[out] Cause   Why it is refused.

  @retval TRUE   The core may open it.
  @retval FALSE  It is refused; *Cause says why.
**/
BOOLEAN
CheckSectionStream (
  IN  CONST UINT8  *Stream,
  IN  UINTN        Size,
  OUT CONST CHAR8  **Cause
  );

/**
  Read a file's first subtype-GUID section where the file lies, as the
  core's ReadSection (instance 0) would find it, compressed sections
  decompressed by the platform's own services into buffers that are freed
  again: nothing of the read stays allocated but the section's data.

  @param[in]  Stream      The file's data, checked by CheckSectionStream.
  @param[in]  Size        Their size.
  @param[out] Buffer      Receives a pool copy of the section's data.
  @param[out] BufferSize  Their size.
  @param[out] Cause       Why a decompressed stream is refused.

  @retval EFI_SUCCESS           *Buffer holds the data; the caller frees it.
  @retval EFI_NOT_FOUND         No such section, or no service to decompress it.
  @retval EFI_VOLUME_CORRUPTED  A compressed section is unsound; *Cause says why.
  @retval EFI_OUT_OF_RESOURCES  No pool.
**/
EFI_STATUS
ReadLogoSectionInPlace (
  IN  CONST UINT8  *Stream,
  IN  UINTN        Size,
  OUT VOID         **Buffer,
  OUT UINTN        *BufferSize,
  OUT CONST CHAR8  **Cause
  );

/**
  Where a volume's memory-mapped image lies, from the FVB instance on its
  handle.

  @param[in] Handle  A firmware volume's handle.

  @return The volume header, or null when the volume is not memory-mapped.
**/
CONST UINT8 *
MappedVolume (
  IN EFI_HANDLE  Handle
  );

/**
  Whether the DXE core would take a volume image at this address: its start
  aligned to the volume's declared alignment, at least 8, unless the volume
  says its alignment is weak.

  @param[in] Image  The volume image.
  @param[in] Size   Bytes of it that may be read.

  @retval TRUE   The core would take it here (or refuses it for its size anyway).
  @retval FALSE  It lies less aligned than it declares.
**/
BOOLEAN
IsAlignedForVolume (
  IN CONST UINT8  *Image,
  IN UINTN        Size
  );

#endif
