/** @file
  The real driver's GetImage run inside the fake firmware, on a logo volume
  laid out as the platform fragment packs it: what logo-preview and
  logo-sheet show is what the firmware would deliver.

  SPDX-License-Identifier: BSD-2-Clause-Patent
**/

#ifndef DRIVER_BENCH_H_
#define DRIVER_BENCH_H_

#include "FakeFirmware.h"
#include "FvWriter.h"
#include "LogoTools.h"

#include <string>
#include <vector>

namespace logotools {
//
// One GetImage call.
//
struct DRIVER_RUN {
  EFI_STATUS              Status = EFI_NOT_FOUND;
  size_t                  EntryIndex = 0;     ///< the entry SelectLogoEntry chose
  SCREEN_FIT              Fit = { };
  std::vector<uint8_t>    Image;              ///< the delivered buffer
  UINT64                  FittedWidth  = 0;
  UINT64                  FittedHeight = 0;
};

//
// The driver loaded in a fake firmware whose flash holds a logo volume with
// the given logos. One bench at a time: the fake owns the driver's
// service-table globals while it lives. A contract the driver breaks is
// printed on stderr as it happens, and remembered (and handed on to a
// handler installed before, a test's).
//
class DriverBench {
public:
  explicit DriverBench (const LOGO_FILES &Logos);
  ~DriverBench ();
  DriverBench (const DriverBench &)            = delete;
  DriverBench &operator= (const DriverBench &) = delete;

  //
  // False, with the reason, when the driver did not load or install its
  // protocol.
  //
  bool        Loaded () const;
  std::string LoadError () const;

  //
  // GetImage on Screen (null: no graphics output) with "BrandNum" set to
  // *Brand (null: no variable).
  //
  DRIVER_RUN Run (const SCREEN *Screen, const UINT8 *Brand);

  //
  // Whether the driver broke a firmware contract, or left pool behind.
  //
  bool FirmwareComplained () const;

private:
  FAKE_CONTRACT_HANDLER       mPreviousHandler;
  FakeFirmware                mFirmware;
  EFI_OEM_BADGING_PROTOCOL    *mBadging = nullptr;
  std::string                 mLoadError;
};

//
// The volume contents for a logo folder: each present file under its
// catalogue entry's file GUID.
//
LOGO_FILES
FolderVolumeContents (
  const std::vector<LOGO_FILE>  &Files
  );
}

#endif
