/** @file
  The in-process volume writer against EDK II's BaseTools: for every layout
  the tests, the fuzzers and the tools build, the same bytes. And its
  checksum repair.

  SPDX-License-Identifier: BSD-2-Clause-Patent
**/

#include "BmpBuilder.h"
#include "BaseToolsVolume.h"
#include "FakeFirmware.h"

#include <gtest/gtest.h>

#include <string>

namespace {
//
// The first byte where two images differ, for a failure message that points
// at the field.
//
std::string
FirstDifference (
  const std::vector<uint8_t>  &Expected,
  const std::vector<uint8_t>  &Actual
  )
{
  for (size_t Index = 0; Index < Expected.size () && Index < Actual.size (); Index++) {
    if (Expected[Index] != Actual[Index]) {
      return "first difference at offset " + std::to_string (Index) + ": BaseTools " +
             std::to_string (Expected[Index]) + ", writer " + std::to_string (Actual[Index]);
    }
  }

  return "sizes " + std::to_string (Expected.size ()) + " and " + std::to_string (Actual.size ());
}

const EFI_GUID  mOtherFile = { 0x0B1E55ED, 0x0001, 0x4000, { 0x80, 1, 2, 3, 4, 5, 6, 7 } };
const EFI_GUID  mForeign   = { 0x12345678, 0x1234, 0x5678, { 1, 2, 3, 4, 5, 6, 7, 8 } };

struct WRITER_CASE {
  const char              *Name;
  std::vector<FV_FILE>    Files;
  FV_OPTIONS              Options;
};

FV_OPTIONS
Options (
  bool    NameGuid,
  UINT32  Alignment,
  bool    ReadStatus
  )
{
  FV_OPTIONS  Result;

  Result.NameGuid   = NameGuid;
  Result.Alignment  = Alignment;
  Result.ReadStatus = ReadStatus;
  return Result;
}

FV_OPTIONS
Named (
  const EFI_GUID  &Name,
  UINT32          Alignment
  )
{
  FV_OPTIONS  Result = Options (true, Alignment, true);

  Result.Name = Name;
  return Result;
}

FV_FILE
Logo (
  const EFI_GUID  &Name,
  size_t          Size,
  uint8_t         Seed
  )
{
  return FV_FILE { Name, EFI_FV_FILETYPE_FREEFORM, { FV_SECTION { EFI_SECTION_FREEFORM_SUBTYPE_GUID, gLogoSubtypeGuid, bmp::Pattern (Size, Seed) } }, { } };
}

TEST (FvWriterTest, WritesTheBytesBaseToolsWrite) {
  const WRITER_CASE  Cases[] = {
    { "no files",                          { },                                                                          Options (false, 8, true)   },
    { "one logo, odd size",                { Logo (mLogoTable[1].FileName, 61, 1) },                                     Options (false, 8, true)   },
    { "named volume, three logos",         { Logo (mLogoTable[0].FileName, 333, 2), Logo (mLogoTable[5].FileName, 1, 3),
                                             Logo (mLogoTable[15].FileName, 2, 4) },                                     Options (true, 8, true)    },
    { "a logo over a block boundary",      { Logo (mLogoTable[2].FileName, 4096 - 0x48 - 24 - 20 - 3, 5) },              Options (false, 8, true)   },
    { "alignment 16, reads disabled",      { Logo (mLogoTable[3].FileName, 100, 6) },                                    Options (false, 16, false) },
    { "RAW file",                          { FV_FILE { mOtherFile, EFI_FV_FILETYPE_RAW, { }, bmp::Pattern (9000, 7) } },      Options (false, 8, true)   },
    { "sections of whole words in a row",  { FV_FILE { mLogoTable[4].FileName, EFI_FV_FILETYPE_FREEFORM,
                                                       { FV_SECTION { EFI_SECTION_RAW, { }, bmp::Pattern (12, 8) },
                                                         FV_SECTION { EFI_SECTION_FREEFORM_SUBTYPE_GUID, mForeign, bmp::Pattern (40, 9) },
                                                         FV_SECTION { EFI_SECTION_FREEFORM_SUBTYPE_GUID, gLogoSubtypeGuid, bmp::Pattern (7, 10) } },
                                                       { } } },                                                          Options (false, 8, true)   },
    { "a section padded to the next word", { FV_FILE { mLogoTable[6].FileName, EFI_FV_FILETYPE_FREEFORM,
                                                       { FV_SECTION { EFI_SECTION_RAW, { }, bmp::Pattern (5, 11) },
                                                         FV_SECTION { EFI_SECTION_FREEFORM_SUBTYPE_GUID, gLogoSubtypeGuid, bmp::Pattern (3001, 12) } },
                                                       { } },
                                             FV_FILE { mOtherFile, EFI_FV_FILETYPE_RAW, { }, bmp::Pattern (517, 13) } },     Options (false, 8, true)   },
    { "named otherwise, alignment 16",     { Logo (mLogoTable[7].FileName, 64, 14) },                                    Named (mForeign, 16)       },
    //
    // From 16 MiB on a section, then a file, takes the large header, and
    // the volume the FFS3 file system: a 4K 24-bit logo is 24 MiB. (A
    // section of exactly 0xFFFFFF bytes keeps GenSec's small header, whose
    // size then reads as "large": no tool reads it back as written.)
    //
    { "a section just small, its file large", { Logo (mLogoTable[8].FileName, 0x1000000 - 22, 15) },                 Options (false, 8, true)   },
    { "a large section in a large file",   { Logo (mLogoTable[9].FileName, 0x1000000 - 20, 16), Logo (mLogoTable[10].FileName, 9, 17) },
                                                                                                                         Named (mForeign, 8)        },
  };

  for (const WRITER_CASE &Case : Cases) {
    SCOPED_TRACE (Case.Name);
    std::vector<uint8_t>  Expected = BaseToolsFirmwareVolume (Case.Files, Case.Options);
    std::vector<uint8_t>  Actual   = BuildFirmwareVolume (Case.Files, Case.Options);

    ASSERT_FALSE (Expected.empty ());
    EXPECT_TRUE (Expected == Actual) << FirstDifference (Expected, Actual);
  }
}

//
// The platform's logo store, as the FDF fragment lays it out: every
// catalogue entry's logo in the inner volume, carried as a RAW file.
//
TEST (FvWriterTest, OuterVolumeAroundALogoVolumeMatchesBaseTools) {
  LOGO_FILES            Logos;
  std::vector<FV_FILE>  Files;

  for (size_t Index = 0; Index < LOGO_CATALOGUE_SIZE; Index++) {
    Logos.emplace_back (mLogoTable[Index].FileName, bmp::Pattern (54 + 3 * Index, static_cast<uint8_t>(Index)));
    Files.push_back (Logo (mLogoTable[Index].FileName, 54 + 3 * Index, static_cast<uint8_t>(Index)));
  }

  for (const FV_OPTIONS &Inner : { FV_OPTIONS (), Named (OEM_BADGING_LOGO_VOLUME_NAME_GUID, 8) }) {
    SCOPED_TRACE (Inner.NameGuid ? "named" : "unnamed");
    std::vector<uint8_t>  Expected = BaseToolsFirmwareVolume ({ FV_FILE { gLogoVolumeFileGuid, EFI_FV_FILETYPE_RAW, { }, BaseToolsFirmwareVolume (Files, Inner) } }, FV_OPTIONS ());
    std::vector<uint8_t>  Actual   = BuildOuterVolume (BuildLogoVolume (Logos, Inner));

    ASSERT_FALSE (Expected.empty ());
    EXPECT_TRUE (Expected == Actual) << FirstDifference (Expected, Actual);
  }
}

TEST (FvWriterTest, RefusesWhatItCannotLayOut) {
  EXPECT_TRUE (BuildFirmwareVolume ({ Logo (mOtherFile, 3, 0) }, Options (false, 12, true)).empty ());
  EXPECT_TRUE (WriteFirmwareVolumeOfFiles ({ std::vector<uint8_t>(10, 0) }, FV_OPTIONS ()).empty ());
}
}

