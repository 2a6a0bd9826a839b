/** @file
  Host tests of the driver entry, GetImage's enumeration and delivery, the
  catalogue choice and the logo volume loader, inside the fake firmware.

  SPDX-License-Identifier: BSD-2-Clause-Patent
**/

#include "BmpBuilder.h"
#include "GetImageCall.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {
//
// A solid 24-bit bottom-up BMP whose colour names the catalogue entry, so the
// delivered bytes tell which entry was chosen. Sized at four tenths of the
// test screen, it comes back byte for byte whether or not it is resampled.
//
std::vector<uint8_t>
SolidBmp (
  uint32_t  Width,
  uint32_t  Height,
  uint8_t   Blue,
  uint8_t   Green,
  uint8_t   Red
  )
{
  // The colour is packed as 0xRRGGBB while a 24-bit BMP stores blue first, so Blue lands in the
  // first byte of each pixel, the byte EntryOfDelivered reads.
  return bmp::Solid24 (Width, Height, (Red << 16) | (Green << 8) | Blue);
}

// Each entry needs its own value, or a wrong choice could pass for the right one. Entry 0 gives
// 0x10 and entry 15 gives 0x10 + 135 = 0x97. The cast starts to wrap only at index 27 (16 + 243 =
// 259), so a catalogue grown beyond 27 entries needs a smaller step.
uint8_t
EntryColour (
  size_t  Index
  )
{
  return static_cast<uint8_t>(0x10 + Index * 9);
}

//
// Which entry a delivered logo came from: its first pixel's blue byte.
//
int
EntryOfDelivered (
  const UINT8  *Image
  )
{
  for (size_t Index = 0; Index < LOGO_CATALOGUE_SIZE; Index++) {
    // The pixel offset comes from the BMP's own header field instead of a fixed 54. Which pixel is
    // read does not matter, because the whole picture has one colour.
    if (Image[bmp::Get32 (Image, bmp::OFF_BITS)] == EntryColour (Index)) {
      return static_cast<int>(Index);
    }
  }

  // No expected entry is negative, so an unknown colour fails the caller's comparison instead of
  // being taken for entry 0.
  return -1;
}

// Builds one logo for every catalogue entry, stored under that entry's file name. Whatever entry
// the driver picks can therefore be loaded, and a wrong pick shows as a wrong colour, not as a
// missing file.
LOGO_FILES
CatalogueLogos (
  uint32_t  Width,
  uint32_t  Height
  )
{
  LOGO_FILES  Logos;

  for (size_t Index = 0; Index < LOGO_CATALOGUE_SIZE; Index++) {
    // Only blue varies between entries; green and red stay fixed, so DeliveryTest can rebuild the
    // expected bytes from the entry's index alone.
    Logos.emplace_back (
            mLogoTable[Index].FileName,
            SolidBmp (Width, Height, EntryColour (Index), 0x40, 0x80)
            );
  }

  return Logos;
}

// Built on the first call and shared by the tests that need the full catalogue at the standard
// size. The reference stays valid until the program ends, and being const it cannot carry one
// test's changes into another.
const std::vector<uint8_t> &
StandardOuterVolume (
  )
{
  // The logo volume is nested inside a file of the outer volume, so a logo can be read only after
  // the loader has exposed the inner volume.
  static const std::vector<uint8_t>  Volume = BuildOuterVolume (BuildLogoVolume (CatalogueLogos (TEST_LOGO_W, TEST_LOGO_H)));

  return Volume;
}

// GoogleTest builds a new fixture object for each test, so each one starts with its own fake
// firmware, on the standard screen, with the driver entry already run once. Volumes and the brand
// variable are left for the test to add.
class DriverSpineTest : public ::testing::Test {
protected:
  FakeFirmware    Firmware;

  void
  SetUp (
    ) override
  {
    Firmware.SetScreen (TEST_SCREEN_W, TEST_SCREEN_H);
    // A fatal failure in SetUp makes GoogleTest skip the test body, so no test runs against a
    // driver that did not start.
    ASSERT_EQ (OemBadgingDriverEntry (Firmware.ImageHandle (), Firmware.SystemTable ()), EFI_SUCCESS);
  }

