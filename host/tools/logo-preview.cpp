/** @file
  logo-preview: what the driver would deliver for a logo on a given screen.

    logo-preview --logo FILE.bmp --screen WIDTHxHEIGHT|none [--brand N] [-o OUT.bmp]

  Runs the real driver inside the fake firmware: FILE is stored as every
  catalogue entry's logo in a logo volume built by EDK II's BaseTools, the
  graphics mode and the "BrandNum" variable are set (no --brand: no
  variable), and GetImage is called once. Prints one line with the chosen
  entry, the status, the delivered size and the fitted width and height, and
  writes the delivered buffer to OUT. A logo the driver refuses makes it exit
  with 1 and say why; so does a firmware contract the driver broke, which the
  fake reports (through GoogleTest, outside any test) as it happens.

  SPDX-License-Identifier: BSD-2-Clause-Patent
**/

#include "FakeFirmware.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {
constexpr int  EXIT_REFUSED = 1;
constexpr int  EXIT_USAGE   = 2;

constexpr const char  *mAspectNames[] = { "4:3", "16:9", "16:10", "21:9" };

struct OPTIONS {
  std::string    Logo;
  bool           Screen = false;
  UINT32         Width  = 0;
  UINT32         Height = 0;
  bool           Brand  = false;
  UINT8          BrandNumber = 0;
  std::string    Output;
};

int
Usage (
  const char  *Problem
  )
{
  std::fprintf (stderr, "logo-preview: %s\n", Problem);
  std::fprintf (stderr, "usage: logo-preview --logo FILE.bmp --screen WIDTHxHEIGHT|none [--brand N] [-o OUT.bmp]\n");
  return EXIT_USAGE;
}

bool
ParseNumber (
  const std::string  &Text,
  unsigned long      Limit,
  unsigned long      *Value
  )
{
  char  *End;

  if (Text.empty () || (Text[0] < '0') || (Text[0] > '9')) {
    return false;
  }

  errno  = 0;
  *Value = std::strtoul (Text.c_str (), &End, 10);
  return errno == 0 && *End == '\0' && *Value <= Limit;
}

bool
ParseScreen (
  const std::string  &Text,
  OPTIONS            *Options
  )
{
  size_t         Cross;
  unsigned long  Width;
  unsigned long  Height;

  if (Text == "none") {
    Options->Screen = false;
    return true;
  }

  Cross = Text.find ('x');
  if ((Cross == std::string::npos) ||
      !ParseNumber (Text.substr (0, Cross), UINT32_MAX, &Width) ||
      !ParseNumber (Text.substr (Cross + 1), UINT32_MAX, &Height))
  {
    return false;
  }

  Options->Screen = true;
  Options->Width  = static_cast<UINT32>(Width);
  Options->Height = static_cast<UINT32>(Height);
  return true;
}

//
// Returns EXIT_SUCCESS when the options are complete, else a usage exit code.
//
int
ParseOptions (
  int      Argc,
  char     **Argv,
  OPTIONS  *Options
  )
{
  bool           ScreenGiven = false;
  unsigned long  Brand;

  for (int Index = 1; Index < Argc; Index++) {
    std::string  Option = Argv[Index];

    if (Index + 1 >= Argc) {
      return Usage (("missing value after " + Option).c_str ());
    }

    std::string  Value = Argv[++Index];
    if (Option == "--logo") {
      Options->Logo = Value;
    } else if (Option == "--screen") {
      if (!ParseScreen (Value, Options)) {
        return Usage ("--screen takes WIDTHxHEIGHT or none");
      }

      ScreenGiven = true;
    } else if (Option == "--brand") {
      if (!ParseNumber (Value, 255, &Brand)) {
        return Usage ("--brand takes a number from 0 to 255");
      }

      Options->Brand       = true;
      Options->BrandNumber = static_cast<UINT8>(Brand);
    } else if ((Option == "-o") || (Option == "--output")) {
      Options->Output = Value;
    } else {
      return Usage (("unknown option " + Option).c_str ());
    }
  }

  if (Options->Logo.empty () || !ScreenGiven) {
    return Usage ("--logo and --screen are required");
  }

  return EXIT_SUCCESS;
}

std::string
StatusName (
  EFI_STATUS  Status
  )
{
  char  Text[32];

  if (Status == EFI_SUCCESS) {
    return "EFI_SUCCESS";
  }

  if (Status == EFI_NOT_FOUND) {
    return "EFI_NOT_FOUND";
  }

  std::snprintf (Text, sizeof (Text), "0x%llx", static_cast<unsigned long long>(Status));
  return Text;
}

//
// Why the driver refused a logo, as its own checks see it.
//
std::string
RefusalReason (
  const std::vector<uint8_t>  &Logo
  )
{
  UINTN         Width;
  UINTN         Height;
  BMP_VALIDITY  Validity;

  MeasureScreen (&Width, &Height);
  if ((Width == 0) && (Height == 0)) {
    return "no graphics output: nothing to fit the logo to";
  }

  if ((4 * Width / 10 == 0) || (4 * Height / 10 == 0)) {
    return "screen too small: four tenths of it is not a pixel";
  }

  Validity = ValidateBmp (Logo.data (), Logo.size (), 4 * Width / 10, 4 * Height / 10);
  if (Validity != BMP_VALID) {
    return BmpValidityText (Validity);
  }

  return "the logo is valid; the firmware ran out of memory or could not read the logo volume";
}

