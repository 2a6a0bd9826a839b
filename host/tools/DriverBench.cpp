/** @file
  The driver in the fake firmware, for the logo tools; see DriverBench.h.

  SPDX-License-Identifier: BSD-2-Clause-Patent
**/

#include "DriverBench.h"
#include "BmpBuilder.h"
#include "GetImageCall.h"

namespace logotools {
namespace {
// Runs the badging driver inside a fake firmware and turns one protocol call into a plain result
// record. The constructor installs the contract handler, adds the logo volume, runs the driver's
// entry point and locates its protocol; a failure on the way leaves the protocol pointer null,
// which Loaded and Run test. Broken contracts are counted at file scope, because the handler is a
// free function that is given no bench, so the count belongs to the bench constructed last.
size_t                 mComplaints;
FAKE_CONTRACT_HANDLER  mOuterHandler;

//
// Under a handler of the tool's own (a test's), that one hears of it too.
//
void
PrintAndRemember (
  const char         *File,
  int                Line,
  const std::string  &Report
  )
{
  PrintBrokenContract (File, Line, Report);
  mComplaints++;
  if (mOuterHandler != nullptr) {
    mOuterHandler (File, Line, Report);
  }
}
}

DriverBench::DriverBench (
  const LOGO_FILES  &Logos
  )
  : mPreviousHandler (SetFakeContractHandler (PrintAndRemember))
{
  EFI_STATUS  Status;

  // PrintAndRemember cannot reach the member, so it gets its own copy. The count restarts here, or
  // an earlier bench's complaints would be charged to this one.
  mOuterHandler = mPreviousHandler;
  mComplaints   = 0;
  if (mFirmware.AddFirmwareVolume (BuildOuterVolume (BuildLogoVolume (Logos))) == nullptr) {
    mLoadError = "the fake firmware refused the logo volume";
    return;
  }

  Status = OemBadgingDriverEntry (mFirmware.ImageHandle (), mFirmware.SystemTable ());
  if (Status != EFI_SUCCESS) {
    mLoadError = "the driver did not load: " + StatusName (Status);
    return;
  }

  Status = gBS->LocateProtocol (&gEfiOemBadgingProtocolGuid, nullptr, reinterpret_cast<VOID **>(&mBadging));
  if ((Status != EFI_SUCCESS) || (mBadging == nullptr)) {
    // Success with a null interface is a failure too. Clearing the pointer keeps Loaded false
    // whatever the failed call wrote to it.
    mBadging   = nullptr;
    mLoadError = "the driver installed no badging protocol";
  }
}

DriverBench::~DriverBench (
  )
{
  SetFakeContractHandler (mPreviousHandler);
}

bool
DriverBench::Loaded (
  ) const
{
  return mBadging != nullptr;
}

std::string
DriverBench::LoadError (
  ) const
{
  return mLoadError;
}

DRIVER_RUN
DriverBench::Run (
  const SCREEN  *Screen,
  const UINT8   *Brand
  )
{
  DRIVER_RUN                     Result;
  UINT32                         Instance;
  EFI_BADGING_FORMAT             Format;
  UINT8                          *Image;
  UINTN                          ImageSize;
  EFI_BADGING_DISPLAY_ATTRIBUTE  Attribute;
  UINTN                          CoordinateX;
  UINTN                          CoordinateY;

  if (mBadging == nullptr) {
    return Result;
  }

  // Screen and brand are each set or removed on every run, so nothing carries over from the run
  // before.
  if (Screen != nullptr) {
    mFirmware.SetScreen (Screen->Width, Screen->Height);
    Result.Fit = FitForScreen (*Screen);
  } else {
    mFirmware.RemoveScreen ();
  }

  if (Brand != nullptr) {
    mFirmware.SetVariable (u"BrandNum", gBrandVariableGuid, Brand, sizeof (*Brand));
  } else {
    mFirmware.DeleteVariable (u"BrandNum", gBrandVariableGuid);
  }

  //
  // The same selection GetImage makes on this screen and brand, which the
  // protocol itself does not report.
  //
  Result.EntryIndex = static_cast<size_t>(ChosenEntry () - mLogoTable);

  Instance      = 0;
  Image         = nullptr;
  ImageSize     = 0;
  Result.Status = mBadging->GetImage (mBadging, &Instance, &Format, &Image, &ImageSize, &Attribute, &CoordinateX, &CoordinateY);
  if (Result.Status != EFI_SUCCESS) {
    return Result;
  }

  Result.Image.assign (Image, Image + ImageSize);
  Result.FittedWidth  = bmp::Get32 (Image, bmp::WIDTH);
  Result.FittedHeight = bmp::Get32 (Image, bmp::HEIGHT);
  // The bytes and dimensions are taken before this call releases the buffer. The leak check comes
  // after it, or the delivered image itself would count as left behind.
  mFirmware.FreeCallerBuffer (Image);
  if (mFirmware.LiveAllocationCount () != 0) {
    FAKE_CONTRACT_BROKEN ("GetImage left " << mFirmware.LiveAllocationCount () << " pool allocation(s) behind");
  }

  return Result;
}

bool
DriverBench::FirmwareComplained (
  ) const
{
  return mComplaints != 0;
}

LOGO_FILES
FolderVolumeContents (
  const std::vector<LOGO_FILE>  &Files
  )
{
  LOGO_FILES  Logos;

  // Position in Files is the catalogue index. Absent files are skipped, so the result can be
  // shorter than Files, and entries past the catalogue are ignored.
  for (size_t Index = 0; Index < Files.size () && Index < LOGO_CATALOGUE_SIZE; Index++) {
    if (Files[Index].Present) {
      Logos.emplace_back (mLogoTable[Index].FileName, Files[Index].Data);
    }
  }

  return Logos;
}
}
