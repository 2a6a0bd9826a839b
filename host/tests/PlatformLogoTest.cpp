/** @file
  EDKII_PLATFORM_LOGO_PROTOCOL in the fake firmware: installed beside the
  badging protocol unless the platform turns it off, one image whose blt
  holds the pixels the badging protocol delivers, placed where a badging
  caller draws them (or as Windows expects), and refusals that leave every
  output alone.

  SPDX-License-Identifier: BSD-2-Clause-Patent
**/

#include "GetImageCall.h"
#include "BmpBuilder.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace {
//
// A platform whose logo volume holds Logo for every entry, on a screen of
// that size, with the driver loaded.
//
void
Boot (
  FakeFirmware                &Firmware,
  const std::vector<uint8_t>  &Logo,
  UINT32                      ScreenWidth,
  UINT32                      ScreenHeight
  )
{
  Firmware.SetScreen (ScreenWidth, ScreenHeight);
  ASSERT_NE (Firmware.AddFirmwareVolume (BuildOuterVolume (BuildLogoVolume (SameLogoForEveryEntry (Logo)))), nullptr);
  ASSERT_EQ (OemBadgingDriverEntry (Firmware.ImageHandle (), Firmware.SystemTable ()), EFI_SUCCESS);
}

TEST (PlatformLogoTest, InstalledOnTheBadgingHandle) {
  FakeFirmware  Firmware;

  ASSERT_EQ (OemBadgingDriverEntry (Firmware.ImageHandle (), Firmware.SystemTable ()), EFI_SUCCESS);
  const std::vector<EFI_HANDLE>  Badging = Firmware.HandlesWith (gEfiOemBadgingProtocolGuid);
  const std::vector<EFI_HANDLE>  Logo    = Firmware.HandlesWith (gEdkiiPlatformLogoProtocolGuid);

  ASSERT_EQ (Badging.size (), 1u);
  ASSERT_EQ (Logo.size (), 1u);
  EXPECT_EQ (Logo[0], Badging[0]);
  EXPECT_EQ (Firmware.ProtocolOn (Logo[0], gEdkiiPlatformLogoProtocolGuid), &mPlatformLogo);
}

TEST (PlatformLogoTest, TurnedOffTheBadgingProtocolIsInstalledAlone) {
  FakeFirmware  Firmware;

  Firmware.SetPlatformLogoPcds (false, PLATFORM_LOGO_PLACEMENT_CATALOGUE);
  ASSERT_EQ (OemBadgingDriverEntry (Firmware.ImageHandle (), Firmware.SystemTable ()), EFI_SUCCESS);
  EXPECT_EQ (Firmware.HandlesWith (gEfiOemBadgingProtocolGuid).size (), 1u);
  EXPECT_TRUE (Firmware.HandlesWith (gEdkiiPlatformLogoProtocolGuid).empty ());
}

TEST (PlatformLogoTest, AFailedSecondInstallLeavesNoInterfaceOfTheUnloadedImage) {
  FakeFirmware  Firmware;

  Firmware.FailInstallProtocolAt (2, EFI_OUT_OF_RESOURCES);
  EXPECT_EQ (OemBadgingDriverEntry (Firmware.ImageHandle (), Firmware.SystemTable ()), EFI_OUT_OF_RESOURCES);
  EXPECT_TRUE (Firmware.HandlesWith (gEfiOemBadgingProtocolGuid).empty ());
  EXPECT_TRUE (Firmware.HandlesWith (gEdkiiPlatformLogoProtocolGuid).empty ());
}

struct BLT_CASE {
  const char              *Name;
  std::vector<uint8_t>    Logo;
  UINT32                  ScreenWidth, ScreenHeight;
};

