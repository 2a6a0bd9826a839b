/** @file
  What the logo tools share: the sixteen file names a platform's logo folder
  holds, reading that folder, options and screen lists, and the verdict on
  one logo (LogoBitmapLib's own ValidateBmp, told in the words of the
  program that made the file), weighed with the driver's catalogue and its
  measure of a screen. Nothing here runs the driver or a firmware: that is
  DriverBench.h.

  SPDX-License-Identifier: BSD-2-Clause-Patent
**/

#ifndef LOGO_TOOLS_H_
#define LOGO_TOOLS_H_

#include "OemBadgingDxe.h"

#include <cstdint>
#include <string>
#include <vector>

namespace logotools {
constexpr int  EXIT_REFUSED = 1;     ///< a logo would be refused, or the driver misbehaved
constexpr int  EXIT_USAGE   = 2;     ///< bad options, unreadable input, unwritable output
constexpr int  EXIT_HELP    = -1;    ///< --help answered: the tool exits with EXIT_SUCCESS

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

//
// How a file name relates to the sixteen slots, without regard to case.
//
enum LOGO_NAME_MATCH {
  LogoNameUnrelated,    ///< not a logo's name at all (no "logo" at its start)
  LogoNameExact,        ///< Logo<brand>_<shape>.<png|jpg|jpeg|bmp>
  LogoNameNearMiss      ///< meant as a logo's name, but not one: Hint says why
};

struct LOGO_NAME {
  LOGO_NAME_MATCH    Match = LogoNameUnrelated;
  bool               SlotKnown = false;   ///< the brand and shape name a catalogue entry
  size_t             EntryIndex = 0;      ///< that entry, when SlotKnown
  std::string        Extension;           ///< the last one, lower case
  std::string        Suggestion;          ///< the name it should have, when one can be told
  std::string        Hint;                ///< for a near miss: what is wrong, and the fix
};

//
// The slot a file name stands for. Names are compared without regard to
// case; the brand and the shape are the name's three numbers, whatever
// separates them, so "Logo2_4_3.bmp" is a near miss of Logo2_4x3.bmp.
//
LOGO_NAME
MatchLogoName (
  const std::string  &FileName
  );

//
// The names of the regular files in Folder, sorted; false when it cannot
// be listed.
//
bool
ListFolder (
  const std::string         &Folder,
  std::vector<std::string>  *Names
  );

//
// Whether Path names a folder; Problem says what it is instead.
//
bool
IsFolder (
  const std::string  &Path,
  std::string        *Problem
  );

//
// What the driver shows for a "BrandNum" it has no logos for (none of 1 to
// 4): entry 0, the 4:3 logo of brand 1, fitted to any screen's shape.
//
extern const char  *OUT_OF_RANGE_BRAND_NOTE;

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

//
// A decimal number of at most Maximum, digits only.
//
bool
ParseDecimal (
  const std::string  &Text,
  UINT32             Maximum,
  UINT32             *Value
  );

//
// The words of Text between any of the Separators, empty ones left out.
//
std::vector<std::string>
SplitWords (
  const std::string  &Text,
  const char         *Separators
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
// The tool's complaint and its usage line on stderr; returns EXIT_USAGE.
//
int
Usage (
  const char         *Tool,
  const char         *Synopsis,
  const std::string  &Problem
  );

//
// --help or -h.
//
bool
IsHelpOption (
  const std::string  &Argument
  );

//
// The usage line and Description on stdout; returns EXIT_HELP.
//
int
Help (
  const char  *Tool,
  const char  *Synopsis,
  const char  *Description
  );

//
// The command line of a tool that reads one logo folder and takes
// --screens LIST (Screens keeps its default without it): Flags are the
// tool's switches, Values its options that take a value.
//
struct FLAG_OPTION {
  const char    *Name;      ///< "--quiet"
  bool          *Given;     ///< set when given
};

struct VALUE_OPTION {
  const char     *Name;     ///< "-o"
  const char     *Alias;    ///< "--output", or null
  const char     *Missing;  ///< the complaint when no value follows
  std::string    *Value;
};

//
// EXIT_SUCCESS, EXIT_USAGE once Usage has said what is wrong, or EXIT_HELP
// once --help has printed the usage and Description. Whether the folder and
// the values are required is the tool's to check.
//
int
ParseFolderCommandLine (
  int                              Argc,
  char                             **Argv,
  const char                       *Tool,
  const char                       *Synopsis,
  const char                       *Description,
  const std::vector<FLAG_OPTION>   &Flags,
  const std::vector<VALUE_OPTION>  &Values,
  std::string                      *Folder,
  std::vector<SCREEN>              *Screens
  );

//
// The screen as the driver counts it (1024x768 and 1280x1024 become
// 850x750), its class and the fitted size, all by the driver's own code.
//
struct SCREEN_FIT {
  UINTN    EffectiveWidth;
  UINTN    EffectiveHeight;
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
// Why GetImage refuses a logo on a screen (null: no graphics output), as
// the driver's own checks see it.
//
std::string
RefusalReason (
  const std::vector<uint8_t>  &Logo,
  const SCREEN                *Screen
  );

std::string
StatusName (
  EFI_STATUS  Status
  );
}

#endif
