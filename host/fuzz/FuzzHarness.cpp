/** @file
  One checked GetImage run in a fresh fake firmware, for the fuzz targets.

  SPDX-License-Identifier: BSD-2-Clause-Patent
**/

#include "FuzzHarness.h"
#include "BmpBuilder.h"
#include "GetImageCall.h"
#include "StagedFit.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {
// Runs the driver's GetImage once or twice in a newly built fake firmware and compares each answer
// with values worked out here. FuzzGetImageWithFaults makes a clean run first and, when an
// allocation or locate fault is asked for, repeats the platform with it. FuzzGetImage prepares the
// platform, arms the faults and calls through CallAndCheck, whose checkers copy the delivered
// bytes before freeing them. Outcomes can therefore be compared after their firmware is gone. A
// failed check traps at once.
constexpr UINT32  DELIVERY_FLOOR = 4096;

[[noreturn]] void
TrapOnBrokenContract (
  const char         *File,
  int                Line,
  const std::string  &Report
  )
{
  PrintBrokenContract (File, Line, Report);
  // The trap kills the process, so the fuzzer records the input; returning would let the run go on
  // past the broken contract.
  __builtin_trap ();
}

//
// The screen as the driver must measure it, and four tenths of it.
//
void
ExpectedTarget (
  const FUZZ_PLATFORM  &Platform,
  UINT32               *Width,
  UINT32               *Height
  )
{
  UINT32  ScreenWidth;
  UINT32  ScreenHeight;

  // Without graphics output the screen counts as 0 by 0, and so does the target. A side below 3
  // gives 0 as well, since 4 * 2 / 10 rounds down; CheckCall accepts no image for a zero target.
  ScreenWidth  = Platform.Screen ? Platform.ScreenWidth : 0;
  ScreenHeight = Platform.Screen ? Platform.ScreenHeight : 0;
  // Both sizes count as 850x750, so their target is 340x300 instead of 409x307 or 512x409.
  if (((ScreenWidth == 1024) && (ScreenHeight == 768)) || ((ScreenWidth == 1280) && (ScreenHeight == 1024))) {
    ScreenWidth  = 850;
    ScreenHeight = 750;
  }

  *Width  = 4 * ScreenWidth / 10;
  *Height = 4 * ScreenHeight / 10;
}

//
// Whether the protocol the platform calls answers this instance with an
// image: the badging protocol any before the catalogue's end, the
// platform-logo protocol its first alone.
//
bool
InstanceServed (
  const FUZZ_PLATFORM  &Platform,
  UINT32               Instance
  )
{
  return Platform.PlatformLogo ? Instance == 0 : Instance < LOGO_CATALOGUE_SIZE;
}

//
// What every call shows, whichever protocol, before its outputs are looked
// at: a status the protocols promise, nothing allocated for an instance
// that has no image, and *Instance left alone by a refusal.
//
void
CheckStatus (
  FakeFirmware         &Firmware,
  const FUZZ_PLATFORM  &Platform,
  EFI_STATUS           Status,
  UINT32               InstanceBefore,
  UINT32               InstanceAfter,
  size_t               AllocationsBefore
  )
{
  FUZZ_CHECK ((Status == EFI_SUCCESS) || (Status == EFI_NOT_FOUND));
  if (!InstanceServed (Platform, InstanceBefore)) {
    FUZZ_CHECK (Status == EFI_NOT_FOUND);
    // Counting calls, not live buffers, also catches a buffer that was allocated and freed again.
    FUZZ_CHECK (Firmware.AllocatePoolCalls () == AllocationsBefore);
  }

  if (Status == EFI_NOT_FOUND) {
    FUZZ_CHECK (InstanceAfter == InstanceBefore);
  }
}

//
// ...and once the caller has freed what it got: it holds nothing, and is
// back at its own level.
//
void
CheckCallerLeftClean (
  FakeFirmware         &Firmware,
  const FUZZ_PLATFORM  &Platform
  )
{
  // Call this only after the delivered buffer has been freed, or that buffer itself fails the
  // check.
  FUZZ_CHECK (Firmware.LiveAllocationCount () == 0);
  FUZZ_CHECK (Firmware.Tpl () == Platform.CallerTpl);
}

