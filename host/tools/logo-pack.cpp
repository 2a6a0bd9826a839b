/** @file
  logo-pack: an integrator's artwork made into the sixteen logos the
  platform build packs.

    logo-pack IN_DIR OUT_DIR [--screens LIST] [--room BYTES] [--quiet]

  Reads Logo<brand>_<shape>.<png|jpg|jpeg|bmp> from IN_DIR (brand 1 to 4,
  shape 4x3, 16x9, 16x10 or 21x9, without regard to case; a near miss such
  as Logo2_4_3.png is named with the fix), decodes each with gdk-pixbuf,
  flattens transparency onto black, and writes OUT_DIR/Logo<brand>_<shape>.bmp
  as the driver takes it: bottom-up, 40-byte header, 8-bit with an exact
  palette where the picture has at most 256 colours, else 24-bit. Each
  result is judged as logo-check judges it (refusals, shape and enlargement
  warnings). It prints each logo's size and the logo volume's, as the
  platform stores it uncompressed, against the room the platform has for it.

  All or nothing: when any picture is missing, misnamed or refused, nothing
  is written, so that OUT_DIR never mixes this run's logos with an older
  run's. Exits with 0 when the sixteen are written, 1 when a picture is
  refused, 2 on bad options or an unwritable OUT_DIR.

  SPDX-License-Identifier: BSD-2-Clause-Patent
**/

#include "LogoPack.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

using namespace logotools;

