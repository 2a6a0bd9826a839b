/** @file
  The logo volume is exposed once per boot, in place where its store is
  memory-mapped: GetImage after GetImage, on stores laid out as platforms lay
  them out, leaves the firmware keeping nothing more, adds no FV2 handle and
  copies the chosen logo once; and the logo volume file found in place is the
  one ReadFile would have returned, whatever else its volume holds.

  SPDX-License-Identifier: BSD-2-Clause-Patent
**/

#include "BmpBuilder.h"
#include "FvWriter.h"
#include "GetImageCall.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <vector>

extern "C" {
#include <Guid/FirmwareFileSystem2.h>
#include <Guid/FirmwareFileSystem3.h>
}

namespace {
//
// On the test screen the delivered image is the chosen logo byte for byte,
// and its colour names the logo volume it came from.
//
// OVMF's DXE volume has a name of its own, so its device path has the same
// kind of node as the logo volume's.
constexpr EFI_GUID  mDxeVolumeName = { 0x7CB8BDC9, 0xF8EB, 0x4F34, { 0xAA, 0xEA, 0x3E, 0xE4, 0xAF, 0x65, 0x16, 0xA1 } };
constexpr EFI_GUID  mOtherFile     = { 0x3C1A0B7E, 0x55D2, 0x4B8F, { 0x9E, 0x21, 0x6A, 0x0D, 0x4C, 0x7B, 0x18, 0xE3 } };
constexpr EFI_GUID  mFileSystem3   = EFI_FIRMWARE_FILE_SYSTEM3_GUID;
constexpr EFI_GUID  mFileSystem2   = EFI_FIRMWARE_FILE_SYSTEM2_GUID;

// GenFfs's state, and the ones a flash update leaves behind, before the
// volume's erase polarity is applied.
constexpr UINT8  STATE_VALID       = EFI_FILE_HEADER_CONSTRUCTION | EFI_FILE_HEADER_VALID | EFI_FILE_DATA_VALID;
constexpr UINT8  STATE_DELETED     = STATE_VALID | EFI_FILE_DELETED;
constexpr UINT8  STATE_INTERRUPTED = EFI_FILE_HEADER_CONSTRUCTION;

std::vector<uint8_t>
Logo (
  size_t  Colour
  )
{
  return bmp::Solid24 (TEST_LOGO_W, TEST_LOGO_H, 0x102030 + static_cast<uint32_t>(Colour) * 0x010101);
}

// The colour index of a delivered logo, or -1.
int
ColourOf (
  const UINT8  *Image
  )
{
  for (size_t Colour = 0; Colour < 32; Colour++) {
    if (bmp::Pixel24 (Image, 0, 0) == (0x102030 + Colour * 0x010101)) {
      return static_cast<int>(Colour);
    }
  }

  return -1;
}

//
// The logo volume: every catalogue entry's logo, the chosen entry's in the
// colour given (the others in their own index).
//
std::vector<uint8_t>
LogoVolume (
  size_t  Colour,
  bool    Named
  )
{
  LOGO_FILES  Logos;
  FV_OPTIONS  Options;

  for (size_t Index = 0; Index < LOGO_CATALOGUE_SIZE; Index++) {
    Logos.emplace_back (mLogoTable[Index].FileName, Logo (Index == TEST_ENTRY ? Colour : Index));
  }

  Options.NameGuid = Named;
  return BuildLogoVolume (Logos, Options);
}

// The chosen logo's firmware file (header, section header, subtype GUID,
// BMP), and what ReadSection delivers of it.

std::vector<uint8_t>
StoreVolume (
  const std::vector<uint8_t>  &Inner,
  bool                        Named
  )
{
  FV_OPTIONS  Options;

  Options.NameGuid = Named;
  Options.Name     = mDxeVolumeName;
  return BuildFirmwareVolume ({ FV_FILE { gLogoVolumeFileGuid, EFI_FV_FILETYPE_RAW, { }, Inner } }, Options);
}

COPY_COUNTS
CopiesSince (
  const FakeFirmware  &Firmware,
  const COPY_COUNTS   &Before
  )
{
  COPY_COUNTS  Now = Firmware.CopyCounts ();

  return COPY_COUNTS { Now.Delivered - Before.Delivered, Now.ReadFromVolumes - Before.ReadFromVolumes };
}

struct STORE_CASE {
  const char    *Name;
  bool          NamedLogoVolume;
  bool          NamedStore;         ///< the store volume has a name of its own
  bool          MappedStore;
  EFI_TPL       CallerTpl;
  bool          WholeReadPerCall;   ///< ReadFile copies the logo volume on every call
};

//
// An unnamed logo volume in a store that is not memory-mapped can only be
// recognised by its contents: it is read whole on every call, and compared.
//
const STORE_CASE  mStoreCases[] = {
  { "named logo volume in a memory-mapped store",  true,  false, true,  TPL_APPLICATION, false },
  { "the store named too, as OVMF's DXE volume",   true,  true,  true,  TPL_APPLICATION, false },
  { "named, caller at TPL_CALLBACK",               true,  false, true,  TPL_CALLBACK,    false },
  { "unnamed logo volume (an older flash image)",  false, false, true,  TPL_APPLICATION, false },
  { "unnamed, in a named store, at TPL_CALLBACK",  false, true,  true,  TPL_CALLBACK,    false },
  { "named, store not memory-mapped",              true,  false, false, TPL_APPLICATION, false },
  { "unnamed, store not memory-mapped",            false, true,  false, TPL_CALLBACK,    true  },
};

TEST (LogoVolumeExposureTest, LaterCallsKeepNothingExposeNothingAndCopyTheChosenLogoOnce) {
  for (const STORE_CASE &Case : mStoreCases) {
    SCOPED_TRACE (Case.Name);
    FakeFirmware          Firmware;
    std::vector<uint8_t>  Inner = LogoVolume (TEST_ENTRY, Case.NamedLogoVolume);
    std::vector<uint8_t>  First;
    POOL_USAGE            Kept;
    size_t                Volumes;
    COPY_COUNTS           Before;
    COPY_COUNTS           Copies;

    Firmware.SetScreen (TEST_SCREEN_W, TEST_SCREEN_H);
    ASSERT_NE (Firmware.AddFirmwareVolume (StoreVolume (Inner, Case.NamedStore), Case.MappedStore), nullptr);
    ASSERT_EQ (OemBadgingDriverEntry (Firmware.ImageHandle (), Firmware.SystemTable ()), EFI_SUCCESS);
    Firmware.SetTpl (Case.CallerTpl);

    for (int Call = 1; Call <= 5; Call++) {
      SCOPED_TRACE (testing::Message () << "call " << Call);
      Before = Firmware.CopyCounts ();
      GET_IMAGE_CALL  R = CallGetImage (0);
      ASSERT_EQ (R.Status, EFI_SUCCESS);
      ASSERT_EQ (R.Size, bmp::Get32 (R.Image, bmp::FILE_SIZE));
      EXPECT_EQ (ColourOf (R.Image), static_cast<int>(TEST_ENTRY));
      Copies = CopiesSince (Firmware, Before);
      if (Call == 1) {
        First.assign (R.Image, R.Image + R.Size);
      } else {
        EXPECT_TRUE (std::vector<uint8_t>(R.Image, R.Image + R.Size) == First);
      }

      Firmware.FreeCallerBuffer (R.Image);
      EXPECT_EQ (Firmware.LiveAllocationCount (), 0u);
      EXPECT_EQ (Firmware.Tpl (), Case.CallerTpl);
      if (Call == 1) {
        Kept    = Firmware.KeptByFirmware ();
        Volumes = Firmware.HandlesWith (gEfiFirmwareVolume2ProtocolGuid).size ();
        continue;
      }

      EXPECT_EQ (Firmware.KeptByFirmware ().Allocations, Kept.Allocations);
      EXPECT_EQ (Firmware.KeptByFirmware ().Bytes, Kept.Bytes);
      EXPECT_EQ (Firmware.HandlesWith (gEfiFirmwareVolume2ProtocolGuid).size (), Volumes);
      EXPECT_EQ (Copies.Delivered, Case.WholeReadPerCall ? Inner.size () : 0u);
      EXPECT_EQ (Copies.ReadFromVolumes, 0u);
    }

    EXPECT_EQ (Firmware.ProcessFirmwareVolumeCalls (), 1u);
  }
}

TEST (LogoVolumeExposureTest, FirstCallKeepsNeitherTheChosenLogoNorTheVolume) {
  for (bool Named : { true, false }) {
    SCOPED_TRACE (Named ? "named logo volume" : "unnamed logo volume");
    FakeFirmware          Firmware;
    std::vector<uint8_t>  Inner  = LogoVolume (TEST_ENTRY, Named);
    const size_t          Blocks = Inner.size () / 0x1000;
    POOL_USAGE            Before;
    COPY_COUNTS           Copies;
    size_t                Volumes;

    Firmware.SetScreen (TEST_SCREEN_W, TEST_SCREEN_H);
    ASSERT_NE (Firmware.AddFirmwareVolume (StoreVolume (Inner, true)), nullptr);
    ASSERT_EQ (OemBadgingDriverEntry (Firmware.ImageHandle (), Firmware.SystemTable ()), EFI_SUCCESS);
    Before  = Firmware.KeptByFirmware ();
    Volumes = Firmware.HandlesWith (gEfiFirmwareVolume2ProtocolGuid).size ();
    COPY_COUNTS  Start = Firmware.CopyCounts ();

    GET_IMAGE_CALL  R = CallGetImage (0);
    ASSERT_EQ (R.Status, EFI_SUCCESS);
    Firmware.FreeCallerBuffer (R.Image);
    Copies = CopiesSince (Firmware, Start);

    //
    // The exposed volume's block cache (16 bytes per 4 KiB block) and a
    // little bookkeeping: the chosen logo is read where it lies, so the core
    // neither reads nor keeps a copy of its file, and the volume and the
    // other logos are not read at all.
    //
    EXPECT_GE (Firmware.KeptByFirmware ().Bytes - Before.Bytes, Blocks * 16);
    EXPECT_LE (Firmware.KeptByFirmware ().Bytes - Before.Bytes, Blocks * 16 + 2048);
    EXPECT_EQ (Copies.ReadFromVolumes, 0u);
    EXPECT_EQ (Copies.Delivered, 0u);
    EXPECT_EQ (Firmware.HandlesWith (gEfiFirmwareVolume2ProtocolGuid).size (), Volumes + 1);
  }
}

//
// Where the platform gives the logo volume a flash region of its own, the
// region's PCDs say where it lies: no firmware volume carries it as a file.
//
struct REGION_PCDS {
  REGION_PCDS (const UINT8 *Region, size_t Size)
  {
    gHostPcdOemBadgingLogoVolumeBase = reinterpret_cast<uintptr_t>(Region);
    gHostPcdOemBadgingLogoVolumeSize = static_cast<unsigned int>(Size);
  }

