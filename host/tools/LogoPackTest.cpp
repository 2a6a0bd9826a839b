/** @file
  logo-pack's parts: which slot a file name stands for, the pictures of every
  form an integrator hands over decoded to the same pixels (transparency
  flattened onto black), the logo written 8-bit exactly where it can be,
  and the pictures refused with their reasons.

  The BMP fixtures are laid out by hand from the format, so that what
  gdk-pixbuf makes of each depth and compression is checked against pixels
  known beforehand.

  SPDX-License-Identifier: BSD-2-Clause-Patent
**/

#include "LogoPack.h"
#include "BmpBuilder.h"

#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

using namespace logotools;

namespace {
// Checks how file names match logo slots, and how pictures are decoded to RGB and encoded as
// logos. The builders wrap one 4 x 2 picture, given as palette indices, in many file forms, so the
// expected pixels come from the same tables as the file. The fixture class puts the bytes on disk,
// because DecodePicture takes a path, and removes them after each test. The last test closes the
// loop: a generated picture is encoded, validated, decoded again and compared with itself.
struct NAME_CASE {
  const char         *Name;
  LOGO_NAME_MATCH    Match;
  int                Entry;       ///< -1: no slot
  const char         *Hint;       ///< what the hint holds, for a near miss
};

// Entry counts four shapes to a brand, in the order 4x3, 16x9, 16x10, 21x9: Logo3_16x9 is 2 * 4 +
// 1 = 9, and Logo4_21x9 is 3 * 4 + 3 = 15. A near miss still has an entry when brand and shape can
// both be made out, and -1 when either cannot.
const NAME_CASE  mNameCases[] = {
  { "Logo1_4x3.png",        LogoNameExact,     0,  ""                                },
  { "logo4_21x9.bmp",       LogoNameExact,     15, ""                                },
  { "LOGO2_16X10.JPEG",     LogoNameExact,     6,  ""                                },
  { "Logo3_16x9.jpg",       LogoNameExact,     9,  ""                                },
  { "Logo2_4_3.bmp",        LogoNameNearMiss,  4,  "did you mean Logo2_4x3.bmp?"     },
  { "Logo3_16-9.png",       LogoNameNearMiss,  9,  "did you mean Logo3_16x9.png?"    },
  { "logo_1_21x9.png",      LogoNameNearMiss,  3,  "did you mean Logo1_21x9.png?"    },
  { "Logo1_16x9.bmp.png",   LogoNameNearMiss,  1,  "did you mean Logo1_16x9.png?"    },
  { "Logo1_4x3.gif",        LogoNameNearMiss,  0,  ".gif files are not read"         },
  { "Logo1_4x3",            LogoNameNearMiss,  0,  "no extension"                    },
  { "Logo5_4x3.png",        LogoNameNearMiss,  -1, "brand 5: the brands are 1 to 4"  },
  { "Logo0_4x3.png",        LogoNameNearMiss,  -1, "brand 0"                         },
  { "Logo1_16x8.png",       LogoNameNearMiss,  -1, "shape 16x8"                      },
  { "Logo1_wide.png",       LogoNameNearMiss,  -1, "not named Logo<brand>_<shape>"   },
  { "Logo1_16x9 (2).png",   LogoNameNearMiss,  -1, "not named Logo<brand>_<shape>"   },
  { "README.txt",           LogoNameUnrelated, -1, ""                                },
  { "brand1.png",           LogoNameUnrelated, -1, ""                                },
};

TEST (LogoNameTest, SlotsMatchWithoutCaseAndNearMissesSayWhatToRename) {
  for (const NAME_CASE &Case : mNameCases) {
    SCOPED_TRACE (Case.Name);
    LOGO_NAME  Name = MatchLogoName (Case.Name);

    EXPECT_EQ (Name.Match, Case.Match);
    EXPECT_EQ (Name.SlotKnown, Case.Entry >= 0);
    // Without a slot the index has no expected value, so it is compared only where the table names
    // one.
    if (Case.Entry >= 0) {
      EXPECT_EQ (Name.EntryIndex, static_cast<size_t>(Case.Entry));
    }

    EXPECT_NE (Name.Hint.find (Case.Hint), std::string::npos) << Name.Hint;
    // A hint is due for near misses and for nothing else: exact and unrelated names must leave it
    // empty.
    EXPECT_EQ (Name.Hint.empty (), Case.Match != LogoNameNearMiss) << Name.Hint;
  }
}

//
// The picture every BMP fixture holds, rows from the top, with its palette
// (the first entries serve the 1-bit file).
//
constexpr uint32_t  W = 4;
constexpr uint32_t  H = 2;
// Colours are 0xRRGGBB. Stored as a little-endian 32-bit value, each becomes blue, green, red,
// zero, which is the order of a BMP palette entry, so BmpFile can write them unchanged.
const uint32_t      mPalette[] = { 0x000000, 0xFFFFFF, 0xFF0000, 0x00FF00, 0x0000FF, 0xFFFF00, 0x00FFFF, 0xFF00FF };
const uint8_t       mIndices[H][W] = {
  { 2, 3, 4, 1 },   // top: red, green, blue, white
  { 0, 5, 6, 7 },   // bottom: black, yellow, cyan, magenta
};
// One bit holds only index 0 or 1, so the 1-bit file needs a picture of its own, in black and
// white.
const uint8_t       mIndices1[H][W] = { { 1, 0, 1, 0 }, { 0, 0, 1, 1 } };

//
// bmp::Stride counts whole bytes a pixel; rows of 1 and 4 bits need the
// format's own rule.
//
size_t
RowBytes (
  uint16_t  BitCount
  )
{
  // Rows are rounded up to whole 32-bit words: 1 bit gives (4 + 31) / 32 * 4 = 4 bytes, 16 bits
  // give 8, and 24 bits give (96 + 31) / 32 * 4 = 12.
  return (W * BitCount + 31) / 32 * 4;
}

// Expands indices into the form PICTURE holds, rows from the top and red first, for comparison
// with a decoded picture.
std::vector<uint8_t>
RgbOf (
  const uint8_t  Indices[H][W]
  )
{
  std::vector<uint8_t>  Rgb;

  for (uint32_t Y = 0; Y < H; Y++) {
    for (uint32_t X = 0; X < W; X++) {
      uint32_t  Colour = mPalette[Indices[Y][X]];
      Rgb.insert (Rgb.end (), { static_cast<uint8_t>(Colour >> 16), static_cast<uint8_t>(Colour >> 8), static_cast<uint8_t>(Colour) });
    }
  }

  return Rgb;
}

//
// File header, information header of InfoSize bytes (the V4 fields left
// zero beyond the masks), the palette, then Pixels as given.
//
std::vector<uint8_t>
BmpFile (
  int32_t                        Height,
  uint16_t                       BitCount,
  uint32_t                       Compression,
  uint32_t                       InfoSize,
  const std::vector<uint32_t>    &Masks,
  size_t                         PaletteEntries,
  const std::vector<uint8_t>     &Pixels
  )
{
  // Masks take space of their own only after a 40-byte header; a longer header has room for them
  // inside. Three masks thus put the pixels at 14 + 40 + 12 = 66, while a 108-byte header without
  // a palette puts them at 122 with or without masks.
  const size_t          Extra   = InfoSize == 40 ? 4 * Masks.size () : 0;
  const size_t          OffBits = 14 + InfoSize + Extra + 4 * PaletteEntries;
  std::vector<uint8_t>  Image (OffBits, 0);

  Image[0] = 'B';
  Image[1] = 'M';
  // The pixels are appended before the size fields are written, because the file size is read from
  // the finished length.
  Image.insert (Image.end (), Pixels.begin (), Pixels.end ());
  bmp::Put32 (Image, bmp::FILE_SIZE, static_cast<uint32_t>(Image.size ()));
  bmp::Put32 (Image, bmp::OFF_BITS, static_cast<uint32_t>(OffBits));
  bmp::Put32 (Image, bmp::INFO_SIZE, InfoSize);
  bmp::Put32 (Image, bmp::WIDTH, W);
  // A negative height marks rows stored from the top. The cast keeps its two's complement bits, so
  // -2 is stored as 0xFFFFFFFE.
  bmp::Put32 (Image, bmp::HEIGHT, static_cast<uint32_t>(Height));
  bmp::Put16 (Image, bmp::PLANES, 1);
  bmp::Put16 (Image, bmp::BIT_COUNT, BitCount);
  bmp::Put32 (Image, bmp::COMPRESSION, Compression);
  bmp::Put32 (Image, bmp::SIZE_IMAGE, static_cast<uint32_t>(Pixels.size ()));
  bmp::Put32 (Image, bmp::CLR_USED, static_cast<uint32_t>(PaletteEntries));
  for (size_t Index = 0; Index < Masks.size (); Index++) {
    // Offset 54 is right for both layouts: it is the end of a 40-byte header and also the mask
    // fields' place inside a longer one.
    bmp::Put32 (Image, 54 + 4 * Index, Masks[Index]);
  }

  for (size_t Index = 0; Index < PaletteEntries; Index++) {
    bmp::Put32 (Image, 14 + InfoSize + Extra + 4 * Index, mPalette[Index]);
  }

  return Image;
}

std::vector<uint8_t>
Uncompressed (
  uint16_t  BitCount
  )
{
  const uint8_t         (*Indices)[W] = BitCount == 1 ? mIndices1 : mIndices;
  std::vector<uint8_t>  Pixels;

  // The bottom row goes first. Y is signed so that the loop can end at -1; an unsigned counter
  // would wrap and never fall below 0.
  for (int Y = H - 1; Y >= 0; Y--) {
    std::vector<uint8_t>  Row (RowBytes (BitCount), 0);
    for (uint32_t X = 0; X < W; X++) {
      if (BitCount == 1) {
        // The leftmost pixel is the highest bit: the row 1 0 1 0 becomes 0xA0.
        Row[0] |= static_cast<uint8_t>(Indices[Y][X] << (7 - X));
      } else if (BitCount == 4) {
        // The left pixel of each pair takes the high nibble: 2 3 4 1 becomes 0x23 0x41.
        Row[X / 2] |= static_cast<uint8_t>(Indices[Y][X] << (X % 2 == 0 ? 4 : 0));
      } else {
        Row[X] = Indices[Y][X];
      }
    }

    Pixels.insert (Pixels.end (), Row.begin (), Row.end ());
  }

  return BmpFile (H, BitCount, 0, 40, { }, BitCount == 1 ? 2 : 8, Pixels);
}

// A non-zero first byte is a run length; a zero makes the second byte an escape or a literal
// count. The literal run has an even length of four, so it needs no pad byte before the
// end-of-bitmap pair.
std::vector<uint8_t>
Rle8 (
  )
{
  //
  // Bottom row: runs of one (black, yellow, cyan, magenta), end of line;
  // top row: an absolute run of four (red, green, blue, white); end of
  // bitmap.
  //
  return BmpFile (
           H,
           8,
           1,
           40,
           { },
           8,
           { 1, 0, 1, 5, 1, 6, 1, 7, 0, 0, 0, 4, 2, 3, 4, 1, 0, 1 }
           );
}

// The count is in pixels, not bytes: 2 followed by 0x05 gives index 0 from the high nibble and
// then 5 from the low one.
std::vector<uint8_t>
Rle4 (
  )
{
  //
  // Runs of two alternating nibbles: the bottom row 0 5 | 6 7, the top
  // row 2 3 | 4 1.
  //
  return BmpFile (H, 4, 2, 40, { }, 8, { 2, 0x05, 2, 0x67, 0, 0, 2, 0x23, 2, 0x41, 0, 1 });
}

// Lays out a file without a palette, each pixel carrying its own colour. Masks are only written to
// the header and do not steer the packing: 16-bit pixels are packed 5-6-5 and deeper ones blue
// first, so the masks passed in must describe that same layout. Alpha is used for 32 bits alone.
std::vector<uint8_t>
Direct (
  uint16_t  BitCount,
  bool      TopDown,
  uint32_t  InfoSize,
  uint32_t  Compression,
  const std::vector<uint32_t>  &Masks,
  const uint8_t  Alpha[H][W]
  )
{
  std::vector<uint8_t>  Pixels;

  for (uint32_t Row = 0; Row < H; Row++) {
    // Y is the row in the picture and Row the row in the file. Colours and alpha are both looked
    // up by Y, so they stay together in either row order.
    uint32_t              Y = TopDown ? Row : H - 1 - Row;
    std::vector<uint8_t>  Bytes (RowBytes (BitCount), 0);

    for (uint32_t X = 0; X < W; X++) {
      uint32_t  Colour = mPalette[mIndices[Y][X]];
      uint32_t  R      = (Colour >> 16) & 0xFF;
      uint32_t  G      = (Colour >> 8) & 0xFF;
      uint32_t  B      = Colour & 0xFF;
      if (BitCount == 16) {
        // Yellow, 0xFFFF00, packs to 0xF800 | 0x07E0 = 0xFFE0, stored as E0 FF. The palette's
        // channels are all 0 or 255, so dropping the low bits loses nothing and the test can ask
        // for exact colours back.
        uint16_t  Value = static_cast<uint16_t>(((R >> 3) << 11) | ((G >> 2) << 5) | (B >> 3));
        Bytes[2 * X]     = static_cast<uint8_t>(Value);
        Bytes[2 * X + 1] = static_cast<uint8_t>(Value >> 8);
      } else {
        size_t  Step = BitCount / 8;
        Bytes[Step * X]     = static_cast<uint8_t>(B);
        Bytes[Step * X + 1] = static_cast<uint8_t>(G);
        Bytes[Step * X + 2] = static_cast<uint8_t>(R);
        if (BitCount == 32) {
          Bytes[Step * X + 3] = Alpha[Y][X];
        }
      }
    }

    Pixels.insert (Pixels.end (), Bytes.begin (), Bytes.end ());
  }

  return BmpFile (TopDown ? -static_cast<int32_t>(H) : H, BitCount, Compression, InfoSize, Masks, 0, Pixels);
}

const uint8_t  mOpaque[H][W]  = { { 255, 255, 255, 255 }, { 255, 255, 255, 255 } };
// Covers full, zero and partial opacity. In the top row blue vanishes and white is halved; in the
// bottom row magenta drops to a quarter.
const uint8_t  mSeeThru[H][W] = { { 255, 255, 0, 128 }, { 255, 255, 255, 64 } };
// Stands for files whose fourth byte carries nothing. The picture must then come back opaque,
// where taking the zeros as alpha would turn it black.
const uint8_t  mUnused[H][W]  = { { 0, 0, 0, 0 }, { 0, 0, 0, 0 } };

//
// The picture with mSeeThru's alpha flattened onto black.
//
std::vector<uint8_t>
FlattenedRgb (
  )
{
  std::vector<uint8_t>  Rgb = RgbOf (mIndices);

  for (size_t Pixel = 0; Pixel < W * H; Pixel++) {
    for (size_t Channel = 0; Channel < 3; Channel++) {
      // This has to round as DecodePicture does, since the results are compared exactly. White at
      // alpha 128 gives (255 * 128 + 127) / 255 = 128, and magenta's full channels at 64 give 64.
      Rgb[3 * Pixel + Channel] = static_cast<uint8_t>((Rgb[3 * Pixel + Channel] * mSeeThru[Pixel / W][Pixel % W] + 127) / 255);
    }
  }

  return Rgb;
}

//
// Pixels (RGB, or RGBA WithAlpha) as gdk-pixbuf writes them in Format
// (png, jpeg, tiff...).
//
std::vector<uint8_t>
SavedAs (
  const char            *Format,
  uint32_t              Width,
  uint32_t              Height,
  std::vector<uint8_t>  Pixels,
  bool                  WithAlpha
  )
{
  GdkPixbuf  *Pixbuf;
  gchar      *Buffer = nullptr;
  gsize      Size    = 0;

  // The pixbuf borrows these bytes without copying them, and the null destroy function leaves them
  // to their owner. Pixels, a by-value parameter, outlives the pixbuf, which is released before
  // the return.
  Pixbuf = gdk_pixbuf_new_from_data (
             Pixels.data (),
             GDK_COLORSPACE_RGB,
             WithAlpha,
             8,
             static_cast<int>(Width),
             static_cast<int>(Height),
             static_cast<int>((WithAlpha ? 4 : 3) * Width),
             nullptr,
             nullptr
             );
  // A fatal ASSERT_TRUE returns without a value, so it cannot be used in a function that returns a
  // vector.
  EXPECT_TRUE (gdk_pixbuf_save_to_buffer (Pixbuf, &Buffer, &Size, Format, nullptr, nullptr));
  std::vector<uint8_t>  Data (Buffer, Buffer + Size);
  g_free (Buffer);
  g_object_unref (Pixbuf);
  return Data;
}

//
// The fixture's picture as gdk-pixbuf writes it, with mSeeThru's alpha or
// without any.
//
std::vector<uint8_t>
Saved (
  const char  *Format,
  bool        WithAlpha
  )
{
  std::vector<uint8_t>  Rgba;
  std::vector<uint8_t>  Rgb = RgbOf (mIndices);

  for (size_t Pixel = 0; Pixel < W * H; Pixel++) {
    Rgba.insert (Rgba.end (), { Rgb[3 * Pixel], Rgb[3 * Pixel + 1], Rgb[3 * Pixel + 2], mSeeThru[Pixel / W][Pixel % W] });
  }

  return SavedAs (Format, W, H, WithAlpha ? Rgba : Rgb, WithAlpha);
}

// Keeps a list of the files a test writes, so that they are removed even when an ASSERT leaves the
// test early.
class PictureFileTest : public ::testing::Test {
protected:
  std::string
  Write (
    const std::string           &Name,
    const std::vector<uint8_t>  &Data
    )
  {
    // The process id keeps test processes running side by side from overwriting each other's
    // files.
    std::string    Path = std::string (::testing::TempDir ()) + "logo-pack-" + std::to_string (getpid ()) + "-" + Name;
    std::ofstream  Out (Path, std::ios::binary);

    // The stream is closed when Write returns, so the bytes are on disk before the caller hands
    // the path to DecodePicture.
    Out.write (reinterpret_cast<const char *>(Data.data ()), static_cast<std::streamsize>(Data.size ()));
    mPaths.push_back (Path);
    return Path;
  }