  void
  SetBrand (
    const std::vector<uint8_t>  &Value
    )
  {
    // The variable gets exactly the vector's length. This lets a test store { 3, 0 }, whose first
    // byte is a valid brand but whose size is not one byte.
    Firmware.SetVariable (u"BrandNum", gBrandVariableGuid, Value.data (), Value.size ());
  }

  //
  // The chosen entry of a successful call, after which nothing but the
  // volumes the design keeps may stay allocated.
  //
  int
  DeliveredEntry (
    )
  {
    GET_IMAGE_CALL  R = CallGetImage (0);
    int             Entry;

    // ASSERT_EQ returns without a value and so cannot be used in a function returning int. The
    // expectation records the failure and the check below leaves before the image is touched.
    EXPECT_EQ (R.Status, EFI_SUCCESS);
    if (R.Status != EFI_SUCCESS) {
      return -1;
    }

    // The colour has to be read before the buffer is freed on the next line.
    Entry = EntryOfDelivered (R.Image);
    Firmware.FreeCallerBuffer (R.Image);
    EXPECT_EQ (Firmware.LiveAllocationCount (), 0u);
    return Entry;
  }
};

TEST_F (DriverSpineTest, EntryRecordsTablesOnlyWhenUnsetAndInstallsOnANewHandle) {
  EFI_SYSTEM_TABLE  *Table = Firmware.SystemTable ();
  EFI_HANDLE        Image  = Firmware.ImageHandle ();
  // SetUp has already installed the protocol once, so the count is taken relative to that and not
  // to zero.
  size_t            Before = Firmware.HandlesWith (gEfiOemBadgingProtocolGuid).size ();

  // SetUp's run of the entry filled these globals. Clearing them makes the next call take the path
  // that records them.
  gST          = nullptr;
  gBS          = nullptr;
  gRT          = nullptr;
  gImageHandle = nullptr;
  EXPECT_EQ (OemBadgingDriverEntry (Image, Table), EFI_SUCCESS);
  EXPECT_EQ (gST, Table);
  EXPECT_EQ (gBS, Table->BootServices);
  EXPECT_EQ (gRT, Table->RuntimeServices);
  EXPECT_EQ (gImageHandle, Image);
  EXPECT_EQ (mLogoCount, 16u);

  //
  // Already recorded: an entry with other arguments keeps them.
  //
  EXPECT_EQ (OemBadgingDriverEntry (reinterpret_cast<EFI_HANDLE>(0x99), Table), EFI_SUCCESS);
  // The value 0x99 is only a marker that is compared, not used as a handle. Had the second call
  // recorded its arguments, gImageHandle would now hold it.
  EXPECT_EQ (gImageHandle, Image);

  std::vector<EFI_HANDLE>  After = Firmware.HandlesWith (gEfiOemBadgingProtocolGuid);
  // Fatal, because the next lines index the two new elements. Both calls above install, the one
  // with the globals already set as well.
  ASSERT_EQ (After.size (), Before + 2);
  EXPECT_NE (After[Before], After[Before + 1]);
  EXPECT_EQ (Firmware.ProtocolOn (After.back (), gEfiOemBadgingProtocolGuid), &mOemBadging);
  EXPECT_EQ (mOemBadging.GetImage, &OemBadgingGetImage);
}