//
// The platform's logo fitted by the library's per-pixel stages.
//
std::vector<uint8_t>
StagedFitOfLogo (
  const FUZZ_PLATFORM  &Platform,
  UINT32               TargetWidth,
  UINT32               TargetHeight
  )
{
  // Platform.Logo must not be null; both callers test it. The copy keeps the platform's logo as it
  // is for later calls that read it again.
  std::vector<uint8_t>  Source = *Platform.Logo;

  return staged::Fit (Source, TargetWidth, TargetHeight);
}

//
// Check one call and take its outcome; the delivered buffer is freed as
// the boot manager would.
//
FUZZ_OUTCOME
CheckCall (
  FakeFirmware          &Firmware,
  const FUZZ_PLATFORM   &Platform,
  const GET_IMAGE_CALL  &Call,
  UINT32                InstanceBefore,
  size_t                AllocationsBefore
  )
{
  FUZZ_OUTCOME  Outcome;
  UINT32        TargetWidth;
  UINT32        TargetHeight;
  UINT64        PixelArray;
  UINT32        PixelOffset;

  Outcome.Status = Call.Status;
  CheckStatus (Firmware, Platform, Call.Status, InstanceBefore, Call.Instance, AllocationsBefore);
  // CheckStatus has ruled out every other status, so the else branch is success.
  if (Call.Status == EFI_NOT_FOUND) {
    // One check per output, so a failure shows which one was changed.
    FUZZ_CHECK (Call.Format == EfiBadgingFormatUnknown);
    FUZZ_CHECK (Call.Image == UNTOUCHED_IMAGE);
    FUZZ_CHECK (Call.Size == UNTOUCHED_VALUE);
    FUZZ_CHECK (Call.Attribute == EfiBadgingDisplayAttributeCustomized);
    FUZZ_CHECK ((Call.X == UNTOUCHED_VALUE) && (Call.Y == UNTOUCHED_VALUE));
  } else {
    // A success moves the instance to the catalogue's end whichever one was asked for, so an
    // enumeration gets one image and is then refused.
    FUZZ_CHECK (Call.Instance == LOGO_CATALOGUE_SIZE);
    FUZZ_CHECK (Call.Format == EfiBadgingFormatBMP);
    FUZZ_CHECK (Call.Attribute == EfiBadgingDisplayAttributeCenter);
    FUZZ_CHECK ((Call.X == 0) && (Call.Y == 0));
    FUZZ_CHECK (Call.Image != nullptr);
    FUZZ_CHECK (Firmware.IsLive (Call.Image));
    FUZZ_CHECK (Firmware.AllocationSize (Call.Image) == Call.Size);
    FUZZ_CHECK (Call.Size >= DELIVERY_FLOOR);

    //
    // What a boot manager needs to draw it without reading past the buffer.
    //
    ExpectedTarget (Platform, &TargetWidth, &TargetHeight);
    FUZZ_CHECK ((TargetWidth != 0) && (TargetHeight != 0));
    FUZZ_CHECK ((Call.Image[0] == 'B') && (Call.Image[1] == 'M'));
    FUZZ_CHECK (bmp::Get32 (Call.Image, bmp::WIDTH) == TargetWidth);
    FUZZ_CHECK (bmp::Get32 (Call.Image, bmp::HEIGHT) == TargetHeight);
    FUZZ_CHECK (bmp::Get16 (Call.Image, bmp::BIT_COUNT) == 24);
    FUZZ_CHECK (bmp::Get32 (Call.Image, bmp::COMPRESSION) == 0);
    PixelOffset = bmp::Get32 (Call.Image, bmp::OFF_BITS);
    // 64 bits, because a huge screen can overflow 32: a 40000x40000 target needs 120000 * 40000 =
    // 4.8 billion bytes.
    PixelArray  = static_cast<UINT64>(bmp::Stride (TargetWidth, 24)) * TargetHeight;
    FUZZ_CHECK (PixelOffset >= 54);
    FUZZ_CHECK (PixelOffset + PixelArray <= Call.Size);

    // With no logo given there are no expected pixels, and the checks above are all that apply.
    if (Platform.Logo != nullptr) {
      const std::vector<uint8_t>  Expected = StagedFitOfLogo (Platform, TargetWidth, TargetHeight);

      // A small image is padded with zeros up to the floor: a fitted BMP of 630 bytes arrives as
      // 4096, the last 3466 of them zero.
      FUZZ_CHECK (Call.Size == std::max<size_t>(Expected.size (), DELIVERY_FLOOR));
      FUZZ_CHECK (std::memcmp (Call.Image, Expected.data (), Expected.size ()) == 0);
      FUZZ_CHECK (std::all_of (Call.Image + Expected.size (), Call.Image + Call.Size, [](UINT8 Byte) { return Byte == 0; }));
    }

    // The copy has to come before the free, since the outcome outlives the buffer.
    Outcome.Delivered.assign (Call.Image, Call.Image + Call.Size);
    Firmware.FreeCallerBuffer (Call.Image);
  }

  CheckCallerLeftClean (Firmware, Platform);
  return Outcome;
}