  ~REGION_PCDS ()
  {
    gHostPcdOemBadgingLogoVolumeBase = 0;
    gHostPcdOemBadgingLogoVolumeSize = 0;
  }
};

TEST (LogoVolumeExposureTest, AVolumeInARegionOfItsOwnIsCheckedAndReadWhereItLies) {
  std::vector<uint8_t>  Damaged = LogoVolume (TEST_ENTRY, true);

  Damaged[OFFSET_OF (EFI_FIRMWARE_VOLUME_HEADER, Checksum)] ^= 1;
  for (bool Sound : { true, false }) {
    SCOPED_TRACE (Sound ? "a sound volume" : "its header checksum spoilt");
    const std::vector<uint8_t>  Image = Sound ? LogoVolume (TEST_ENTRY, true) : Damaged;
    FakeFirmware                Firmware;
    REGION_PCDS                 Pcds (Firmware.AddFlashRegion (Image), Image.size ());

    Firmware.SetScreen (TEST_SCREEN_W, TEST_SCREEN_H);
    ASSERT_EQ (OemBadgingDriverEntry (Firmware.ImageHandle (), Firmware.SystemTable ()), EFI_SUCCESS);
    for (int Call = 1; Call <= 2; Call++) {
      SCOPED_TRACE (testing::Message () << "call " << Call);
      const COPY_COUNTS  Before = Firmware.CopyCounts ();
      GET_IMAGE_CALL     R      = CallGetImage (0);
      if (!Sound) {
        EXPECT_EQ (R.Status, EFI_NOT_FOUND);
        EXPECT_EQ (Firmware.ProcessFirmwareVolumeCalls (), 0u);
        continue;
      }

      ASSERT_EQ (R.Status, EFI_SUCCESS);
      EXPECT_EQ (ColourOf (R.Image), static_cast<int>(TEST_ENTRY));
      Firmware.FreeCallerBuffer (R.Image);
      EXPECT_EQ (CopiesSince (Firmware, Before).Delivered, 0u);
      EXPECT_EQ (CopiesSince (Firmware, Before).ReadFromVolumes, 0u);
      EXPECT_EQ (Firmware.ProcessFirmwareVolumeCalls (), 1u);
    }

    EXPECT_EQ (Firmware.LiveAllocationCount (), 0u);
  }
}

TEST (LogoVolumeExposureTest, NoLogoReadStaysBehind) {
  FakeFirmware  Firmware;
  POOL_USAGE    Before;
  COPY_COUNTS   Start;

  Firmware.SetScreen (TEST_SCREEN_W, TEST_SCREEN_H);
  ASSERT_NE (Firmware.AddFirmwareVolume (StoreVolume (LogoVolume (TEST_ENTRY, true), true)), nullptr);
  ASSERT_EQ (OemBadgingDriverEntry (Firmware.ImageHandle (), Firmware.SystemTable ()), EFI_SUCCESS);
  ASSERT_EQ (CallGetImage (16).Status, EFI_NOT_FOUND);
  for (int Pass = 0; Pass < 2; Pass++) {
    for (uint8_t Brand = 1; Brand <= 4; Brand++) {
      SCOPED_TRACE (testing::Message () << "pass " << Pass << ", brand " << static_cast<int>(Brand));
      Firmware.SetVariable (u"BrandNum", gBrandVariableGuid, &Brand, 1);
      Before = Firmware.KeptByFirmware ();
      Start  = Firmware.CopyCounts ();
      GET_IMAGE_CALL  R = CallGetImage (0);
      ASSERT_EQ (R.Status, EFI_SUCCESS);
      EXPECT_EQ (ColourOf (R.Image), static_cast<int>((Brand - 1) * 4 + 1));
      Firmware.FreeCallerBuffer (R.Image);

      //
      // Every logo, read before or not, is read where it lies: the core
      // caches no file of it, so nothing is kept after the first call's
      // exposure of the volume.
      //
      EXPECT_EQ (CopiesSince (Firmware, Start).ReadFromVolumes, 0u);
      if ((Pass > 0) || (Brand > 1)) {
        EXPECT_EQ (Firmware.KeptByFirmware ().Bytes, Before.Bytes);
      }
    }
  }
}

//
// Layouts of the store volume that the in-place walk must read as the core
// lists the volume's files.
//
std::vector<uint8_t>
WithState (
  std::vector<uint8_t>  File,
  UINT8                 State
  )
{
  File[OFFSET_OF (EFI_FFS_FILE_HEADER, State)] = State;
  return File;
}

std::vector<uint8_t>
RawFile (
  const std::vector<uint8_t>  &Inner,
  UINT8                       State
  )
{
  return WithState (WriteFfsFile (gLogoVolumeFileGuid, EFI_FV_FILETYPE_RAW, Inner), State);
}

// A file with the large (FFS3) header, whatever its size; its header
// checksum is left to RepairVolumeChecksums.
std::vector<uint8_t>
LargeRawFile (
  const std::vector<uint8_t>  &Inner,
  size_t                      Padding
  )
{
  EFI_FFS_FILE_HEADER2  Header;
  std::vector<uint8_t>  File (sizeof (Header) + Inner.size () + Padding);

  std::memset (&Header, 0, sizeof (Header));
  Header.Name                         = gLogoVolumeFileGuid;
  Header.Type                         = EFI_FV_FILETYPE_RAW;
  Header.Attributes                   = FFS_ATTRIB_LARGE_FILE;
  Header.IntegrityCheck.Checksum.File = FFS_FIXED_CHECKSUM;
  Header.State                        = STATE_VALID;
  Header.ExtendedSize                 = static_cast<UINT32>(File.size ());
  std::memcpy (File.data (), &Header, sizeof (Header));
  std::copy (Inner.begin (), Inner.end (), File.begin () + sizeof (Header));
  return File;
}

std::vector<uint8_t>
Store (
  const std::vector<std::vector<uint8_t> >  &Files,
  bool                                      Ffs3
  )
{
  std::vector<uint8_t>  Volume = WriteFirmwareVolumeOfFiles (Files, FV_OPTIONS ());

  //
  // The writer gives a volume holding a large file the FFS3 file system.
  //
  std::memcpy (&Volume[OFFSET_OF (EFI_FIRMWARE_VOLUME_HEADER, FileSystemGuid)], Ffs3 ? &mFileSystem3 : &mFileSystem2, sizeof (EFI_GUID));

  RepairVolumeChecksums (Volume);
  return Volume;
}

FV_OPTIONS
Aligned (
  UINT32  Alignment
  )
{
  FV_OPTIONS  Options;

  Options.NameGuid  = true;
  Options.Alignment = Alignment;
  return Options;
}

struct LAYOUT_CASE {
  const char                               *Name;
  std::function<std::vector<uint8_t> ()>   Build;
  int                                      Mapped;      ///< colour delivered from a memory-mapped store, -1: EFI_NOT_FOUND
  int                                      Unmapped;    ///< the same from a store read with ReadFile
  size_t                                   Padding;     ///< bytes of the raw file after the logo volume
};

// A large file's size is one the 24-bit size cannot hold (GenFfs's rule;
// the DXE core asserts on a smaller one).
constexpr size_t  LARGE_FILE_PADDING = 0x1000000;

constexpr size_t  CURRENT = TEST_ENTRY;   // the logo volume the store means
constexpr size_t  STALE   = 20;      // another one, which must not be read

TEST (LogoVolumeExposureTest, FileFoundInPlaceIsTheOneReadFileReturns) {
  const std::vector<uint8_t>  Current = LogoVolume (CURRENT, true);
  const std::vector<uint8_t>  Stale   = LogoVolume (STALE, true);
  const LAYOUT_CASE           Cases[] = {
    {
      "the file alone",
      [&] { return Store ({ RawFile (Current, STATE_VALID) }, false); }, CURRENT, CURRENT
    },
    {
      "after a pad file and another file",
      [&] {
        return Store ({ WriteFfsFile (mOtherFile, EFI_FV_FILETYPE_FFS_PAD, std::vector<uint8_t>(13, 0xFF)),
                        WriteFfsFile (mOtherFile, EFI_FV_FILETYPE_FREEFORM, WriteSection (FV_SECTION { EFI_SECTION_RAW, { }, std::vector<uint8_t>(77, 1) })),
                        RawFile (Current, STATE_VALID) }, false);
      }, CURRENT, CURRENT
    },
    {
      "two copies: the first is read",
      [&] { return Store ({ RawFile (Stale, STATE_VALID), RawFile (Current, STATE_VALID) }, false); }, STALE, STALE
    },
    {
      "an older copy deleted by an update",
      [&] { return Store ({ RawFile (Stale, STATE_DELETED), RawFile (Current, STATE_VALID) }, false); }, CURRENT, CURRENT
    },
    {
      "an interrupted write's header first",
      [&] { return Store ({ WithState (WriteFfsFile (mOtherFile, EFI_FV_FILETYPE_FREEFORM, { }), STATE_INTERRUPTED), RawFile (Current, STATE_VALID) }, false); },
      CURRENT, CURRENT
    },
    {
      "a pad file bearing the file's name",
      [&] { return Store ({ WriteFfsFile (gLogoVolumeFileGuid, EFI_FV_FILETYPE_FFS_PAD, Stale), RawFile (Current, STATE_VALID) }, false); },
      CURRENT, CURRENT
    },
    {
      "erased space before the file: no file",
      [&] {
        std::vector<uint8_t>  Volume = Store ({ RawFile (Stale, STATE_VALID), RawFile (Current, STATE_VALID) }, false);
        std::memset (&Volume[0x48], 0xFF, sizeof (EFI_FFS_FILE_HEADER));
        return Volume;
      }, -1, -1
    },
    {
      "a large-file header outside an FFS3 volume is skipped",
      [&] { return Store ({ LargeRawFile (Stale, LARGE_FILE_PADDING), RawFile (Current, STATE_VALID) }, false); }, CURRENT, CURRENT
    },
    {
      "a large-file header holding a small size: refused in place, where the DXE core would assert; skipped by ReadFile",
      [&] { return Store ({ LargeRawFile (Stale, 0), RawFile (Current, STATE_VALID) }, false); }, -1, CURRENT
    },
    {
      "FFS3 volume, the file with a large-file header",
      [&] { return Store ({ LargeRawFile (Current, LARGE_FILE_PADDING) }, true); }, CURRENT, CURRENT, LARGE_FILE_PADDING
    },
  };

  for (const LAYOUT_CASE &Case : Cases) {
    SCOPED_TRACE (Case.Name);
    std::vector<uint8_t>  Volume = Case.Build ();

    for (bool Mapped : { true, false }) {
      SCOPED_TRACE (Mapped ? "memory-mapped store" : "store read with ReadFile");
      FakeFirmware  Firmware;
      COPY_COUNTS   Start;
      const int     Expected = Mapped ? Case.Mapped : Case.Unmapped;

      Firmware.SetScreen (TEST_SCREEN_W, TEST_SCREEN_H);
      ASSERT_NE (Firmware.AddFirmwareVolume (Volume, Mapped), nullptr);
      ASSERT_EQ (OemBadgingDriverEntry (Firmware.ImageHandle (), Firmware.SystemTable ()), EFI_SUCCESS);
      Start = Firmware.CopyCounts ();
      GET_IMAGE_CALL  R = CallGetImage (0);
      if (Expected < 0) {
        EXPECT_EQ (R.Status, EFI_NOT_FOUND);
        EXPECT_EQ (Firmware.ProcessFirmwareVolumeCalls (), 0u);
        continue;
      }

      ASSERT_EQ (R.Status, EFI_SUCCESS);
      EXPECT_EQ (ColourOf (R.Image), Expected);
      Firmware.FreeCallerBuffer (R.Image);

      //
      // In place, the logo volume itself is never copied; the logo is read
      // in the exposed volume, wherever that lies.
      //
      EXPECT_EQ (CopiesSince (Firmware, Start).Delivered, Mapped ? 0 : Current.size () + Case.Padding);
    }
  }
}

//
// The DXE core wants a volume's start aligned to its FvAlignment (at least
// 8) and refuses it silently otherwise. In place, the raw file's data are
// where the store put them; a pool copy is 8 bytes off a 16-byte boundary.
// Where in place would be refused, the copy is tried, as before.
//
TEST (LogoVolumeExposureTest, AlignmentTheCoreWantsDecidesBetweenInPlaceAndACopy) {
  struct {
    const char    *Name;
    bool          PaddedToEight;   ///< an empty file before the raw file puts its data 8 bytes off a 16-byte boundary
    EFI_STATUS    Mapped;
    bool          CopyTried;       ///< in a memory-mapped store
  } const  Cases[] = {
    { "data on a 16-byte boundary: exposed in place",         false, EFI_SUCCESS,   false },
    { "data 8 bytes off it: refused in place and as a copy", true,  EFI_NOT_FOUND, true  },
  };

  for (const auto &Case : Cases) {
    SCOPED_TRACE (Case.Name);
    std::vector<std::vector<uint8_t> >  Files;
    std::vector<uint8_t>                Inner = BuildLogoVolume ({ { mLogoTable[TEST_ENTRY].FileName, Logo (CURRENT) } }, Aligned (16));

    if (Case.PaddedToEight) {
      Files.push_back (WriteFfsFile (mOtherFile, EFI_FV_FILETYPE_FREEFORM, { }));
    }

    Files.push_back (RawFile (Inner, STATE_VALID));
    std::vector<uint8_t>  Volume = Store (Files, false);

    for (bool Mapped : { true, false }) {
      SCOPED_TRACE (Mapped ? "memory-mapped store" : "store read with ReadFile");
      FakeFirmware  Firmware;
      COPY_COUNTS   Start;

      Firmware.SetScreen (TEST_SCREEN_W, TEST_SCREEN_H);
      ASSERT_NE (Firmware.AddFirmwareVolume (Volume, Mapped), nullptr);
      ASSERT_EQ (OemBadgingDriverEntry (Firmware.ImageHandle (), Firmware.SystemTable ()), EFI_SUCCESS);
      Start = Firmware.CopyCounts ();
      GET_IMAGE_CALL  R = CallGetImage (0);
      EXPECT_EQ (R.Status, Mapped ? Case.Mapped : EFI_NOT_FOUND);
      if (R.Status == EFI_SUCCESS) {
        Firmware.FreeCallerBuffer (R.Image);
        EXPECT_EQ (CopiesSince (Firmware, Start).Delivered, 0u);
      } else {
        EXPECT_EQ (CopiesSince (Firmware, Start).Delivered, !Mapped || Case.CopyTried ? Inner.size () : 0);
      }

      EXPECT_EQ (Firmware.LiveAllocationCount (), 0u);
    }
  }
}
}
