/** @file
  GetImage on corrupt and hostile logo stores: volume files that lie about
  their length, truncated volumes, logo sections too short to hold their
  subtype GUID or holding nothing after it, a logo in two volumes, and DXE
  services that fail, in memory-mapped stores and stores read with ReadFile.
  Each row gives the status, the volumes exposed, that the caller holds
  nothing afterwards and that the caller's TPL is back; a second call must
  answer the same and leave the firmware keeping nothing more.

  SPDX-License-Identifier: BSD-2-Clause-Patent
**/

#include "BmpBuilder.h"
#include "FakeFirmware.h"
#include "FvFormat.h"
#include "FvWriter.h"
#include "GetImageCall.h"
#include "HostDebugLib.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <vector>

namespace {
// Builds logo volumes, intact or damaged in a chosen way, as plain byte vectors, places them in a
// FakeFirmware and checks what GetImage answers. Helpers such as WithLength and WithTail take an
// inner volume by value, change it and mend the checksums, so that the lie itself is what the
// driver meets; Expose and ExposeUnmapped then wrap the result in an outer volume. Two
// table-driven tests feed such stores in through an Arrange function, and a third checks the
// choice of logo for a screen midway between two shapes. In all three the screen is set and the
// driver entry run before the store is added, so GetImage has to find the store when it is called.
const EFI_GUID  mForeignSubtype = { 0x0DECAF00, 0x0BAD, 0x4F00, { 0xD0, 0x0D, 0xFE, 0xED, 0x00, 0x00, 0x00, 0x04 } };

// The tests compare a delivered image with these bytes from the BMP header on, so TEST_LOGO_W by
// TEST_LOGO_H must be a size the driver hands back unaltered on a TEST_SCREEN_W by TEST_SCREEN_H
// screen.
std::vector<uint8_t>
Solid (
  uint32_t  Colour
  )
{
  return bmp::Solid24 (TEST_LOGO_W, TEST_LOGO_H, Colour);
}

// Two logos that differ in colour alone: where a store holds both, comparing the delivered bytes
// tells which copy was read.
const std::vector<uint8_t>  mLogo  = Solid (0x2080C0);
const std::vector<uint8_t>  mOther = Solid (0xC08020);

// The stores hold the logo under this name, so a row can succeed only while the driver picks
// TEST_ENTRY for the test screen.
const EFI_GUID &
LogoFile (
  )
{
  return mLogoTable[TEST_ENTRY].FileName;
}

// Joins the parts in order without checking them, which lets a row put a lying header in front of
// real data. An empty part adds nothing.
std::vector<uint8_t>
Bytes (
  std::initializer_list<std::vector<uint8_t> >  Parts
  )
{
  std::vector<uint8_t>  All;

  for (const std::vector<uint8_t> &Part : Parts) {
    All.insert (All.end (), Part.begin (), Part.end ());
  }

  return All;
}

// Copies the GUID as it lies in memory, 16 bytes. On a little-endian host that is also the order
// in which a volume stores it, so the result serves both as section data and as a search pattern.
std::vector<uint8_t>
GuidBytes (
  const EFI_GUID  &Guid
  )
{
  const uint8_t  *First = reinterpret_cast<const uint8_t *>(&Guid);

  return std::vector<uint8_t>(First, First + sizeof (Guid));
}

//
// A section header as GenSec writes it, for a section of Size bytes in all.
//
std::vector<uint8_t>
SectionHeader (
  uint32_t  Size,
  uint8_t   Type
  )
{
  // The size is 24 bits, low byte first, and counts the 4 header bytes: 4 + 15 = 19 gives 13 00
  // 00, and 0x10000 gives 00 00 01. Nothing is checked, so a row may ask for 0 or 2, less than the
  // header itself; bits above the 24th are dropped.
  return { static_cast<uint8_t>(Size), static_cast<uint8_t>(Size >> 8), static_cast<uint8_t>(Size >> 16), Type };
}

//
// The logo volume, as the platform's build lays it out, and volumes whose
// logo file holds the section bytes given.
//
const std::vector<uint8_t> &
GoodInner (
  )
{
  // Built on the first call, when mLogo is already initialised, and then shared by all rows.
  // Callers get a const reference, so a row that damages the volume works on its own copy.
  static const std::vector<uint8_t>  Inner = BuildLogoVolume ({ { LogoFile (), mLogo } });

  return Inner;
}

// Puts the section bytes into the file as they are, so a malformed section stream sits inside an
// otherwise regular file and volume. The rows built on it therefore expect the volume to be
// processed and exposed, and a refusal only when the logo is read.
std::vector<uint8_t>
InnerWithSections (
  const std::vector<uint8_t>  &Sections
  )
{
  return WriteFirmwareVolumeOfFiles ({ WriteFfsFile (LogoFile (), EFI_FV_FILETYPE_FREEFORM, Sections) }, FV_OPTIONS ());
}

// Sets FvLength alone: neither the bytes nor the block map follow, so a length other than the real
// one also contradicts the map. The checksums are mended afterwards, since otherwise the volume
// would be refused for its checksum and the length never looked at. Inner must hold at least a
// whole volume header.
std::vector<uint8_t>
WithLength (
  std::vector<uint8_t>  Inner,
  UINT64                Length
  )
{
  std::memcpy (&Inner[OFFSET_OF (EFI_FIRMWARE_VOLUME_HEADER, FvLength)], &Length, sizeof (Length));
  RepairVolumeChecksums (Inner);
  return Inner;
}

// Keeps the first Size bytes and adjusts no header. Size must not exceed what is there, as resize
// would then append zeros instead of cutting. It also shortens GUIDs and the BMP itself.
std::vector<uint8_t>
Cut (
  std::vector<uint8_t>  Inner,
  size_t                Size
  )
{
  Inner.resize (Size);
  return Inner;
}

//
// The logo file's header in a volume that holds it once, found by its name.
//
size_t
LogoFileAt (
  const std::vector<uint8_t>  &Volume
  )
{
  // The name is the first field of an FFS file header, so where the name starts, the header
  // starts. If the name is absent the result is Volume.size (), which the callers use as an index
  // without a test: the volume must hold the file.
  const std::vector<uint8_t>  Name = GuidBytes (LogoFile ());

  return std::search (Volume.begin (), Volume.end (), Name.begin (), Name.end ()) - Volume.begin ();
}

// The logo file's size field set, its header checksum mended.
std::vector<uint8_t>
WithFileSize (
  std::vector<uint8_t>  Inner,
  uint32_t              Size
  )
{
  // The volume keeps its length while the file's size field lies. The size goes in before the
  // header checksum, which covers it. WithLength then writes the length the volume already has,
  // for the sake of its checksum repair.
  const size_t  At = LogoFileAt (Inner);

  PutSize24 (&Inner[At + OFFSET_OF (EFI_FFS_FILE_HEADER, Size)], Size);
  SetFfsHeaderChecksum (&Inner[At], sizeof (EFI_FFS_FILE_HEADER));
  return WithLength (Inner, Inner.size ());
}

//
// The volume cut where the logo file ends, then Tail appended: FvLength and
// a one-block map cover it, the checksums mended.
//
std::vector<uint8_t>
WithTail (
  std::vector<uint8_t>        Inner,
  const std::vector<uint8_t>  &Tail
  )
{
  // Makes a volume whose last file is followed by exactly the bytes given, instead of the padding
  // the writer leaves. A tail of 16 bytes is shorter than the 24-byte file header, so a walk over
  // the files has to stop before reading one there. The logo file must be the last in the volume.
  const size_t  At = LogoFileAt (Inner);
  UINT32        Block[2];

  // The file's end is rounded up because the next file header could only start on that alignment;
  // the tail then begins exactly where a walk over the files would look next.
  Inner.resize (AlignUp (At + Size24 (&Inner[At + OFFSET_OF (EFI_FFS_FILE_HEADER, Size)]), FFS_FILE_ALIGNMENT));
  Inner.insert (Inner.end (), Tail.begin (), Tail.end ());
  // One block as long as the whole volume makes the map add up to FvLength whatever the tail's
  // length. It is filled in only now, when the final size is known, and replaces the first map
  // entry only, leaving the terminating entry behind it.
  Block[0] = 1;
  Block[1] = static_cast<UINT32>(Inner.size ());
  std::memcpy (&Inner[OFFSET_OF (EFI_FIRMWARE_VOLUME_HEADER, BlockMap)], Block, sizeof (Block));
  return WithLength (Inner, Inner.size ());
}

// The field lies in the volume header, so the header checksum has to be mended after the change.
// It holds 16 bits, which limits how far into a volume it can point.
std::vector<uint8_t>
WithExtHeaderOffset (
  std::vector<uint8_t>  Inner,
  UINT16                Offset
  )
{
  std::memcpy (&Inner[OFFSET_OF (EFI_FIRMWARE_VOLUME_HEADER, ExtHeaderOffset)], &Offset, sizeof (Offset));
  RepairVolumeChecksums (Inner);
  return Inner;
}

// A well-formed logo section, for rows that wrap it in another section or need data of its exact
// length.
std::vector<uint8_t>
LogoSection (
  )
{
  return WriteSection (FV_SECTION { EFI_SECTION_FREEFORM_SUBTYPE_GUID, gLogoSubtypeGuid, mLogo });
}

// The outer volume must be accepted even when the inner one is damaged, so that the refusal comes
// from the driver under test and not from setting up the store.
void
Expose (
  FakeFirmware                &Firmware,
  const std::vector<uint8_t>  &Inner
  )
{
  EXPECT_NE (Firmware.AddFirmwareVolume (BuildOuterVolume (Inner)), nullptr);
}

//
// The store in a volume that is not memory-mapped: the driver reads the
// logo volume with ReadFile.
//
void
ExposeUnmapped (
  FakeFirmware                &Firmware,
  const std::vector<uint8_t>  &Inner
  )
{
  EXPECT_NE (Firmware.AddFirmwareVolume (BuildOuterVolume (Inner), false), nullptr);
}

//
// The debug line of a refusal: the volume's, or the logo's, named by its
// file, brand and shape.
//
std::string
RefusalLine (
  const char  *Cause
  )
{
  const EFI_GUID  &Name = LogoFile ();
  char            Logo[96];

  // A search from the back limited to position 0 is a test for a prefix. A refused volume is
  // reported without a logo's name, because the refusal comes before a logo is looked up in it.
  if (std::string (Cause).rfind ("logo volume refused: ", 0) == 0) {
    return std::string ("OemBadging: ") + Cause + "\r\n";
  }

  // The GUID takes 36 characters and a terminator, well within the 96 bytes.
  std::snprintf (
    Logo,
    sizeof (Logo),
    "%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X",
    Name.Data1,
    Name.Data2,
    Name.Data3,
    Name.Data4[0],
    Name.Data4[1],
    Name.Data4[2],
    Name.Data4[3],
    Name.Data4[4],
    Name.Data4[5],
    Name.Data4[6],
    Name.Data4[7]
    );
  // Brand and shape are fixed text, so they have to match the catalogue entry TEST_ENTRY names.
  return std::string ("OemBadging: logo ") + Logo + " (brand 1, 16:9) refused: " + Cause + "\r\n";
}

// The last two fields may be left out of a row: OneShotFault is then false and Refused null.
struct HOSTILE_CASE {
  const char                              *Name;
  // Rows at TPL_CALLBACK catch a driver that goes back to TPL_APPLICATION instead of to the level
  // it was called at.
  EFI_TPL                                 CallerTpl;
  std::function<void (FakeFirmware &)>    Arrange;
  EFI_STATUS                              Status;
  size_t                                  ProcessCalls;     ///< ProcessFirmwareVolume calls made
  size_t                                  Exposed;          ///< FV2 handles the call added
  // Must be set when Status is EFI_SUCCESS and is null otherwise. It points at mLogo or mOther,
  // which outlive the table.
  const std::vector<uint8_t>              *Delivered;       ///< the logo delivered, on success
  bool                                    OneShotFault;     ///< a second call meets no fault
  // Null leaves the debug output unchecked.
  const char                              *Refused = nullptr;   ///< the refusal the debug output gives, after "OemBadging: "
};

TEST (HostileStoreTest, EachStoreGivesItsStatusWithNothingLeakedAndTheTplBack) {
  // ProcessCalls and Exposed show how far a call got. 0 and 0: it ended before the logo volume was
  // handed to ProcessFirmwareVolume. 1 and 0: the volume was handed over and that service failed.
  // 1 and 1: the volume was exposed, and the logo in it then delivered or refused. A volume the
  // driver should turn down itself must therefore never show a 1.
  const HOSTILE_CASE  Cases[] = {
    {
      "intact store", TPL_APPLICATION,
      [](FakeFirmware &F) { Expose (F, GoodInner ()); },
      EFI_SUCCESS, 1, 1, &mLogo
    },
    {
      "intact store, caller at TPL_CALLBACK", TPL_CALLBACK,
      [](FakeFirmware &F) { Expose (F, GoodInner ()); },
      EFI_SUCCESS, 1, 1, &mLogo
    },
    {
      "FvLength 8 bytes past the volume file", TPL_APPLICATION,
      [](FakeFirmware &F) { Expose (F, WithLength (GoodInner (), GoodInner ().size () + 8)); },
      EFI_NOT_FOUND, 0, 0, nullptr
    },
    {
      "FvLength of 2^63", TPL_CALLBACK,
      [](FakeFirmware &F) { Expose (F, WithLength (GoodInner (), 1ULL << 63)); },
      EFI_NOT_FOUND, 0, 0, nullptr
    },
    {
      "volume file shorter than a volume header", TPL_APPLICATION,
      [](FakeFirmware &F) { Expose (F, Cut (GoodInner (), 40)); },
      EFI_NOT_FOUND, 0, 0, nullptr
    },
    {
      "empty volume file", TPL_APPLICATION,
      [](FakeFirmware &F) { Expose (F, { }); },
      EFI_NOT_FOUND, 0, 0, nullptr
    },
    {
      "inner volume truncated inside the logo, FvLength still whole", TPL_APPLICATION,
      [](FakeFirmware &F) { Expose (F, Cut (GoodInner (), 0x200)); },
      EFI_NOT_FOUND, 0, 0, nullptr
    },
    {
      "inner volume truncated inside the logo, FvLength cut to match", TPL_APPLICATION,
      [](FakeFirmware &F) { Expose (F, WithLength (Cut (GoodInner (), 0x200), 0x200)); },
      EFI_NOT_FOUND, 0, 0, nullptr
    },
    {
      "inner volume header checksum broken", TPL_CALLBACK,
      [](FakeFirmware &F) {
        std::vector<uint8_t>  Inner = GoodInner ();
        // Flipping one bit of the checksum field breaks the header's 16-bit sum and leaves its
        // other fields true. No repair may follow, as it would undo the damage.
        Inner[OFFSET_OF (EFI_FIRMWARE_VOLUME_HEADER, Checksum)] ^= 1;
        Expose (F, Inner);
      },
      EFI_NOT_FOUND, 0, 0, nullptr
    },
    {
      "intact store, not memory-mapped", TPL_CALLBACK,
      [](FakeFirmware &F) { ExposeUnmapped (F, GoodInner ()); },
      EFI_SUCCESS, 1, 1, &mLogo
    },
    {
      "header checksum broken, not memory-mapped: the copy is refused and freed", TPL_APPLICATION,
      [](FakeFirmware &F) {
        std::vector<uint8_t>  Inner = GoodInner ();
        Inner[OFFSET_OF (EFI_FIRMWARE_VOLUME_HEADER, Checksum)] ^= 1;
        // Here the driver holds a copy from ReadFile by the time it can see the bad checksum, so
        // the later check for zero live allocations is what proves that the copy was freed.
        ExposeUnmapped (F, Inner);
      },
      EFI_NOT_FOUND, 0, 0, nullptr
    },
    {
      "truncated, FvLength cut to match, not memory-mapped: the copy is freed", TPL_APPLICATION,
      [](FakeFirmware &F) { ExposeUnmapped (F, WithLength (Cut (GoodInner (), 0x200), 0x200)); },
      EFI_NOT_FOUND, 0, 0, nullptr
    },
    {
      "logo section of 15 bytes, not memory-mapped", TPL_CALLBACK,
      [](FakeFirmware &F) {
        // The section's size is honest, 4 + 15 = 19 bytes; what is short is the 16-byte subtype
        // GUID. Comparing a whole GUID would read one byte past the section's data.
        ExposeUnmapped (F, InnerWithSections (Bytes ({ SectionHeader (4 + 15, EFI_SECTION_FREEFORM_SUBTYPE_GUID), Cut (GuidBytes (gLogoSubtypeGuid), 15) })));
      },
      EFI_NOT_FOUND, 1, 1, nullptr
    },
    {
      "logo section of 8 bytes: half a subtype GUID", TPL_APPLICATION,
      [](FakeFirmware &F) {
        // The 8 bytes present all match the logo's subtype, so a comparison limited to what is
        // stored would wrongly accept the section.
        Expose (F, InnerWithSections (Bytes ({ SectionHeader (4 + 8, EFI_SECTION_FREEFORM_SUBTYPE_GUID), Cut (GuidBytes (gLogoSubtypeGuid), 8) })));
      },
      EFI_NOT_FOUND, 1, 1, nullptr
    },
    {
      "logo section of 15 bytes", TPL_CALLBACK,
      [](FakeFirmware &F) {
        Expose (F, InnerWithSections (Bytes ({ SectionHeader (4 + 15, EFI_SECTION_FREEFORM_SUBTYPE_GUID), Cut (GuidBytes (gLogoSubtypeGuid), 15) })));
      },
      EFI_NOT_FOUND, 1, 1, nullptr
    },
    {
      "logo section with no data at all", TPL_APPLICATION,
      [](FakeFirmware &F) { Expose (F, InnerWithSections (SectionHeader (4, EFI_SECTION_FREEFORM_SUBTYPE_GUID))); },
      EFI_NOT_FOUND, 1, 1, nullptr
    },
    {
      "RAW section holding the subtype GUID and the logo", TPL_APPLICATION,
      [](FakeFirmware &F) { Expose (F, InnerWithSections (WriteSection (FV_SECTION { EFI_SECTION_RAW, { }, Bytes ({ GuidBytes (gLogoSubtypeGuid), mLogo }) }))); },
      EFI_NOT_FOUND, 1, 1, nullptr
    },
    {
      "matching subtype GUID with no BMP after it", TPL_APPLICATION,
      [](FakeFirmware &F) { Expose (F, InnerWithSections (WriteSection (FV_SECTION { EFI_SECTION_FREEFORM_SUBTYPE_GUID, gLogoSubtypeGuid, { } }))); },
      EFI_NOT_FOUND, 1, 1, nullptr
    },
    {
      "matching subtype GUID with the BMP cut to its headers", TPL_APPLICATION,
      [](FakeFirmware &F) { Expose (F, BuildLogoVolume ({ { LogoFile (), Cut (mLogo, 54) } })); },
      EFI_NOT_FOUND, 1, 1, nullptr
    },
    {
      "logo file stored RAW", TPL_APPLICATION,
      [](FakeFirmware &F) { Expose (F, BuildFirmwareVolume ({ FV_FILE { LogoFile (), EFI_FV_FILETYPE_RAW, { }, Bytes ({ GuidBytes (gLogoSubtypeGuid), mLogo }) } })); },
      EFI_NOT_FOUND, 1, 1, nullptr
    },
    {
      "same logo in two volumes: the first in handle order is read", TPL_APPLICATION,
      [](FakeFirmware &F) {
        // Added directly, without an outer volume, this one is exposed before GetImage runs. It is
        // part of the count taken beforehand, so Exposed stays 1 for the nested volume. Being
        // added first puts it first in handle order.
        F.AddFirmwareVolume (BuildLogoVolume ({ { LogoFile (), mOther } }));
        Expose (F, GoodInner ());
      },
      EFI_SUCCESS, 1, 1, &mOther
    },
    {
      "same logo in two volumes, the first a bare subtype GUID: refused", TPL_APPLICATION,
      [](FakeFirmware &F) {
        // The subtype matches but nothing follows it. A match ends the search, so the driver
        // refuses instead of going on to the good copy in the second volume.
        F.AddFirmwareVolume (BuildLogoVolume ({ { LogoFile (), { } } }, FV_OPTIONS ()));
        Expose (F, GoodInner ());
      },
      EFI_NOT_FOUND, 1, 1, nullptr
    },
    {
      "a copy with a foreign subtype GUID first, then the logo", TPL_CALLBACK,
      [](FakeFirmware &F) {
        // A foreign subtype is no match, unlike the bare GUID of the row before, so the search
        // goes on to the next volume.
        F.AddFirmwareVolume (BuildFirmwareVolume ({ FV_FILE { LogoFile (), EFI_FV_FILETYPE_FREEFORM, { FV_SECTION { EFI_SECTION_FREEFORM_SUBTYPE_GUID, mForeignSubtype, mOther } }, { } } }));
        Expose (F, GoodInner ());
      },
      EFI_SUCCESS, 1, 1, &mLogo
    },
    {
      "ProcessFirmwareVolume fails: EFI_VOLUME_CORRUPTED", TPL_APPLICATION,
      [](FakeFirmware &F) { Expose (F, GoodInner ()); F.FailProcessFirmwareVolume (EFI_VOLUME_CORRUPTED); },
      EFI_NOT_FOUND, 1, 0, nullptr
    },
    {
      "ProcessFirmwareVolume fails: EFI_OUT_OF_RESOURCES", TPL_CALLBACK,
      [](FakeFirmware &F) { Expose (F, GoodInner ()); F.FailProcessFirmwareVolume (EFI_OUT_OF_RESOURCES); },
      EFI_NOT_FOUND, 1, 0, nullptr
    },
    //
    // What the DXE core would hang on, or read past the volume for.
    //
    {
      "logo section of length 0", TPL_APPLICATION,
      [](FakeFirmware &F) { Expose (F, InnerWithSections (Bytes ({ SectionHeader (0, EFI_SECTION_FREEFORM_SUBTYPE_GUID), GuidBytes (gLogoSubtypeGuid), mLogo }))); },
      EFI_NOT_FOUND, 1, 1, nullptr, false, "a section is shorter than its header"
    },
    {
      "logo section shorter than its header", TPL_CALLBACK,
      [](FakeFirmware &F) { Expose (F, InnerWithSections (Bytes ({ SectionHeader (2, EFI_SECTION_FREEFORM_SUBTYPE_GUID), GuidBytes (gLogoSubtypeGuid), mLogo }))); },
      EFI_NOT_FOUND, 1, 1, nullptr, false, "a section is shorter than its header"
    },
    {
      "logo section running past its file", TPL_APPLICATION,
      [](FakeFirmware &F) { Expose (F, InnerWithSections (Bytes ({ SectionHeader (0x10000, EFI_SECTION_FREEFORM_SUBTYPE_GUID), GuidBytes (gLogoSubtypeGuid), mLogo }))); },
      EFI_NOT_FOUND, 1, 1, nullptr, false, "a section runs past the end of its stream"
    },
    {
      "logo file's data erased", TPL_APPLICATION,
      [](FakeFirmware &F) { Expose (F, InnerWithSections (std::vector<uint8_t>(LogoSection ().size (), 0xFF))); },
      EFI_NOT_FOUND, 1, 1, nullptr, false, "a section runs past the end of its stream"
    },
    {
      "a section of length 0 inside a GUIDed section", TPL_APPLICATION,
      [](FakeFirmware &F) { Expose (F, InnerWithSections (WriteGuidedSection (mForeignSubtype, Bytes ({ SectionHeader (0, EFI_SECTION_RAW), LogoSection () })))); },
      EFI_NOT_FOUND, 1, 1, nullptr, false, "a section is shorter than its header"
    },
    {
      "the logo inside a GUIDed section that needs no processing", TPL_APPLICATION,
      [](FakeFirmware &F) { Expose (F, InnerWithSections (WriteGuidedSection (mForeignSubtype, LogoSection ()))); },
      EFI_SUCCESS, 1, 1, &mLogo
    },
    {
      "the logo inside an uncompressed compression section", TPL_CALLBACK,
      [](FakeFirmware &F) { Expose (F, InnerWithSections (WriteUncompressedSection (LogoSection ()))); },
      EFI_SUCCESS, 1, 1, &mLogo
    },
    {
      "an uncompressed section claiming more than it holds", TPL_APPLICATION,
      [](FakeFirmware &F) {
        std::vector<uint8_t>  Section = WriteUncompressedSection (LogoSection ());
        // Behind the 4-byte common header comes the 32-bit uncompressed length, low byte first.
        // Raising its second byte claims 256 bytes more than are there, while the section's own
        // size stays true. The byte must not be 0xFF, which would wrap to 0 and lower the claim.
        Section[sizeof (EFI_COMMON_SECTION_HEADER) + 1]++;
        Expose (F, InnerWithSections (Section));
      },
      EFI_NOT_FOUND, 1, 1, nullptr, false, "an uncompressed section claims more bytes than it holds"
    },
    {
      "logo file grown past the volume", TPL_APPLICATION,
      [](FakeFirmware &F) { Expose (F, WithFileSize (GoodInner (), static_cast<uint32_t>(GoodInner ().size () + 0x10000))); },
      EFI_NOT_FOUND, 0, 0, nullptr, false, "logo volume refused: a file runs past the end of the volume"
    },
    {
      "logo file of size 0", TPL_CALLBACK,
      [](FakeFirmware &F) { Expose (F, WithFileSize (GoodInner (), 0)); },
      EFI_NOT_FOUND, 0, 0, nullptr, false, "logo volume refused: a file is shorter than its header"
    },
    {
      "FvLength shorter than the logo file", TPL_APPLICATION,
      [](FakeFirmware &F) { Expose (F, WithLength (GoodInner (), 0x1000)); },
      EFI_NOT_FOUND, 0, 0, nullptr, false, "logo volume refused: its block map does not cover it exactly"
    },
    {
      "logo file header checksum broken", TPL_APPLICATION,
      [](FakeFirmware &F) {
        std::vector<uint8_t>  Inner = GoodInner ();
        // One flipped bit upsets the 8-bit sum of the file header. The volume header is untouched
        // and still adds up, so only a driver that checks the files as well refuses this volume.
        Inner[LogoFileAt (Inner) + OFFSET_OF (EFI_FFS_FILE_HEADER, IntegrityCheck.Checksum.Header)] ^= 1;
        Expose (F, Inner);
      },
      EFI_NOT_FOUND, 0, 0, nullptr, false, "logo volume refused: a file header's checksum is wrong"
    },
    {
      "two logo files of the same name", TPL_APPLICATION,
      [](FakeFirmware &F) { Expose (F, BuildLogoVolume ({ { LogoFile (), mLogo }, { LogoFile (), mOther } })); },
      EFI_NOT_FOUND, 1, 1, nullptr, false, "two files have its name"
    },
    {
      "LocateHandleBuffer fails the first time", TPL_APPLICATION,
      [](FakeFirmware &F) { Expose (F, GoodInner ()); F.FailLocateHandleBufferAt (1, EFI_OUT_OF_RESOURCES); },
      EFI_NOT_FOUND, 0, 0, nullptr, true
    },
    {
      "LocateHandleBuffer fails the second time", TPL_APPLICATION,
      [](FakeFirmware &F) { Expose (F, GoodInner ()); F.FailLocateHandleBufferAt (2, EFI_OUT_OF_RESOURCES); },
      EFI_NOT_FOUND, 1, 1, nullptr, true
    },
    {
      "LocateHandleBuffer fails the second time, caller at TPL_CALLBACK", TPL_CALLBACK,
      [](FakeFirmware &F) { Expose (F, GoodInner ()); F.FailLocateHandleBufferAt (2, EFI_NOT_FOUND); },
      EFI_NOT_FOUND, 1, 1, nullptr, true
    },
  };

  for (const HOSTILE_CASE &Case : Cases) {
    SCOPED_TRACE (Case.Name);
    // A new firmware for each row, so that handles, injected faults and call counts start afresh.
    FakeFirmware                   Firmware;
    UINT32                         Instance  = 0;
    EFI_BADGING_FORMAT             Format    = EfiBadgingFormatUnknown;
    // Values no real result would have, so that the checks after a refusal can tell an output left
    // alone from one that was cleared.
    UINT8                          *Image    = reinterpret_cast<UINT8 *>(0x1);
    UINTN                          Size      = 0x5A5A;
    EFI_BADGING_DISPLAY_ATTRIBUTE  Attribute = EfiBadgingDisplayAttributeCustomized;
    UINTN                          X         = 0x5A5A;
    UINTN                          Y         = 0x5A5A;
    size_t                         Volumes;

    Firmware.SetScreen (TEST_SCREEN_W, TEST_SCREEN_H);
    ASSERT_EQ (OemBadgingDriverEntry (Firmware.ImageHandle (), Firmware.SystemTable ()), EFI_SUCCESS);
    // Arranged after the driver entry, so that a fault set here strikes GetImage and not the
    // driver's start.
    Case.Arrange (Firmware);
    Firmware.SetTpl (Case.CallerTpl);
    // Counted after Arrange, so that volumes the row added itself are not taken for volumes the
    // call exposed.
    Volumes = Firmware.HandlesWith (gEfiFirmwareVolume2ProtocolGuid).size ();
    // Drops what was logged during setup; the last message afterwards can then only come from this
    // call.
    HostDebugClear ();

    EXPECT_EQ (mOemBadging.GetImage (&mOemBadging, &Instance, &Format, &Image, &Size, &Attribute, &X, &Y), Case.Status);
    if (Case.Status == EFI_SUCCESS) {
      ASSERT_NE (Case.Delivered, nullptr);
      ASSERT_TRUE (Firmware.IsLive (Image));
      // Checked before the comparison, which reads Delivered->size () bytes from the image.
      ASSERT_GE (Size, Case.Delivered->size ());
      EXPECT_EQ (std::memcmp (Image, Case.Delivered->data (), Case.Delivered->size ()), 0);
      // A delivery moves Instance from 0 straight to the catalogue's size, not on by one.
      EXPECT_EQ (Instance, LOGO_CATALOGUE_SIZE);
      // The image belongs to the caller. It has to be freed before live allocations are counted,
      // or it would pass for a leak.
      Firmware.FreeCallerBuffer (Image);
    } else {
      EXPECT_EQ (Instance, 0u);
      EXPECT_EQ (Image, reinterpret_cast<UINT8 *>(0x1));
      EXPECT_EQ (Size, 0x5A5Au);
    }

    EXPECT_EQ (Firmware.ProcessFirmwareVolumeCalls (), Case.ProcessCalls);
    EXPECT_EQ (Firmware.LiveAllocationCount (), 0u);
    if (Case.Refused != nullptr) {
      // An assertion, not an expectation, because back () on an empty list is undefined.
      ASSERT_FALSE (HostDebugMessages ().empty ());
      EXPECT_EQ (HostDebugMessages ().back ().Level, static_cast<unsigned long long>(DEBUG_WARN));
      EXPECT_EQ (HostDebugMessages ().back ().Text, RefusalLine (Case.Refused));
    }

    // The counts are unsigned: had the call removed a volume, the difference would wrap to a huge
    // number and fail here too.
    EXPECT_EQ (Firmware.HandlesWith (gEfiFirmwareVolume2ProtocolGuid).size () - Volumes, Case.Exposed);
    EXPECT_EQ (Firmware.Tpl (), Case.CallerTpl);
    // With the fault used up, a second call would find an intact store and rightly give another
    // answer.
    if (Case.OneShotFault) {
      continue;
    }

    //
    // Called again, the store gives the same answer, and the firmware keeps
    // nothing more: a volume exposed or refused is never processed again.
    //
    POOL_USAGE      Kept  = Firmware.KeptByFirmware ();
    // The baseline is taken after the first call, because exposing a volume may itself make the
    // firmware keep memory and add a handle. Only growth during the second call counts against the
    // driver.
    size_t          After = Firmware.HandlesWith (gEfiFirmwareVolume2ProtocolGuid).size ();
    GET_IMAGE_CALL  Again = CallGetImage (0);

    EXPECT_EQ (Again.Status, Case.Status);
    if (Again.Status == EFI_SUCCESS) {
      EXPECT_EQ (std::memcmp (Again.Image, Case.Delivered->data (), Case.Delivered->size ()), 0);
      Firmware.FreeCallerBuffer (Again.Image);
    }

    EXPECT_EQ (Firmware.LiveAllocationCount (), 0u);
    EXPECT_EQ (Firmware.KeptByFirmware ().Allocations, Kept.Allocations);
    EXPECT_EQ (Firmware.KeptByFirmware ().Bytes, Kept.Bytes);
    EXPECT_EQ (Firmware.HandlesWith (gEfiFirmwareVolume2ProtocolGuid).size (), After);
  }
}
}