//
// The same for a platform-logo call; Instance is the one the call was made with.
//
FUZZ_OUTCOME
CheckPlatformLogoCall (
  FakeFirmware              &Firmware,
  const FUZZ_PLATFORM       &Platform,
  const PLATFORM_LOGO_CALL  &Call,
  UINT32                    InstanceBefore,
  size_t                    AllocationsBefore
  )
{
  FUZZ_OUTCOME  Outcome;
  UINT32        TargetWidth;
  UINT32        TargetHeight;
  UINT32        ScreenHeight;
  size_t        Size;

  Outcome.Status = Call.Status;
  CheckStatus (Firmware, Platform, Call.Status, InstanceBefore, Call.Instance, AllocationsBefore);
  if (Call.Status == EFI_NOT_FOUND) {
    FUZZ_CHECK (OutputsUntouched (Call));
  } else {
    ExpectedTarget (Platform, &TargetWidth, &TargetHeight);
    // The true height, not the 750 that ExpectedTarget substitutes: at 1280x1024 with the Windows
    // placement the offset is 382 * 1024 / 1000 - 300 / 2 = 391 - 150 = 241.
    ScreenHeight = Platform.ScreenHeight;
    // Four bytes per pixel and no floor here: a 64x36 target takes exactly 9216 bytes.
    Size         = static_cast<size_t>(TargetWidth) * TargetHeight * sizeof (EFI_GRAPHICS_OUTPUT_BLT_PIXEL);
    FUZZ_CHECK (Call.Instance == 1);
    FUZZ_CHECK ((Call.Image.Width == TargetWidth) && (Call.Image.Height == TargetHeight) && (Call.Image.Flags == 0));
    FUZZ_CHECK (Firmware.IsLive (Call.Image.Bitmap));
    FUZZ_CHECK (Firmware.AllocationSize (Call.Image.Bitmap) == Size);
    if (Platform.Windows) {
      FUZZ_CHECK (Call.Attribute == EdkiiPlatformLogoDisplayAttributeCenterTop);
      FUZZ_CHECK ((Call.OffsetX == 0) && (Call.OffsetY == static_cast<INTN>(382 * ScreenHeight / 1000) - static_cast<INTN>(TargetHeight / 2)));
    } else {
      FUZZ_CHECK (Call.Attribute == EdkiiPlatformLogoDisplayAttributeCenter);
      FUZZ_CHECK ((Call.OffsetX == 0) && (Call.OffsetY == 0));
    }

    if (Platform.Logo != nullptr) {
      // The fitted BMP is a temporary that lives to the end of this expression, long enough for
      // BltOfBmp to read it.
      FUZZ_CHECK (bmp::SameBlt (Call.Image.Bitmap, bmp::BltOfBmp (StagedFitOfLogo (Platform, TargetWidth, TargetHeight).data ())));
    }

    Outcome.Delivered.assign (reinterpret_cast<UINT8 *>(Call.Image.Bitmap), reinterpret_cast<UINT8 *>(Call.Image.Bitmap) + Size);
    Firmware.FreeCallerBuffer (Call.Image.Bitmap);
  }

  CheckCallerLeftClean (Firmware, Platform);
  return Outcome;
}

