/** @file
  logo-preview: what the driver would deliver for a logo on a given screen.

    logo-preview --logo FILE.bmp | --logos DIR
                 --screen WIDTHxHEIGHT|none [--brand N] [-o OUT.bmp]

  Runs the real driver inside the fake firmware on a logo volume laid out as
  EDK II's BaseTools lay it out: with --logo, FILE is stored as every catalogue entry's
  logo; with --logos, the volume holds DIR's sixteen Logo<brand>_<class>.bmp
  files under their entries, as the platform fragment packs them, so the
  choice of logo is the firmware's. The graphics mode and the "BrandNum"
  variable are set (no --brand: no variable), and GetImage is called once.
  Prints one line with the chosen entry, the status, the delivered size and
  the fitted width and height, and writes the delivered buffer to OUT. A logo
  the driver refuses makes it exit with 1 and say why; so does a firmware
  contract the driver broke, which the fake reports as it happens.

  SPDX-License-Identifier: BSD-2-Clause-Patent
**/

#include "DriverBench.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

using namespace logotools;

namespace {
struct OPTIONS {
  std::string    Logo;
  std::string    Folder;
  bool           Screen = false;
  SCREEN         Mode   = { 0, 0 };
  bool           Brand  = false;
  UINT8          BrandNumber = 0;
  std::string    Output;
};

constexpr const char  *SYNOPSIS = "--logo FILE.bmp | --logos DIR --screen WIDTHxHEIGHT|none [--brand N] [-o OUT.bmp]";
constexpr const char  *DESCRIPTION =
  "Runs the driver's GetImage on a logo volume holding FILE as every logo (--logo), or the\n"
  "sixteen Logo<brand>_<shape>.bmp of DIR as the platform packs them (--logos), on the given\n"
  "screen, and writes the BMP the boot manager would get.\n"
  "\n"
  "  --screen WxH|none  the graphics mode (none: no graphics output)\n"
  "  --brand N          the BrandNum variable, 0 to 255 (default: no variable, brand 1)\n"
  "  -o, --output FILE  where to write the delivered BMP\n"
  "  --help             this text\n"
  "\n"
  "A BrandNum other than 1 to 4 gets entry 0, brand 1's 4:3 logo, fitted to the screen's shape.\n"
  "Exits with 0 when a logo is delivered, 1 when the driver refuses it, 2 on bad options.\n";

int
Usage (
  const std::string  &Problem
  )
{
  return logotools::Usage ("logo-preview", SYNOPSIS, Problem);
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
  bool    ScreenGiven = false;
  UINT32  Brand;

  for (int Index = 1; Index < Argc; Index++) {
    std::string  Option = Argv[Index];

    if (IsHelpOption (Option)) {
      return Help ("logo-preview", SYNOPSIS, DESCRIPTION);
    }

    if (Index + 1 >= Argc) {
      return Usage ("missing value after " + Option);
    }

    std::string  Value = Argv[++Index];
    if (Option == "--logo") {
      Options->Logo = Value;
    } else if (Option == "--logos") {
      Options->Folder = Value;
    } else if (Option == "--screen") {
      if (Value == "none") {
        Options->Screen = false;
      } else if (ParseScreen (Value, &Options->Mode)) {
        Options->Screen = true;
      } else {
        return Usage ("--screen takes WIDTHxHEIGHT or none");
      }

      ScreenGiven = true;
    } else if (Option == "--brand") {
      if (!ParseDecimal (Value, 255, &Brand)) {
        return Usage ("--brand takes a number from 0 to 255");
      }

      Options->Brand       = true;
      Options->BrandNumber = static_cast<UINT8>(Brand);
    } else if ((Option == "-o") || (Option == "--output")) {
      Options->Output = Value;
    } else {
      return Usage ("unknown option " + Option);
    }
  }

  if (Options->Logo.empty () == Options->Folder.empty ()) {
    return Usage ("give one of --logo and --logos");
  }

  if (!ScreenGiven) {
    return Usage ("--screen is required");
  }

  return EXIT_SUCCESS;
}
}

