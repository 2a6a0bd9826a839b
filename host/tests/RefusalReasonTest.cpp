/** @file
  Every way GetImage can refuse a logo says why on the debug output, as a
  platform's DEBUG build prints it; a delivery and the end of the
  enumeration say nothing.

  SPDX-License-Identifier: BSD-2-Clause-Patent
**/

#include "BmpBuilder.h"
#include "GetImageCall.h"
#include "HostDebugLib.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {
// Loads the driver into a fresh fake firmware for each case, calls GetImage once and reads back
// the debug messages it left. The first test walks a table of platforms, each shaped by a callback
// that runs before the driver's entry point. The second counts the pool allocations of one good
// delivery, then repeats the call with each of them failing in turn. The recorded messages outlive
// a single call, so both tests clear them after the entry point and before the call they judge.
struct REFUSAL_CASE {
  const char                              *Name;
  std::function<void (FakeFirmware &)>    Platform;
  const char                              *Reason;      ///< in the one warning; null: no warning at all
  UINT32                                  Instance;
};

// At namespace scope so that the table's lambdas, which capture nothing, can still name it.
const std::vector<uint8_t>  mLogo = bmp::Picture24 (97, 55);

void
AddStore (
  FakeFirmware                &Firmware,
  const std::vector<uint8_t>  &Logo
  )
{
  Firmware.AddFirmwareVolume (BuildOuterVolume (BuildLogoVolume (SameLogoForEveryEntry (Logo))));
}

std::vector<uint8_t>
RunLengthEncoded (
  )
{
  std::vector<uint8_t>  Logo = bmp::Picture8 (45, 21);

  // Only the header field changes, to 1 (8-bit run-length encoding); the pixel data stays as
  // Picture8 wrote it.
  bmp::Put32 (Logo, bmp::COMPRESSION, 1);
  return Logo;
}

TEST (RefusalReasonTest, EveryRefusalSaysWhyAndNothingElseSpeaks) {
  const REFUSAL_CASE  Cases[] = {
    { "delivered",                 [](FakeFirmware &F) { AddStore (F, mLogo); },                                 nullptr,                                                     0  },
    { "past the one image",        [](FakeFirmware &F) { AddStore (F, mLogo); },                                 nullptr,                                                     16 },
    { "no logo volume file",       [](FakeFirmware &F) { },                                                      "no firmware volume holds the logo volume file",            0  },
    { "no logo in the volume",     [](FakeFirmware &F) { F.AddFirmwareVolume (BuildOuterVolume (BuildLogoVolume ({ }))); },
                                                                                                                 "no firmware volume holds logo",                            0  },
    { "a refused logo",            [](FakeFirmware &F) { AddStore (F, RunLengthEncoded ()); },                  "logo refused: run-length encoded",                         0  },
    { "no graphics output",        [](FakeFirmware &F) { AddStore (F, mLogo); F.RemoveScreen (); },             "no logo for a 0x0 screen",                                 0  },
    { "no DXE services",           [](FakeFirmware &F) { AddStore (F, mLogo); F.RemoveDxeServices (); },        "no DXE services",                                          0  },
    { "the volume refused",        [](FakeFirmware &F) { AddStore (F, mLogo); F.FailProcessFirmwareVolume (EFI_VOLUME_CORRUPTED); },
                                                                                                                 "refused the logo volume: Volume Corrupt",                  0  },
  };

  for (const REFUSAL_CASE &Case : Cases) {
    SCOPED_TRACE (Case.Name);
    FakeFirmware  Firmware;

    // Set before the case's callback runs, so that a callback can still take the screen away.
    Firmware.SetScreen (1280, 720);
    Case.Platform (Firmware);
    // Loading has to succeed on every platform in the table, even one without DXE services: the
    // refusal belongs to GetImage, not to the entry point.
    ASSERT_EQ (OemBadgingDriverEntry (Firmware.ImageHandle (), Firmware.SystemTable ()), EFI_SUCCESS);
    HostDebugClear ();

    const GET_IMAGE_CALL  Call = CallGetImage (Case.Instance);
    if (Call.Status == EFI_SUCCESS) {
      Firmware.FreeCallerBuffer (Call.Image);
    }

    // A null Reason alone doesn't mean success: "past the one image" has no Reason but asks for
    // instance 16, so it expects EFI_NOT_FOUND with no message.
    EXPECT_EQ (Call.Status, (Case.Reason == nullptr) && (Case.Instance == 0) ? EFI_SUCCESS : EFI_NOT_FOUND);
    if (Case.Reason == nullptr) {
      // The streamed text is evaluated only when the expectation fails, so front () is never
      // called on an empty list.
      EXPECT_TRUE (HostDebugMessages ().empty ()) << HostDebugMessages ().front ().Text;
      continue;
    }

    // An ASSERT, because the lines below index element 0.
    ASSERT_EQ (HostDebugMessages ().size (), 1u);
    EXPECT_EQ (HostDebugMessages ()[0].Level, static_cast<unsigned long long>(DEBUG_WARN));
    EXPECT_NE (HostDebugMessages ()[0].Text.find (Case.Reason), std::string::npos) << HostDebugMessages ()[0].Text;
  }
}

//
// The pool running dry says so too, wherever it runs dry; the firmware's
// own allocations (handle lists, file and section data) fail inside the
// services, which the driver reports as what they cost it.
//
TEST (RefusalReasonTest, AnExhaustedPoolIsNamed) {
  // Outlives the block below, whose firmware is destroyed before the loop creates its own.
  size_t  Allocations;

  {
    FakeFirmware  Firmware;

    Firmware.SetScreen (1280, 720);
    AddStore (Firmware, mLogo);
    ASSERT_EQ (OemBadgingDriverEntry (Firmware.ImageHandle (), Firmware.SystemTable ()), EFI_SUCCESS);
    // Read after the entry point, so the difference taken below covers GetImage's allocations and
    // leaves out those of loading.
    const size_t          Before = Firmware.AllocatePoolCalls ();
    const GET_IMAGE_CALL  Clean  = CallGetImage (0);
    ASSERT_EQ (Clean.Status, EFI_SUCCESS);
    Firmware.FreeCallerBuffer (Clean.Image);
    Allocations = Firmware.AllocatePoolCalls () - Before;
  }

  // Counts from 1: if a delivery makes 5 allocations, the loop runs 5 times, failing the first,
  // then the second, up to the fifth.
  for (size_t FailAt = 1; FailAt <= Allocations; FailAt++) {
    SCOPED_TRACE (testing::Message () << "allocation " << FailAt << " of " << Allocations);
    FakeFirmware  Firmware;

    Firmware.SetScreen (1280, 720);
    AddStore (Firmware, mLogo);
    ASSERT_EQ (OemBadgingDriverEntry (Firmware.ImageHandle (), Firmware.SystemTable ()), EFI_SUCCESS);
    HostDebugClear ();
    // Armed only after loading, so that FailAt lines up with the count taken above.
    Firmware.FailAllocationAt (FailAt);
    const GET_IMAGE_CALL  Call = CallGetImage (0);
    Firmware.FailAllocationAt (0);
    ASSERT_EQ (Call.Status, EFI_NOT_FOUND);
    // Just the number of messages is checked, as the wording depends on which allocation failed.
    EXPECT_EQ (HostDebugMessages ().size (), 1u);
  }
}
}
