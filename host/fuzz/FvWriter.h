/** @file
  Firmware volumes written in-process, laid out as EDK II's GenSec, GenFfs
  and GenFv lay them out for the options BuildFirmwareVolume passes. Running
  the BaseTools takes milliseconds per volume, far too slow for a fuzzer that
  builds a volume per input; FvWriterTest holds the two to the same bytes.

  Unlike the BaseTools, the writer takes a file's body as given, so a test
  or a fuzzer can hand it section bytes no GenSec would write.

  SPDX-License-Identifier: BSD-2-Clause-Patent
**/

#ifndef FV_WRITER_H_
#define FV_WRITER_H_

#include "FakeFirmware.h"

#include <cstdint>
#include <utility>
#include <vector>

//
// The sizes the writer handles: below 16 MiB a section and a file keep the
// small headers, as every logo store does.
//
constexpr size_t  FV_WRITER_MAX_SIZE = 0xFFFFFF - 0x100;

/**
  One leaf section as GenSec writes it: the common header, for
  EFI_SECTION_FREEFORM_SUBTYPE_GUID the subtype GUID, then the data.

  @return The section; empty when it would need a large header.
**/
std::vector<uint8_t>
WriteSection (
  const FV_SECTION  &Section
  );

/**
  The body GenFfs makes from sections: each section starts on a 4-byte
  boundary; the gap bytes, which GenFfs leaves uninitialised, are zero.
**/
std::vector<uint8_t>
WriteSectionStream (
  const std::vector<FV_SECTION>  &Sections
  );

/**
  An FFS file as GenFfs writes it (no data checksum, no alignment, state
  "data valid" before the volume's erase polarity is applied).

  @param[in] Name  The file name.
  @param[in] Type  EFI_FV_FILETYPE_*.
  @param[in] Body  The file's data: a section stream, or a RAW file's bytes.

  @return The file; empty when it would need a large header.
**/
std::vector<uint8_t>
WriteFfsFile (
  const EFI_GUID              &Name,
  UINT8                       Type,
  const std::vector<uint8_t>  &Body
  );

/**
  A volume as GenFv writes it from FFS files, in 4 KiB blocks with the
  attributes BuildFirmwareVolume's inf gives: erase polarity 1, files on
  8-byte boundaries, an FvNameGuid in an extended header carried by a pad
  file.

  @return The volume; empty when a file is empty or the alignment is not a
          power of two.
**/
std::vector<uint8_t>
WriteFirmwareVolumeOfFiles (
  const std::vector<std::vector<uint8_t> >  &FfsFiles,
  const FV_OPTIONS                          &Options
  );

//
// BuildFirmwareVolume, BuildLogoVolume and BuildOuterVolume, in-process.
//
std::vector<uint8_t>
WriteFirmwareVolume (
  const std::vector<FV_FILE>  &Files,
  const FV_OPTIONS            &Options
  );

std::vector<uint8_t>
WriteLogoVolume (
  const std::vector<std::pair<EFI_GUID, std::vector<uint8_t> > >  &Logos,
  const FV_OPTIONS                                               &Options
  );

std::vector<uint8_t>
WriteOuterVolume (
  const std::vector<uint8_t>  &LogoVolume
  );

#endif