//
// Bounds of the store's own reading, each guarding a fault a plausible
// change could make: an over-read shows under AddressSanitizer (the pool
// copy ReadFile makes is exactly the file's size), the rest in what the
// call returns.
//
struct BOUND_CASE {
  const char                              *Name;
  std::function<void (FakeFirmware &)>    Arrange;
  // A successful row must deliver mLogo; the loop compares with nothing else.
  EFI_STATUS                              Status;
  size_t                                  ProcessCalls;
};

TEST (HostileStoreTest, TheStoreReadsNothingOutsideTheVolumesItWalks) {
  const BOUND_CASE  Cases[] = {
    {
      "the logo volume file runs past the end of the volume holding it: refused, not read in place",
      [](FakeFirmware &F) {
        std::vector<uint8_t>  Outer = BuildOuterVolume (GoodInner ());
        // The outer volume now claims to end at 0x200 while its bytes stay in memory. A driver
        // that followed the file's own size in place would find an intact logo and succeed, so
        // EFI_NOT_FOUND shows that the file is held against the volume's length.
        UINT64                Length = 0x200;

        std::memcpy (&Outer[OFFSET_OF (EFI_FIRMWARE_VOLUME_HEADER, FvLength)], &Length, sizeof (Length));
        RepairVolumeChecksums (Outer);
        EXPECT_NE (F.AddFirmwareVolume (Outer), nullptr);
      },
      EFI_NOT_FOUND, 0
    },
    {
      "fewer bytes than a file header after the last file: the files end there",
      [](FakeFirmware &F) { ExposeUnmapped (F, WithTail (GoodInner (), std::vector<uint8_t>(16, 0x00))); },
      EFI_SUCCESS, 1
    },
    {
      "a handle whose device path is only a prefix of the logo volume's is not the logo volume",
      [](FakeFirmware &F) {
        // A path of just the end node: type, subtype and a 16-bit length of 4. A comparison that
        // stopped at the end of the shorter path would take it for a match. It is static so that
        // the bytes outlive this lambda and are there when GetImage looks through the handles.
        static const UINT8  EndOnly[] = { END_DEVICE_PATH_TYPE, END_ENTIRE_DEVICE_PATH_SUBTYPE, 4, 0 };
        F.InstallProtocol (nullptr, gEfiDevicePathProtocolGuid, const_cast<UINT8 *>(EndOnly));
        Expose (F, GoodInner ());
      },
      EFI_SUCCESS, 1
    },
    {
      "an extended header that starts inside the volume and ends past it",
      [](FakeFirmware &F) {
        std::vector<uint8_t>  Inner = BuildLogoVolume ({ { LogoFile (), mLogo } }, FV_OPTIONS { true });
        // An extended header takes at least 20 bytes, a 16-byte name and a 32-bit size. Starting 8
        // bytes before the end it runs 12 past it, so checking only the offset would let the
        // over-read happen.
        ExposeUnmapped (F, WithExtHeaderOffset (Inner, static_cast<UINT16>(Inner.size () - 8)));
      },
      EFI_NOT_FOUND, 0
    },
  };

  for (const BOUND_CASE &Case : Cases) {
    SCOPED_TRACE (Case.Name);
    FakeFirmware  Firmware;

    Firmware.SetScreen (TEST_SCREEN_W, TEST_SCREEN_H);
    ASSERT_EQ (OemBadgingDriverEntry (Firmware.ImageHandle (), Firmware.SystemTable ()), EFI_SUCCESS);
    Case.Arrange (Firmware);
    GET_IMAGE_CALL  R = CallGetImage (0);

    EXPECT_EQ (R.Status, Case.Status);
    if (R.Status == EFI_SUCCESS) {
      EXPECT_EQ (std::memcmp (R.Image, mLogo.data (), mLogo.size ()), 0);
      Firmware.FreeCallerBuffer (R.Image);
    }

    EXPECT_EQ (Firmware.ProcessFirmwareVolumeCalls (), Case.ProcessCalls);
    EXPECT_EQ (Firmware.LiveAllocationCount (), 0u);
  }
}