//
// The blt holds, pixel for pixel, the BMP the badging protocol delivers for
// the same screen, whatever the logo's header carries, at every depth and
// kind of fit, and with rows that need padding in a BMP.
//
TEST (PlatformLogoTest, TheBltHoldsTheBadgingBmpsPixelsCentred) {
  bmp::LAYOUT  V5;
  bmp::LAYOUT  Trailing;

  V5.InfoSize       = 124;
  Trailing.Trailing = 2;

  //
  // Palette entries whose reserved byte is set, as some editors write
  // them: a blt pixel's reserved byte is 0 all the same.
  //
  std::vector<uint8_t>  Reserved8 = bmp::Picture8 (257, 144);
  for (size_t Entry = 0; Entry < 16; Entry++) {
    Reserved8[14 + 40 + 4 * Entry + 3] = 0xA5;
  }

  const BLT_CASE  Cases[] = {
    { "24-bit, shrunk",                          bmp::Picture24 (301, 170),          1280, 720 },
    { "8-bit, enlarged",                         bmp::Picture8 (45, 21),             1280, 800 },
    { "1024x768, fitted for 850x750",            bmp::Picture24 (200, 180),          1024, 768 },
    { "24-bit with a V5 header",                 bmp::Picture24 (97, 55, V5),        640,  360 },
    { "24-bit with bytes after its pixels",      bmp::Picture24 (97, 55, Trailing),  640,  360 },
    { "24-bit with bytes after, at its size",    bmp::Picture24 (256, 144, Trailing), 640, 360 },
    { "24-bit at its size, the file ending at its last pixel", bmp::Picture24 (256, 144), 640, 360 },
    { "8-bit at its size, odd width, reserved bytes set", Reserved8,                643, 360 },
    { "24-bit, odd width, shrunk by more than 2", bmp::Picture24 (645, 361),          640, 360 },
    { "8-bit, shrunk by 1.6 to 2",               bmp::Picture8 (460, 260),           640, 360 },
  };

  for (const BLT_CASE &Case : Cases) {
    SCOPED_TRACE (Case.Name);
    FakeFirmware  Firmware;

    Boot (Firmware, Case.Logo, Case.ScreenWidth, Case.ScreenHeight);

    const GET_IMAGE_CALL  Badging = CallGetImage (0);
    ASSERT_EQ (Badging.Status, EFI_SUCCESS);
    const std::vector<EFI_GRAPHICS_OUTPUT_BLT_PIXEL>  Expected = bmp::BltOfBmp (Badging.Image);
    const UINT32                                      Width    = bmp::Get32 (Badging.Image, bmp::WIDTH);
    const UINT32                                      Height   = bmp::Get32 (Badging.Image, bmp::HEIGHT);
    Firmware.FreeCallerBuffer (Badging.Image);

    const PLATFORM_LOGO_CALL  Call = CallPlatformLogo (0);
    ASSERT_EQ (Call.Status, EFI_SUCCESS);
    EXPECT_EQ (Call.Instance, 1u);
    EXPECT_EQ (Call.Image.Flags, 0u);
    ASSERT_EQ (Call.Image.Width, Width);
    ASSERT_EQ (Call.Image.Height, Height);
    EXPECT_EQ (Firmware.AllocationSize (Call.Image.Bitmap), Expected.size () * sizeof (EFI_GRAPHICS_OUTPUT_BLT_PIXEL));
    EXPECT_TRUE (bmp::SameBlt (Call.Image.Bitmap, Expected));
    EXPECT_EQ (Call.Attribute, EdkiiPlatformLogoDisplayAttributeCenter);
    EXPECT_EQ (Call.OffsetX, 0);
    EXPECT_EQ (Call.OffsetY, 0);
    Firmware.FreeCallerBuffer (Call.Image.Bitmap);
    EXPECT_EQ (Firmware.LiveAllocationCount (), 0u);

    //
    // BootLogoLib asks again with the instance it was given back.
    //
    const PLATFORM_LOGO_CALL  Next = CallPlatformLogo (Call.Instance);
    EXPECT_EQ (Next.Status, EFI_NOT_FOUND);
    EXPECT_EQ (Next.Instance, 1u);
    EXPECT_TRUE (OutputsUntouched (Next));
  }
}

TEST (PlatformLogoTest, FittedForTheConsolesScreenWhereTheConsoleHasOne) {
  //
  // With two displays the console's graphics output (ConSplitterDxe's) is in
  // the mode they share, which BootLogoLib draws and centres by, while the
  // first display's own graphics output may be in another.
  //
  enum CONSOLE { NO_CONSOLE, TEXT_CONSOLE, CONSOLE_SCREEN };
  struct {
    const char    *Name;
    CONSOLE       Console;
    UINT32        Width, Height;
  } const  Cases[] = {
    { "the console's 800x600, not the first display's 1920x1080", CONSOLE_SCREEN, 320, 240 },
    { "a text-only console: the first display's",                 TEXT_CONSOLE,   768, 432 },
    { "no console yet: the first display's",                      NO_CONSOLE,     768, 432 },
  };

  for (const auto &Case : Cases) {
    SCOPED_TRACE (Case.Name);
    FakeFirmware  Firmware;

    Boot (Firmware, bmp::Picture24 (64, 36), 1920, 1080);
    if (Case.Console == CONSOLE_SCREEN) {
      Firmware.SetConsoleScreen (800, 600);
    } else if (Case.Console == TEXT_CONSOLE) {
      Firmware.SetTextConsole ();
    }

    const PLATFORM_LOGO_CALL  Call = CallPlatformLogo (0);
    ASSERT_EQ (Call.Status, EFI_SUCCESS);
    EXPECT_EQ (Call.Image.Width, Case.Width);
    EXPECT_EQ (Call.Image.Height, Case.Height);
    Firmware.FreeCallerBuffer (Call.Image.Bitmap);
  }
}

