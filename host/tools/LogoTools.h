/** @file
  What the logo tools share: the sixteen file names a platform's logo folder
  holds, reading that folder, screen lists, the verdict on one logo (the
  driver's own ValidateBmp, told in the words of the program that made the
  file), and a bench that runs the real driver's GetImage inside the fake
  firmware on a logo volume built by EDK II's BaseTools.

  SPDX-License-Identifier: BSD-2-Clause-Patent
**/

#ifndef LOGO_TOOLS_H_
#define LOGO_TOOLS_H_

#include "FakeFirmware.h"

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace logotools {
constexpr int  EXIT_REFUSED = 1;     ///< a logo would be refused, or the driver misbehaved
constexpr int  EXIT_USAGE   = 2;     ///< bad options, unreadable input, unwritable output

constexpr size_t  ASPECT_CLASS_COUNT = 4;

//
// Per aspect class: the tag in file names (Logo1_16x9.bmp) and the shape.
//
constexpr const char  *mClassTags[ASPECT_CLASS_COUNT]  = { "4x3", "16x9", "16x10", "21x9" };
constexpr const char  *mClassNames[ASPECT_CLASS_COUNT] = { "4:3", "16:9", "16:10", "21:9" };

//
// The name of the class, or "none" for ASPECT_CLASS_NONE.
//
const char *
ClassName (
  UINT32  AspectClass
  );

//
// Logo<brand>_<class>.bmp for a catalogue entry: the name the platform
// fragment (OemBadgingLogoVolume.fdf.inc) maps to the entry's file GUID.
//
std::string
LogoFileName (
  size_t  EntryIndex
  );

struct LOGO_FILE {
  std::string             Name;       ///< Logo<brand>_<class>.bmp
  std::string             Path;       ///< the folder joined with Name
  bool                    Present = false;
  std::vector<uint8_t>    Data;
};

//
// The sixteen files of a logo folder, in catalogue order; a file that
// cannot be read is kept with Present false.
//
std::vector<LOGO_FILE>
ReadLogoFolder (
  const std::string  &Folder
  );

//
// A whole file, or false when it cannot be read.
//
bool
ReadFile (
  const std::string     &Path,
  std::vector<uint8_t>  *Data
  );

struct SCREEN {
  UINT32    Width;
  UINT32    Height;
};

//
// "WIDTHxHEIGHT", both decimal and at least 1.
//
bool
ParseScreen (
  const std::string  &Text,
  SCREEN             *Screen
  );

//
// Screens separated by commas or spaces; at least one.
//
bool
ParseScreenList (
  const std::string    &Text,
  std::vector<SCREEN>  *Screens
  );

std::string
ScreenText (
  const SCREEN  &Screen
  );

//
// Common graphics modes of each class, including the two the driver
// measures as 850x750: what logo-check weighs a logo against by default.
//
std::vector<SCREEN>
DefaultCheckScreens (
  );

//
// One mode of each class plus the two measured as 850x750: the columns of
// logo-sheet by default.
//
std::vector<SCREEN>
DefaultSheetScreens (
  );

//
// The screen as the driver measures it (1024x768 and 1280x1024 become
// 850x750), its class and the fitted size, all by the driver's own code.
//
struct SCREEN_FIT {
  UINTN    MeasuredWidth;
  UINTN    MeasuredHeight;
  UINT8    AspectClass;
  UINTN    TargetWidth;
  UINTN    TargetHeight;
};

SCREEN_FIT
FitForScreen (
  const SCREEN  &Screen
  );

//
// What logo-check says about one logo.
//
struct LOGO_VERDICT {
  bool                        Accepted = false;
  BMP_VALIDITY                Validity = BMP_VALID;   ///< the driver's first objection
  std::string                 Reason;                 ///< why not, and how to fix it
  std::string                 Summary;                ///< "512x384, 24-bit" for a readable header
  std::vector<std::string>    Warnings;
};

//
// Judge a logo drawn for AspectClass against the screens it would be shown
// on (those of Screens in its class). The verdict is ValidateBmp's, on the
// logo alone and fitted to each of those screens, exactly as the driver runs
// it; the reason refines the driver's text from the header.
//
LOGO_VERDICT
CheckLogo (
  const std::vector<uint8_t>  &Logo,
  UINT32                      AspectClass,
  const std::vector<SCREEN>   &Screens
  );

//
// Why the driver refuses a logo, in the terms of the program that wrote it.
// Reads only header bytes that Validity proves are there.
//
std::string
ExplainRefusal (
  const std::vector<uint8_t>  &Logo,
  BMP_VALIDITY                Validity
  );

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
// The real driver in the fake firmware, with a logo volume holding the
// given logos (file GUID, BMP) as the platform's flash would. One bench at a
// time: the fake owns the driver's service-table globals while it lives.
//
class DriverBench {
public:
  explicit DriverBench (const std::vector<std::pair<EFI_GUID, std::vector<uint8_t> > > &Logos);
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
  // The fake reports a broken firmware contract with ADD_FAILURE, which
  // outside a test prints and carries on; this says whether one did.
  //
  bool FirmwareComplained () const;

  FakeFirmware &Firmware ();

private:
  FakeFirmware                mFirmware;
  EFI_OEM_BADGING_PROTOCOL    *mBadging = nullptr;
  std::string                 mLoadError;
};

//
// The volume contents for a logo folder: each present file under its
// catalogue entry's file GUID.
//
std::vector<std::pair<EFI_GUID, std::vector<uint8_t> > >
FolderVolumeContents (
  const std::vector<LOGO_FILE>  &Files
  );

std::string
StatusName (
  EFI_STATUS  Status
  );

//
// Why GetImage refused a logo on the current screen of the fake, as the
// driver's own checks see it.
//
std::string
RefusalReason (
  const std::vector<uint8_t>  &Logo
  );
}

#endif