namespace {
constexpr const char  *TOOL     = "logo-pack";
constexpr const char  *SYNOPSIS = "IN_DIR OUT_DIR [--screens WIDTHxHEIGHT[,WIDTHxHEIGHT...]] [--compression LZMA|NONE] [--room BYTES] [--quiet]";

//
// The room our OVMF X64 build (RELEASE, FD_SIZE_4MB) has for the logo
// volume: the flash region of its own that scripts/build-ovmf.sh carves
// from FVMAIN_COMPACT's (OVMF_LOGO_REGION, 1.75 MiB by default). Another
// platform, or another region, has other room: --room.
//
constexpr size_t  OVMF_LOGO_REGION = 0x1C0000;

//
// EDK II's LzmaCompress, as the build found it (BaseTools of EDK2_PATH);
// LZMA_COMPRESS names another.
//
#ifndef LOGO_PACK_LZMA_COMPRESS
#define LOGO_PACK_LZMA_COMPRESS  "LzmaCompress"
#endif

constexpr const char  *DESCRIPTION =
  "Makes the sixteen logos the platform build packs from an integrator's pictures. IN_DIR holds\n"
  "Logo<brand>_<shape>.<png|jpg|jpeg|bmp>, brand 1 to 4 and shape 4x3, 16x9, 16x10 or 21x9, in any\n"
  "case: PNG (transparency flattened onto black), JPEG, or BMP of any depth (1 to 32 bits, RLE,\n"
  "bit fields, top-down). OUT_DIR receives Logo<brand>_<shape>.bmp, bottom-up with the 40-byte\n"
  "header: 8-bit with an exact palette for at most 256 colours, 24-bit otherwise. Each logo is\n"
  "judged as logo-check judges it, and the total, stored as the platform stores it, is weighed\n"
  "against the platform's room. Nothing is written unless all sixteen can be.\n"
  "\n"
  "  --screens LIST       the screens the warnings weigh (default: common modes of every shape)\n"
  "  --compression LZMA|NONE\n"
  "                       how the platform stores the logos (OEM_BADGING_LOGO_COMPRESSION; LZMA\n"
  "                       by default), compressed with EDK II's LzmaCompress (LZMA_COMPRESS)\n"
  "  --room BYTES         the room the platform has for the logo volume (default: 1835008, the\n"
  "                       flash region our OVMF X64 build gives it, OVMF_LOGO_REGION)\n"
  "  --quiet              leave out the lines of logos packed without a warning\n"
  "  --help               this text\n"
  "\n"
  "Exits with 0 when the sixteen are written, 1 when a picture is missing, misnamed or refused,\n"
  "2 on bad options or an unwritable OUT_DIR.\n";

struct OPTIONS {
  std::string            Input;
  std::string            Output;
  std::vector<SCREEN>    Screens = DefaultCheckScreens ();
  size_t                 Room    = OVMF_LOGO_REGION;
  bool                   Compressed = true;
  bool                   Quiet   = false;
};

int
ParseOptions (
  int      Argc,
  char     **Argv,
  OPTIONS  *Options
  )
{
  std::vector<std::string>  Folders;

  for (int Index = 1; Index < Argc; Index++) {
    const std::string  Argument = Argv[Index];

    if (IsHelpOption (Argument)) {
      return Help (TOOL, SYNOPSIS, DESCRIPTION);
    } else if (Argument == "--quiet") {
      Options->Quiet = true;
    } else if (Argument == "--screens") {
      if ((Index + 1 >= Argc) || !ParseScreenList (Argv[++Index], &Options->Screens)) {
        return Usage (TOOL, SYNOPSIS, "--screens takes WIDTHxHEIGHT[,WIDTHxHEIGHT...]");
      }
    } else if (Argument == "--compression") {
      std::string  Method = Index + 1 < Argc ? Argv[++Index] : "";
      if ((Method != "LZMA") && (Method != "NONE")) {
        return Usage (TOOL, SYNOPSIS, "--compression takes LZMA or NONE");
      }

      Options->Compressed = Method == "LZMA";
    } else if (Argument == "--room") {
      UINT32  Room;
      if ((Index + 1 >= Argc) || !ParseDecimal (Argv[++Index], UINT32_MAX, &Room)) {
        return Usage (TOOL, SYNOPSIS, "--room takes a number of bytes");
      }

      Options->Room = Room;
    } else if (!Argument.empty () && (Argument[0] == '-')) {
      return Usage (TOOL, SYNOPSIS, "unknown option " + Argument);
    } else {
      Folders.push_back (Argument);
    }
  }

  if (Folders.size () != 2) {
    return Usage (TOOL, SYNOPSIS, "give the folder of pictures and the folder to write the logos to");
  }

  Options->Input  = Folders[0];
  Options->Output = Folders[1];
  return EXIT_SUCCESS;
}

std::string
Join (
  const std::string  &Folder,
  const std::string  &Name
  )
{
  return Folder.empty () || (Folder.back () == '/') ? Folder + Name : Folder + "/" + Name;
}

//
// 1234567 as "1,234,567".
//
std::string
Bytes (
  size_t  Count
  )
{
  std::string  Digits = std::to_string (Count);

  for (size_t Position = Digits.size (); Position > 3; Position -= 3) {
    Digits.insert (Position - 3, ",");
  }

  return Digits;
}

//
// The folder and its parents, as mkdir -p makes them.
//
bool
MakeFolder (
  const std::string  &Folder
  )
{
  for (size_t Slash = Folder.find ('/', 1); ; Slash = Folder.find ('/', Slash + 1)) {
    std::string  Part = Folder.substr (0, Slash);
    if ((mkdir (Part.c_str (), 0777) != 0) && (errno != EEXIST)) {
      return false;
    }

    if (Slash == std::string::npos) {
      break;
    }
  }

  std::string  Problem;
  return IsFolder (Folder, &Problem);
}

//
// Written beside its final name and renamed, so that an interrupted run
// leaves no half-written logo under a name the build packs; a file that
// holds the same bytes already is left alone, so that the firmware build
// sees no new input.
//
bool
WriteWhole (
  const std::string           &Path,
  const std::vector<uint8_t>  &Data
  )
{
  const std::string     Temporary = Path + ".part";
  std::vector<uint8_t>  Existing;

  if (ReadFile (Path, &Existing) && (Existing == Data)) {
    return true;
  }

  std::ofstream  Out (Temporary, std::ios::binary | std::ios::trunc);

  Out.write (reinterpret_cast<const char *>(Data.data ()), static_cast<std::streamsize>(Data.size ()));
  Out.close ();
  if (!Out || (std::rename (Temporary.c_str (), Path.c_str ()) != 0)) {
    std::remove (Temporary.c_str ());
    return false;
  }

  return true;
}

//
// The pictures of the folder by slot; each near miss is reported, and marks
// its slot as named, so that the slot is not reported missing as well.
// Returns the number of problems reported.
//
size_t
SortPictures (
  const OPTIONS                          &Options,
  const std::vector<std::string>         &Names,
  std::vector<std::vector<std::string>>  *Sources,
  std::vector<bool>                      *Named
  )
{
  size_t  Problems;

  Problems = 0;
  for (const std::string &Name : Names) {
    LOGO_NAME  Match = MatchLogoName (Name);

    if (Match.Match == LogoNameExact) {
      (*Sources)[Match.EntryIndex].push_back (Name);
    } else if (Match.Match == LogoNameNearMiss) {
      std::printf ("%s: error: %s\n", Join (Options.Input, Name).c_str (), Match.Hint.c_str ());
      Problems++;
      if (Match.SlotKnown) {
        (*Named)[Match.EntryIndex] = true;
      }
    }
  }

  return Problems;
}

//
// The logo of one slot from its one picture, with a line saying what it
// became and logo-check's warnings. False when it reports a problem; a slot
// left empty by a near miss, reported already, is none.
//
bool
PackSlot (
  const OPTIONS                   &Options,
  size_t                          Entry,
  const std::vector<std::string>  &Sources,
  bool                            Named,
  std::vector<uint8_t>            *Logo
  )
{
  const UINT32       AspectClass = mLogoTable[Entry].AspectClass;
  const std::string  Slot        = LogoFileName (Entry).substr (0, LogoFileName (Entry).size () - 4);
  PICTURE            Picture;
  std::string        Problem;
  size_t             Colours;
  LOGO_VERDICT       Verdict;

  if (Sources.empty ()) {
    //
    // A near miss for this slot has said what to rename already.
    //
    if (!Named) {
      std::printf (
        "%s: error: missing: no %s.png, .jpg, .jpeg or .bmp for brand %u on %s screens\n",
        Join (Options.Input, Slot).c_str (),
        Slot.c_str (),
        static_cast<unsigned>(mLogoTable[Entry].BrandNumber),
        ClassName (AspectClass)
        );
    }

    return Named;
  }

  const std::string  Path = Join (Options.Input, Sources[0]);
  if (Sources.size () > 1) {
    std::printf ("%s: error: %zu pictures for %s (", Path.c_str (), Sources.size (), Slot.c_str ());
    for (size_t Index = 0; Index < Sources.size (); Index++) {
      std::printf ("%s%s", Index == 0 ? "" : ", ", Sources[Index].c_str ());
    }

    std::printf ("): keep one\n");
    return false;
  }

  if (!DecodePicture (Path, &Picture, &Problem)) {
    std::printf ("%s: error: %s\n", Path.c_str (), Problem.c_str ());
    return false;
  }

  *Logo   = EncodeLogo (Picture, &Colours);
  Verdict = CheckLogo (*Logo, AspectClass, Options.Screens);
  if (!Verdict.Accepted) {
    std::printf ("%s: error: the driver would refuse the logo made from it: %s\n", Path.c_str (), Verdict.Reason.c_str ());
    return false;
  }

  if (!Options.Quiet || !Verdict.Warnings.empty ()) {
    std::printf (
      "%s: %s.bmp, %ux%u, %s, %s bytes (%s%s)\n",
      Path.c_str (),
      Slot.c_str (),
      Picture.Width,
      Picture.Height,
      Colours != 0 ? ("8-bit, " + std::to_string (Colours) + " colours").c_str () : "24-bit",
      Bytes (Logo->size ()).c_str (),
      Picture.Format.c_str (),
      Picture.Transparent ? ", transparency flattened onto black" : ""
      );
  }

  for (const std::string &Warning : Verdict.Warnings) {
    std::printf ("%s: warning: %s\n", Path.c_str (), Warning.c_str ());
  }

  return true;
}

//
// Whether the two paths name one folder.
//
bool
SameFolder (
  const std::string  &First,
  const std::string  &Second
  )
{
  char  *FirstPath  = realpath (First.c_str (), nullptr);
  char  *SecondPath = realpath (Second.c_str (), nullptr);
  bool  Same        = (FirstPath != nullptr) && (SecondPath != nullptr) && (std::string (FirstPath) == SecondPath);

  std::free (FirstPath);
  std::free (SecondPath);
  return Same;
}
}