TEST_F (DriverSpineTest, EnumerationYieldsOneImageThenNotFoundWithOutputsUntouched) {
  Firmware.AddFirmwareVolume (StandardOuterVolume ());

  GET_IMAGE_CALL  First = CallGetImage (0);

  ASSERT_EQ (First.Status, EFI_SUCCESS);
  // The position jumps from 0 straight to 16, the number of catalogue entries, although one image
  // was delivered. That value is what ends the caller's enumeration on its next call.
  EXPECT_EQ (First.Instance, 16u);
  EXPECT_EQ (First.Format, EfiBadgingFormatBMP);
  EXPECT_EQ (First.Attribute, EfiBadgingDisplayAttributeCenter);
  EXPECT_EQ (First.X, 0u);
  EXPECT_EQ (First.Y, 0u);
  EXPECT_TRUE (Firmware.IsLive (First.Image));
  // The reported size covers the whole allocation, so the caller can account for every byte it
  // must free.
  EXPECT_EQ (Firmware.AllocationSize (First.Image), First.Size);

  // The three positions are the end itself, one past it and the largest UINT32. Adding one to the
  // last would wrap to 0, which would look like a fresh start.
  for (UINT32 Instance : { 16u, 17u, 0xFFFFFFFFu }) {
    SCOPED_TRACE (Instance);
    GET_IMAGE_CALL  Next = CallGetImage (Instance);
    EXPECT_EQ (Next.Status, EFI_NOT_FOUND);
    EXPECT_EQ (Next.Instance, Instance);
    EXPECT_TRUE (OutputsUntouched (Next));
  }

  //
  // Any position before the end gives the same image.
  //
  GET_IMAGE_CALL  Seventh = CallGetImage (7);

  // Position 7 does not select catalogue entry 7: the brand and the screen choose the logo, and
  // the position only tells whether the end has been reached.
  ASSERT_EQ (Seventh.Status, EFI_SUCCESS);
  EXPECT_EQ (Seventh.Instance, 16u);
  // The sizes must agree before the comparison below, which reads First.Size bytes from both
  // buffers.
  ASSERT_EQ (Seventh.Size, First.Size);
  EXPECT_EQ (std::memcmp (Seventh.Image, First.Image, First.Size), 0);

  Firmware.FreeCallerBuffer (First.Image);
  Firmware.FreeCallerBuffer (Seventh.Image);
  EXPECT_EQ (Firmware.LiveAllocationCount (), 0u);
}

TEST_F (DriverSpineTest, EveryBrandGetsItsLogoWithFormatCentreAndZeroCoordinates) {
  Firmware.AddFirmwareVolume (StandardOuterVolume ());
  for (uint8_t Brand = 1; Brand <= 4; Brand++) {
    SCOPED_TRACE (static_cast<int>(Brand));
    SetBrand ({ Brand });
    GET_IMAGE_CALL  R = CallGetImage (0);
    ASSERT_EQ (R.Status, EFI_SUCCESS);
    EXPECT_EQ (R.Format, EfiBadgingFormatBMP);
    EXPECT_EQ (R.Attribute, EfiBadgingDisplayAttributeCenter);
    EXPECT_EQ (R.X, 0u);
    EXPECT_EQ (R.Y, 0u);
    // Each brand owns four consecutive entries, one for each aspect class, and the 16:9 test
    // screen is class 1. Brand 1 gives entry 1, brand 3 gives 2 * 4 + 1 = 9 and brand 4 gives 13.
    EXPECT_EQ (EntryOfDelivered (R.Image), (Brand - 1) * 4 + 1);
    Firmware.FreeCallerBuffer (R.Image);
  }
}

struct BRAND_CASE {
  const char              *Name;
  // Tells a variable that does not exist from one that is stored.
  bool                    Present;
  std::vector<uint8_t>    Stored;
  int                     Entry;      ///< chosen on the 16:9 test screen
};

// A missing variable and one of the wrong size both fall back to brand 1, so { 3, 0 } gives entry
// 1 and not 9. A one-byte value outside 1 to 4 is different: it is taken as it stands and ends at
// entry 0.
TEST_F (DriverSpineTest, BrandIsTheVariablesOneByteElseBrandOne) {
  const BRAND_CASE  Cases[] = {
    { "no variable",                  false, { },     1  },
    { "brand three",                  true,  { 3 },   9  },
    { "two bytes count as absent",    true,  { 3, 0 }, 1 },
    { "brand 0 has no logos",         true,  { 0 },   0  },
    { "brand 5 has no logos",         true,  { 5 },   0  },
  };

  Firmware.AddFirmwareVolume (StandardOuterVolume ());
  for (const BRAND_CASE &Case : Cases) {
    SCOPED_TRACE (Case.Name);
    if (Case.Present) {
      SetBrand (Case.Stored);
    } else {
      // The cases share one firmware, so an absent variable has to be deleted or a value from an
      // earlier case would still be found.
      Firmware.DeleteVariable (u"BrandNum", gBrandVariableGuid);
    }

    EXPECT_EQ (DeliveredEntry (), Case.Entry);
  }
}

