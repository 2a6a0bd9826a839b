/** @file
  Validation of logos from flash: one malformed header per check, each
  refused before any stage trusts it (and, under the sanitizers, without a
  byte read outside the image), and well-formed logos of every shape let
  through with the output the per-pixel stages give them.

  SPDX-License-Identifier: BSD-2-Clause-Patent
**/

#include "GetImageCall.h"
#include "BmpBuilder.h"
#include "StagedFit.h"

#include <gtest/gtest.h>

#include <sys/mman.h>

#include <cstdint>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <set>
#include <string>
#include <vector>

using bmp::Put16;
using bmp::Put32;

namespace {
//
// The test screen: 160x90, so the fit target is 64x36.
//
constexpr UINT32  SCREEN_W = 160;
constexpr UINT32  SCREEN_H = 90;
constexpr UINTN   TARGET_W = 64;
constexpr UINTN   TARGET_H = 36;

std::vector<uint32_t>
Levels (
  uint32_t  Count,
  uint32_t  Modulus
  )
{
  std::vector<uint32_t>  Values;

  for (uint32_t Index = 0; Index < Count; Index++) {
    Values.push_back ((Index * 7) % Modulus);
  }

  return Values;
}

//
// The two well-formed bases every malformed case starts from: 5 x 3, so rows
// carry padding. The 8-bit one's padding holds 0xFF, an index its 4-entry
// palette lacks, which validation must not count as a pixel.
//
std::vector<uint8_t>
Base (
  uint16_t  BitCount
  )
{
  if (BitCount == 8) {
    return bmp::Make (5, 3, 8, Levels (15, 4), { 0x102030, 0x405060, 0x708090, 0xA0B0C0 }, { 0xFF });
  }

  std::vector<uint32_t>  Pixels;
  for (uint32_t Value : Levels (15, 200)) {
    Pixels.push_back (Value * 0x010203);
  }

  return bmp::Make (5, 3, 24, Pixels, {}, { 0xEE });
}

using MUTATION = std::function<void (std::vector<uint8_t> &)>;

//
// A header field of 2 or 4 bytes set to Value.
//
template <typename VALUE>
MUTATION
SetField (
  size_t  Offset,
  VALUE   Value
  )
{
  return [=](std::vector<uint8_t> &Image) {
           static_cast<void>(Image.at (Offset + sizeof (Value) - 1));
           std::memcpy (Image.data () + Offset, &Value, sizeof (Value));
         };
}

MUTATION
Set32 (
  size_t    Offset,
  uint32_t  Value
  )
{
  return SetField (Offset, Value);
}

MUTATION
Set16 (
  size_t    Offset,
  uint16_t  Value
  )
{
  return SetField (Offset, Value);
}

MUTATION
Truncate (
  size_t  Length
  )
{
  return [=](std::vector<uint8_t> &Image) {
           Image.resize (Length);
         };
}

struct MALFORMED_CASE {
  const char      *Name;
  uint16_t        BitCount;          ///< base image
  MUTATION        Mutate;
  BMP_VALIDITY    Expected;
  UINT32          ScreenW = SCREEN_W;
  UINT32          ScreenH = SCREEN_H;
};

//
// Pixel arrays of the bases: 24-bit 16 x 3 = 48 bytes at 54; 8-bit 8 x 3 =
// 24 bytes at 70, after 4 palette entries.
//
const std::vector<MALFORMED_CASE> &
MalformedCases (
  )
{
  static const std::vector<MALFORMED_CASE>  Cases = {
    { "no bytes",                          24, Truncate (0),                      BMP_TOO_SHORT               },
    { "one byte short of the headers",     24, Truncate (53),                     BMP_TOO_SHORT               },
    { "signature BA",                      24, Set16 (0, 0x4142),                 BMP_BAD_SIGNATURE           },
    { "OS/2 core header (12 bytes)",       24, Set32 (bmp::INFO_SIZE, 12),        BMP_INFO_HEADER_TOO_SHORT   },
    { "information header of 0",           24, Set32 (bmp::INFO_SIZE, 0),         BMP_INFO_HEADER_TOO_SHORT   },
    { "8-bit with a V5 header",            8,  Set32 (bmp::INFO_SIZE, 124),       BMP_PALETTE_NOT_AT_54       },
    { "8-bit with a V4 header",            8,  Set32 (bmp::INFO_SIZE, 108),       BMP_PALETTE_NOT_AT_54       },
    { "RLE8",                              8,  Set32 (bmp::COMPRESSION, 1),       BMP_RUN_LENGTH_ENCODED      },
    { "RLE4",                              8,  Set32 (bmp::COMPRESSION, 2),       BMP_RUN_LENGTH_ENCODED      },
    { "bit fields",                        24, Set32 (bmp::COMPRESSION, 3),       BMP_COMPRESSED              },
    { "PNG inside",                        24, Set32 (bmp::COMPRESSION, 5),       BMP_COMPRESSED              },
    { "32 bits per pixel",                 24, Set16 (bmp::BIT_COUNT, 32),        BMP_UNSUPPORTED_DEPTH       },
    { "16 bits per pixel",                 24, Set16 (bmp::BIT_COUNT, 16),        BMP_UNSUPPORTED_DEPTH       },
    { "4 bits per pixel",                  8,  Set16 (bmp::BIT_COUNT, 4),         BMP_UNSUPPORTED_DEPTH       },
    { "1 bit per pixel",                   8,  Set16 (bmp::BIT_COUNT, 1),         BMP_UNSUPPORTED_DEPTH       },
    { "0 bits per pixel",                  24, Set16 (bmp::BIT_COUNT, 0),         BMP_UNSUPPORTED_DEPTH       },
    { "width 0",                           24, Set32 (bmp::WIDTH, 0),             BMP_EMPTY                   },
    { "height 0",                          8,  Set32 (bmp::HEIGHT, 0),            BMP_EMPTY                   },
    { "width -5",                          24, Set32 (bmp::WIDTH, 0xFFFFFFFB),    BMP_NEGATIVE_WIDTH          },
    { "top-down, height -3",               24, Set32 (bmp::HEIGHT, 0xFFFFFFFD),   BMP_TOP_DOWN                },
    { "top-down 8-bit",                    8,  Set32 (bmp::HEIGHT, 0xFFFFFFFD),   BMP_TOP_DOWN                },
    { "pixels inside the headers",         24, Set32 (bmp::OFF_BITS, 40),         BMP_PIXELS_OVERLAP_HEADERS  },
    { "pixels at offset 0",                24, Set32 (bmp::OFF_BITS, 0),          BMP_PIXELS_OVERLAP_HEADERS  },
    { "bfSize one past the data",          24, Set32 (bmp::FILE_SIZE, 54 + 48 + 1), BMP_FILE_SIZE_PAST_DATA   },
    { "data cut short of bfSize",          8,  Truncate (70 + 23),                BMP_FILE_SIZE_PAST_DATA     },
    { "bfSize 4 GiB",                      24, Set32 (bmp::FILE_SIZE, 0xFFFFFFFF), BMP_FILE_SIZE_PAST_DATA    },
    { "one row more than stored",          24, Set32 (bmp::HEIGHT, 4),            BMP_PIXELS_PAST_FILE        },
    { "one column more than stored",       8,  Set32 (bmp::WIDTH, 9),             BMP_PIXELS_PAST_FILE        },
    { "pixels start past bfSize",          24, Set32 (bmp::OFF_BITS, 0xFFFFFFF0), BMP_PIXELS_PAST_FILE        },
    { "pixels start one byte late",        24, Set32 (bmp::OFF_BITS, 55),         BMP_PIXELS_PAST_FILE        },
    //
    // Stride 0x100000004 times 2^30 rows is 0 in 32-bit arithmetic.
    //
    { "pixel array that wraps 32 bits",    24,
      [](std::vector<uint8_t> &Image) {
        Put32 (Image, bmp::WIDTH, 0x55555556);
        Put32 (Image, bmp::HEIGHT, 0x40000000);
      }, BMP_PIXELS_PAST_FILE },
    { "biSizeImage one short",             24, Set32 (bmp::SIZE_IMAGE, 47),       BMP_PIXEL_SIZE_TOO_SMALL    },
    { "biSizeImage 1",                     8,  Set32 (bmp::SIZE_IMAGE, 1),        BMP_PIXEL_SIZE_TOO_SMALL    },
    { "biSizeImage one past bfSize",       24, Set32 (bmp::SIZE_IMAGE, 49),       BMP_PIXEL_SIZE_PAST_FILE    },
    { "biSizeImage 4 GiB",                 8,  Set32 (bmp::SIZE_IMAGE, 0xFFFFFFFF), BMP_PIXEL_SIZE_PAST_FILE  },
    { "index 4 with 4 entries",            8,
      [](std::vector<uint8_t> &Image) {
        Image[70 + 2 * 8 + 4] = 4;       // the last pixel
      }, BMP_PALETTE_INDEX_MISSING },
    { "index 255 with 4 entries",          8,
      [](std::vector<uint8_t> &Image) {
        Image[70] = 255;
      }, BMP_PALETTE_INDEX_MISSING },
    //
    // The fourth entry removed: the pixels, which use index 3, now follow a
    // 3-entry palette.
    //
    { "palette one entry short",           8,
      [](std::vector<uint8_t> &Image) {
        Image.erase (Image.begin () + 66, Image.begin () + 70);
        Put32 (Image, bmp::OFF_BITS, 66);
        Put32 (Image, bmp::FILE_SIZE, static_cast<uint32_t>(Image.size ()));
      }, BMP_PALETTE_INDEX_MISSING },
    { "no palette at all",                 8,  Set32 (bmp::OFF_BITS, 54),         BMP_PALETTE_INDEX_MISSING   },
    //
    // 40000 x 40000 target: 4.8e9 bytes of pixels.
    //
    { "fitted size past 32 bits",          24, [](std::vector<uint8_t> &) {},     BMP_FITTED_TOO_LARGE,     100000, 100000 },
  };

  return Cases;
}

TEST (ValidateBmpTest, BothBasesAreValid) {
  for (uint16_t BitCount : { 8, 24 }) {
    std::vector<uint8_t>  Image = Base (BitCount);
    EXPECT_EQ (ValidateBmp (Image.data (), Image.size (), TARGET_W, TARGET_H, nullptr), BMP_VALID) << BitCount << "-bit";
  }
}

TEST (ValidateBmpTest, EveryMalformedHeaderIsRefusedBeforeAnyStageRuns) {
  for (const MALFORMED_CASE &Case : MalformedCases ()) {
    SCOPED_TRACE (Case.Name);
    std::vector<uint8_t>  Mutated = Base (Case.BitCount);
    Case.Mutate (Mutated);
    //
    // A fresh copy of exactly the mutated length: reading a byte past it is
    // a sanitizer report.
    //
    std::vector<uint8_t>  Image (Mutated.begin (), Mutated.end ());
    UINT8                 *Data = Image.empty () ? nullptr : Image.data ();

    EXPECT_EQ (ValidateBmp (Data, Image.size (), 4 * Case.ScreenW / 10, 4 * Case.ScreenH / 10, nullptr), Case.Expected);

    FakeFirmware  Firmware;
    UINT8         *Fitted = reinterpret_cast<UINT8 *>(0x1);
    UINTN         Size    = 0x5A5A;
    Firmware.SetScreen (Case.ScreenW, Case.ScreenH);
    const LOGO_SCREEN  Screen  = CurrentScreen ();
    size_t        Calls   = Firmware.AllocatePoolCalls ();
    EXPECT_EQ (FitLogoToScreen (Data, Image.size (), &Screen, 0, &Fitted, &Size), EFI_NOT_FOUND);
    EXPECT_EQ (Firmware.AllocatePoolCalls (), Calls);
    EXPECT_EQ (Firmware.LiveAllocationCount (), 0u);
    EXPECT_EQ (Fitted, reinterpret_cast<UINT8 *>(0x1));
    EXPECT_EQ (Size, 0x5A5Au);
    EXPECT_EQ (std::vector<uint8_t>(Image.begin (), Image.end ()), Mutated);   // nothing written either
  }
}

//
// An 8-bit logo whose 24-bit copy would need more than 32-bit fields: the
// file itself is 1.4 GB, so it lives in an untouched anonymous mapping that
// costs no memory; validation reads its header only.
//
class HugeBmp {
public:
  HugeBmp (
    uint32_t  Width,
    uint32_t  Height
    )
  {
    std::vector<uint8_t>  Header = bmp::Make (1, 1, 8, { 0 }, {});

    Length = 54 + static_cast<size_t>(Width) * Height;
    Base   = mmap (nullptr, Length, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (Base == MAP_FAILED) {
      Base = nullptr;
      return;
    }

    Put32 (Header, bmp::FILE_SIZE, static_cast<uint32_t>(Length));
    Put32 (Header, bmp::WIDTH, Width);
    Put32 (Header, bmp::HEIGHT, Height);
    Put32 (Header, bmp::SIZE_IMAGE, 0);
    std::memcpy (Base, Header.data (), 54);
  }

  ~HugeBmp ()
  {
    if (Base != nullptr) {
      munmap (Base, Length);
    }
  }

  UINT8 *
  Data (
    )
  {
    return static_cast<UINT8 *>(Base);
  }

  void    *Base;
  size_t  Length;
};

TEST (ValidateBmpTest, ExpansionPast32BitFieldsIsRefused) {
  //
  // 40000 x 35792 at 24 bits is 4 295 040 000 bytes of pixels; one row fewer
  // fits (4 294 920 054 with the headers) and goes on to the palette check,
  // which this file (no palette) fails without reading a pixel.
  //
  struct {
    uint32_t        Height;
    BMP_VALIDITY    Expected;
  } const  Cases[] = {
    { 35792, BMP_EXPANDED_TOO_LARGE    },
    { 35791, BMP_PALETTE_INDEX_MISSING },
  };

  for (const auto &Case : Cases) {
    SCOPED_TRACE (testing::Message () << "height " << Case.Height);
    HugeBmp  Image (40000, Case.Height);
    ASSERT_NE (Image.Data (), nullptr);
    EXPECT_EQ (ValidateBmp (Image.Data (), Image.Length, TARGET_W, TARGET_H, nullptr), Case.Expected);
  }

  FakeFirmware  Firmware;
  HugeBmp       Image (40000, 35792);
  UINT8         *Fitted = nullptr;
  UINTN         Size;
  ASSERT_NE (Image.Data (), nullptr);
  Firmware.SetScreen (SCREEN_W, SCREEN_H);
  const LOGO_SCREEN  Screen = CurrentScreen ();
  EXPECT_EQ (FitLogoToScreen (Image.Data (), Image.Length, &Screen, 0, &Fitted, &Size), EFI_NOT_FOUND);
  EXPECT_EQ (Firmware.LiveAllocationCount (), 0u);
}

TEST (ValidateBmpTest, FittedSizeMustFitThirtyTwoBits) {
  //
  // A 1-pixel-wide target has a 4-byte stride: 1073741810 rows make
  // 4294967240 bytes, 4294967294 with the headers; one row more passes 2^32.
  //
  std::vector<uint8_t>  Image = Base (24);
  struct {
    UINTN           Width, Height;
    BMP_VALIDITY    Expected;
  } const  Cases[] = {
    { 1,           1073741810, BMP_VALID            },
    { 1,           1073741811, BMP_FITTED_TOO_LARGE },
    { 0x100000000, 1,          BMP_FITTED_TOO_LARGE },
    { 1,           0x100000000, BMP_FITTED_TOO_LARGE },
    { 1431655746,  1,          BMP_VALID            },   // stride 4294967240
    { 1431655747,  1,          BMP_FITTED_TOO_LARGE },   // stride 4294967244
    { 0x55555556,  1,          BMP_FITTED_TOO_LARGE },   // stride past 2^32
  };

  for (const auto &Case : Cases) {
    SCOPED_TRACE (testing::Message () << Case.Width << " x " << Case.Height);
    EXPECT_EQ (ValidateBmp (Image.data (), Image.size (), Case.Width, Case.Height, nullptr), Case.Expected);
  }
}

//
// The palette check tests eight indices at once. For every palette length, a
// logo 21 pixels wide (two words and a five-pixel tail per row, then three
// padding bytes of 0xFF, which are no pixels) passes with its highest index
// one below the length, and is refused with one index at the length or at
// 255, wherever that pixel sits: first or last byte of a word, in the tail,
// in the first, middle or last row.
//
TEST (ValidateBmpTest, EveryPaletteLengthRefusesTheFirstIndexItLacks) {
  constexpr uint32_t  WIDTH       = 21;
  constexpr uint32_t  HEIGHT      = 3;
  constexpr size_t    Positions[] = { 0, 7, 8, 15, 16, 20, WIDTH + 9, 2 * WIDTH + 20 };
  bmp::LAYOUT         Layout;

  Layout.Padding = 0xFF;
  for (uint32_t Entries = 1; Entries <= 256; Entries++) {
    SCOPED_TRACE (testing::Message () << Entries << " entries");
    const std::vector<uint32_t>  Palette (Entries, 0x336699);
    std::vector<uint32_t>        Pixels;

    for (uint32_t Pixel = 0; Pixel < WIDTH * HEIGHT; Pixel++) {
      Pixels.push_back (Pixel == WIDTH + 4 ? Entries - 1 : (Pixel * 5) % Entries);
    }

    std::vector<uint8_t>  Logo = bmp::Make (WIDTH, HEIGHT, 8, Pixels, Palette, Layout);
    EXPECT_EQ (ValidateBmp (Logo.data (), Logo.size (), TARGET_W, TARGET_H, nullptr), BMP_VALID);
    for (const size_t Position : Positions) {
      for (const uint32_t Index : { Entries, 255u }) {
        if ((Index < Entries) || (Index > 255)) {
          continue;
        }

        std::vector<uint32_t>  Lacking (Pixels);
        Lacking[Position] = Index;
        Logo              = bmp::Make (WIDTH, HEIGHT, 8, Lacking, Palette, Layout);
        EXPECT_EQ (ValidateBmp (Logo.data (), Logo.size (), TARGET_W, TARGET_H, nullptr), BMP_PALETTE_INDEX_MISSING)
          << "index " << Index << " at pixel " << Position;
      }
    }
  }
}

//
// Well-formed logos of the shapes flash really holds. Each passes, and the
// fitting stage delivers exactly what the per-pixel stages make of a copy.
//
struct WELL_FORMED_CASE {
  const char              *Name;
  std::vector<uint8_t>    Image;
  size_t                  Extra;     ///< bytes read past bfSize (section padding)
};

std::vector<uint8_t>
EdkLogo (
  )
{
  //
  // BaseTools/Source/C/bin sits four levels into the EDK II tree.
  //
  std::string    Tools = BASETOOLS_BIN;
  std::string    Root  = Tools.substr (0, Tools.rfind ("/BaseTools/"));
  std::ifstream  File (Root + "/MdeModulePkg/Logo/Logo.bmp", std::ios::binary);

  return std::vector<uint8_t>(std::istreambuf_iterator<char>(File), std::istreambuf_iterator<char>());
}

std::vector<WELL_FORMED_CASE>
WellFormedCases (
  )
{
  std::vector<WELL_FORMED_CASE>  Cases;
  std::vector<uint32_t>          Palette256;
  bmp::LAYOUT                    Layout;

  for (uint32_t Index = 0; Index < 256; Index++) {
    Palette256.push_back (bmp::Grey (Index) ^ 0x00A000);
  }

  Cases.push_back ({ "24-bit, odd width", Base (24), 0 });
  Cases.push_back ({ "8-bit, padding 0xFF", Base (8), 0 });
  Layout.SizeZero = true;
  Cases.push_back ({ "24-bit, biSizeImage 0", bmp::Make (7, 5, 24, Levels (35, 250), {}, Layout), 0 });
  Cases.push_back ({ "8-bit, biSizeImage 0", bmp::Make (7, 5, 8, Levels (35, 2), { 0, 0xFFFFFF }, Layout), 0 });
  Layout          = bmp::LAYOUT ();
  Layout.Trailing = 7;
  Cases.push_back ({ "24-bit, bytes after the pixels", bmp::Make (7, 5, 24, Levels (35, 250), {}, Layout), 0 });
  Cases.push_back ({ "8-bit, bytes after the pixels", bmp::Make (7, 5, 8, Levels (35, 3), { 1, 2, 3 }, Layout), 0 });
  Layout.SizeZero = true;
  Cases.push_back ({ "24-bit, bytes after the pixels, biSizeImage 0", bmp::Make (7, 5, 24, Levels (35, 250), {}, Layout), 0 });
  Layout          = bmp::LAYOUT ();
  Layout.InfoSize = 124;
  Cases.push_back ({ "24-bit, V5 header", bmp::Make (6, 4, 24, Levels (24, 250), {}, Layout), 0 });
  Cases.push_back ({ "24-bit, V5 header, the target size", bmp::Make (TARGET_W, TARGET_H, 24, Levels (TARGET_W * TARGET_H, 250), {}, Layout), 0 });
  Cases.push_back ({ "8-bit, all 256 entries", bmp::Make (9, 2, 8, Levels (18, 256), Palette256), 0 });
  Cases.push_back ({ "8-bit, index 255 used", bmp::Make (2, 1, 8, { 255, 0 }, Palette256), 0 });
  Cases.push_back ({ "24-bit, 1 x 1", bmp::Make (1, 1, 24, { 0x123456 }), 0 });
  Cases.push_back ({ "8-bit, 1 x 1", bmp::Make (1, 1, 8, { 0 }, { 0x654321 }), 0 });
  Cases.push_back ({ "24-bit, section longer than bfSize", Base (24), 12 });
  Cases.push_back ({ "24-bit, the target size", bmp::Make (TARGET_W, TARGET_H, 24, Levels (TARGET_W * TARGET_H, 251)), 0 });
  Cases.push_back ({ "8-bit, larger than the target", bmp::Make (150, 80, 8, Levels (150 * 80, 4), { 1, 2, 3, 4 }), 0 });
  Cases.push_back ({ "EDK II's Logo.bmp", EdkLogo (), 0 });
  return Cases;
}

TEST (ValidateBmpTest, WellFormedLogosPassAndComeOutAsTheStagesMakeThem) {
  for (WELL_FORMED_CASE &Case : WellFormedCases ()) {
    SCOPED_TRACE (Case.Name);
    ASSERT_GE (Case.Image.size (), 54u);
    std::vector<uint8_t>  Stored (Case.Image);
    Stored.resize (Case.Image.size () + Case.Extra, 0x3C);
    std::vector<uint8_t>  Staged (Stored);

    EXPECT_EQ (ValidateBmp (Stored.data (), Stored.size (), TARGET_W, TARGET_H, nullptr), BMP_VALID);

    FakeFirmware                Firmware;
    UINT8                       *Fitted  = nullptr;
    UINTN                       Size     = 0;
    const std::vector<uint8_t>  Expected = staged::Fit (Staged, TARGET_W, TARGET_H);
    Firmware.SetScreen (SCREEN_W, SCREEN_H);
    const LOGO_SCREEN  Screen = CurrentScreen ();
    ASSERT_EQ (FitLogoToScreen (Stored.data (), Stored.size (), &Screen, 0, &Fitted, &Size), EFI_SUCCESS);
    ASSERT_EQ (Size, Expected.size ());
    EXPECT_EQ (std::vector<uint8_t>(Fitted, Fitted + Size), Expected);
    EXPECT_EQ (bmp::Get32 (Fitted, bmp::WIDTH), TARGET_W);
    EXPECT_EQ (bmp::Get32 (Fitted, bmp::HEIGHT), TARGET_H);
    EXPECT_EQ (bmp::Get32 (Fitted, bmp::INFO_SIZE), BMP_INFO_HEADER_SIZE);
    EXPECT_GE (bmp::Get32 (Fitted, bmp::OFF_BITS), sizeof (BMP_IMAGE_HEADER));
    Firmware.FreeCallerBuffer (Fitted);
    EXPECT_EQ (Firmware.LiveAllocationCount (), 0u);
  }
}

TEST (BmpValidityTextTest, EveryReasonHasItsOwnText) {
  std::set<std::string>  Seen;

  for (int Reason = BMP_VALID; Reason < BMP_VALIDITY_COUNT; Reason++) {
    const char  *Text = BmpValidityText (static_cast<BMP_VALIDITY>(Reason));
    ASSERT_NE (Text, nullptr);
    EXPECT_NE (std::string (Text), "") << Reason;
    EXPECT_TRUE (Seen.insert (Text).second) << "repeated: " << Text;
  }

  EXPECT_STREQ (BmpValidityText (BMP_RUN_LENGTH_ENCODED), "run-length encoded: re-export uncompressed");
  EXPECT_NE (BmpValidityText (BMP_VALIDITY_COUNT), nullptr);
}
}