int
main (
  int   Argc,
  char  **Argv
  )
{
  OPTIONS                                Options;
  int                                    Parsed;
  std::string                            Problem;
  std::vector<std::string>               Names;
  std::vector<std::vector<std::string>>  Sources (LOGO_CATALOGUE_SIZE);
  std::vector<bool>                      Named (LOGO_CATALOGUE_SIZE, false);
  std::vector<std::vector<uint8_t>>      Logos (LOGO_CATALOGUE_SIZE);
  size_t                                 Problems;
  size_t                                 Total;
  size_t                                 Stored;
  size_t                                 Room;

  Parsed = ParseOptions (Argc, Argv, &Options);
  if (Parsed != EXIT_SUCCESS) {
    return Parsed == EXIT_HELP ? EXIT_SUCCESS : Parsed;
  }

  if (!IsFolder (Options.Input, &Problem) || !ListFolder (Options.Input, &Names)) {
    return Usage (TOOL, SYNOPSIS, Problem.empty () ? Options.Input + ": cannot be read" : Problem);
  }

  //
  // Logos written among the pictures would be second pictures for their
  // slots on the next run.
  //
  if (SameFolder (Options.Input, Options.Output)) {
    return Usage (TOOL, SYNOPSIS, "OUT_DIR must be another folder than IN_DIR");
  }

  Problems = SortPictures (Options, Names, &Sources, &Named);
  Total    = 0;
  for (size_t Entry = 0; Entry < LOGO_CATALOGUE_SIZE; Entry++) {
    if (!PackSlot (Options, Entry, Sources[Entry], Named[Entry], &Logos[Entry])) {
      Problems++;
    } else {
      Total += Logos[Entry].size ();
    }
  }

  if (Problems != 0) {
    std::printf ("logo-pack: %zu problem%s in %s: nothing written\n", Problems, Problems == 1 ? "" : "s", Options.Input.c_str ());
    return EXIT_REFUSED;
  }

  if (!MakeFolder (Options.Output)) {
    std::fprintf (stderr, "logo-pack: cannot make the folder %s\n", Options.Output.c_str ());
    return EXIT_USAGE;
  }

  for (size_t Entry = 0; Entry < LOGO_CATALOGUE_SIZE; Entry++) {
    if (!WriteWhole (Join (Options.Output, LogoFileName (Entry)), Logos[Entry])) {
      std::fprintf (stderr, "logo-pack: cannot write %s\n", Join (Options.Output, LogoFileName (Entry)).c_str ());
      return EXIT_USAGE;
    }
  }

  //
  // As the platform stores them: each logo's section LZMA-compressed by the
  // BaseTools' own program, unless the platform stores them raw.
  //
  std::vector<std::vector<uint8_t>>  Streams (LOGO_CATALOGUE_SIZE);
  const char                         *LzmaCompress = std::getenv ("LZMA_COMPRESS");
  bool                               Compressed    = Options.Compressed;

  for (size_t Entry = 0; Compressed && Entry < LOGO_CATALOGUE_SIZE; Entry++) {
    if (!CompressLogoSection (LzmaCompress != nullptr ? LzmaCompress : LOGO_PACK_LZMA_COMPRESS, Logos[Entry], &Streams[Entry], &Problem)) {
      std::printf ("logo-pack: warning: %s: the sizes below are uncompressed\n", Problem.c_str ());
      Compressed = false;
    } else if (!Options.Quiet) {
      std::printf ("logo-pack: %s: %s bytes, %s stored LZMA-compressed\n", LogoFileName (Entry).c_str (),
        Bytes (Logos[Entry].size ()).c_str (), Bytes (Streams[Entry].size ()).c_str ());
    }
  }

  Room   = Options.Room;
  Stored = Compressed ? StoredLogoVolumeSize (Streams, true) : StoredLogoVolumeSize (Logos, false);
  std::printf (
    "logo-pack: 16 logos written to %s, %s bytes; stored %s, the logo volume takes %s bytes of the %s"
    " the platform has for it (%.0f%%)\n",
    Options.Output.c_str (),
    Bytes (Total).c_str (),
    Compressed ? "LZMA-compressed" : "uncompressed",
    Bytes (Stored).c_str (),
    Bytes (Room).c_str (),
    Room != 0 ? 100.0 * static_cast<double>(Stored) / static_cast<double>(Room) : 100.0
    );
  if (Stored > Room) {
    std::printf (
      "logo-pack: warning: %s bytes too many for the platform's flash: use fewer colours (256 make an 8-bit logo,"
      " a third of the size), smaller or smoother pictures%s\n",
      Bytes (Stored - Room).c_str (),
      Compressed ? "" : ", or store them LZMA-compressed (OEM_BADGING_LOGO_COMPRESSION=LZMA, the default)"
      );
  }

  std::printf ("logo-pack: note: %s\n", OUT_OF_RANGE_BRAND_NOTE);
  return EXIT_SUCCESS;
}