struct CLASS_CASE {
  UINTN    Width;
  UINTN    Height;
  UINT8    Class;
};

// Class 0 is 4:3, 1 is 16:9, 2 is 16:10 and 3 is 21:9. The height expected for a width is computed
// in whole numbers: 683 * 9 / 16 is 384.19, truncated to 384, and 860 * 9 / 21 truncates to 368,
// near enough to 360 for class 3. Shapes far from all four yield ASPECT_CLASS_NONE, while 0x0
// still counts as class 0.
TEST (AspectClassTest, ExactOrNearestClassElseNone) {
  const CLASS_CASE  Cases[] = {
    { 1024,   576,    1                 },
    { 1280,   800,    2                 },
    { 840,    360,    3                 },
    { 860,    360,    3                 },   // nearest: expected height 368
    { 683,    384,    1                 },   // expected height truncates to 384
    { 850,    750,    0                 },
    { 1280,   960,    0                 },
    { 0,      0,      0                 },
    { 1,      200000, ASPECT_CLASS_NONE },
    { 300000, 0,      ASPECT_CLASS_NONE },
  };

  for (const CLASS_CASE &Case : Cases) {
    SCOPED_TRACE (testing::Message () << Case.Width << "x" << Case.Height);
    EXPECT_EQ (FindAspectClass (Case.Width, Case.Height), Case.Class);
  }
}

struct SCREEN_CASE {
  const char    *Name;
  bool          Screen;
  UINT32        Width;
  UINT32        Height;
  // The size the choice is based on. It differs from the real screen in the 1024x768 and 1280x1024
  // cases, both measured as 850x750.
  UINTN         MeasuredWidth;
  UINTN         MeasuredHeight;
  UINT8         Brand;
  size_t        Entry;
};

// The entry is (brand - 1) * 4 + class: brand 3 at 860x360 gives 2 * 4 + 3 = 11. Where no class
// fits, the nearest shape decides, so brand 2 gets 4 + 0 = 4 on the tall screen and 4 + 3 = 7 on
// the flat one. A brand outside 1 to 4 gives entry 0 whatever the screen.
TEST (SelectLogoEntryTest, ChoosesByBrandAndMeasuredScreen) {
  const SCREEN_CASE  Cases[] = {
    { "16:9, brand 1",                   true,  1024,   576,    1024, 576,    1, 1  },
    { "16:10, brand 2",                  true,  1280,   800,    1280, 800,    2, 6  },
    { "21:9 nearest, brand 3",           true,  860,    360,    860,  360,    3, 11 },
    { "1024x768 measured as 850x750",    true,  1024,   768,    850,  750,    4, 12 },
    { "1280x1024 measured as 850x750",   true,  1280,   1024,   850,  750,    2, 4  },
    { "1280x960 unchanged, 4:3",         true,  1280,   960,    1280, 960,    1, 0  },
    { "no graphics output: class 0",     false, 0,      0,      0,    0,      3, 8  },
    { "brand 0: entry 0",                true,  2560,   1080,   2560, 1080,   0, 0  },
    { "brand 5: entry 0",                true,  1920,   1200,   1920, 1200,   5, 0  },
    { "no class, tall: nearest is 4:3",  true,  1,      200000, 1,    200000, 2, 4  },
    { "no class, flat: nearest is 21:9", true,  400000, 1,      400000, 1,    2, 7  },
    { "no class, zero height: 21:9",     true,  300000, 0,      300000, 0,    4, 15 },
  };

  for (const SCREEN_CASE &Case : Cases) {
    SCOPED_TRACE (Case.Name);
    // A new fake for each case, so that the case without a graphics output cannot see the screen
    // of the case before it.
    FakeFirmware  Firmware;

    if (Case.Screen) {
      Firmware.SetScreen (Case.Width, Case.Height);
    }

    const LOGO_SCREEN  Screen = CurrentScreen ();
    // Without a graphics output the size is reported as 0x0, which leads to class 0 instead of an
    // error.
    EXPECT_EQ (Screen.Width, Case.Screen ? Case.Width : 0u);
    EXPECT_EQ (Screen.Height, Case.Screen ? Case.Height : 0u);
    EXPECT_EQ (Screen.MeasuredWidth, Case.MeasuredWidth);
    EXPECT_EQ (Screen.MeasuredHeight, Case.MeasuredHeight);
    // Subtracting the table's start turns the returned pointer into an index. The cast makes both
    // sides signed for the comparison.
    EXPECT_EQ (SelectLogoEntry (Case.Brand, Screen.MeasuredWidth, Screen.MeasuredHeight) - mLogoTable, static_cast<ptrdiff_t>(Case.Entry));
  }
}