//
// 1600x950 lies as far from 16:9 (900 high) as from 16:10 (1000 high): the
// earlier class in the catalogue's order wins the tie.
//
TEST (HostileStoreTest, AScreenExactlyBetweenTwoShapesTakesTheEarlierClass) {
  FakeFirmware  Firmware;

  // The choice is first pinned in the two functions that make it, so that a failure further down
  // points at the delivery and not at the selection.
  EXPECT_EQ (FindAspectClass (1600, 950), 1u);
  EXPECT_EQ (SelectLogoEntry (1, 1600, 950), &mLogoTable[1]);
  EXPECT_EQ (mLogoTable[1].AspectClass, 1u);
  Firmware.SetScreen (1600, 950);
  ASSERT_EQ (OemBadgingDriverEntry (Firmware.ImageHandle (), Firmware.SystemTable ()), EFI_SUCCESS);
  // Both candidates are stored, so either choice would deliver an image; only its colour tells
  // them apart.
  Expose (Firmware, BuildLogoVolume ({ { mLogoTable[1].FileName, mLogo }, { mLogoTable[2].FileName, mOther } }));
  GET_IMAGE_CALL  R = CallGetImage (0);

  ASSERT_EQ (R.Status, EFI_SUCCESS);
  // Offset 18 is the BMP's width, and 640 is four tenths of 1600.
  EXPECT_EQ (bmp::Get32 (R.Image, 18), 640u);
  // The colour of mLogo, stored as entry 1. A solid logo keeps its colour when resampled, so one
  // pixel is enough.
  EXPECT_EQ (bmp::Pixel24 (R.Image, 0, 0), 0x2080C0u);
  Firmware.FreeCallerBuffer (R.Image);
}
