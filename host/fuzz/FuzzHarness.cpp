/** @file
  One checked GetImage run in a fresh fake firmware, for the fuzz targets.

  SPDX-License-Identifier: BSD-2-Clause-Patent
**/

#include "FuzzHarness.h"
#include "GetImageCall.h"
#include "StagedFit.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {
constexpr UINT32  DELIVERY_FLOOR = 4096;

class TRAP_ON_FAILURE : public testing::EmptyTestEventListener {
public:
  void
  OnTestPartResult (
    const testing::TestPartResult  &Result
    ) override
  {
    if (Result.failed ()) {
      std::fprintf (
               stderr,
               "fake firmware: %s:%d: %s\n",
               Result.file_name () != nullptr ? Result.file_name () : "?",
               Result.line_number (),
               Result.message ()
               );
      __builtin_trap ();
    }
  }
};

UINT32
Get32 (
  const UINT8  *Bytes,
  size_t       Offset
  )
{
  UINT32  Value;

  std::memcpy (&Value, Bytes + Offset, sizeof (Value));
  return Value;
}

UINT16
Get16 (
  const UINT8  *Bytes,
  size_t       Offset
  )
{
  UINT16  Value;

  std::memcpy (&Value, Bytes + Offset, sizeof (Value));
  return Value;
}

void
Put16 (
  std::vector<uint8_t>  &Bytes,
  size_t                Offset,
  UINT16                Value
  )
{
  std::memcpy (Bytes.data () + Offset, &Value, sizeof (Value));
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

  ScreenWidth  = Platform.Screen ? Platform.ScreenWidth : 0;
  ScreenHeight = Platform.Screen ? Platform.ScreenHeight : 0;
  if (((ScreenWidth == 1024) && (ScreenHeight == 768)) || ((ScreenWidth == 1280) && (ScreenHeight == 1024))) {
    ScreenWidth  = 850;
    ScreenHeight = 750;
  }

  *Width  = 4 * ScreenWidth / 10;
  *Height = 4 * ScreenHeight / 10;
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
  FUZZ_CHECK ((Call.Status == EFI_SUCCESS) || (Call.Status == EFI_NOT_FOUND));
  if (InstanceBefore >= LOGO_CATALOGUE_SIZE) {
    FUZZ_CHECK (Call.Status == EFI_NOT_FOUND);
    FUZZ_CHECK (Firmware.AllocatePoolCalls () == AllocationsBefore);
  }

  if (Call.Status == EFI_NOT_FOUND) {
    FUZZ_CHECK (Call.Instance == InstanceBefore);
    FUZZ_CHECK (Call.Format == EfiBadgingFormatUnknown);
    FUZZ_CHECK (Call.Image == UNTOUCHED_IMAGE);
    FUZZ_CHECK (Call.Size == UNTOUCHED_VALUE);
    FUZZ_CHECK (Call.Attribute == EfiBadgingDisplayAttributeCustomized);
    FUZZ_CHECK ((Call.X == UNTOUCHED_VALUE) && (Call.Y == UNTOUCHED_VALUE));
  } else {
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
    FUZZ_CHECK (Get32 (Call.Image, 18) == TargetWidth);
    FUZZ_CHECK (Get32 (Call.Image, 22) == TargetHeight);
    FUZZ_CHECK (Get16 (Call.Image, 28) == 24);
    FUZZ_CHECK (Get32 (Call.Image, 30) == 0);
    PixelOffset = Get32 (Call.Image, 10);
    PixelArray  = ((static_cast<UINT64>(TargetWidth) * 3 + 3) & ~3ULL) * TargetHeight;
    FUZZ_CHECK (PixelOffset >= 54);
    FUZZ_CHECK (PixelOffset + PixelArray <= Call.Size);

    if (Platform.Logo != nullptr) {
      std::vector<uint8_t>  Source   = *Platform.Logo;
      std::vector<uint8_t>  Expected = staged::Fit (Source, TargetWidth, TargetHeight);

      FUZZ_CHECK (Call.Size == std::max<size_t>(Expected.size (), DELIVERY_FLOOR));
      FUZZ_CHECK (std::memcmp (Call.Image, Expected.data (), Expected.size ()) == 0);
      FUZZ_CHECK (std::all_of (Call.Image + Expected.size (), Call.Image + Call.Size, [](UINT8 Byte) { return Byte == 0; }));
    }

    Outcome.Delivered.assign (Call.Image, Call.Image + Call.Size);
    Firmware.FreeCallerBuffer (Call.Image);
  }

  FUZZ_CHECK (Firmware.LiveAllocationCount () == 0);
  FUZZ_CHECK (Firmware.Tpl () == Platform.CallerTpl);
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
  FUZZ_CHECK ((Call.Status == EFI_SUCCESS) || (Call.Status == EFI_NOT_FOUND));
  if (InstanceBefore != 0) {
    FUZZ_CHECK (Call.Status == EFI_NOT_FOUND);
    FUZZ_CHECK (Firmware.AllocatePoolCalls () == AllocationsBefore);
  }

  if (Call.Status == EFI_NOT_FOUND) {
    FUZZ_CHECK (Call.Instance == InstanceBefore);
    FUZZ_CHECK (OutputsUntouched (Call));
  } else {
    ExpectedTarget (Platform, &TargetWidth, &TargetHeight);
    ScreenHeight = Platform.ScreenHeight;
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
      std::vector<uint8_t>  Source   = *Platform.Logo;
      std::vector<uint8_t>  Expected = staged::Fit (Source, TargetWidth, TargetHeight);

      FUZZ_CHECK (SameBlt (Call.Image.Bitmap, BltOfBmp (Expected.data ())));
    }

    Outcome.Delivered.assign (reinterpret_cast<UINT8 *>(Call.Image.Bitmap), reinterpret_cast<UINT8 *>(Call.Image.Bitmap) + Size);
    Firmware.FreeCallerBuffer (Call.Image.Bitmap);
  }

  FUZZ_CHECK (Firmware.LiveAllocationCount () == 0);
  FUZZ_CHECK (Firmware.Tpl () == Platform.CallerTpl);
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
  if (Platform.PlatformLogo) {
    return CheckPlatformLogoCall (Firmware, Platform, CallPlatformLogo (Instance), Instance, AllocationsBefore);
  }

  return CheckCall (Firmware, Platform, CallGetImage (Instance), Instance, AllocationsBefore);
}