  void
  TearDown (
    ) override
  {
    // A name written several times is listed several times; removing it again merely fails, and
    // the result is ignored.
    for (const std::string &Path : mPaths) {
      std::remove (Path.c_str ());
    }
  }

  std::vector<std::string>  mPaths;
};

struct DECODE_CASE {
  const char              *Name;
  std::vector<uint8_t>    File;
  std::vector<uint8_t>    Rgb;
  bool                    Transparent;
};

TEST_F (PictureFileTest, EveryFormAnIntegratorHandsOverGivesTheSamePixels) {
  const std::vector<uint32_t>  Masks565 = { 0xF800, 0x07E0, 0x001F };
  const std::vector<uint32_t>  Masks32  = { 0x00FF0000, 0x0000FF00, 0x000000FF, 0xFF000000 };
  // The 32-bit cases take different routes through DecodePicture. A 40-byte header with
  // compression 0 goes to stb_image, whether or not the fourth byte is used; the 108-byte header
  // with bit fields has compression 3 and stays with gdk-pixbuf.
  const DECODE_CASE            Cases[]  = {
    { "1-bit",                       Uncompressed (1),                               RgbOf (mIndices1), false },
    { "4-bit",                       Uncompressed (4),                               RgbOf (mIndices),  false },
    { "8-bit",                       Uncompressed (8),                               RgbOf (mIndices),  false },
    { "8-bit RLE",                   Rle8 (),                                        RgbOf (mIndices),  false },
    { "4-bit RLE",                   Rle4 (),                                        RgbOf (mIndices),  false },
    { "16-bit 5-6-5 bit fields",     Direct (16, false, 40, 3, Masks565, mOpaque),   RgbOf (mIndices),  false },
    { "24-bit top-down",             Direct (24, true, 40, 0, { }, mOpaque),         RgbOf (mIndices),  false },
    { "24-bit, 124-byte header",     Direct (24, false, 124, 0, { }, mOpaque),       RgbOf (mIndices),  false },
    { "32-bit with alpha (GIMP's)",  Direct (32, false, 108, 3, Masks32, mSeeThru),  FlattenedRgb (),   true  },
    { "32-bit, alpha in the 4th byte (ImageMagick's)", Direct (32, false, 40, 0, { }, mSeeThru), FlattenedRgb (), true },
    { "32-bit, 4th byte unused",     Direct (32, false, 40, 0, { }, mUnused),        RgbOf (mIndices),  false },
    { "PNG with alpha",              Saved ("png", true),                            FlattenedRgb (),   true  },
    { "PNG without alpha",           Saved ("png", false),                           RgbOf (mIndices),  false },
  };

  for (const DECODE_CASE &Case : Cases) {
    SCOPED_TRACE (Case.Name);
    PICTURE      Picture;
    std::string  Problem;

    // Every case reuses one file name, each write replacing the last. The .bin ending gives no
    // clue to the format, which has to be recognised from the content.
    ASSERT_TRUE (DecodePicture (Write ("decode.bin", Case.File), &Picture, &Problem)) << Problem;
    EXPECT_EQ (Picture.Width, W);
    EXPECT_EQ (Picture.Height, H);
    EXPECT_EQ (Picture.Rgb, Case.Rgb);
    EXPECT_EQ (Picture.Transparent, Case.Transparent);
  }
}

TEST_F (PictureFileTest, JpegIsDecodedToItsColours) {
  std::vector<uint8_t>  Rgb (3 * 64 * 64);
  PICTURE               Picture;
  std::string           Problem;
  GdkPixbuf             *Pixbuf;
  gchar                 *Buffer = nullptr;
  gsize                 Size    = 0;

  // One flat colour leaves no edges for the lossy compression to blur, so each sample can be
  // checked against a known value.
  for (size_t Pixel = 0; Pixel < 64 * 64; Pixel++) {
    Rgb[3 * Pixel]     = 200;
    Rgb[3 * Pixel + 1] = 100;
    Rgb[3 * Pixel + 2] = 30;
  }

  Pixbuf = gdk_pixbuf_new_from_data (Rgb.data (), GDK_COLORSPACE_RGB, false, 8, 64, 64, 3 * 64, nullptr, nullptr);
  ASSERT_TRUE (gdk_pixbuf_save_to_buffer (Pixbuf, &Buffer, &Size, "jpeg", nullptr, "quality", "95", nullptr));
  std::vector<uint8_t>  Jpeg (Buffer, Buffer + Size);
  g_free (Buffer);
  g_object_unref (Pixbuf);

  ASSERT_TRUE (DecodePicture (Write ("solid.jpg", Jpeg), &Picture, &Problem)) << Problem;
  EXPECT_EQ (Picture.Format, "JPEG");
  for (size_t Index = 0; Index < Rgb.size (); Index++) {
    // JPEG's colour conversion and rounding can shift a sample slightly even at high quality,
    // hence a tolerance of 3 rather than equality.
    ASSERT_NEAR (Picture.Rgb[Index], Rgb[Index], 3) << Index;
  }
}

TEST_F (PictureFileTest, RefusesWhatItCannotUseSayingWhy) {
  std::vector<uint8_t>  Noise (3 * 64 * 64);

  for (size_t Index = 0; Index < Noise.size (); Index++) {
    // Scattered values compress poorly, so the PNG stays long and half of it still holds the
    // header while pixel data is missing.
    Noise[Index] = static_cast<uint8_t>(Index * 2654435761u >> 13);
  }

  std::vector<uint8_t>  Png = SavedAs ("png", 64, 64, Noise, false);
  std::vector<uint8_t>  Cut (Png.begin (), Png.begin () + static_cast<std::ptrdiff_t>(Png.size () / 2));
  // Only the width exceeds the limit; two rows keep the raw picture at 120,000 bytes.
  std::vector<uint8_t>  Wide = SavedAs ("png", 20000, 2, std::vector<uint8_t>(3 * 20000 * 2, 7), false);

  // Each case stops at a later check in DecodePicture: no known format, a format that is not
  // accepted, a side over the limit, and last a decoding error after the header has passed.
  const struct {
    const char              *Name;
    std::vector<uint8_t>    File;
    const char              *Reason;
  } Cases[] = {
    { "text",         { 'h', 'e', 'l', 'l', 'o', '\n' },  "not a picture that can be read" },
    { "TIFF",         Saved ("tiff", false),              "a TIFF picture: save it as PNG, JPEG or BMP" },
    { "too wide",     Wide,                               "a picture of 20000x2: more than 16384 pixels a side" },
    { "cut short",    Cut,                                "cannot be decoded as PNG" },
  };

  for (const auto &Case : Cases) {
    SCOPED_TRACE (Case.Name);
    PICTURE      Picture;
    std::string  Problem;

    EXPECT_FALSE (DecodePicture (Write ("refused.bin", Case.File), &Picture, &Problem));
    // Only part of the message is compared, because a decoding error ends in the library's own
    // wording.
    EXPECT_NE (Problem.find (Case.Reason), std::string::npos) << Problem;
  }

  PICTURE      Picture;
  std::string  Problem;
  EXPECT_FALSE (DecodePicture (std::string (::testing::TempDir ()) + "no-such-picture.png", &Picture, &Problem));
}

//
// A picture of exactly Colours distinct colours (every pixel different from
// its neighbour, so that a row or channel slip shows).
//
PICTURE
Coloured (
  uint32_t  Width,
  uint32_t  Height,
  uint32_t  Colours
  )
{
  PICTURE  Picture;

  Picture.Width  = Width;
  Picture.Height = Height;
  for (uint32_t Pixel = 0; Pixel < Width * Height; Pixel++) {
    // The step adds 1, 3 and 7 to the channels, so colour 1 is 0x112337. Because the step is odd,
    // colours stay distinct even when the sum outgrows 24 bits: number 256 gives 0x1132730, kept
    // as 0x132730. Colours must not be 0, and the picture needs at least that many pixels for all
    // of them to appear.
    uint32_t  Colour = (Pixel % Colours) * 0x010307 + 0x102030;
    Picture.Rgb.insert (Picture.Rgb.end (), { static_cast<uint8_t>(Colour >> 16), static_cast<uint8_t>(Colour >> 8), static_cast<uint8_t>(Colour) });
  }

  return Picture;
}

TEST_F (PictureFileTest, LogoIsEightBitWithAnExactPaletteUpTo256Colours) {
  // 256 and 257 sit on either side of the palette limit, where the file changes from 8 to 24 bits.
  const struct {
    uint32_t    Colours;
    uint16_t    BitCount;
  } Cases[] = {
    { 1, 8 }, { 17, 8 }, { 256, 8 }, { 257, 24 },
  };

  for (const auto &Case : Cases) {
    SCOPED_TRACE (Case.Colours);
    // 37 x 11 gives 407 pixels, enough for 257 colours. The odd width also forces row padding at
    // both depths: 37 bytes become 40, and 111 become 112.
    PICTURE               Picture = Coloured (37, 11, Case.Colours);
    PICTURE               Back;
    std::string           Problem;
    size_t                Colours;
    std::vector<uint8_t>  Logo = EncodeLogo (Picture, &Colours);

    EXPECT_EQ (bmp::Get16 (Logo.data (), bmp::BIT_COUNT), Case.BitCount);
    EXPECT_EQ (Colours, Case.BitCount == 8 ? Case.Colours : 0);
    EXPECT_EQ (bmp::Get32 (Logo.data (), bmp::INFO_SIZE), 40u);
    EXPECT_EQ (bmp::Get32 (Logo.data (), bmp::HEIGHT), 11u);     // positive: bottom-up
    EXPECT_EQ (bmp::Get32 (Logo.data (), bmp::COMPRESSION), 0u);
    if (Case.BitCount == 8) {
      EXPECT_EQ (bmp::Get32 (Logo.data (), bmp::CLR_USED), Case.Colours);
      // The pixels follow directly after a palette with no spare entries: 17 colours put them at
      // 54 + 68 = 122, and 256 at 1078.
      EXPECT_EQ (bmp::Get32 (Logo.data (), bmp::OFF_BITS), 54 + 4 * Case.Colours);
    }

    EXPECT_EQ (ValidateBmp (Logo.data (), Logo.size (), 0, 0, nullptr), BMP_VALID);
    ASSERT_TRUE (DecodePicture (Write ("logo.bmp", Logo), &Back, &Problem)) << Problem;
    // Equality here covers the row flip, the palette lookup and the channel order together, since
    // a slip in any of them would move or change colours.
    EXPECT_EQ (Back.Rgb, Picture.Rgb);
  }
}
}