int
main (
  int   Argc,
  char  **Argv
  )
{
  OPTIONS                 Options;
  int                     Parsed;
  std::vector<LOGO_FILE>  Files;
  DRIVER_RUN              Run;
  const LOGO_ENTRY        *Entry;
  std::string             EntryText;
  char                    Line[256];

  Parsed = ParseOptions (Argc, Argv, &Options);
  if (Parsed != EXIT_SUCCESS) {
    return Parsed == EXIT_HELP ? EXIT_SUCCESS : Parsed;
  }

  if (!Options.Logo.empty ()) {
    LOGO_FILE  File;

    File.Path    = Options.Logo;
    File.Present = ReadFile (File.Path, &File.Data);
    if (!File.Present) {
      std::fprintf (stderr, "logo-preview: cannot read %s\n", Options.Logo.c_str ());
      return EXIT_USAGE;
    }

    Files.assign (LOGO_CATALOGUE_SIZE, File);
  } else {
    Files = ReadLogoFolder (Options.Folder);
    for (const LOGO_FILE &File : Files) {
      if (!File.Present) {
        std::fprintf (stderr, "logo-preview: cannot read %s\n", File.Path.c_str ());
        return EXIT_USAGE;
      }
    }
  }

  DriverBench  Bench (FolderVolumeContents (Files));
  if (!Bench.Loaded ()) {
    std::fprintf (stderr, "logo-preview: %s\n", Bench.LoadError ().c_str ());
    return EXIT_REFUSED;
  }

  Run   = Bench.Run (Options.Screen ? &Options.Mode : nullptr, Options.Brand ? &Options.BrandNumber : nullptr);
  Entry = &mLogoTable[Run.EntryIndex];
  std::snprintf (
    Line,
    sizeof (Line),
    "entry %zu (brand %u, %s%s%s)",
    Run.EntryIndex,
    static_cast<unsigned>(Entry->BrandNumber),
    ClassName (Entry->AspectClass),
    Options.Folder.empty () ? "" : ", ",
    Options.Folder.empty () ? "" : Files[Run.EntryIndex].Name.c_str ()
    );
  EntryText = Line;
  if (Options.Brand && ((Options.BrandNumber < 1) || (Options.BrandNumber > 4))) {
    std::printf ("note: BrandNum %u: %s\n", static_cast<unsigned>(Options.BrandNumber), OUT_OF_RANGE_BRAND_NOTE);
  }

  if (Run.Status != EFI_SUCCESS) {
    std::printf ("%s: %s: %s\n", EntryText.c_str (), StatusName (Run.Status).c_str (), RefusalReason (Files[Run.EntryIndex].Data, Options.Screen ? &Options.Mode : nullptr).c_str ());
    return EXIT_REFUSED;
  }

  std::printf (
    "%s: %s, %zu bytes delivered, fitted %llux%llu\n",
    EntryText.c_str (),
    StatusName (Run.Status).c_str (),
    Run.Image.size (),
    static_cast<unsigned long long>(Run.FittedWidth),
    static_cast<unsigned long long>(Run.FittedHeight)
    );

  if (!Options.Output.empty ()) {
    std::ofstream  Out (Options.Output, std::ios::binary | std::ios::trunc);
    Out.write (reinterpret_cast<const char *>(Run.Image.data ()), static_cast<std::streamsize>(Run.Image.size ()));
    if (!Out) {
      std::fprintf (stderr, "logo-preview: cannot write %s\n", Options.Output.c_str ());
      return EXIT_USAGE;
    }
  }

  if (Bench.FirmwareComplained ()) {
    std::fprintf (stderr, "logo-preview: the driver broke a firmware contract (see above)\n");
    return EXIT_REFUSED;
  }

  return EXIT_SUCCESS;
}