//
// Whether the first call's instance is one the protocol answers with an image.
//
bool
FirstInstanceServed (
  const FUZZ_PLATFORM  &Platform
  )
{
  return Platform.PlatformLogo ? Platform.Instance == 0 : Platform.Instance < LOGO_CATALOGUE_SIZE;
}

bool
SameOutcome (
  const FUZZ_OUTCOME  &A,
  const FUZZ_OUTCOME  &B
  )
{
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

void
FuzzInitialize (
  )
{
  testing::UnitTest::GetInstance ()->listeners ().Append (new TRAP_ON_FAILURE ());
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

  Faulted = (Faults != nullptr) && ((Faults->FailAllocationAt != 0) || (Faults->FailLocateAt != 0));
  Firmware.SetTpl (Platform.CallerTpl);
  Allocations = Firmware.AllocatePoolCalls ();
  Firmware.FailAllocationAt (Faults != nullptr ? Faults->FailAllocationAt : 0);
  First = CallAndCheck (Firmware, Platform, Platform.Instance, Allocations);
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
    Second      = CallAndCheck (Firmware, Platform, 0, Allocations);

    //
    // A call after one that went the whole way unfaulted finds the logo
    // volume exposed and every file it reads cached: it keeps nothing more
    // and exposes nothing new.
    //
    if (!Faulted && FirstInstanceServed (Platform)) {
      FUZZ_CHECK (Firmware.KeptByFirmware ().Allocations == Kept.Allocations);
      FUZZ_CHECK (Firmware.KeptByFirmware ().Bytes == Kept.Bytes);
      FUZZ_CHECK (Firmware.HandlesWith (gEfiFirmwareVolume2ProtocolGuid).size () == Volumes);
    }

    if (Clean != nullptr) {
      FUZZ_CHECK (SameOutcome (Second, *Clean));
    } else if (FirstInstanceServed (Platform)) {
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
  if (AnyFault) {
    CleanPlatform.Twice = false;
  }

  Clean = FuzzGetImage (CleanPlatform, nullptr, nullptr);
  if (!AnyFault) {
    return;
  }

  Faulted = FuzzGetImage (Platform, &Faults, FirstInstanceServed (Platform) ? &Clean : nullptr);
  if (Faulted.Status == EFI_SUCCESS) {
    FUZZ_CHECK (SameOutcome (Faulted, Clean));
  }
}

void
RepairVolumeChecksums (
  std::vector<uint8_t>  &Image
  )
{
  constexpr size_t  HEADER_LENGTH_AT = OFFSET_OF (EFI_FIRMWARE_VOLUME_HEADER, HeaderLength);
  constexpr size_t  CHECKSUM_AT      = OFFSET_OF (EFI_FIRMWARE_VOLUME_HEADER, Checksum);
  constexpr size_t  EXT_OFFSET_AT    = OFFSET_OF (EFI_FIRMWARE_VOLUME_HEADER, ExtHeaderOffset);
  UINT16            HeaderLength;
  UINT16            Sum;
  UINT64            Length;
  UINT64            Offset;
  UINT64            ExtOffset;
  UINT8             Erased;
  UINT64            HeaderSize;
  UINT64            FileSize;
  UINT8             Byte;
  EFI_FFS_FILE_HEADER2  File;

  if (Image.size () < sizeof (EFI_FIRMWARE_VOLUME_HEADER)) {
    return;
  }

  HeaderLength = Get16 (Image.data (), HEADER_LENGTH_AT);
  if ((HeaderLength < sizeof (EFI_FIRMWARE_VOLUME_HEADER)) || (HeaderLength > Image.size ()) || ((HeaderLength & 1) != 0)) {
    return;
  }

  Put16 (Image, CHECKSUM_AT, 0);
  Sum = 0;
  for (size_t Index = 0; Index < HeaderLength; Index += 2) {
    Sum = static_cast<UINT16>(Sum + Get16 (Image.data (), Index));
  }

  Put16 (Image, CHECKSUM_AT, static_cast<UINT16>(0x10000 - Sum));

  //
  // The files, walked as the FV2 driver walks them, but stopping at the
  // first one whose size cannot be trusted.
  //
  std::memcpy (&Length, Image.data () + OFFSET_OF (EFI_FIRMWARE_VOLUME_HEADER, FvLength), sizeof (Length));
  if (Length > Image.size ()) {
    Length = Image.size ();
  }

  Erased    = (Get32 (Image.data (), OFFSET_OF (EFI_FIRMWARE_VOLUME_HEADER, Attributes)) & EFI_FVB2_ERASE_POLARITY) != 0 ? 0xFF : 0;
  ExtOffset = Get16 (Image.data (), EXT_OFFSET_AT);
  Offset    = HeaderLength;
  if ((ExtOffset != 0) && (ExtOffset + sizeof (EFI_FIRMWARE_VOLUME_EXT_HEADER) <= Length)) {
    Offset = ExtOffset + Get32 (Image.data (), ExtOffset + OFFSET_OF (EFI_FIRMWARE_VOLUME_EXT_HEADER, ExtHeaderSize));
  }

  for (Offset = (Offset + 7) & ~7ULL; Offset + sizeof (EFI_FFS_FILE_HEADER) <= Length; Offset = (Offset + FileSize + 7) & ~7ULL) {
    //
    // Free space: writing a checksum into it would make a file of it.
    //
    if (std::all_of (Image.begin () + Offset, Image.begin () + Offset + sizeof (EFI_FFS_FILE_HEADER), [Erased](uint8_t B) { return B == Erased; })) {
      return;
    }

    std::memcpy (&File, Image.data () + Offset, sizeof (EFI_FFS_FILE_HEADER));
    HeaderSize = (File.Attributes & FFS_ATTRIB_LARGE_FILE) != 0 ? sizeof (EFI_FFS_FILE_HEADER2) : sizeof (EFI_FFS_FILE_HEADER);
    if (Offset + HeaderSize > Length) {
      return;
    }

    std::memcpy (&File, Image.data () + Offset, HeaderSize);
    if (HeaderSize == sizeof (EFI_FFS_FILE_HEADER2)) {
      FileSize = File.ExtendedSize;
    } else {
      FileSize = File.Size[0] | (static_cast<UINT64>(File.Size[1]) << 8) | (static_cast<UINT64>(File.Size[2]) << 16);
    }

    if ((FileSize < HeaderSize) || (FileSize > Length - Offset)) {
      return;
    }

    if ((File.Attributes & FFS_ATTRIB_CHECKSUM) != 0) {
      Byte = 0;
      for (UINT64 Index = HeaderSize; Index < FileSize; Index++) {
        Byte = static_cast<UINT8>(Byte + Image[Offset + Index]);
      }

      Image[Offset + OFFSET_OF (EFI_FFS_FILE_HEADER, IntegrityCheck.Checksum.File)] = static_cast<UINT8>(0x100 - Byte);
    }

    //
    // The header sums to zero with the state and the file checksum left out.
    //
    Image[Offset + OFFSET_OF (EFI_FFS_FILE_HEADER, IntegrityCheck.Checksum.Header)] = 0;
    Byte = 0;
    for (UINT64 Index = 0; Index < HeaderSize; Index++) {
      Byte = static_cast<UINT8>(Byte + Image[Offset + Index]);
    }

    Byte = static_cast<UINT8>(
             Byte - Image[Offset + OFFSET_OF (EFI_FFS_FILE_HEADER, State)]
             - Image[Offset + OFFSET_OF (EFI_FFS_FILE_HEADER, IntegrityCheck.Checksum.File)]
             );
    Image[Offset + OFFSET_OF (EFI_FFS_FILE_HEADER, IntegrityCheck.Checksum.Header)] = static_cast<UINT8>(0x100 - Byte);
  }
}
