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
constexpr const char  *DESCRIPTION =
  "Says for each of the sixteen Logo<brand>_<shape>.bmp in DIR (brand 1 to 4, shape 4x3, 16x9,\n"
  "16x10 or 21x9) whether the driver accepts it, or why not and how to fix it, and warns about\n"
  "logos that will look stretched or soft. A misnamed file in DIR is named with the fix.\n"
  "\n"
  "  --quiet         leave out the lines of accepted logos\n"
  "  --screens LIST  the screens the logos are fitted to (default: common modes of every shape)\n"
  "  --help          this text\n"
  "\n"
  "Exits with 0 when all sixteen are accepted, 1 when any is refused or missing, 2 on bad options.\n";

//
// The files of the folder that look meant for the entry's slot but are not
// its exact name, each with what to do about it.
//
std::vector<std::string>
MisnamedFor (
  size_t                          EntryIndex,
  const std::vector<std::string>  &Names
  )
{
  std::vector<std::string>  Found;

  for (const std::string &Name : Names) {
    LOGO_NAME  Match = MatchLogoName (Name);
    if (!Match.SlotKnown || (Match.EntryIndex != EntryIndex)) {
      continue;
    }

    if ((Match.Match == LogoNameExact) && (Match.Extension != "bmp")) {
      Found.push_back (Name + " is not a BMP: logo-pack makes the BMP from it");
    } else if (Match.Match == LogoNameExact) {
      Found.push_back (Name + " differs in case: the platform build looks for " + LogoFileName (EntryIndex) + " exactly");
    } else {
      Found.push_back (Name + " looks meant for it: " + Match.Hint);
    }
  }

  return Found;
}
}

int
main (
  int   Argc,
  char  **Argv
  )
{
  std::string               Folder;
  std::vector<SCREEN>       Screens;
  std::vector<LOGO_FILE>    Files;
  size_t                    Refused;
  size_t                    Warned;
  bool                      Quiet;
  int                       Parsed;
  std::string               Problem;
  std::vector<std::string>  Names;

  Screens = DefaultCheckScreens ();
  Quiet   = false;
  Parsed  = ParseFolderCommandLine (Argc, Argv, "logo-check", SYNOPSIS, DESCRIPTION, { { "--quiet", &Quiet } }, { }, &Folder, &Screens);
  if (Parsed != EXIT_SUCCESS) {
    return Parsed == EXIT_HELP ? EXIT_SUCCESS : Parsed;
  }

  if (Folder.empty ()) {
    return Usage ("logo-check", SYNOPSIS, "no logo folder given");
  }

  if (!IsFolder (Folder, &Problem) || !ListFolder (Folder, &Names)) {
    return Usage ("logo-check", SYNOPSIS, Problem.empty () ? Folder + ": cannot be read" : Problem);
  }

  //
  // A name in the folder that is meant as a logo's but stands for no slot
  // is not packed at all; say so once, with what is wrong with it.
  //
  for (const std::string &Name : Names) {
    LOGO_NAME  Match = MatchLogoName (Name);
    if ((Match.Match == LogoNameNearMiss) && !Match.SlotKnown) {
      std::printf ("%s/%s: warning: %s: the platform build does not pack it\n", Folder.c_str (), Name.c_str (), Match.Hint.c_str ());
    }
  }

  Files   = ReadLogoFolder (Folder);
  Refused = 0;
  Warned  = 0;
  for (size_t Index = 0; Index < Files.size (); Index++) {
    const LOGO_FILE  &File = Files[Index];

    if (!File.Present) {
      std::printf ("%s: error: missing: the platform packs this name for brand %u on %s screens",
        File.Path.c_str (),
        static_cast<unsigned>(mLogoTable[Index].BrandNumber),
        ClassName (mLogoTable[Index].AspectClass));
      for (const std::string &Misnamed : MisnamedFor (Index, Names)) {
        std::printf ("; %s", Misnamed.c_str ());
      }

      std::printf ("\n");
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
  if (!Quiet) {
    std::printf ("logo-check: note: %s\n", OUT_OF_RANGE_BRAND_NOTE);
  }

  return EXIT_SUCCESS;
}
