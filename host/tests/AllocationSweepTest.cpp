/** @file
  GetImage against a pool that runs dry at every possible moment: for each
  scenario, one clean run counts the pool allocations of the call (the
  driver's own and those the firmware makes on its behalf: handle buffers,
  file and section data), then one run per allocation fails just that one.
  Every run must deliver exactly what the clean run did or be refused with
  EFI_NOT_FOUND and *Instance unchanged, leave the caller holding nothing
  but the delivered image and the firmware keeping no more than the clean
  run made it keep, and give the caller's TPL back. A write through a null pointer on the way would stop the sanitizers.

  SPDX-License-Identifier: BSD-2-Clause-Patent
**/

#include "BmpBuilder.h"
#include "FakeFirmware.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <vector>

namespace {
//
// 160x90 is 16:9; four tenths of it is 64x36, and entry 1 (brand 1, 16:9)
// is the one read.
//
constexpr UINT32  SCREEN_W = 160;
constexpr UINT32  SCREEN_H = 90;
constexpr UINT32  TARGET_W = 64;
constexpr UINT32  TARGET_H = 36;
constexpr size_t  ENTRY    = 1;

const EFI_GUID  mForeignSubtype = { 0x0DECAF00, 0x0BAD, 0x4F00, { 0xD0, 0x0D, 0xFE, 0xED, 0x00, 0x00, 0x00, 0x03 } };

std::vector<uint8_t>
Logo24 (
  uint32_t  Width,
  uint32_t  Height
  )
{
  std::vector<uint32_t>  Pixels;

  for (uint32_t Y = 0; Y < Height; Y++) {
    for (uint32_t X = 0; X < Width; X++) {
      Pixels.push_back (((X * 251 / Width) << 16) | ((Y * 241 / Height) << 8) | ((X * Y) & 0xFF));
    }
  }

  return bmp::Make (Width, Height, 24, Pixels);
}

std::vector<uint8_t>
Logo8 (
  uint32_t  Width,
  uint32_t  Height
  )
{
  std::vector<uint32_t>  Palette;
  std::vector<uint32_t>  Pixels;

  for (uint32_t Index = 0; Index < 16; Index++) {
    Palette.push_back ((Index * 16) | ((255 - Index * 13) << 8) | ((Index * 37 % 256) << 16));
  }

  for (uint32_t Y = 0; Y < Height; Y++) {
    for (uint32_t X = 0; X < Width; X++) {
      Pixels.push_back ((X / 2 + Y) % 16);
    }
  }

  return bmp::Make (Width, Height, 8, Pixels, Palette);
}

struct SWEEP_CASE {
  const char                                   *Name;
  std::function<std::vector<uint8_t> ()>       Logo;
  EFI_TPL                                      CallerTpl;
  bool                                         NamedVolume;
  bool                                         ForeignCandidateFirst;   ///< a flash volume holds the file with another subtype GUID
  bool                                         UnmappedStore;           ///< the volume holding the logo volume is not memory-mapped: ReadFile copies it
};

struct RUN {
  EFI_STATUS              Status;
  UINT32                  Instance;
  UINT8                   *Image;         ///< as returned; not to be read after the run
  std::vector<uint8_t>    Delivered;
  size_t                  Allocations;    ///< AllocatePool calls during GetImage
  size_t                  Leaked;         ///< pool the caller still holds
  size_t                  Exposed;        ///< FV2 handles the call added
  POOL_USAGE              Kept;           ///< what the call left the firmware keeping
  EFI_TPL                 Tpl;
};

class AllocationSweepTest : public ::testing::Test {
protected:
  //
  // One GetImage call on a fresh firmware with the FailAt-th allocation of
  // the call failing (0: none); the delivered image is freed as the boot
  // manager would.
  //
  static RUN
  Run (
    const SWEEP_CASE                          &Case,
    const std::vector<std::vector<uint8_t> >  &Volumes,
    size_t                                    FailAt
    )
  {
    FakeFirmware                   Firmware;
    RUN                            R;
    size_t                         Before;
    EFI_BADGING_FORMAT             Format    = EfiBadgingFormatUnknown;
    EFI_BADGING_DISPLAY_ATTRIBUTE  Attribute = EfiBadgingDisplayAttributeCustomized;
    UINTN                          Size      = 0x5A5A;
    UINTN                          X         = 0x5A5A;
    UINTN                          Y         = 0x5A5A;
    size_t                         Handles;
    POOL_USAGE                     Kept;

    Firmware.SetScreen (SCREEN_W, SCREEN_H);
    for (size_t Index = 0; Index < Volumes.size (); Index++) {
      EXPECT_NE (Firmware.AddFirmwareVolume (Volumes[Index], !Case.UnmappedStore || (Index + 1 < Volumes.size ())), nullptr);
    }

    EXPECT_EQ (OemBadgingDriverEntry (Firmware.ImageHandle (), Firmware.SystemTable ()), EFI_SUCCESS);
    Firmware.SetTpl (Case.CallerTpl);
    Handles = Firmware.HandlesWith (gEfiFirmwareVolume2ProtocolGuid).size ();
    Kept    = Firmware.KeptByFirmware ();
    R.Instance = 0;
    R.Image    = reinterpret_cast<UINT8 *>(0x1);
    Before     = Firmware.AllocatePoolCalls ();
    Firmware.FailAllocationAt (FailAt);
    R.Status = mOemBadging.GetImage (&mOemBadging, &R.Instance, &Format, &R.Image, &Size, &Attribute, &X, &Y);
    Firmware.FailAllocationAt (0);
    R.Allocations = Firmware.AllocatePoolCalls () - Before;
    if (R.Status == EFI_SUCCESS) {
      EXPECT_EQ (Firmware.AllocationSize (R.Image), Size);
      R.Delivered.assign (R.Image, R.Image + Size);
      Firmware.FreeCallerBuffer (R.Image);
    } else {
      EXPECT_EQ (Size, 0x5A5Au);
      EXPECT_EQ (Format, EfiBadgingFormatUnknown);
    }

    R.Leaked           = Firmware.LiveAllocationCount ();
    R.Exposed          = Firmware.HandlesWith (gEfiFirmwareVolume2ProtocolGuid).size () - Handles;
    R.Kept.Allocations = Firmware.KeptByFirmware ().Allocations - Kept.Allocations;
    R.Kept.Bytes       = Firmware.KeptByFirmware ().Bytes - Kept.Bytes;
    R.Tpl              = Firmware.Tpl ();
    return R;
  }
};

TEST_F (AllocationSweepTest, EveryFailingAllocationGivesTheCleanResultOrACleanRefusal) {
  const SWEEP_CASE  Cases[] = {
    { "8-bit, shrunk 2.4x: expanded, smoothed, resampled", [] { return Logo8 (151, 85); },  TPL_APPLICATION, false, false, false },
    { "24-bit, shrunk 1.8x: smoothed, resampled",           [] { return Logo24 (115, 65); }, TPL_APPLICATION, false, false, false },
    { "24-bit, shrunk 1.4x: no smoothing",                  [] { return Logo24 (90, 51); },  TPL_APPLICATION, false, false, false },
    { "8-bit, shrunk 1.4x: expanded, no smoothing",         [] { return Logo8 (91, 50); },   TPL_APPLICATION, false, false, false },
    { "24-bit, enlarged from 21x11",                        [] { return Logo24 (21, 11); },  TPL_APPLICATION, false, false, false },
    { "8-bit, enlarged from 13x7",                          [] { return Logo8 (13, 7); },    TPL_APPLICATION, false, false, false },
    { "24-bit at the target size: copied",                  [] { return Logo24 (TARGET_W, TARGET_H); }, TPL_APPLICATION, false, false, false },
    { "named logo volume, caller at TPL_CALLBACK",          [] { return Logo24 (115, 65); }, TPL_CALLBACK,    true,  false, false },
    { "a rejected candidate before the logo",               [] { return Logo8 (151, 85); },  TPL_APPLICATION, false, true,  false },
    { "store not memory-mapped: the logo volume read whole", [] { return Logo8 (151, 85); }, TPL_APPLICATION, false, false, true  },
    { "store not memory-mapped, named logo volume",         [] { return Logo24 (115, 65); }, TPL_CALLBACK,    true,  false, true  },
  };

  for (const SWEEP_CASE &Case : Cases) {
    SCOPED_TRACE (Case.Name);
    std::vector<uint8_t>                Logo = Case.Logo ();
    std::vector<std::vector<uint8_t> >  Volumes;
    FV_OPTIONS                          Inner;

    Inner.NameGuid = Case.NamedVolume;
    if (Case.ForeignCandidateFirst) {
      Volumes.push_back (
                BuildFirmwareVolume ({ FV_FILE { mLogoTable[ENTRY].FileName, EFI_FV_FILETYPE_FREEFORM, { FV_SECTION { EFI_SECTION_FREEFORM_SUBTYPE_GUID, mForeignSubtype, Logo } }, { } } })
                );
    }

    Volumes.push_back (BuildOuterVolume (BuildLogoVolume ({ { mLogoTable[ENTRY].FileName, Logo } }, Inner)));

    const RUN  Clean = Run (Case, Volumes, 0);
    ASSERT_EQ (Clean.Status, EFI_SUCCESS);
    ASSERT_GE (Clean.Delivered.size (), 54u);
    EXPECT_EQ (bmp::Get32 (Clean.Delivered.data (), bmp::WIDTH), TARGET_W);
    EXPECT_EQ (bmp::Get32 (Clean.Delivered.data (), bmp::HEIGHT), TARGET_H);
    EXPECT_EQ (bmp::Get16 (Clean.Delivered.data (), bmp::BIT_COUNT), 24u);
    EXPECT_EQ (Clean.Leaked, 0u);
    EXPECT_EQ (Clean.Exposed, 1u);
    EXPECT_EQ (Clean.Tpl, Case.CallerTpl);

    size_t  Refused = 0;
    for (size_t FailAt = 1; FailAt <= Clean.Allocations + 1; FailAt++) {
      SCOPED_TRACE (testing::Message () << "allocation " << FailAt << " of " << Clean.Allocations << " fails");
      const RUN  R = Run (Case, Volumes, FailAt);

      if (R.Status == EFI_SUCCESS) {
        EXPECT_TRUE (R.Delivered == Clean.Delivered);
        EXPECT_EQ (R.Instance, LOGO_CATALOGUE_SIZE);
      } else {
        EXPECT_EQ (R.Status, EFI_NOT_FOUND);
        EXPECT_EQ (R.Instance, 0u);
        EXPECT_EQ (R.Image, reinterpret_cast<UINT8 *>(0x1));
        Refused++;
      }

      //
      // The failure must have been met: a run that stopped short of the
      // FailAt-th allocation never saw it.
      //
      if (FailAt <= Clean.Allocations) {
        EXPECT_GE (R.Allocations, FailAt);
      } else {
        EXPECT_EQ (R.Status, EFI_SUCCESS);
      }

      EXPECT_EQ (R.Leaked, 0u);
      EXPECT_LE (R.Exposed, 1u);
      EXPECT_LE (R.Kept.Allocations, Clean.Kept.Allocations);
      EXPECT_LE (R.Kept.Bytes, Clean.Kept.Bytes);
      EXPECT_EQ (R.Tpl, Case.CallerTpl);
    }

    EXPECT_GT (Refused, 0u);
  }
}
}