//
// One call through the protocol the platform asks for, checked.
//
FUZZ_OUTCOME
CallAndCheck (
  FakeFirmware         &Firmware,
  const FUZZ_PLATFORM  &Platform,
  UINT32               Instance,
  size_t               AllocationsBefore
  )
{
  // The protocol call happens while the arguments are evaluated, so AllocationsBefore must have
  // been read before entering here.
  if (Platform.PlatformLogo) {
    return CheckPlatformLogoCall (Firmware, Platform, CallPlatformLogo (Instance), Instance, AllocationsBefore);
  }

  return CheckCall (Firmware, Platform, CallGetImage (Instance), Instance, AllocationsBefore);
}

bool
SameOutcome (
  const FUZZ_OUTCOME  &A,
  const FUZZ_OUTCOME  &B
  )
{
  // A refusal leaves Delivered empty, so two refusals with the same status are equal.
  return (A.Status == B.Status) && (A.Delivered == B.Delivered);
}
}

void
FuzzCheckFailed (
  const char  *What,
  const char  *File,
  int         Line
  )
{
  std::fprintf (stderr, "%s:%d: check failed: %s\n", File, Line, What);
  __builtin_trap ();
}

extern "C" int
LLVMFuzzerInitialize (
  int   *Argc,
  char  ***Argv
  )
{
  SetFakeContractHandler (TrapOnBrokenContract);
  return 0;
}