TEST (DeliveryTest, SmallLogoIsDeliveredInAZeroFilledPageLargeOneAtItsSize) {
  struct {
    const char    *Name;
    uint32_t      ScreenW, ScreenH;
    size_t        Entry;
    size_t        BmpSize;
    size_t        Delivered;
  } const  Cases[] = {
    { "64x36 logo: 6966 bytes", 160, 90, 1, 54 + 192 * 36, 54 + 192 * 36 },
    { "16x10 logo: 534 bytes",  40,  25, 2, 54 + 48 * 10,  4096          },
  };

  for (const auto &Case : Cases) {
    SCOPED_TRACE (Case.Name);
    FakeFirmware  Local;
    // Four tenths of the screen in whole numbers: 160x90 gives 64x36 and 40x25 gives 16x10. Logos
    // of that size come back unchanged, so whole files can be compared.
    uint32_t      Width  = 4 * Case.ScreenW / 10;
    uint32_t      Height = 4 * Case.ScreenH / 10;

    Local.SetScreen (Case.ScreenW, Case.ScreenH);
    Local.AddFirmwareVolume (BuildOuterVolume (BuildLogoVolume (CatalogueLogos (Width, Height))));
    ASSERT_EQ (OemBadgingDriverEntry (Local.ImageHandle (), Local.SystemTable ()), EFI_SUCCESS);

    std::vector<uint8_t>  Expected = SolidBmp (Width, Height, EntryColour (Case.Entry), 0x40, 0x80);
    // Holds the hand-computed size against the builder: a row of 64 pixels is 192 bytes and one of
    // 16 pixels is 48, both multiples of four, so no row padding is added.
    ASSERT_EQ (Expected.size (), Case.BmpSize);
    GET_IMAGE_CALL  R = CallGetImage (0);
    ASSERT_EQ (R.Status, EFI_SUCCESS);
    EXPECT_EQ (R.Size, Case.Delivered);
    EXPECT_EQ (Local.AllocationSize (R.Image), Case.Delivered);
    EXPECT_EQ (std::memcmp (R.Image, Expected.data (), Expected.size ()), 0);
    // The bytes after the BMP must be zero. For the 534-byte logo that is 4096 - 534 = 3562 bytes;
    // for the 6966-byte one both vectors are empty and compare equal.
    EXPECT_EQ (std::vector<uint8_t>(R.Image + Expected.size (), R.Image + R.Size), std::vector<uint8_t>(R.Size - Expected.size (), 0));
    Local.FreeCallerBuffer (R.Image);
    EXPECT_EQ (Local.LiveAllocationCount (), 0u);
  }
}

//
// Loader tests drive LoadLogoFromFv directly; GetImage maps all of its
// failures to EFI_NOT_FOUND.
//
class LogoLoaderTest : public ::testing::Test {
protected:
  // The driver entry is not run for these tests; the loader needs only the firmware tables.
  FakeFirmware    Firmware;