//
// The fake reports a broken contract with ADD_FAILURE, which outside a test
// prints and carries on; it is kept as the ad hoc test result.
//
bool
FirmwareComplained (
  )
{
  return testing::UnitTest::GetInstance ()->ad_hoc_test_result ().Failed ();
}
}

int
main (
  int   Argc,
  char  **Argv
  )
{
  OPTIONS                        Options;
  int                            Parsed;
  EFI_OEM_BADGING_PROTOCOL       *Badging;
  UINT32                         Instance;
  EFI_BADGING_FORMAT             Format;
  UINT8                          *Image;
  UINTN                          ImageSize;
  EFI_BADGING_DISPLAY_ATTRIBUTE  Attribute;
  UINTN                          CoordinateX;
  UINTN                          CoordinateY;
  EFI_STATUS                     Status;
  const LOGO_ENTRY               *Entry;
  size_t                         EntryIndex;
  char                           EntryText[64];

  Parsed = ParseOptions (Argc, Argv, &Options);
  if (Parsed != EXIT_SUCCESS) {
    return Parsed;
  }

  std::ifstream  File (Options.Logo, std::ios::binary);
  if (!File) {
    std::fprintf (stderr, "logo-preview: cannot read %s\n", Options.Logo.c_str ());
    return EXIT_USAGE;
  }

  std::vector<uint8_t>  Logo ((std::istreambuf_iterator<char>(File)), std::istreambuf_iterator<char>());

  FakeFirmware                                              Firmware;
  std::vector<std::pair<EFI_GUID, std::vector<uint8_t> > >  Logos;

  for (const LOGO_ENTRY &Catalogued : mLogoTable) {
    Logos.emplace_back (Catalogued.FileName, Logo);
  }

  Firmware.AddFirmwareVolume (BuildOuterVolume (BuildLogoVolume (Logos)));
  if (Options.Screen) {
    Firmware.SetScreen (Options.Width, Options.Height);
  } else {
    Firmware.RemoveScreen ();
  }

  if (Options.Brand) {
    Firmware.SetVariable (u"BrandNum", gBrandVariableGuid, &Options.BrandNumber, sizeof (Options.BrandNumber));
  }

  Status = OemBadgingDriverEntry (Firmware.ImageHandle (), Firmware.SystemTable ());
  if (Status != EFI_SUCCESS) {
    std::fprintf (stderr, "logo-preview: the driver did not load: %s\n", StatusName (Status).c_str ());
    return EXIT_REFUSED;
  }

  Badging = nullptr;
  Status  = gBS->LocateProtocol (&gEfiOemBadgingProtocolGuid, nullptr, reinterpret_cast<VOID **>(&Badging));
  if ((Status != EFI_SUCCESS) || (Badging == nullptr)) {
    std::fprintf (stderr, "logo-preview: the driver installed no badging protocol\n");
    return EXIT_REFUSED;
  }

  Entry      = SelectLogoEntry (GetBrandNumber ());
  EntryIndex = static_cast<size_t>(Entry - mLogoTable);
  std::snprintf (
    EntryText,
    sizeof (EntryText),
    "entry %zu (brand %u, %s)",
    EntryIndex,
    static_cast<unsigned>(Entry->BrandNumber),
    Entry->AspectClass < 4 ? mAspectNames[Entry->AspectClass] : "?"
    );

  Instance  = 0;
  Image     = nullptr;
  ImageSize = 0;
  Status    = Badging->GetImage (Badging, &Instance, &Format, &Image, &ImageSize, &Attribute, &CoordinateX, &CoordinateY);
  if (Status != EFI_SUCCESS) {
    std::printf ("%s: %s: %s\n", EntryText, StatusName (Status).c_str (), RefusalReason (Logo).c_str ());
    return EXIT_REFUSED;
  }

  std::printf (
    "%s: %s, %llu bytes delivered, fitted %llux%llu\n",
    EntryText,
    StatusName (Status).c_str (),
    static_cast<unsigned long long>(ImageSize),
    static_cast<unsigned long long>(ReadBmpField (Image, BMP_WIDTH)),
    static_cast<unsigned long long>(ReadBmpField (Image, BMP_HEIGHT))
    );

  if (!Options.Output.empty ()) {
    std::ofstream  Out (Options.Output, std::ios::binary | std::ios::trunc);
    Out.write (reinterpret_cast<const char *>(Image), static_cast<std::streamsize>(ImageSize));
    if (!Out) {
      std::fprintf (stderr, "logo-preview: cannot write %s\n", Options.Output.c_str ());
      Firmware.FreeCallerBuffer (Image);
      return EXIT_USAGE;
    }
  }

  Firmware.FreeCallerBuffer (Image);
  if (FirmwareComplained ()) {
    std::fprintf (stderr, "logo-preview: the driver broke a firmware contract (see above)\n");
    return EXIT_REFUSED;
  }

  return EXIT_SUCCESS;
}