FUZZ_OUTCOME
FuzzGetImage (
  const FUZZ_PLATFORM  &Platform,
  const FUZZ_FAULTS    *Faults,
  const FUZZ_OUTCOME   *Clean
  )
{
  FakeFirmware              Firmware;
  EFI_OEM_BADGING_PROTOCOL  *Badging;
  FUZZ_OUTCOME              First;
  FUZZ_OUTCOME              Second;
  size_t                    Allocations;
  bool                      Faulted;
  POOL_USAGE                Kept;
  size_t                    Volumes;

  if (Platform.Screen) {
    Firmware.SetScreen (Platform.ScreenWidth, Platform.ScreenHeight);
  }

  switch (Platform.BrandStore) {
    case BRAND_ONE_BYTE:
      Firmware.SetVariable (u"BrandNum", gBrandVariableGuid, &Platform.Brand, 1);
      break;
    case BRAND_TWO_BYTES:
      {
        const uint8_t  Two[2] = { Platform.Brand, 0 };
        Firmware.SetVariable (u"BrandNum", gBrandVariableGuid, Two, sizeof (Two));
      }
      break;
    case BRAND_EMPTY:
      Firmware.SetVariable (u"BrandNum", gBrandVariableGuid, nullptr, 0);
      break;
    case BRAND_ABSENT:
      break;
  }

  Firmware.SetPlatformLogoPcds (true, Platform.Windows ? PLATFORM_LOGO_PLACEMENT_WINDOWS : PLATFORM_LOGO_PLACEMENT_CATALOGUE);
  FUZZ_CHECK (OemBadgingDriverEntry (Firmware.ImageHandle (), Firmware.SystemTable ()) == EFI_SUCCESS);
  FUZZ_CHECK (gBS->LocateProtocol (&gEfiOemBadgingProtocolGuid, nullptr, reinterpret_cast<VOID **>(&Badging)) == EFI_SUCCESS);
  // The volumes come after the screen and the brand variable, because the callback may ask
  // ChosenEntry, which reads both, where to file the logo.
  if (Platform.AddVolumes) {
    Platform.AddVolumes (Firmware);
  }

  if (Platform.NoDxeServices) {
    Firmware.RemoveDxeServices ();
  }

  if (Platform.ProcessStatus != EFI_SUCCESS) {
    Firmware.FailProcessFirmwareVolume (Platform.ProcessStatus);
  }

  if ((Faults != nullptr) && (Faults->FailLocateAt != 0)) {
    Firmware.FailLocateHandleBufferAt (Faults->FailLocateAt, Faults->LocateStatus);
  }

  // True when a fault was requested, even if the call never reaches it. NoDxeServices and
  // ProcessStatus do not count: they belong to the platform and hold in the clean run too.
  Faulted = (Faults != nullptr) && ((Faults->FailAllocationAt != 0) || (Faults->FailLocateAt != 0));
  Firmware.SetTpl (Platform.CallerTpl);
  Allocations = Firmware.AllocatePoolCalls ();
  // Armed last, so that setup allocations cannot use up the fault; 0 means no failure.
  Firmware.FailAllocationAt (Faults != nullptr ? Faults->FailAllocationAt : 0);
  First = CallAndCheck (Firmware, Platform, Platform.Instance, Allocations);
  // Disarm what did not fire: a fault set for the 20th allocation is still pending if the call
  // made only five, and would hit the second call.
  Firmware.FailAllocationAt (0);
  Firmware.FailLocateHandleBufferAt (0, EFI_SUCCESS);
  if (std::getenv ("FUZZ_VERBOSE") != nullptr) {
    std::fprintf (
             stderr,
             "  %s%s, %zu bytes, %zu allocations%s\n",
             Platform.PlatformLogo ? "platform logo: " : "",
             First.Status == EFI_SUCCESS ? "EFI_SUCCESS" : (First.Status == EFI_NOT_FOUND ? "EFI_NOT_FOUND" : "other status"),
             First.Delivered.size (),
             Firmware.AllocatePoolCalls () - Allocations,
             Faults != nullptr ? ", faulted" : ""
             );
  }

  if (Platform.Twice) {
    Kept        = Firmware.KeptByFirmware ();
    Volumes     = Firmware.HandlesWith (gEfiFirmwareVolume2ProtocolGuid).size ();
    Allocations = Firmware.AllocatePoolCalls ();
    // Always instance 0, which both protocols serve, whatever the first call asked for.
    Second      = CallAndCheck (Firmware, Platform, 0, Allocations);

    //
    // A call after one that went the whole way unfaulted finds the logo
    // volume exposed and every file it reads cached: it keeps nothing more
    // and exposes nothing new.
    //
    if (!Faulted && InstanceServed (Platform, Platform.Instance)) {
      FUZZ_CHECK (Firmware.KeptByFirmware ().Allocations == Kept.Allocations);
      FUZZ_CHECK (Firmware.KeptByFirmware ().Bytes == Kept.Bytes);
      FUZZ_CHECK (Firmware.HandlesWith (gEfiFirmwareVolume2ProtocolGuid).size () == Volumes);
    }

    // The first call may have failed through its fault, so the clean outcome is the measure when
    // there is one.
    if (Clean != nullptr) {
      FUZZ_CHECK (SameOutcome (Second, *Clean));
    } else if (InstanceServed (Platform, Platform.Instance)) {
      FUZZ_CHECK (SameOutcome (Second, First));
    }
  }

  return First;
}

void
FuzzGetImageWithFaults (
  const FUZZ_PLATFORM  &Platform,
  const FUZZ_FAULTS    &Faults
  )
{
  FUZZ_PLATFORM  CleanPlatform;
  FUZZ_OUTCOME   Clean;
  FUZZ_OUTCOME   Faulted;
  bool           AnyFault;

  AnyFault = (Faults.FailAllocationAt != 0) || (Faults.FailLocateAt != 0);

  //
  // The clean run of the same platform is the reference: a faulted run may
  // only fall short of it, and a second enumeration after the fault must
  // catch up with it.
  //
  CleanPlatform = Platform;
  // Only the first outcome is needed as a reference. Without faults Twice stays set, since this is
  // then the only run.
  if (AnyFault) {
    CleanPlatform.Twice = false;
  }

  Clean = FuzzGetImage (CleanPlatform, nullptr, nullptr);
  if (!AnyFault) {
    return;
  }

  // For an unserved instance the clean outcome is a refusal, which the second call for instance 0
  // need not match, so none is passed.
  Faulted = FuzzGetImage (Platform, &Faults, InstanceServed (Platform, Platform.Instance) ? &Clean : nullptr);
  // Failing under a fault is allowed; delivering different bytes is not.
  if (Faulted.Status == EFI_SUCCESS) {
    FUZZ_CHECK (SameOutcome (Faulted, Clean));
  }
}