  EFI_STATUS
  Load (
    size_t  Entry,
    VOID    **Buffer,
    UINTN   *Size
    )
  {
    *Buffer = nullptr;
    *Size   = 0;
    // The loader requires this output, but its value is dropped because the fixture's tests judge
    // by status and buffer alone.
    CONST CHAR8  *Refusal;

    return LoadLogoFromFv (&mLogoTable[Entry].FileName, Buffer, Size, &Refusal);
  }
};

TEST_F (LogoLoaderTest, ReturnsTheSubtypeSectionOfTheFirstVolumeInHandleOrder) {
  std::vector<uint8_t>  First  = SolidBmp (3, 2, 0x11, 0x22, 0x33);
  std::vector<uint8_t>  Second = SolidBmp (3, 2, 0x44, 0x55, 0x66);
  VOID                  *Buffer;
  UINTN                 Size;

  Firmware.AddFirmwareVolume (BuildOuterVolume (BuildLogoVolume ({ { mLogoTable[2].FileName, First } })));
  // Holds the logo file directly, with no nesting, so it can be read without being exposed first.
  Firmware.AddFirmwareVolume (BuildFirmwareVolume ({ { mLogoTable[2].FileName, EFI_FV_FILETYPE_FREEFORM, { { EFI_SECTION_FREEFORM_SUBTYPE_GUID, gLogoSubtypeGuid, Second } }, { } } }));

  ASSERT_EQ (Load (2, &Buffer, &Size), EFI_SUCCESS);
  // Both logos are 3x2 and so equally long, which is why the size of First serves here although
  // the bytes are those of Second.
  ASSERT_EQ (Size, sizeof (EFI_GUID) + First.size ());
  EXPECT_EQ (std::memcmp (Buffer, &gLogoSubtypeGuid, sizeof (EFI_GUID)), 0);
  //
  // The flash volume holding the copy comes first in handle order; the
  // exposed logo volume is appended after it.
  //
  EXPECT_EQ (std::memcmp (static_cast<UINT8 *>(Buffer) + sizeof (EFI_GUID), Second.data (), Second.size ()), 0);
  // The nested volume was exposed once even though the logo was then taken from another volume.
  EXPECT_EQ (Firmware.ProcessFirmwareVolumeCalls (), 1u);
  gBS->FreePool (Buffer);
  EXPECT_EQ (Firmware.LiveAllocationCount (), 0u);

  // Neither volume has a file for entry 3, so the search runs through all of them and must leave
  // nothing allocated.
  EXPECT_EQ (Load (3, &Buffer, &Size), EFI_NOT_FOUND);
  EXPECT_EQ (Buffer, nullptr);
  EXPECT_EQ (Firmware.LiveAllocationCount (), 0u);
}

TEST_F (LogoLoaderTest, SkipsASectionWithAnotherSubtypeGuid) {
  const EFI_GUID        Foreign = { 0x12345678, 0x1234, 0x5678, { 1, 2, 3, 4, 5, 6, 7, 8 } };
  std::vector<uint8_t>  Logo    = SolidBmp (5, 3, 1, 2, 3);
  VOID                  *Buffer;
  UINTN                 Size;

  //
  // The foreign section is larger than the logo: reusing its buffer for the
  // next read would hand back a section that is not the logo's.
  //
  Firmware.AddFirmwareVolume (BuildFirmwareVolume ({ { mLogoTable[0].FileName, EFI_FV_FILETYPE_FREEFORM, { { EFI_SECTION_FREEFORM_SUBTYPE_GUID, Foreign, std::vector<uint8_t>(40, 0xEE) } }, { } } }));
  // Added second, so the loader meets the foreign section first and has to go on to a later
  // volume.
  Firmware.AddFirmwareVolume (BuildOuterVolume (BuildLogoVolume ({ { mLogoTable[0].FileName, Logo } })));

  ASSERT_EQ (Load (0, &Buffer, &Size), EFI_SUCCESS);
  ASSERT_EQ (Size, sizeof (EFI_GUID) + Logo.size ());
  EXPECT_EQ (std::memcmp (static_cast<UINT8 *>(Buffer) + sizeof (EFI_GUID), Logo.data (), Logo.size ()), 0);
  gBS->FreePool (Buffer);
  // Also covers the buffer read for the foreign section, which the loader has to free itself
  // because the caller never sees it.
  EXPECT_EQ (Firmware.LiveAllocationCount (), 0u);
}

