/** @file
  The fitting stage in the fake firmware: FitLogoToScreen against the
  measured screen, and GetImage delivering a fitted logo read from a real
  logo volume, or refusing one with nothing left allocated.

  SPDX-License-Identifier: BSD-2-Clause-Patent
**/

#include "GetImageCall.h"
#include "BmpBuilder.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

using bmp::Get16;
using bmp::Get32;

namespace {
//
// An 8-bit logo of odd size with a colour palette, its row padding set: the
// stage must expand, smooth or not, and resample it.
//
std::vector<uint8_t>
PaletteLogo (
  uint32_t  Width,
  uint32_t  Height
  )
{
  return bmp::Picture8 (Width, Height, { 0xFF });
}

class FittingStageTest : public ::testing::Test {
protected:
  FakeFirmware    Firmware;
};

struct SCREEN_CASE {
  UINT32    Width, Height;
  UINT32    TargetWidth, TargetHeight;
};

constexpr SCREEN_CASE  mScreenCases[] = {
  { 1280, 800,  512,  320 },
  { 1024, 768,  340,  300 },   // measured as 850x750
  { 1280, 1024, 340,  300 },   // likewise
  { 1280, 960,  512,  384 },
  { 1920, 1080, 768,  432 },
  { 2560, 1080, 1024, 432 },   // 21:9
  { 800,  600,  320,  240 },
  { 3,    3,    1,    1   },
};

TEST_F (FittingStageTest, FitsToFourTenthsOfTheMeasuredScreen) {
  for (const SCREEN_CASE &Case : mScreenCases) {
    SCOPED_TRACE (testing::Message () << Case.Width << "x" << Case.Height);
    std::vector<uint8_t>  Logo   = PaletteLogo (193, 58);
    UINT8                 *Fitted = nullptr;
    UINTN                 Size    = 0;
    const size_t          Pixels  = bmp::Stride (Case.TargetWidth, 24) * Case.TargetHeight;

    Firmware.SetScreen (Case.Width, Case.Height);
    const LOGO_SCREEN  Screen = CurrentScreen ();
    ASSERT_EQ (FitLogoToScreen (Logo.data (), Logo.size (), &Screen, 0, &Fitted, &Size), EFI_SUCCESS);
    ASSERT_NE (Fitted, Logo.data ());
    EXPECT_EQ (Size, 54 + Pixels);
    EXPECT_EQ (Firmware.AllocationSize (Fitted), Size);
    EXPECT_EQ (Get32 (Fitted, bmp::FILE_SIZE), Size);
    EXPECT_EQ (Get32 (Fitted, bmp::WIDTH), Case.TargetWidth);
    EXPECT_EQ (Get32 (Fitted, bmp::HEIGHT), Case.TargetHeight);
    EXPECT_EQ (Get32 (Fitted, bmp::SIZE_IMAGE), Pixels);
    EXPECT_EQ (Get32 (Fitted, bmp::OFF_BITS), 54u);
    EXPECT_EQ (Get16 (Fitted, bmp::BIT_COUNT), 24u);
    EXPECT_EQ (Firmware.LiveAllocationCount (), 1u);   // the fitted image, nothing else
    Firmware.FreeCallerBuffer (Fitted);
  }
}

TEST_F (FittingStageTest, NoScreenOrOneTooSmallIsRefusedWithoutAllocating) {
  struct {
    const char    *Name;
    bool          Screen;
    UINT32        Width, Height;
  } const  Cases[] = {
    { "no graphics output", false, 0,    0    },
    { "2x2: target 0x0",    true,  2,    2    },
    { "1000x2: no rows",    true,  1000, 2    },
    { "2x1000: no columns", true,  2,    1000 },
  };

  for (const auto &Case : Cases) {
    SCOPED_TRACE (Case.Name);
    std::vector<uint8_t>  Logo   = PaletteLogo (9, 5);
    UINT8                 *Fitted = reinterpret_cast<UINT8 *>(0x1);
    UINTN                 Size    = 0x5A5A;

    if (Case.Screen) {
      Firmware.SetScreen (Case.Width, Case.Height);
    } else {
      Firmware.RemoveScreen ();
    }

    const LOGO_SCREEN  Screen = CurrentScreen ();
    size_t        Calls  = Firmware.AllocatePoolCalls ();
    EXPECT_EQ (FitLogoToScreen (Logo.data (), Logo.size (), &Screen, 0, &Fitted, &Size), EFI_NOT_FOUND);
    EXPECT_EQ (Firmware.AllocatePoolCalls (), Calls);
    EXPECT_EQ (Fitted, reinterpret_cast<UINT8 *>(0x1));
    EXPECT_EQ (Size, 0x5A5Au);
  }
}

TEST_F (FittingStageTest, AnAllocationFailureAnywhereIsNotFoundWithNothingLeft) {
  //
  // Fail the first, second, ... allocation of the stage until it has none
  // left to fail: every earlier one must come back EFI_NOT_FOUND and leave
  // the pool as it found it.
  //
  Firmware.SetScreen (160, 90);   // 64x36: a shrink, so the row engine's working memory is allocated too
  size_t  Failing;
  for (Failing = 1; Failing < 16; Failing++) {
    SCOPED_TRACE (testing::Message () << "allocation " << Failing << " fails");
    std::vector<uint8_t>  Logo   = PaletteLogo (150, 80);
    UINT8                 *Fitted = nullptr;
    UINTN                 Size    = 0;

    const LOGO_SCREEN  Screen = CurrentScreen ();
    Firmware.FailAllocationAt (Failing);
    EFI_STATUS  Status = FitLogoToScreen (Logo.data (), Logo.size (), &Screen, 0, &Fitted, &Size);
    Firmware.FailAllocationAt (0);
    if (Status == EFI_SUCCESS) {
      Firmware.FreeCallerBuffer (Fitted);
      break;
    }

    EXPECT_EQ (Status, EFI_OUT_OF_RESOURCES);
    EXPECT_EQ (Firmware.LiveAllocationCount (), 0u);
  }

  EXPECT_GT (Failing, 1u) << "the stage allocated nothing";
  EXPECT_LT (Failing, 16u) << "the stage never succeeded";
}

//
// GetImage end to end: every catalogue entry carries the same logo.
//
class FittedDeliveryTest : public ::testing::Test {
protected:
  FakeFirmware    Firmware;