struct WINDOWS_CASE {
  UINT32    ScreenWidth, ScreenHeight;
  INTN      OffsetY;     ///< 382 x H / 1000 - h / 2, h the logo's height
};

//
// The logo's centre 38.2 % down the real screen: on 1024x768 the logo is
// fitted for 850x750 (300 high) but drawn on 768 rows.
//
constexpr WINDOWS_CASE  mWindowsCases[] = {
  { 1920, 1080, 412 - 216 },
  { 1024, 768,  293 - 150 },
  { 1280, 1024, 391 - 150 },
  { 2560, 1080, 412 - 216 },
  { 1280, 800,  305 - 160 },
};

TEST (PlatformLogoTest, WindowsPlacementPutsTheCentreAt382PerMille) {
  for (const WINDOWS_CASE &Case : mWindowsCases) {
    SCOPED_TRACE (testing::Message () << Case.ScreenWidth << "x" << Case.ScreenHeight);
    FakeFirmware  Firmware;

    Firmware.SetPlatformLogoPcds (true, PLATFORM_LOGO_PLACEMENT_WINDOWS);
    Boot (Firmware, bmp::Picture24 (64, 36), Case.ScreenWidth, Case.ScreenHeight);

    const PLATFORM_LOGO_CALL  Call = CallPlatformLogo (0);
    ASSERT_EQ (Call.Status, EFI_SUCCESS);
    EXPECT_EQ (Call.Attribute, EdkiiPlatformLogoDisplayAttributeCenterTop);
    EXPECT_EQ (Call.OffsetX, 0);
    EXPECT_EQ (Call.OffsetY, Case.OffsetY);
    Firmware.FreeCallerBuffer (Call.Image.Bitmap);
  }
}

TEST (PlatformLogoTest, NoLogoToShowLeavesEveryOutputAndNothingAllocated) {
  FakeFirmware          Firmware;
  std::vector<uint8_t>  Rle = bmp::Picture8 (45, 21);

  bmp::Put32 (Rle, bmp::COMPRESSION, 1);
  Boot (Firmware, Rle, 1280, 720);

  const PLATFORM_LOGO_CALL  Refused = CallPlatformLogo (0);
  EXPECT_EQ (Refused.Status, EFI_NOT_FOUND);
  EXPECT_EQ (Refused.Instance, 0u);
  EXPECT_TRUE (OutputsUntouched (Refused));
  EXPECT_EQ (Firmware.LiveAllocationCount (), 0u);

  Firmware.RemoveScreen ();
  const PLATFORM_LOGO_CALL  NoScreen = CallPlatformLogo (0);
  EXPECT_EQ (NoScreen.Status, EFI_NOT_FOUND);
  EXPECT_TRUE (OutputsUntouched (NoScreen));

  const PLATFORM_LOGO_CALL  PastTheOne = CallPlatformLogo (7);
  EXPECT_EQ (PastTheOne.Status, EFI_NOT_FOUND);
  EXPECT_EQ (PastTheOne.Instance, 7u);
  EXPECT_EQ (Firmware.LiveAllocationCount (), 0u);
}

TEST (PlatformLogoTest, NullArgumentsAreRefused) {
  FakeFirmware                           Firmware;
  UINT32                                 Instance = 0;
  EFI_IMAGE_INPUT                        Image;
  EDKII_PLATFORM_LOGO_DISPLAY_ATTRIBUTE  Attribute;
  INTN                                   X;
  INTN                                   Y;

  Boot (Firmware, bmp::Picture24 (64, 36), 160, 90);
  const size_t  Before = Firmware.AllocatePoolCalls ();
  EXPECT_EQ (mPlatformLogo.GetImage (&mPlatformLogo, nullptr, &Image, &Attribute, &X, &Y), EFI_INVALID_PARAMETER);
  EXPECT_EQ (mPlatformLogo.GetImage (&mPlatformLogo, &Instance, nullptr, &Attribute, &X, &Y), EFI_INVALID_PARAMETER);
  EXPECT_EQ (mPlatformLogo.GetImage (&mPlatformLogo, &Instance, &Image, nullptr, &X, &Y), EFI_INVALID_PARAMETER);
  EXPECT_EQ (mPlatformLogo.GetImage (&mPlatformLogo, &Instance, &Image, &Attribute, nullptr, &Y), EFI_INVALID_PARAMETER);
  EXPECT_EQ (mPlatformLogo.GetImage (&mPlatformLogo, &Instance, &Image, &Attribute, &X, nullptr), EFI_INVALID_PARAMETER);
  EXPECT_EQ (Firmware.AllocatePoolCalls (), Before);
}