TEST_F (LogoLoaderTest, MissingVolumeFileMakesNoDxeServicesCall) {
  VOID   *Buffer;
  UINTN  Size;

  EXPECT_EQ (Load (0, &Buffer, &Size), EFI_NOT_FOUND);

  // The logo file lies directly in this flash volume, yet the answer is still not found: without
  // the file that carries the nested logo volume the loader does not deliver it.
  Firmware.AddFirmwareVolume (BuildLogoVolume ({ { mLogoTable[0].FileName, SolidBmp (2, 2, 1, 1, 1) } }));
  EXPECT_EQ (Load (0, &Buffer, &Size), EFI_NOT_FOUND);
  EXPECT_EQ (Firmware.ProcessFirmwareVolumeCalls (), 0u);
  EXPECT_EQ (Firmware.TplHistory ().size (), 0u);
  EXPECT_EQ (Firmware.LiveAllocationCount (), 0u);
}

TEST (LogoLoaderTplTest, CallersTplIsBackOnSuccessAndFailure) {
  // The loader raises to TPL_HIGH_LEVEL to learn the caller's level, since RaiseTPL returns the
  // old one, then drops to TPL_APPLICATION, because the core cannot finish installing a volume at
  // TPL_CALLBACK. The second pair raises again and returns to the caller's level.
  const std::vector<TPL_EVENT>  Expected = {
    { true,  TPL_HIGH_LEVEL  },
    { false, TPL_APPLICATION },
    { true,  TPL_HIGH_LEVEL  },
    { false, TPL_CALLBACK    },
  };
  const EFI_STATUS              Outcomes[] = { EFI_SUCCESS, EFI_VOLUME_CORRUPTED, EFI_OUT_OF_RESOURCES };
  VOID                          *Buffer;
  UINTN                         Size;
  CONST CHAR8                   *Refusal;

  //
  // A fresh firmware for each outcome: once exposed, the volume is never
  // handed to the DXE services again.
  //
  for (EFI_STATUS Outcome : Outcomes) {
    SCOPED_TRACE (Outcome);
    FakeFirmware  Firmware;

    Firmware.AddFirmwareVolume (BuildOuterVolume (BuildLogoVolume ({ { mLogoTable[0].FileName, SolidBmp (2, 2, 1, 1, 1) } })));
    Firmware.SetTpl (TPL_CALLBACK);
    // With EFI_SUCCESS no failure is injected and the call goes through; the other two values
    // become the loader's own result.
    Firmware.FailProcessFirmwareVolume (Outcome);
    Buffer = nullptr;
    EXPECT_EQ (LoadLogoFromFv (&mLogoTable[0].FileName, &Buffer, &Size, &Refusal), Outcome);
    EXPECT_EQ (Firmware.Tpl (), TPL_CALLBACK);
    // Fatal, because the loop below indexes the history by the expected length.
    ASSERT_EQ (Firmware.TplHistory ().size (), Expected.size ());
    for (size_t Index = 0; Index < Expected.size (); Index++) {
      EXPECT_EQ (Firmware.TplHistory ()[Index].Raise, Expected[Index].Raise);
      EXPECT_EQ (Firmware.TplHistory ()[Index].Level, Expected[Index].Level);
    }

    if (Outcome == EFI_SUCCESS) {
      gBS->FreePool (Buffer);
    } else {
      EXPECT_EQ (Buffer, nullptr);
    }

    // After a failure the loader has no buffer to hand out, so everything it allocated must
    // already be gone.
    EXPECT_EQ (Firmware.LiveAllocationCount (), 0u);
  }
}

