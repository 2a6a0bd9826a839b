/** @file
  logo-check: would the driver accept a platform's sixteen logos?

    logo-check [--quiet] DIR [--screens LIST]

  Reads Logo<brand>_<class>.bmp for brands 1 to 4 and classes 4x3, 16x9,
  16x10 and 21x9 from DIR, the names the platform fragment packs, and says
  for each one, in the style of a compiler, whether the driver accepts it or
  why not and how to fix it. The verdict is the driver's own ValidateBmp, run
  on the logo and on its fit to every listed screen of its class, so a logo
  this tool passes is one GetImage delivers. Warnings do not fail the check:
  a logo shaped unlike its class (drawn stretched), and one enlarged more
  than twice on a listed screen (drawn soft). LIST is screens such as
  "1920x1080,1280x800"; by default, common modes of every class. --quiet
  leaves out the accepted logos, for a platform build's log.

  Exits with 0 when all sixteen are accepted, 1 when any is refused or
  missing (the firmware would boot without that logo), 2 on bad options.

  SPDX-License-Identifier: BSD-2-Clause-Patent
**/

#include "LogoTools.h"

#include <cstdio>
#include <string>
#include <vector>

using namespace logotools;

namespace {
constexpr const char  *SYNOPSIS = "[--quiet] DIR [--screens WIDTHxHEIGHT[,WIDTHxHEIGHT...]]";
}

int
main (
  int   Argc,
  char  **Argv
  )
{
  std::string             Folder;
  std::vector<SCREEN>     Screens;
  std::vector<LOGO_FILE>  Files;
  size_t                  Refused;
  size_t                  Warned;
  bool                    Quiet;
  int                     Parsed;

  Screens = DefaultCheckScreens ();
  Quiet   = false;
  Parsed  = ParseFolderCommandLine (Argc, Argv, "logo-check", SYNOPSIS, { { "--quiet", &Quiet } }, { }, &Folder, &Screens);
  if (Parsed != EXIT_SUCCESS) {
    return Parsed;
  }

  if (Folder.empty ()) {
    return Usage ("logo-check", SYNOPSIS, "no logo folder given");
  }

  Files   = ReadLogoFolder (Folder);
  Refused = 0;
  Warned  = 0;
  for (size_t Index = 0; Index < Files.size (); Index++) {
    const LOGO_FILE  &File = Files[Index];

    if (!File.Present) {
      std::printf ("%s: error: missing: the platform packs this name for brand %u on %s screens\n",
        File.Path.c_str (),
        static_cast<unsigned>(mLogoTable[Index].BrandNumber),
        ClassName (mLogoTable[Index].AspectClass));
      Refused++;
      continue;
    }

    LOGO_VERDICT  Verdict = CheckLogo (File.Data, mLogoTable[Index].AspectClass, Screens);
    if (!Verdict.Accepted) {
      std::printf ("%s: error: %s\n", File.Path.c_str (), Verdict.Reason.c_str ());
      Refused++;
      continue;
    }

    if (!Quiet) {
      std::printf ("%s: accepted (%s)\n", File.Path.c_str (), Verdict.Summary.c_str ());
    }

    for (const std::string &Warning : Verdict.Warnings) {
      std::printf ("%s: warning: %s\n", File.Path.c_str (), Warning.c_str ());
    }

    Warned += Verdict.Warnings.empty () ? 0 : 1;
  }

  if (Refused != 0) {
    std::printf (
      "logo-check: %zu of %zu logos in %s would be refused: the firmware would show no logo for them\n",
      Refused,
      Files.size (),
      Folder.c_str ()
      );
    return EXIT_REFUSED;
  }

  std::printf ("logo-check: all %zu logos in %s accepted", Files.size (), Folder.c_str ());
  if (Warned != 0) {
    std::printf (", %zu with warnings", Warned);
  }

  std::printf ("\n");
  return EXIT_SUCCESS;
}
