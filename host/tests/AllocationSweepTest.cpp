/** @file
  GetImage, of the badging and of the platform-logo protocol, against a pool
  that runs dry at every possible moment: for each scenario, one clean run
  counts the pool allocations of the call (the driver's own and those the
  firmware makes on its behalf: handle buffers, file and section data), then
  one run per allocation fails just that one. Every run must deliver exactly
  what the clean run did or be refused with EFI_NOT_FOUND and *Instance
  unchanged, leave the caller holding nothing but the delivered image and the
  firmware keeping no more than the clean run made it keep, and give the
  caller's TPL back. A write through a null pointer on the way would stop the
  sanitizers.

  SPDX-License-Identifier: BSD-2-Clause-Patent
**/

#include "BmpBuilder.h"
#include "GetImageCall.h"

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

struct SWEEP_CASE {
  const char                                   *Name;
  std::function<std::vector<uint8_t> ()>       Logo;
  EFI_TPL                                      CallerTpl;
  bool                                         NamedVolume;
  bool                                         ForeignCandidateFirst;   ///< a flash volume holds the file with another subtype GUID
  bool                                         PlatformLogo;            ///< through EDKII_PLATFORM_LOGO_PROTOCOL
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
    FakeFirmware  Firmware;
    RUN           R;
    size_t        Before;
    size_t        Handles;
    POOL_USAGE    Kept;

    Firmware.SetScreen (SCREEN_W, SCREEN_H);
    for (size_t Index = 0; Index < Volumes.size (); Index++) {
      EXPECT_NE (Firmware.AddFirmwareVolume (Volumes[Index], !Case.UnmappedStore || (Index + 1 < Volumes.size ())), nullptr);
    }

    EXPECT_EQ (OemBadgingDriverEntry (Firmware.ImageHandle (), Firmware.SystemTable ()), EFI_SUCCESS);
    Firmware.SetTpl (Case.CallerTpl);
    Handles = Firmware.HandlesWith (gEfiFirmwareVolume2ProtocolGuid).size ();
    Kept    = Firmware.KeptByFirmware ();
    Before  = Firmware.AllocatePoolCalls ();
    Firmware.FailAllocationAt (FailAt);
    if (Case.PlatformLogo) {
      const PLATFORM_LOGO_CALL  Call = CallPlatformLogo (0);

      Firmware.FailAllocationAt (0);
      R.Status   = Call.Status;
      R.Instance = Call.Instance;
      R.Image    = reinterpret_cast<UINT8 *>(Call.Image.Bitmap);
      if (R.Status == EFI_SUCCESS) {
        const size_t  Size = static_cast<size_t>(Call.Image.Width) * Call.Image.Height * sizeof (EFI_GRAPHICS_OUTPUT_BLT_PIXEL);

        EXPECT_EQ (Firmware.AllocationSize (R.Image), Size);
        R.Delivered.assign (R.Image, R.Image + Size);
        Firmware.FreeCallerBuffer (R.Image);
      } else {
        EXPECT_TRUE (OutputsUntouched (Call));
      }
    } else {
      const GET_IMAGE_CALL  Call = CallGetImage (0);

      Firmware.FailAllocationAt (0);
      R.Status   = Call.Status;
      R.Instance = Call.Instance;
      R.Image    = Call.Image;
      if (R.Status == EFI_SUCCESS) {
        EXPECT_EQ (Firmware.AllocationSize (R.Image), Call.Size);
        R.Delivered.assign (R.Image, R.Image + Call.Size);
        Firmware.FreeCallerBuffer (R.Image);
      } else {
        EXPECT_TRUE (OutputsUntouched (Call));
      }
    }

    R.Allocations      = Firmware.AllocatePoolCalls () - Before;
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
    { "8-bit, shrunk 2.4x: expanded, smoothed, resampled", [] { return bmp::Picture8 (151, 85); },  TPL_APPLICATION, false, false, false, false },
    { "24-bit, shrunk 1.8x: smoothed, resampled",           [] { return bmp::Picture24 (115, 65); }, TPL_APPLICATION, false, false, false, false },
    { "24-bit, shrunk 1.4x: no smoothing",                  [] { return bmp::Picture24 (90, 51); },  TPL_APPLICATION, false, false, false, false },
    { "8-bit, shrunk 1.4x: expanded, no smoothing",         [] { return bmp::Picture8 (91, 50); },   TPL_APPLICATION, false, false, false, false },
    { "24-bit, enlarged from 21x11",                        [] { return bmp::Picture24 (21, 11); },  TPL_APPLICATION, false, false, false, false },
    { "8-bit, enlarged from 13x7",                          [] { return bmp::Picture8 (13, 7); },    TPL_APPLICATION, false, false, false, false },
    { "24-bit at the target size: copied",                  [] { return bmp::Picture24 (TARGET_W, TARGET_H); }, TPL_APPLICATION, false, false, false, false },
    { "named logo volume, caller at TPL_CALLBACK",          [] { return bmp::Picture24 (115, 65); }, TPL_CALLBACK,    true,  false, false, false },
    { "a rejected candidate before the logo",               [] { return bmp::Picture8 (151, 85); },  TPL_APPLICATION, false, true,  false, false },
    { "platform logo: 8-bit, shrunk 2.4x",                  [] { return bmp::Picture8 (151, 85); },  TPL_APPLICATION, false, false, true,  false },
    { "platform logo: 24-bit at the target size",           [] { return bmp::Picture24 (TARGET_W, TARGET_H); }, TPL_APPLICATION, false, false, true,  false },
    { "platform logo: named volume, TPL_CALLBACK",          [] { return bmp::Picture24 (21, 11); },  TPL_CALLBACK,    true,  false, true,  false },
    { "store not memory-mapped: the logo volume read whole", [] { return bmp::Picture8 (151, 85); }, TPL_APPLICATION, false, false, false, true  },
    { "store not memory-mapped, named logo volume",         [] { return bmp::Picture24 (115, 65); }, TPL_CALLBACK,    true,  false, false, true  },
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
    if (Case.PlatformLogo) {
      EXPECT_EQ (Clean.Delivered.size (), TARGET_W * TARGET_H * sizeof (EFI_GRAPHICS_OUTPUT_BLT_PIXEL));
    } else {
      ASSERT_GE (Clean.Delivered.size (), 54u);
      EXPECT_EQ (bmp::Get32 (Clean.Delivered.data (), bmp::WIDTH), TARGET_W);
      EXPECT_EQ (bmp::Get32 (Clean.Delivered.data (), bmp::HEIGHT), TARGET_H);
      EXPECT_EQ (bmp::Get16 (Clean.Delivered.data (), bmp::BIT_COUNT), 24u);
    }
    EXPECT_EQ (Clean.Leaked, 0u);
    EXPECT_EQ (Clean.Exposed, 1u);
    EXPECT_EQ (Clean.Tpl, Case.CallerTpl);

    size_t  Refused = 0;
    for (size_t FailAt = 1; FailAt <= Clean.Allocations + 1; FailAt++) {
      SCOPED_TRACE (testing::Message () << "allocation " << FailAt << " of " << Clean.Allocations << " fails");
      const RUN  R = Run (Case, Volumes, FailAt);

      if (R.Status == EFI_SUCCESS) {
        EXPECT_TRUE (R.Delivered == Clean.Delivered);
        EXPECT_EQ (R.Instance, Case.PlatformLogo ? 1u : LOGO_CATALOGUE_SIZE);
      } else {
        EXPECT_EQ (R.Status, EFI_NOT_FOUND);
        EXPECT_EQ (R.Instance, 0u);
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