//
// The logo-volume fuzz target repairs checksums so that its mutations reach
// the files, and tests repair the volumes they change; a repair that broke
// sound volumes, or missed a header, would steer them away unseen.
//
TEST (RepairVolumeChecksumsTest, MakesAMutatedVolumeAcceptableAgainAndLeavesASoundOneAlone) {
  FV_OPTIONS            Named;
  std::vector<uint8_t>  Sound;
  std::vector<uint8_t>  Mutated;
  std::vector<uint8_t>  Repaired;

  Named.NameGuid = true;
  Sound          = BuildLogoVolume ({ { mLogoTable[1].FileName, bmp::Pattern (70, 1) }, { mLogoTable[2].FileName, bmp::Pattern (9, 2) } }, Named);
  Repaired       = Sound;
  RepairVolumeChecksums (Repaired);
  EXPECT_TRUE (Repaired == Sound) << FirstDifference (Sound, Repaired);

  //
  // A new name for the second file breaks its header checksum, a new
  // attribute bit the volume's. The second file follows the first (at 0x78,
  // after the extended header's pad file; 24 + 20 + 70 bytes) on the next
  // 8-byte boundary.
  //
  const size_t  Second = (0x78 + 24 + 20 + 70 + 7) & ~static_cast<size_t>(7);

  for (size_t Mutation = 0; Mutation < 2; Mutation++) {
    SCOPED_TRACE (Mutation == 0 ? "file name" : "volume attributes");
    Mutated = Sound;
    if (Mutation == 0) {
      Mutated[Second + 3] ^= 0x40;
    } else {
      Mutated[OFFSET_OF (EFI_FIRMWARE_VOLUME_HEADER, Attributes)] ^= 0x08;
    }

    //
    // Each in a firmware of its own: the refused volume keeps its block
    // device and device path, which would refuse a second one of its name.
    //
    {
      FakeFirmware  Firmware;
      EXPECT_EQ (Firmware.AddFirmwareVolume (Mutated), nullptr);
    }

    RepairVolumeChecksums (Mutated);
    {
      FakeFirmware  Firmware;
      EXPECT_NE (Firmware.AddFirmwareVolume (Mutated), nullptr);
    }
  }

  //
  // Cut anywhere, it reads nothing outside the image (the sanitizers watch).
  //
  for (size_t Size = 0; Size < 0x200; Size++) {
    std::vector<uint8_t>  Cut (Sound.begin (), Sound.begin () + Size);
    RepairVolumeChecksums (Cut);
  }
}
