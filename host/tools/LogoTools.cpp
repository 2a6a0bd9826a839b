/** @file
  What the logo tools share; see LogoTools.h.

  SPDX-License-Identifier: BSD-2-Clause-Patent
**/

#include "LogoTools.h"
#include "BmpBuilder.h"

#include <sys/stat.h>
#include <dirent.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdarg>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>

namespace logotools {
namespace {
//
// An aspect this far from the class's is drawn visibly stretched.
//
constexpr double  ASPECT_TOLERANCE = 0.03;

//
// Beyond twice its size bilinear enlargement shows as blur.
//
constexpr double  SOFT_ENLARGEMENT = 2.0;

// Values of the BMP header's compression field that the refusal texts tell apart. Any other method
// is reported by its bare number in CompressionRefusal.
constexpr UINT32  BI_RGB            = 0;
constexpr UINT32  BI_BITFIELDS      = 3;
constexpr UINT32  BI_JPEG           = 4;
constexpr UINT32  BI_PNG            = 5;
constexpr UINT32  BI_ALPHABITFIELDS = 6;

//
// How to get each fix out of the two programs logo makers use.
//
constexpr const char  *HINT_BMP3 =
  " (logo-pack converts it; ImageMagick: BMP3:out.bmp; GIMP: Export As BMP, tick \"Do not write color space information\")";
constexpr const char  *HINT_UNCOMPRESSED =
  " (logo-pack converts it; ImageMagick: -compress none; GIMP: untick \"Run-Length Encoded\")";
constexpr const char  *HINT_24_BIT =
  " (logo-pack converts it, flattening transparency onto black; ImageMagick: -alpha off -type truecolor BMP3:out.bmp; GIMP: Advanced Options, 24 bits R8G8B8)";
//
// ImageMagick (6.9) writes 1 or 4 bits for art of 16 colours or fewer,
// whatever palette options it is given, so its palette export is no way
// out of this one.
//
constexpr const char  *HINT_8_OR_24_BIT =
  " (logo-pack makes the 8-bit BMP from the picture; ImageMagick: -type truecolor BMP3:out.bmp for 24-bit;"
  " netpbm: ppmtobmp -windows -bpp=8; GIMP: Image > Mode > RGB, then 24 bits R8G8B8)";

// Declared apart from its definition to carry the format attribute, which lets the compiler check
// each call's arguments against its pattern. A std::string therefore has to be passed as c_str ().
std::string
Format (
  const char  *Pattern,
  ...
  ) __attribute__ ((format (printf, 1, 2)));

// The result is cut at 511 characters, because vsnprintf never writes past the buffer and always
// ends the text. The long HINT_ texts are appended to the returned string with + so that they
// don't count against that limit.
std::string
Format (
  const char  *Pattern,
  ...
  )
{
  char     Text[512];
  va_list  Arguments;

  va_start (Arguments, Pattern);
  std::vsnprintf (Text, sizeof (Text), Pattern, Arguments);
  va_end (Arguments);
  return Text;
}

// Words a BMP_COMPRESSED result for ExplainRefusal. The masked methods come first because they are
// about depth: a 16-bit file with masks gives "16-bit with colour masks: save as 24-bit", and only
// 32-bit files are told about an alpha or padding channel.
std::string
CompressionRefusal (
  UINT32  BitCount,
  UINT32  Compression
  )
{
  if ((Compression == BI_BITFIELDS) || (Compression == BI_ALPHABITFIELDS)) {
    //
    // Bit-field masks are how 16- and 32-bit files describe their channels,
    // so the depth is what to change, not the compression.
    //
    if (BitCount == 32) {
      return std::string ("32-bit (with an alpha or padding channel): save as 24-bit") + HINT_24_BIT;
    }

    return Format ("%u-bit with colour masks: save as 24-bit", BitCount) + HINT_24_BIT;
  }

  if (Compression == BI_JPEG) {
    return std::string ("a JPEG stored inside a BMP: save as an uncompressed BMP") + HINT_BMP3;
  }

  if (Compression == BI_PNG) {
    return std::string ("a PNG stored inside a BMP: save as an uncompressed BMP") + HINT_BMP3;
  }

  return Format ("compressed (method %u): re-export uncompressed", Compression) + HINT_UNCOMPRESSED;
}
}

// Takes any number: an index of ASPECT_CLASS_COUNT or above gives "none" instead of reading past
// the table.
const char *
ClassName (
  UINT32  AspectClass
  )
{
  return AspectClass < ASPECT_CLASS_COUNT ? mClassNames[AspectClass] : "none";
}

// EntryIndex is not checked, so it must be a valid index into mLogoTable. Entry 0 gives
// "Logo1_4x3.bmp".
std::string
LogoFileName (
  size_t  EntryIndex
  )
{
  const LOGO_ENTRY  &Entry = mLogoTable[EntryIndex];

  return Format ("Logo%u_%s.bmp", static_cast<unsigned>(Entry.BrandNumber), mClassTags[Entry.AspectClass]);
}

const char  *OUT_OF_RANGE_BRAND_NOTE =
  "a BrandNum other than 1 to 4 shows entry 0, brand 1's 4:3 logo (Logo1_4x3), fitted to the whole"
  " screen's shape: stretched sideways on 16:9, 16:10 and 21:9 screens";

// Sorts a file name into one of three outcomes. A name that doesn't begin with "logo" comes back
// as a default LOGO_NAME, one that is close comes back as a near miss with a hint, and one that
// fits is exact. The checks run in order and the first that fails supplies the hint, so a name
// with several problems reports only one.
LOGO_NAME
MatchLogoName (
  const std::string  &FileName
  )
{
  constexpr const char  *FORMATS[] = { "png", "jpg", "jpeg", "bmp" };
  LOGO_NAME             Name;
  std::string           Lower;
  std::string           Stem;
  std::string           Canonical;
  std::vector<UINT32>   Numbers;
  size_t                Dot;
  size_t                Extensions;
  size_t                Shape;
  bool                  KnownFormat;

  // Case is ignored throughout by working on a lower-case copy. The cast to unsigned char matters
  // because tolower is undefined for negative values, which bytes above 127 can be in a plain
  // char.
  for (char Character : FileName) {
    Lower += static_cast<char>(std::tolower (static_cast<unsigned char>(Character)));
  }

  if (Lower.compare (0, 4, "logo") != 0) {
    return Name;
  }

  // The stem ends at the first dot but the extension begins after the last one.
  // "logo1_16x9.bmp.png" gives the stem "logo1_16x9", the extension "png" and a count of 2, which
  // is caught further down. Without a dot the stem is the whole name.
  Dot        = Lower.find ('.');
  Stem       = Lower.substr (0, Dot);
  Extensions = Dot == std::string::npos ? 0 : static_cast<size_t>(std::count (Lower.begin () + Dot, Lower.end (), '.'));
  if (Extensions != 0) {
    Name.Extension = Lower.substr (Lower.rfind ('.') + 1);
  }

  KnownFormat = std::find_if (
                  std::begin (FORMATS),
                  std::end (FORMATS),
                  [&Name](const char *Format) { return Name.Extension == Format; }
                  ) != std::end (FORMATS);

  //
  // The brand and the shape are the stem's numbers, whatever separates
  // them: that is what a person meant by "Logo3_16-9" or "logo_2_4_3".
  //
  for (size_t Index = 4; Index < Stem.size ();) {
    if (!std::isdigit (static_cast<unsigned char>(Stem[Index]))) {
      Index++;
      continue;
    }

    UINT32  Number = 0;
    for ( ; Index < Stem.size () && std::isdigit (static_cast<unsigned char>(Stem[Index])); Index++) {
      // Capping at every digit keeps the product below 1,000,010, so a long run of digits cannot
      // wrap round to a valid brand or shape. A capped number is simply refused as out of range.
      Number = std::min<UINT32>(Number * 10 + static_cast<UINT32>(Stem[Index] - '0'), 100000);
    }

    Numbers.push_back (Number);
  }

  // Every return from here to the last check is a near miss, so the result only becomes exact once
  // nothing is left to object to.
  Name.Match = LogoNameNearMiss;
  // "logo3_16-9" yields 3, 16 and 9. A name such as "logo1_16x9_2" yields four numbers and is
  // refused rather than guessed at.
  if (Numbers.size () != 3) {
    Name.Hint = "not named Logo<brand>_<shape>, brand 1 to 4 and shape 4x3, 16x9, 16x10 or 21x9";
    return Name;
  }

  // Both numbers must equal a table row, so "8x5" is not taken for 16x10. Shape stays at
  // ASPECT_CLASS_COUNT when no row fits, which is tested after the brand.
  for (Shape = 0; Shape < ASPECT_CLASS_COUNT; Shape++) {
    if ((mAspectRatios[Shape].Width == Numbers[1]) && (mAspectRatios[Shape].Height == Numbers[2])) {
      break;
    }
  }

  if ((Numbers[0] < 1) || (Numbers[0] > 4)) {
    Name.Hint = Format ("brand %u: the brands are 1 to 4", Numbers[0]);
    return Name;
  }

  if (Shape == ASPECT_CLASS_COUNT) {
    Name.Hint = Format ("shape %ux%u: the shapes are 4x3, 16x9, 16x10 and 21x9", Numbers[1], Numbers[2]);
    return Name;
  }

  // Set before the remaining checks, so that a near miss with a wrong extension or spelling still
  // tells the caller which logo was meant.
  Name.SlotKnown  = true;
  // Entries run brand by brand with the shapes inside each brand, so brand 3 with shape index 1 is
  // entry 2 * 4 + 1 = 9. This has to agree with the order of mLogoTable, which LogoFileName reads
  // by the same index.
  Name.EntryIndex = (Numbers[0] - 1) * ASPECT_CLASS_COUNT + Shape;
  Canonical       = Format ("Logo%u_%s", Numbers[0], mClassTags[Shape]);
  Name.Suggestion = Canonical + "." + (KnownFormat ? Name.Extension : std::string ("png"));
  if (!KnownFormat) {
    Name.Hint = Extensions == 0 ? std::string ("no extension") : "." + Name.Extension + " files are not read";
    Name.Hint += ": save it as PNG, JPEG or BMP, e.g. " + Name.Suggestion;
    return Name;
  }

  if (Extensions > 1) {
    Name.Hint = Format ("%zu extensions: did you mean %s?", Extensions, Name.Suggestion.c_str ());
    return Name;
  }

  // The suggestion keeps its capitals, while the comparison needs lower case to match Stem.
  // "LOGO1_16X9.PNG" is therefore exact, but "logo01_16x9.png" and "logo1-16x9.png" are near
  // misses.
  for (char &Character : Canonical) {
    Character = static_cast<char>(std::tolower (static_cast<unsigned char>(Character)));
  }

  if (Stem != Canonical) {
    Name.Hint = "did you mean " + Name.Suggestion + "?";
    return Name;
  }

  Name.Match = LogoNameExact;
  return Name;
}

// Collects the names of regular files only, without their path. Names is left as it was if the
// folder cannot be opened.
bool
ListFolder (
  const std::string         &Folder,
  std::vector<std::string>  *Names
  )
{
  DIR            *Directory;
  struct dirent  *Entry;
  struct stat    Status;

  Directory = opendir (Folder.c_str ());
  if (Directory == nullptr) {
    return false;
  }

  Names->clear ();
  while ((Entry = readdir (Directory)) != nullptr) {
    // The folder is put in front because d_name is a bare name that stat would otherwise look up
    // in the current directory. stat follows symbolic links, so a link to a regular file is
    // listed, while "." and ".." drop out as directories.
    if ((stat ((Folder + "/" + Entry->d_name).c_str (), &Status) == 0) && S_ISREG (Status.st_mode)) {
      Names->push_back (Entry->d_name);
    }
  }

  closedir (Directory);
  // readdir promises no order, so sorting makes the result the same on every run.
  std::sort (Names->begin (), Names->end ());
  return true;
}

// Problem is written only when the answer is false.
bool
IsFolder (
  const std::string  &Path,
  std::string        *Problem
  )
{
  struct stat  Status;

  if (stat (Path.c_str (), &Status) != 0) {
    *Problem = Path + ": no such folder";
    return false;
  }

  if (!S_ISDIR (Status.st_mode)) {
    *Problem = Path + " is a file, not a folder: give the folder that holds the logos";
    return false;
  }

  return true;
}

// An empty file is a success with empty Data. If the file cannot be opened, Data keeps its old
// content.
bool
ReadFile (
  const std::string     &Path,
  std::vector<uint8_t>  *Data
  )
{
  std::ifstream  File (Path, std::ios::binary);

  if (!File) {
    return false;
  }

  Data->assign (std::istreambuf_iterator<char>(File), std::istreambuf_iterator<char>());
  return !File.bad ();
}

// Returns one element per catalogue entry, in catalogue order, so an index into the result is also
// an index into mLogoTable. A file that could not be read keeps its place with Present false;
// dropping it would shift all those after it.
std::vector<LOGO_FILE>
ReadLogoFolder (
  const std::string  &Folder
  )
{
  std::vector<LOGO_FILE>  Files;

  for (size_t Index = 0; Index < LOGO_CATALOGUE_SIZE; Index++) {
    LOGO_FILE  File;

    File.Name    = LogoFileName (Index);
    // An empty folder leaves the bare name, which means the current directory. Adding a slash
    // there would point at the root instead.
    File.Path    = Folder.empty () || (Folder.back () == '/') ? Folder + File.Name : Folder + "/" + File.Name;
    File.Present = ReadFile (File.Path, &File.Data);
    Files.push_back (File);
  }

  return Files;
}

bool
ParseDecimal (
  const std::string  &Text,
  UINT32             Maximum,
  UINT32             *Value
  )
{
  char           *End;
  unsigned long  Number;

  // strtoul would accept leading spaces and signs, and turn "-1" into a huge number, so the first
  // character has to be a digit.
  if (Text.empty () || (Text[0] < '0') || (Text[0] > '9')) {
    return false;
  }

  // strtoul sets errno on overflow but never clears it, so a value left by an earlier call would
  // look like a failure.
  errno  = 0;
  Number = std::strtoul (Text.c_str (), &End, 10);
  // End stops at the first character that is not a digit, so "12a" is refused. Value is written
  // only after all three tests pass.
  if ((errno != 0) || (*End != '\0') || (Number > Maximum)) {
    return false;
  }

  *Value = static_cast<UINT32>(Number);
  return true;
}

// Any run of separators counts as one and no empty words are returned. With ", " as separators,
// "a, b" finds "a", then an empty stretch between comma and space that is skipped, then "b".
std::vector<std::string>
SplitWords (
  const std::string  &Text,
  const char         *Separators
  )
{
  std::vector<std::string>  Words;
  size_t                    Start;
  size_t                    End;

  for (Start = 0; Start < Text.size (); Start = End + 1) {
    End = Text.find_first_of (Separators, Start);
    if (End == std::string::npos) {
      End = Text.size ();
    }

    if (End > Start) {
      Words.push_back (Text.substr (Start, End - Start));
    }
  }

  return Words;
}

bool
ParseScreen (
  const std::string  &Text,
  SCREEN             *Screen
  )
{
  size_t  Cross;
  UINT32  Width;
  UINT32  Height;

  Cross = Text.find ('x');
  // The split is at the first lower-case x, so "1920x1080x2" fails because "1080x2" is not a
  // number. The zero tests come last since Width and Height are set only once both halves have
  // parsed.
  if ((Cross == std::string::npos) ||
      !ParseDecimal (Text.substr (0, Cross), UINT32_MAX, &Width) ||
      !ParseDecimal (Text.substr (Cross + 1), UINT32_MAX, &Height) ||
      (Width == 0) || (Height == 0))
  {
    return false;
  }

  Screen->Width  = Width;
  Screen->Height = Height;
  return true;
}

// All or nothing: one bad word refuses the whole list, and Screens is replaced only when every
// word has parsed. A list of separators alone is refused too.
bool
ParseScreenList (
  const std::string    &Text,
  std::vector<SCREEN>  *Screens
  )
{
  std::vector<SCREEN>  Parsed;
  SCREEN               Screen;

  for (const std::string &Word : SplitWords (Text, ", ")) {
    if (!ParseScreen (Word, &Screen)) {
      return false;
    }

    Parsed.push_back (Screen);
  }

  if (Parsed.empty ()) {
    return false;
  }

  *Screens = Parsed;
  return true;
}

std::string
ScreenText (
  const SCREEN  &Screen
  )
{
  return Format ("%ux%u", Screen.Width, Screen.Height);
}

// One row each for 4:3 and its neighbours, 16:9, 16:10 and 21:9. Sizes that miss the plain ratio,
// such as 1280x1024 and 1366x768, are included so that their rounding and class choice are
// exercised as well.
std::vector<SCREEN>
DefaultCheckScreens (
  )
{
  return {
    { 640,  480  }, { 800,  600  }, { 1024, 768  }, { 1280, 1024 }, { 1280, 960  }, { 1600, 1200 },
    { 1280, 720  }, { 1366, 768  }, { 1600, 900  }, { 1920, 1080 }, { 2560, 1440 }, { 3840, 2160 },
    { 1280, 800  }, { 1440, 900  }, { 1680, 1050 }, { 1920, 1200 }, { 2560, 1600 },
    { 2560, 1080 }, { 3440, 1440 },
  };
}

std::vector<SCREEN>
DefaultSheetScreens (
  )
{
  return {
    { 800,  600  }, { 1024, 768  }, { 1280, 1024 }, { 1920, 1080 }, { 1920, 1200 }, { 2560, 1080 },
  };
}

// The class and the target both come from the effective size, not the raw one. The target is four
// tenths of each side, multiplied before dividing to lose less: an effective 1366 gives 546, where
// dividing first would give 544. A side below 3 gives 0, which callers have to test for.
SCREEN_FIT
FitForScreen (
  const SCREEN  &Screen
  )
{
  SCREEN_FIT  Fit;

  EffectiveScreenSize (Screen.Width, Screen.Height, &Fit.EffectiveWidth, &Fit.EffectiveHeight);
  Fit.AspectClass  = FindAspectClass (Fit.EffectiveWidth, Fit.EffectiveHeight);
  Fit.TargetWidth  = 4 * Fit.EffectiveWidth / 10;
  Fit.TargetHeight = 4 * Fit.EffectiveHeight / 10;
  return Fit;
}

// Turns a validity into advice on how to export the picture again. Validity must be the result for
// this same Logo, since the header fields are read without checking the length again.
std::string
ExplainRefusal (
  const std::vector<uint8_t>  &Logo,
  BMP_VALIDITY                Validity
  )
{
  UINT32  InfoSize;
  UINT32  BitCount;
  UINT32  Compression;

  //
  // Every result but the first guarantees the two headers were read.
  //
  if (Validity == BMP_TOO_SHORT) {
    return Format ("only %zu bytes, shorter than the BMP headers: the file is truncated", Logo.size ());
  }

  InfoSize    = bmp::Get32 (Logo.data (), bmp::INFO_SIZE);
  BitCount    = bmp::Get16 (Logo.data (), bmp::BIT_COUNT);
  Compression = bmp::Get32 (Logo.data (), bmp::COMPRESSION);

  switch (Validity) {
    case BMP_BAD_SIGNATURE:
      // The opening bytes of PNG and JPEG files are recognised because a renamed picture needs
      // different advice from a damaged one.
      if ((Logo[0] == 0x89) && (Logo[1] == 'P') && (Logo[2] == 'N') && (Logo[3] == 'G')) {
        return std::string ("a PNG file, not a BMP: export it as BMP") + HINT_BMP3;
      }

      if ((Logo[0] == 0xFF) && (Logo[1] == 0xD8)) {
        return std::string ("a JPEG file, not a BMP: export it as BMP") + HINT_BMP3;
      }

      return "not a BMP (it does not start with \"BM\")";

    case BMP_INFO_HEADER_TOO_SHORT:
      if (InfoSize == 12) {
        return std::string ("OS/2 BMP with a 12-byte header: save as BMP3 / Windows 3.x") + HINT_BMP3;
      }

      return Format ("%u-byte information header: save as BMP3 / Windows 3.x", InfoSize) + HINT_BMP3;

    case BMP_PALETTE_NOT_AT_54:
      //
      // Such files usually carry RLE8 too, which would be the next refusal.
      //
      if (Compression != BI_RGB) {
        return Format ("8-bit with a %u-byte header: save as BMP3 / Windows 3.x, uncompressed", InfoSize) +
               " (ImageMagick: -compress none BMP3:out.bmp; GIMP: Export As BMP, tick \"Do not write color space"
               " information\", untick \"Run-Length Encoded\")";
      }

      return Format ("8-bit with a %u-byte header: save as BMP3 / Windows 3.x", InfoSize) + HINT_BMP3;

    case BMP_RUN_LENGTH_ENCODED:
      // Removing the compression alone would leave a 4-bit file, so the advice for this depth
      // changes the depth as well.
      if (BitCount == 4) {
        return std::string ("4-bit, run-length encoded: use 8-bit or 24-bit, uncompressed") + HINT_8_OR_24_BIT;
      }

      return Format ("%u-bit, run-length encoded: re-export uncompressed", BitCount) + HINT_UNCOMPRESSED;

    case BMP_COMPRESSED:
      return CompressionRefusal (BitCount, Compression);

    case BMP_UNSUPPORTED_DEPTH:
      // These depths are sent to 24-bit only, as an 8-bit palette could not hold their colours in
      // general. Lower depths may go either way.
      if ((BitCount == 16) || (BitCount == 32)) {
        return Format ("%u-bit: save as 24-bit", BitCount) + HINT_24_BIT;
      }

      return Format ("%u-bit: use 8-bit or 24-bit", BitCount) + HINT_8_OR_24_BIT;

    case BMP_TOP_DOWN:
      return "top-down (negative height, rows stored from the top): save it bottom-up"
             " (ImageMagick and GIMP always write bottom-up; in Photoshop untick \"Flip row order\")";

    default:
      return BmpValidityText (Validity);
  }
}

// Validates first and gathers warnings second. Accepted is set only when the logo passes for every
// listed screen of its class; warnings never take it back.
LOGO_VERDICT
CheckLogo (
  const std::vector<uint8_t>  &Logo,
  UINT32                      AspectClass,
  const std::vector<SCREEN>   &Screens
  )
{
  LOGO_VERDICT  Verdict;
  UINT32        Width;
  UINT32        Height;
  double        Expected;
  double        Actual;
  double        Deviation;
  double        Factor;
  double        WorstFactor;
  SCREEN        WorstScreen;
  SCREEN_FIT    WorstFit;
  size_t        SoftScreens;

  // The first pass has no screen in mind, so a failure here is reported without naming one. The
  // loop below then stops at once.
  Verdict.Validity = ValidateBmp (Logo.data (), Logo.size (), 0, 0, nullptr);
  for (const SCREEN &Screen : Screens) {
    if (Verdict.Validity != BMP_VALID) {
      break;
    }

    SCREEN_FIT  Fit = FitForScreen (Screen);
    // Only screens that would show this class count. A zero target is skipped because there is
    // nothing to draw at that size.
    if ((Fit.AspectClass == AspectClass) && (Fit.TargetWidth != 0) && (Fit.TargetHeight != 0)) {
      Verdict.Validity = ValidateBmp (Logo.data (), Logo.size (), Fit.TargetWidth, Fit.TargetHeight, nullptr);
      if (Verdict.Validity != BMP_VALID) {
        // The logo already passed without a target size, so this refusal depends on the screen and
        // has to name it.
        Verdict.Reason = ExplainRefusal (Logo, Verdict.Validity) + " (on " + ScreenText (Screen) + ")";
        return Verdict;
      }
    }
  }

  if (Verdict.Validity != BMP_VALID) {
    Verdict.Reason = ExplainRefusal (Logo, Verdict.Validity);
    return Verdict;
  }

  Verdict.Accepted = true;
  Width            = bmp::Get32 (Logo.data (), bmp::WIDTH);
  Height           = bmp::Get32 (Logo.data (), bmp::HEIGHT);
  Verdict.Summary  = Format ("%ux%u, %u-bit", Width, Height, static_cast<unsigned>(bmp::Get16 (Logo.data (), bmp::BIT_COUNT)));

  // A caller with no particular class can pass ASPECT_CLASS_COUNT or more, which skips the shape
  // warning.
  if (AspectClass < ASPECT_CLASS_COUNT) {
    Expected  = static_cast<double>(mAspectRatios[AspectClass].Width) / static_cast<double>(mAspectRatios[AspectClass].Height);
    Actual    = static_cast<double>(Width) / static_cast<double>(Height);
    // Relative, so the tolerance means the same for every class. A 400x300 logo in the 16:9 class
    // gives 1.333 / 1.778 - 1 = -0.25, reported as narrower by 25% and stretched sideways.
    Deviation = Actual / Expected - 1.0;
    if (std::fabs (Deviation) > ASPECT_TOLERANCE) {
      Verdict.Warnings.push_back (
                         Format (
                           "shaped %.2f:1, %s than %s (%.2f:1) by %.0f%%: it will be drawn %s",
                           Actual,
                           Deviation > 0 ? "wider" : "narrower",
                           mClassNames[AspectClass],
                           Expected,
                           std::fabs (Deviation) * 100.0,
                           Deviation > 0 ? "squeezed sideways" : "stretched sideways"
                           )
                         );
    }
  }

  WorstFactor = 0;
  WorstScreen = { 0, 0 };
  WorstFit    = { };
  SoftScreens = 0;
  for (const SCREEN &Screen : Screens) {
    SCREEN_FIT  Fit = FitForScreen (Screen);
    if (Fit.AspectClass != AspectClass) {
      continue;
    }

    // Width and height are scaled separately, so the larger factor decides. A 300x200 logo drawn
    // at 768x432 has factors 2.56 and 2.16 and counts as 2.56.
    Factor = std::max (
               static_cast<double>(Fit.TargetWidth) / Width,
               static_cast<double>(Fit.TargetHeight) / Height
               );
    if (Factor > SOFT_ENLARGEMENT) {
      SoftScreens++;
      // With equal factors the screen listed first is kept.
      if (Factor > WorstFactor) {
        WorstFactor = Factor;
        WorstScreen = Screen;
        WorstFit    = Fit;
      }
    }
  }

  // The advised size is half the worst target, rounded up so that the factor cannot exceed two: a
  // target of 307 needs 154, not 153. The casts match %llu whatever width the target's type has.
  if (SoftScreens != 0) {
    Verdict.Warnings.push_back (
                       Format (
                         "enlarged more than twice on %zu listed screen%s, most on %s (%.1fx, to %llux%llu): it will look"
                         " soft there; draw it at least %llux%llu",
                         SoftScreens,
                         SoftScreens == 1 ? "" : "s",
                         ScreenText (WorstScreen).c_str (),
                         WorstFactor,
                         static_cast<unsigned long long>(WorstFit.TargetWidth),
                         static_cast<unsigned long long>(WorstFit.TargetHeight),
                         static_cast<unsigned long long>((WorstFit.TargetWidth + 1) / 2),
                         static_cast<unsigned long long>((WorstFit.TargetHeight + 1) / 2)
                         )
                       );
  }

  return Verdict;
}

std::string
StatusName (
  EFI_STATUS  Status
  )
{
  if (Status == EFI_SUCCESS) {
    return "EFI_SUCCESS";
  }

  if (Status == EFI_NOT_FOUND) {
    return "EFI_NOT_FOUND";
  }

  return Format ("0x%llx", static_cast<unsigned long long>(Status));
}

// Works out why a logo was not shown by going through the conditions in order: a screen, a target
// of at least one pixel, then a valid file for that target. Only when all of them hold does it
// fall back to memory or the volume, so an earlier test must not be moved below a later one.
std::string
RefusalReason (
  const std::vector<uint8_t>  &Logo,
  const SCREEN                *Screen
  )
{
  SCREEN_FIT    Fit;
  BMP_VALIDITY  Validity;

  if (Screen == nullptr) {
    return "no graphics output: nothing to fit the logo to";
  }

  Fit = FitForScreen (*Screen);
  if ((Fit.TargetWidth == 0) || (Fit.TargetHeight == 0)) {
    return "screen too small: four tenths of it is not a pixel";
  }

  Validity = ValidateBmp (Logo.data (), Logo.size (), Fit.TargetWidth, Fit.TargetHeight, nullptr);
  if (Validity != BMP_VALID) {
    return ExplainRefusal (Logo, Validity);
  }

  return "the logo is valid; the firmware ran out of memory or could not read the logo volume";
}

// Returns the exit code so that a caller can report and leave in one statement.
int
Usage (
  const char         *Tool,
  const char         *Synopsis,
  const std::string  &Problem
  )
{
  std::fprintf (stderr, "%s: %s\n", Tool, Problem.c_str ());
  std::fprintf (stderr, "usage: %s %s\n", Tool, Synopsis);
  return EXIT_USAGE;
}

bool
IsHelpOption (
  const std::string  &Argument
  )
{
  return (Argument == "--help") || (Argument == "-h");
}

// Prints to standard output, unlike Usage, because the text was asked for and may be piped.
int
Help (
  const char  *Tool,
  const char  *Synopsis,
  const char  *Description
  )
{
  std::printf ("usage: %s %s\n\n%s", Tool, Synopsis, Description);
  return EXIT_HELP;
}

// Any result but EXIT_SUCCESS is meant to be the tool's exit code. Folder must be empty on entry
// and may still be empty on success, so the caller checks for a missing folder. Screens is
// untouched without --screens, which lets the caller fill in defaults beforehand. Results are
// stored as they are read, so after an error some may already be set.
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
  )
{
  for (int Index = 1; Index < Argc; Index++) {
    const std::string  Argument = Argv[Index];
    bool               Known;

    if (IsHelpOption (Argument)) {
      return Help (Tool, Synopsis, Description);
    }

    if (Argument == "--screens") {
      // The bounds test comes first so that ++Index never steps past the last argument. The
      // increment also keeps the value from being read as a folder in the next round.
      if ((Index + 1 >= Argc) || !ParseScreenList (Argv[++Index], Screens)) {
        return Usage (Tool, Synopsis, "--screens takes WIDTHxHEIGHT[,WIDTHxHEIGHT...]");
      }

      continue;
    }

    Known = false;
    for (const FLAG_OPTION &Flag : Flags) {
      if (Argument == Flag.Name) {
        *Flag.Given = true;
        Known       = true;
      }
    }

    for (const VALUE_OPTION &Option : Values) {
      if ((Argument == Option.Name) || ((Option.Alias != nullptr) && (Argument == Option.Alias))) {
        if (Index + 1 >= Argc) {
          return Usage (Tool, Synopsis, Option.Missing);
        }

        *Option.Value = Argv[++Index];
        Known         = true;
      }
    }

    if (Known) {
      continue;
    }

    // Tested only after the known options, so whatever is left with a dash is a mistake and not a
    // folder. A folder whose name begins with a dash has to be given as "./-name".
    if (!Argument.empty () && (Argument[0] == '-')) {
      return Usage (Tool, Synopsis, "unknown option " + Argument);
    }

    if (!Folder->empty ()) {
      return Usage (Tool, Synopsis, "one logo folder only");
    }

    *Folder = Argument;
  }

  return EXIT_SUCCESS;
}
}