TEST_F (LogoLoaderTest, NamedVolumeExposedEarlierIsUsedAgain) {
  FV_OPTIONS  Named;
  VOID        *Buffer;
  UINTN       Size;

  Named.NameGuid = true;
  Firmware.AddFirmwareVolume (BuildOuterVolume (BuildLogoVolume ({ { mLogoTable[5].FileName, SolidBmp (2, 2, 1, 1, 1) } }, Named)));
  for (int Call = 0; Call < 3; Call++) {
    SCOPED_TRACE (Call);
    ASSERT_EQ (Load (5, &Buffer, &Size), EFI_SUCCESS);
    gBS->FreePool (Buffer);
    EXPECT_EQ (Firmware.LiveAllocationCount (), 0u);

    //
    // Later calls find the volume by its name, touching no TPL.
    //
    EXPECT_EQ (Firmware.TplHistory ().size (), Call == 0 ? 4u : 0u);
    // Setting the level also starts a new history, which is why the later calls can be held to 0
    // entries instead of the first call's 4.
    Firmware.SetTpl (TPL_APPLICATION);
  }

  EXPECT_EQ (Firmware.ProcessFirmwareVolumeCalls (), 1u);
}

TEST (LogoVolumeTest, VolumeLengthBeyondTheFileIsRefusedUnprocessed) {
  std::vector<uint8_t>  Inner = BuildLogoVolume ({ { mLogoTable[0].FileName, SolidBmp (2, 2, 1, 1, 1) } });
  // One length runs 8 bytes past the file, 0x10 ends before the FvLength field itself, and 0 is
  // empty. Each must be refused before the DXE services see the volume.
  const UINT64          Lengths[] = { Inner.size () + 8, 0x10, 0 };
  VOID                  *Buffer;
  UINTN                 Size;
  CONST CHAR8           *Refusal;

  for (UINT64 Length : Lengths) {
    SCOPED_TRACE (Length);
    FakeFirmware          Local;
    std::vector<uint8_t>  Patched = Inner;

    std::memcpy (&Patched[OFFSET_OF (EFI_FIRMWARE_VOLUME_HEADER, FvLength)], &Length, sizeof (Length));
    Local.AddFirmwareVolume (BuildOuterVolume (Patched));
    // In C++ an assignment yields the variable itself, so this clears Buffer and passes its
    // address in one expression.
    EXPECT_EQ (LoadLogoFromFv (&mLogoTable[0].FileName, &(Buffer = nullptr), &Size, &Refusal), EFI_NOT_FOUND);
    EXPECT_EQ (Local.ProcessFirmwareVolumeCalls (), 0u);
    EXPECT_EQ (Local.LiveAllocationCount (), 0u);
  }
}

TEST_F (LogoLoaderTest, NoDxeServicesOrNoVolumesIsNotFound) {
  VOID   *Buffer;
  UINTN  Size;

  // This volume would load normally, so the missing DXE services alone decide the result.
  Firmware.AddFirmwareVolume (BuildOuterVolume (BuildLogoVolume ({ { mLogoTable[0].FileName, SolidBmp (2, 2, 1, 1, 1) } })));
  Firmware.RemoveDxeServices ();
  EXPECT_EQ (Load (0, &Buffer, &Size), EFI_NOT_FOUND);
  EXPECT_EQ (Firmware.LiveAllocationCount (), 0u);
}

TEST (LogoVolumeTest, NoFirmwareVolumesIsNotFound) {
  // No volume is added, so the search for volume handles already comes back empty.
  FakeFirmware  Empty;
  VOID          *Buffer = nullptr;
  UINTN         Size;
  CONST CHAR8   *Refusal;

  EXPECT_EQ (LoadLogoFromFv (&mLogoTable[0].FileName, &Buffer, &Size, &Refusal), EFI_NOT_FOUND);
  EXPECT_EQ (Empty.LiveAllocationCount (), 0u);
}
}
