/** @file
  Firmware volumes for the host tests, the fuzzers and the tools, written
  in-process and laid out as EDK II's GenSec, GenFfs and GenFv lay them out
  from the inf GenFds writes for an FDF [FV] section: the images are the
  ones the driver meets in flash. FvWriterTest holds the writer to the
  BaseTools' own bytes for every layout these callers build; running the
  BaseTools themselves would take milliseconds per volume, too slow for a
  fuzzer that builds one per input.

  Unlike the BaseTools, the writer takes a file's body as given, so a test
  or a fuzzer can hand it section bytes no GenSec would write, and can
  repair the checksums of an image it has changed.

  SPDX-License-Identifier: BSD-2-Clause-Patent
**/

#ifndef FV_WRITER_H_
#define FV_WRITER_H_

#include "OemBadgingDxe.h"

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

struct FV_SECTION {
  UINT8                   Type;         ///< EFI_SECTION_*, a leaf section
  EFI_GUID                SubtypeGuid;  ///< for EFI_SECTION_FREEFORM_SUBTYPE_GUID
  std::vector<uint8_t>    Data;
};

struct FV_FILE {
  EFI_GUID                   Name;
  UINT8                      Type;        ///< EFI_FV_FILETYPE_*
  std::vector<FV_SECTION>    Sections;    ///< for types other than RAW
  std::vector<uint8_t>       Raw;         ///< for EFI_FV_FILETYPE_RAW
};

struct FV_OPTIONS {
  bool      NameGuid = false;    ///< give the volume an extended header with a name
  UINT32    Alignment = 8;       ///< EFI_FVB2_ALIGNMENT, a power of two
  EFI_GUID  Name = OEM_BADGING_LOGO_VOLUME_NAME_GUID;  ///< the name, when NameGuid: the logo volume's, unless a test says otherwise
  bool      ReadStatus = true;   ///< EFI_READ_STATUS; a volume without it is refused by the DXE core
};

//
// Logos as the platform's logo volume lists them: file name, BMP.
//
typedef std::vector<std::pair<EFI_GUID, std::vector<uint8_t> > > LOGO_FILES;

/**
  A volume of the files, as GenFv writes it: 4 KiB blocks, the attributes
  the platform's volumes carry (erase polarity 1, memory-mapped), files on
  8-byte boundaries, an FvNameGuid in an extended header carried by a pad
  file, and the FFS3 file system once a file of 16 MiB or more is in it.

  @return The volume; empty when the alignment is not a power of two.
**/
std::vector<uint8_t>
BuildFirmwareVolume (
  const std::vector<FV_FILE>  &Files,
  const FV_OPTIONS            &Options = FV_OPTIONS ()
  );

/**
  The platform's logo volume: one FREEFORM file per logo, holding the BMP in
  a subtype-GUID section (gLogoSubtypeGuid).
**/
std::vector<uint8_t>
BuildLogoVolume (
  const LOGO_FILES  &Logos,
  const FV_OPTIONS  &Options = FV_OPTIONS ()
  );

/**
  The flash volume that carries a logo volume as the RAW file
  gLogoVolumeFileGuid.
**/
std::vector<uint8_t>
BuildOuterVolume (
  const std::vector<uint8_t>  &LogoVolume
  );

/**
  One leaf section as GenSec writes it: the common header (the extended one
  from 16 MiB on), for EFI_SECTION_FREEFORM_SUBTYPE_GUID the subtype GUID,
  then the data.
**/
std::vector<uint8_t>
WriteSection (
  const FV_SECTION  &Section
  );

/**
  The encapsulations the DXE core opens where they lie, around a section
  stream: a GUIDed section that needs no processing (its data right after
  its header), and a compression section of type EFI_NOT_COMPRESSED.
**/
std::vector<uint8_t>
WriteGuidedSection (
  const EFI_GUID              &Guid,
  const std::vector<uint8_t>  &Stream
  );

std::vector<uint8_t>
WriteUncompressedSection (
  const std::vector<uint8_t>  &Stream
  );

/**
  The body GenFfs makes from sections: each section starts on a 4-byte
  boundary, the gap bytes zero (GenFfs clears its buffer first).
**/
std::vector<uint8_t>
WriteSectionStream (
  const std::vector<FV_SECTION>  &Sections
  );

/**
  An FFS file as GenFfs writes it (no data checksum, no alignment, state
  "data valid" before the volume's erase polarity is applied; the large
  header from 16 MiB on).

  @param[in] Name  The file name.
  @param[in] Type  EFI_FV_FILETYPE_*.
  @param[in] Body  The file's data: a section stream, or a RAW file's bytes.
**/
std::vector<uint8_t>
WriteFfsFile (
  const EFI_GUID              &Name,
  UINT8                       Type,
  const std::vector<uint8_t>  &Body
  );

/**
  A volume of FFS files as BuildFirmwareVolume lays it out, the files taken
  as they are but for the erase polarity GenFv applies to their state.

  @return The volume; empty when a file is shorter than its header or the
          alignment is not a power of two.
**/
std::vector<uint8_t>
WriteFirmwareVolumeOfFiles (
  const std::vector<std::vector<uint8_t> >  &FfsFiles,
  const FV_OPTIONS                          &Options
  );

/**
  Recompute the volume header checksum and every FFS header checksum (and
  file checksum, where the attributes ask for one) that can be reached
  inside the image, so that a changed image, or a fuzzer's mutation, gets
  past the checksums. Reads and writes nothing outside Image.
**/
void
RepairVolumeChecksums (
  std::vector<uint8_t>  &Image
  );

#endif
