/** @file
  The logo tools' library: logo-check's verdict against what the real
  GetImage does with the same file, the reasons it gives in the terms of the
  exporting program, its warnings, and the screen lists.

  SPDX-License-Identifier: BSD-2-Clause-Patent
**/

#include "DriverBench.h"
#include "BmpBuilder.h"

#include <gtest/gtest.h>
#include <gtest/gtest-spi.h>

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <string>
#include <vector>

using namespace logotools;

namespace {
// Builds a 24-bit image of one flat colour. InfoSize sets the length of the info header (12, 40 or
// 124 in these tests), so the same pixels can sit behind any header kind. Claiming, TopDown and
// Truncated start from this image and damage one thing each.
std::vector<uint8_t>
Plain24 (
  uint32_t  Width,
  uint32_t  Height,
  uint32_t  InfoSize
  )
{
  bmp::LAYOUT  Layout;

  Layout.InfoSize = InfoSize;
  return bmp::Make (Width, Height, 24, std::vector<uint32_t>(static_cast<size_t>(Width) * Height, 0x336699), { }, Layout);
}

// Each pixel holds palette index 1, so the image is sound only with Entries of at least 2. The
// accepted case passes 4, and IndexPastPalette passes 1 on purpose.
std::vector<uint8_t>
Plain8 (
  uint32_t  Width,
  uint32_t  Height,
  uint32_t  InfoSize,
  uint32_t  Entries
  )
{
  bmp::LAYOUT  Layout;

  Layout.InfoSize = InfoSize;
  return bmp::Make (
                Width,
                Height,
                8,
                std::vector<uint32_t>(static_cast<size_t>(Width) * Height, 1),
                std::vector<uint32_t>(Entries, 0x00808080),
                Layout
                );
}

//
// A 24-bit image whose header claims another depth and compression: the
// driver refuses on the header before it reads a pixel, as it must for the
// real files such exporters write.
//
std::vector<uint8_t>
Claiming (
  uint16_t  BitCount,
  uint32_t  Compression,
  uint32_t  InfoSize
  )
{
  // The pixels stay 24-bit whatever BitCount says. Only the two header fields are overwritten, in
  // place, so the file's length does not change.
  std::vector<uint8_t>  Image = Plain24 (40, 30, InfoSize);

  bmp::Put16 (Image, bmp::BIT_COUNT, BitCount);
  bmp::Put32 (Image, bmp::COMPRESSION, Compression);
  return Image;
}

std::vector<uint8_t>
TopDown (
  )
{
  std::vector<uint8_t>  Image = Plain24 (40, 30, 40);

  // A negative height is how a BMP says that its rows run from the top down. The field is written
  // as unsigned, so -30 is stored as 0xFFFFFFE2; the pixel data is left as it was.
  bmp::Put32 (Image, bmp::HEIGHT, static_cast<uint32_t>(-30));
  return Image;
}

std::vector<uint8_t>
Truncated (
  )
{
  std::vector<uint8_t>  Image = Plain24 (40, 30, 40);

  // The cut comes after the headers were written, so they still describe the full image: 30 rows
  // of 120 bytes, of which the last 100 bytes are now gone.
  Image.resize (Image.size () - 100);
  return Image;
}

std::vector<uint8_t>
PngFile (
  )
{
  // At 200 bytes the file is longer than the BMP headers, so it is refused for its signature and
  // not for being too short.
  std::vector<uint8_t>  Image (200, 0);
  const uint8_t         Magic[] = { 0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n' };

  std::copy (std::begin (Magic), std::end (Magic), Image.begin ());
  return Image;
}

// The headers are well formed here, so this refusal can come only from looking at the pixels: with
// one palette entry the highest valid index is 0, and the pixels use 1.
std::vector<uint8_t>
IndexPastPalette (
  )
{
  std::vector<uint8_t>  Image = Plain8 (40, 30, 40, 1);   // pixels use entry 1 of one

  return Image;
}

// Reason is compared as a prefix, which lets a case pin the telling words and leave the rest of
// the sentence free to change.
struct FILE_CASE {
  const char              *Name;
  std::vector<uint8_t>    Logo;
  const char              *Reason;    ///< what the reason starts with; null when accepted
};

//
// One case per catalogue entry, so that one logo volume carries them all.
//
std::vector<FILE_CASE>
FileCases (
  )
{
  // The position of a case decides its catalogue entry, and with it the brand and screen it runs
  // on: case 6, the RLE4 one, takes the place of Logo2_16x10.bmp and is run at 1280x800. Adding or
  // removing a case breaks the match with the catalogue's size. The two 8-bit V5 reasons differ
  // only after "3.x", so the "(" and ", uncompressed" endings are what tell them apart.
  return {
    { "24-bit, plain header",             Plain24 (40, 30, 40),       nullptr                                          },
    { "8-bit, plain header",              Plain8 (40, 30, 40, 4),     nullptr                                          },
    { "24-bit, V5 header",                Plain24 (40, 30, 124),      nullptr                                          },
    { "8-bit, V5 header",                 Plain8 (40, 30, 124, 4),    "8-bit with a 124-byte header: save as BMP3 / Windows 3.x (" },
    { "8-bit, V5 header, RLE8",           Claiming (8, 1, 124),       "8-bit with a 124-byte header: save as BMP3 / Windows 3.x, uncompressed" },
    { "8-bit, RLE8",                      Claiming (8, 1, 40),        "8-bit, run-length encoded: re-export uncompressed" },
    { "4-bit, RLE4",                      Claiming (4, 2, 40),        "4-bit, run-length encoded: use 8-bit or 24-bit" },
    { "32-bit with masks",                Claiming (32, 3, 124),      "32-bit (with an alpha or padding channel): save as 24-bit" },
    { "32-bit, no masks",                 Claiming (32, 0, 40),       "32-bit: save as 24-bit"                         },
    { "16-bit with masks",                Claiming (16, 3, 124),      "16-bit with colour masks: save as 24-bit"       },
    { "1-bit",                            Claiming (1, 0, 40),        "1-bit: use 8-bit or 24-bit"                     },
    { "top-down",                         TopDown (),                 "top-down"                                       },
    { "OS/2 header",                      Claiming (24, 0, 12),       "OS/2 BMP with a 12-byte header: save as BMP3"   },
    { "a PNG",                            PngFile (),                 "a PNG file, not a BMP"                          },
    { "truncated",                        Truncated (),               "bfSize is larger than the data stored"          },
    { "pixel past the palette",           IndexPastPalette (),        "a pixel uses a palette entry"                   },
  };
}

//
// A screen of each class, as FindAspectClass sees it.
//
constexpr SCREEN  mClassScreens[ASPECT_CLASS_COUNT] = {
  { 800, 600 }, { 1280, 720 }, { 1280, 800 }, { 2560, 1080 }
};

TEST (LogoCheckTest, AgreesWithGetImageAndNamesTheCause) {
  std::vector<FILE_CASE>  Cases = FileCases ();
  LOGO_FILES              Volume;

  // This has to stop the test, because the loops below index mLogoTable with the case's index.
  ASSERT_EQ (Cases.size (), LOGO_CATALOGUE_SIZE);
  for (size_t Index = 0; Index < Cases.size (); Index++) {
    Volume.emplace_back (mLogoTable[Index].FileName, Cases[Index].Logo);
  }

  DriverBench  Bench (Volume);
  ASSERT_TRUE (Bench.Loaded ()) << Bench.LoadError ();
  for (size_t Index = 0; Index < Cases.size (); Index++) {
    const FILE_CASE  &Case   = Cases[Index];
    const UINT32     Class   = mLogoTable[Index].AspectClass;
    const UINT8      Brand   = mLogoTable[Index].BrandNumber;
    // The brand and a screen of the entry's own class together lead the driver to this entry and
    // no other.
    const SCREEN     &Screen = mClassScreens[Class];

    SCOPED_TRACE (Case.Name);
    // The same bytes are judged twice: by CheckLogo directly, and by the real GetImage reading
    // them from the volume. The expectations below hold the two answers against each other.
    LOGO_VERDICT  Verdict = CheckLogo (Case.Logo, Class, { Screen });
    DRIVER_RUN    Run     = Bench.Run (&Screen, &Brand);

    // If the driver had picked another entry, its status would describe another case's logo, and
    // the comparisons after this would mean nothing.
    ASSERT_EQ (Run.EntryIndex, Index);
    EXPECT_EQ (Verdict.Accepted, Run.Status == EFI_SUCCESS);
    if (Case.Reason == nullptr) {
      EXPECT_TRUE (Verdict.Accepted) << Verdict.Reason;
      // An accepted logo is fitted to four tenths of the screen's width: 320 on 800x600 and 512 on
      // 1280x720.
      EXPECT_EQ (Run.FittedWidth, 4 * Screen.Width / 10);
    } else {
      EXPECT_FALSE (Verdict.Accepted);
      // With a start position of 0, rfind can match only at the front, so a result of 0 means that
      // the reason begins with the expected words.
      EXPECT_EQ (Verdict.Reason.rfind (Case.Reason, 0), 0u) << Verdict.Reason;
      EXPECT_EQ (RefusalReason (Case.Logo, &Screen), Verdict.Reason) << "logo-preview and logo-check must tell the same";
    }
  }
}

TEST (LogoCheckTest, TooShortForTheHeadersSaysSoWithoutReadingPastIt) {
  // The signature is right, so the length alone is at fault. The expected text below is compared
  // whole, including the count of 4 bytes.
  std::vector<uint8_t>  Logo = { 'B', 'M', 0, 0 };
  LOGO_VERDICT          Verdict = CheckLogo (Logo, 0, DefaultCheckScreens ());

  EXPECT_FALSE (Verdict.Accepted);
  EXPECT_EQ (Verdict.Validity, BMP_TOO_SHORT);
  EXPECT_EQ (Verdict.Reason, "only 4 bytes, shorter than the BMP headers: the file is truncated");
}

// Class is an index into mClassNames, the shape the logo was drawn for; it need not match the
// image's real shape, which is what several cases test.
struct WARNING_CASE {
  const char             *Name;
  uint32_t               Width, Height;
  UINT32                 Class;
  std::vector<SCREEN>    Screens;
  const char             *Warning;    ///< the one warning's start; null for none
};

TEST (LogoCheckTest, WarnsOfStretchingAndSoftEnlargementOnly) {
  // The shape cases bracket the tolerance: 328x240 is 2.5% off 4:3 and passes, 600x400 is 6% off
  // 16:10 and does not. Enlargement is measured against the fitted size, and the larger axis
  // counts: 1280x1024 is taken as 850x750, which gives 340x300, so 200x150 grows 1.7 times across
  // and exactly 2 times down and passes, while 160x120 grows 2.5 times down and is warned of. The
  // advised 170x150 is half of 340x300.
  const std::vector<WARNING_CASE>  Cases = {
    { "4:3 at a fitting size",               320,  240, 0, { { 800, 600 } },                   nullptr },
    { "2.5% off its class is tolerated",     328,  240, 0, { { 800, 600 } },                   nullptr },
    { "3:2 drawn for 16:10",                 600,  400, 2, { { 1280, 800 } },                  "shaped 1.50:1, narrower than 16:10 (1.60:1) by 6%" },
    { "4:3 drawn for 21:9",                  1200, 900, 3, { { 2560, 1080 } },                 "shaped 1.33:1, narrower than 21:9 (2.33:1) by 43%" },
    { "16:9 drawn for 4:3",                  320,  180, 0, { { 640, 480 } },                   "shaped 1.78:1, wider than 4:3 (1.33:1) by 33%" },
    { "exactly twice is not soft",           384,  216, 1, { { 1920, 1080 } },                 nullptr },
    { "enlarged 2.67x on 4K",                576,  324, 1, { { 1920, 1080 }, { 3840, 2160 } }, "enlarged more than twice on 1 listed screen, most on 3840x2160 (2.7x, to 1536x864)" },
    { "screens of other classes are ignored", 100, 75, 0, { { 1920, 1080 }, { 2560, 1600 } }, nullptr },
    { "1280x1024 counts as 850x750",         200,  150, 0, { { 1280, 1024 } },                 nullptr },
    { "1024x768 counts as 850x750",          160,  120, 0, { { 1024, 768 } },                  "enlarged more than twice on 1 listed screen, most on 1024x768 (2.5x, to 340x300): it will look soft there; draw it at least 170x150" },
  };

  for (const WARNING_CASE &Case : Cases) {
    SCOPED_TRACE (Case.Name);
    LOGO_VERDICT  Verdict = CheckLogo (Plain24 (Case.Width, Case.Height, 40), Case.Class, Case.Screens);

    ASSERT_TRUE (Verdict.Accepted) << Verdict.Reason;
    if (Case.Warning == nullptr) {
      // The streamed front() is evaluated only when the expectation fails, which is when the list
      // has an element.
      EXPECT_TRUE (Verdict.Warnings.empty ()) << Verdict.Warnings.front ();
    } else {
      // Exactly one warning is required, so a logo of the wrong shape must not also be called
      // soft, nor the reverse. It also guards the index below.
      ASSERT_EQ (Verdict.Warnings.size (), 1u);
      EXPECT_EQ (Verdict.Warnings[0].rfind (Case.Warning, 0), 0u) << Verdict.Warnings[0];
    }
  }
}

//
// logo-preview and logo-sheet exit 1 when the driver broke a firmware
// contract; in a test the test's own handler hears of it too.
//
TEST (DriverBenchTest, ABrokenContractIsRememberedAndHandedOn) {
  DriverBench  Bench ({ { mLogoTable[0].FileName, Plain24 (40, 30, 40) } });
  // Its address lies on the stack and never came from the pool, which makes it a certain error to
  // free.
  int          Foreign;

  ASSERT_TRUE (Bench.Loaded ()) << Bench.LoadError ();
  // Checked first, so that the true result at the end can come only from the FreePool call and not
  // from loading the driver.
  EXPECT_FALSE (Bench.FirmwareComplained ());
  // The macro expects the failure and swallows it, so this test passes; the bench must still have
  // noted the complaint.
  EXPECT_NONFATAL_FAILURE (gBS->FreePool (&Foreign), "not a live pool buffer");
  EXPECT_TRUE (Bench.FirmwareComplained ());
}

//
// A logo of 16 MiB or more (a 24-bit one above about 2400x2300) sits in
// sections and files with the large headers, in an FFS3 volume, as the
// platform's build stores it: the bench delivers it as the firmware would.
//
TEST (DriverBenchTest, ALogoOf16MiBOrMoreIsDelivered) {
  const SCREEN  Screen = mClassScreens[0];
  const UINT8   Brand  = mLogoTable[0].BrandNumber;
  // 2400 x 2400 x 3 is 17,280,000 bytes, just above the 16,777,216 that a 24-bit size field cannot
  // reach.
  DriverBench   Bench ({ { mLogoTable[0].FileName, Plain24 (2400, 2400, 40) } });

  ASSERT_TRUE (Bench.Loaded ()) << Bench.LoadError ();
  DRIVER_RUN  Run = Bench.Run (&Screen, &Brand);
  EXPECT_EQ (Run.Status, EFI_SUCCESS);
  EXPECT_EQ (Run.FittedWidth, 4 * Screen.Width / 10);
  EXPECT_EQ (Run.FittedHeight, 4 * Screen.Height / 10);
  EXPECT_FALSE (Bench.FirmwareComplained ());
}

TEST (LogoFolderTest, ReadsTheSixteenNamesThePlatformPacksInCatalogueOrder) {
  // The folder does not exist, yet sixteen entries come back: the names are built from the
  // catalogue and not from a folder listing.
  std::vector<LOGO_FILE>  Files = ReadLogoFolder ("/nonexistent/");

  ASSERT_EQ (Files.size (), LOGO_CATALOGUE_SIZE);
  EXPECT_EQ (Files[0].Path, "/nonexistent/Logo1_4x3.bmp");
  // Entries run through the four classes of a brand before the next brand, so index 6 is 1 x 4 +
  // 2: the second brand and the third class.
  EXPECT_EQ (Files[6].Name, "Logo2_16x10.bmp");
  EXPECT_EQ (Files[15].Name, "Logo4_21x9.bmp");
  for (const LOGO_FILE &File : Files) {
    EXPECT_FALSE (File.Present) << File.Name;
  }

  // Files that were not read are left out of the volume's contents, so a folder without logos
  // gives an empty list.
  EXPECT_TRUE (FolderVolumeContents (Files).empty ());
}

struct SCREEN_LIST_CASE {
  const char             *Text;
  bool                   Parses;
  std::vector<SCREEN>    Screens;
};

TEST (ScreenListTest, ParsesCommaOrSpaceSeparatedModes) {
  // A comma followed by a space counts as one separator. One bad word spoils the whole list, as in
  // "800x600,x", and a number too large for 32 bits is refused rather than wrapped.
  const std::vector<SCREEN_LIST_CASE>  Cases = {
    { "1920x1080",                  true,  { { 1920, 1080 } } },
    { "1920x1080,1280x800",         true,  { { 1920, 1080 }, { 1280, 800 } } },
    { "1920x1080 1280x800, 800x600", true,  { { 1920, 1080 }, { 1280, 800 }, { 800, 600 } } },
    { "",                           false, { } },
    { "1920",                       false, { } },
    { "1920x",                      false, { } },
    { "0x600",                      false, { } },
    { "800x600,x",                  false, { } },
    { "-800x600",                   false, { } },
    { "99999999999x600",            false, { } },
  };

  for (const SCREEN_LIST_CASE &Case : Cases) {
    SCOPED_TRACE (Case.Text);
    // The 1x1 entry shows both outcomes: a good list must replace it, not add to it, and a bad
    // list must leave it there.
    std::vector<SCREEN>  Screens = { { 1, 1 } };

    ASSERT_EQ (ParseScreenList (Case.Text, &Screens), Case.Parses);
    if (Case.Parses) {
      ASSERT_EQ (Screens.size (), Case.Screens.size ());
      for (size_t Index = 0; Index < Screens.size (); Index++) {
        EXPECT_EQ (Screens[Index].Width, Case.Screens[Index].Width);
        EXPECT_EQ (Screens[Index].Height, Case.Screens[Index].Height);
      }
    } else {
      EXPECT_EQ (Screens.size (), 1u) << "a bad list leaves the old one";
    }
  }
}

TEST (ScreenListTest, DefaultSheetHasEveryClassAndBothMeasuredAs850x750) {
  bool    Classes[ASPECT_CLASS_COUNT] = { };
  size_t  Substituted = 0;

  for (const SCREEN &Screen : DefaultSheetScreens ()) {
    SCREEN_FIT  Fit = FitForScreen (Screen);

    // A screen without a class would index past the end of Classes, so the test stops here.
    ASSERT_LT (Fit.AspectClass, ASPECT_CLASS_COUNT) << ScreenText (Screen);
    Classes[Fit.AspectClass] = true;
    // A differing width marks a substituted mode: 1024 and 1280 both become 850.
    Substituted             += (Fit.EffectiveWidth != Screen.Width) ? 1 : 0;
  }

  for (size_t Class = 0; Class < ASPECT_CLASS_COUNT; Class++) {
    EXPECT_TRUE (Classes[Class]) << mClassNames[Class];
  }

  EXPECT_EQ (Substituted, 2u);
}
}