  void
  Install (
    const std::vector<uint8_t>  &Logo
    )
  {
    Firmware.AddFirmwareVolume (BuildOuterVolume (BuildLogoVolume (SameLogoForEveryEntry (Logo))));
    ASSERT_EQ (OemBadgingDriverEntry (Firmware.ImageHandle (), Firmware.SystemTable ()), EFI_SUCCESS);
  }

  void
  ExpectRefused (
    const GET_IMAGE_CALL  &D
    )
  {
    EXPECT_EQ (D.Status, EFI_NOT_FOUND);
    EXPECT_EQ (D.Instance, 0u);
    EXPECT_TRUE (OutputsUntouched (D));
    EXPECT_EQ (Firmware.LiveAllocationCount (), 0u);
  }
};

TEST_F (FittedDeliveryTest, DeliversThePaletteLogoFittedTo21By9) {
  std::vector<uint8_t>  Logo = PaletteLogo (193, 58);

  Firmware.SetScreen (2560, 1080);
  Install (Logo);
  GET_IMAGE_CALL  D = CallGetImage (0);
  ASSERT_EQ (D.Status, EFI_SUCCESS);
  EXPECT_EQ (D.Instance, 16u);
  EXPECT_EQ (D.Size, 54u + 3072 * 432);
  EXPECT_EQ (Get32 (D.Image, bmp::FILE_SIZE), D.Size);
  EXPECT_EQ (Get32 (D.Image, bmp::WIDTH), 1024u);
  EXPECT_EQ (Get32 (D.Image, bmp::HEIGHT), 432u);
  EXPECT_EQ (Get16 (D.Image, bmp::BIT_COUNT), 24u);
  //
  // Pixel (0, 0) samples the source's exactly, expanded through the palette.
  //
  EXPECT_EQ (bmp::Pixel24 (D.Image, 0, 0), bmp::Get32 (Logo.data (), 54) & 0xFFFFFF);
  Firmware.FreeCallerBuffer (D.Image);
  EXPECT_EQ (Firmware.LiveAllocationCount (), 0u);
}

TEST_F (FittedDeliveryTest, AMalformedLogoIsRefusedWithInstanceUnchanged) {
  std::vector<uint8_t>  Logo = PaletteLogo (193, 58);

  bmp::Put32 (Logo, bmp::COMPRESSION, 1);   // claims RLE8
  Firmware.SetScreen (1280, 800);
  Install (Logo);
  ExpectRefused (CallGetImage (0));
}

TEST_F (FittedDeliveryTest, NoScreenIsRefusedWithInstanceUnchanged) {
  Firmware.RemoveScreen ();
  Install (PaletteLogo (30, 20));
  ExpectRefused (CallGetImage (0));
}

TEST_F (FittedDeliveryTest, AnAllocationFailureAnywhereIsRefusedWithNothingLeaked) {
  Firmware.SetScreen (160, 100);   // 64x40 from 150x80: handle lists, the section, the fitted image, working memory
  Install (PaletteLogo (150, 80));
  size_t  Failing;
  for (Failing = 1; Failing < 32; Failing++) {
    SCOPED_TRACE (testing::Message () << "allocation " << Failing << " fails");
    Firmware.FailAllocationAt (Failing);
    GET_IMAGE_CALL  D = CallGetImage (0);
    Firmware.FailAllocationAt (0);
    if (D.Status == EFI_SUCCESS) {
      Firmware.FreeCallerBuffer (D.Image);
      break;
    }

    ExpectRefused (D);
  }

  EXPECT_GT (Failing, 1u) << "GetImage allocated nothing";
  EXPECT_LT (Failing, 32u) << "GetImage never succeeded";
  EXPECT_EQ (Firmware.LiveAllocationCount (), 0u);
}
}