//
// Where each caller draws a W x H logo on an SW x SH screen. A badging boot
// manager counts the coordinates inwards from the edges the attribute names
// and ignores them on a centred axis; BootLogoLib adds its offsets to the
// spot its attribute names.
//
struct SPOT {
  INTN    X;
  INTN    Y;
};

constexpr INTN  SW = 800, SH = 600, W = 120, H = 50, CX = 7, CY = 11;

SPOT
BadgingCallerSpot (
  EFI_BADGING_DISPLAY_ATTRIBUTE  Attribute
  )
{
  switch (Attribute) {
    case EfiBadgingDisplayAttributeLeftTop:      return { CX, CY };
    case EfiBadgingDisplayAttributeCenterTop:    return { (SW - W) / 2, CY };
    case EfiBadgingDisplayAttributeRightTop:     return { SW - W - CX, CY };
    case EfiBadgingDisplayAttributeCenterRight:  return { SW - W - CX, (SH - H) / 2 };
    case EfiBadgingDisplayAttributeRightBottom:  return { SW - W - CX, SH - H - CY };
    case EfiBadgingDisplayAttributeCenterBottom: return { (SW - W) / 2, SH - H - CY };
    case EfiBadgingDisplayAttributeLeftBottom:   return { CX, SH - H - CY };
    case EfiBadgingDisplayAttributeCenterLeft:   return { CX, (SH - H) / 2 };
    case EfiBadgingDisplayAttributeCenter:       return { (SW - W) / 2, (SH - H) / 2 };
    default:                                     return { CX, CY };
  }
}

SPOT
BootLogoLibSpot (
  EDKII_PLATFORM_LOGO_DISPLAY_ATTRIBUTE  Attribute,
  INTN                                   OffsetX,
  INTN                                   OffsetY
  )
{
  SPOT  Spot;

  switch (Attribute) {
    case EdkiiPlatformLogoDisplayAttributeLeftTop:      Spot = { 0, 0 }; break;
    case EdkiiPlatformLogoDisplayAttributeCenterTop:    Spot = { (SW - W) / 2, 0 }; break;
    case EdkiiPlatformLogoDisplayAttributeRightTop:     Spot = { SW - W, 0 }; break;
    case EdkiiPlatformLogoDisplayAttributeCenterLeft:   Spot = { 0, (SH - H) / 2 }; break;
    case EdkiiPlatformLogoDisplayAttributeCenter:       Spot = { (SW - W) / 2, (SH - H) / 2 }; break;
    case EdkiiPlatformLogoDisplayAttributeCenterRight:  Spot = { SW - W, (SH - H) / 2 }; break;
    case EdkiiPlatformLogoDisplayAttributeLeftBottom:   Spot = { 0, SH - H }; break;
    case EdkiiPlatformLogoDisplayAttributeCenterBottom: Spot = { (SW - W) / 2, SH - H }; break;
    case EdkiiPlatformLogoDisplayAttributeRightBottom:  Spot = { SW - W, SH - H }; break;
    default:                                            return { -1, -1 };
  }

  return { Spot.X + OffsetX, Spot.Y + OffsetY };
}

TEST (LogoPlacementTest, BootLogoLibDrawsWhereABadgingCallerWould) {
  for (UINT32 Value = EfiBadgingDisplayAttributeLeftTop; Value <= EfiBadgingDisplayAttributeCustomized; Value++) {
    SCOPED_TRACE (testing::Message () << "badging attribute " << Value);
    const EFI_BADGING_DISPLAY_ATTRIBUTE    Attribute = static_cast<EFI_BADGING_DISPLAY_ATTRIBUTE>(Value);
    EDKII_PLATFORM_LOGO_DISPLAY_ATTRIBUTE  Mapped;
    INTN                                   OffsetX;
    INTN                                   OffsetY;

    MapLogoPlacement (Attribute, CX, CY, &Mapped, &OffsetX, &OffsetY);
    const SPOT  Want = BadgingCallerSpot (Attribute);
    const SPOT  Got  = BootLogoLibSpot (Mapped, OffsetX, OffsetY);
    EXPECT_EQ (Got.X, Want.X);
    EXPECT_EQ (Got.Y, Want.Y);
  }
}
}
