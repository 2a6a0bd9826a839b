/** @file
  The fitting pipeline's stages: palette expansion, smoothing, bilinear
  blending and resampling, and FitBmp, on small hand-built images whose
  results are worked out by hand.

  SPDX-License-Identifier: BSD-2-Clause-Patent
**/

#include "FakeFirmware.h"
#include "BmpBuilder.h"
#include "BmpStages.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

using bmp::Get16;
using bmp::Get32;
using bmp::Grey;

namespace {
// Runs the fitting stages on images a few pixels wide and compares the results with values worked
// out by hand. The fixture tests build a BMP in a vector, pass it to ConvertBmp8To24, SmoothBmp or
// FitBmp, then read the result back through the bmp helpers. A buffer the stage allocated goes
// back through FreeCallerBuffer before a live count is taken, so that count shows what the stage
// itself left behind. The row, blending, resampling and kernel choice tests work on plain arrays
// and need no fixture.
class BmpStageTest : public ::testing::Test {
protected:
  // GoogleTest constructs a new fixture object for each test, so allocation counts and a requested
  // failure do not carry over from one test to the next. Within a test they do, which matters in
  // the loops.
  FakeFirmware    Firmware;
};

//
// Palette expansion.
//
TEST_F (BmpStageTest, ExpandsTwoByTwoPaletteImageToTwentyFourBits) {
  const std::vector<uint32_t>  Palette = { 0xAA102030, 0xAA405060, 0xAA708090, 0xAAA0B0C0 };
  // The braces set the first LAYOUT member, Padding. A source row is 2 index bytes and 2 padding
  // bytes of 0x77, so padding taken for indices or copied across would show in the result.
  std::vector<uint8_t>         Source  = bmp::Make (2, 2, 8, { 0, 1, 2, 3 }, Palette, { 0x77 });
  // The source can be expected unchanged here because its biSizeImage is already given. A zero one
  // is filled in by the conversion, as ExpansionFillsInAZeroSizeImageInTheSource expects.
  const std::vector<uint8_t>   Before  = Source;

  UINT8  *Image = ConvertBmp8To24 (Source.data ());

  ASSERT_NE (Image, nullptr);
  // Two pixels take 6 bytes, padded to a stride of 8, so the result is 54 + 2 * 8 = 70 bytes. The
  // 16-byte palette is not carried over.
  EXPECT_EQ (Firmware.AllocationSize (Image), 70u);
  EXPECT_EQ (Get32 (Image, bmp::FILE_SIZE), 70u);
  EXPECT_EQ (Get32 (Image, bmp::OFF_BITS), 54u);
  EXPECT_EQ (Get32 (Image, bmp::SIZE_IMAGE), 16u);
  EXPECT_EQ (Get16 (Image, bmp::BIT_COUNT), 24u);
  //
  // Every other header field is the source's, palette counts included.
  //
  EXPECT_EQ (Get32 (Image, bmp::CLR_USED), 4u);
  EXPECT_EQ (Get32 (Image, bmp::CLR_CONTENT), 4u);
  // Ten bytes from offset 18 cover width, height and planes and stop just before the bit count at
  // 28, which has to differ. The 8 bytes compared from X_PELS are both resolution fields.
  EXPECT_EQ (std::memcmp (Image + bmp::WIDTH, Source.data () + bmp::WIDTH, 10), 0);
  EXPECT_EQ (std::memcmp (Image + bmp::COMPRESSION, Source.data () + bmp::COMPRESSION, 4), 0);
  EXPECT_EQ (std::memcmp (Image + bmp::X_PELS, Source.data () + bmp::X_PELS, 8), 0);
  //
  // Blue, green, red of each entry; the reserved 0xAA never arrives, and the
  // padding is zero whatever the source's padding held.
  //
  const std::vector<uint8_t>  Pixels = {
    0x30, 0x20, 0x10, 0x60, 0x50, 0x40, 0, 0,
    0x90, 0x80, 0x70, 0xC0, 0xB0, 0xA0, 0, 0,
  };
  // Raw bytes are compared rather than Pixels24 values, so channel order and padding are checked
  // without relying on the helper's own idea of the layout.
  EXPECT_EQ (std::vector<uint8_t>(Image + 54, Image + 70), Pixels);
  EXPECT_EQ (Source, Before);
  Firmware.FreeCallerBuffer (Image);
}

TEST_F (BmpStageTest, ExpansionOfAnOddWidthKeepsRowsApartAndPaddingZero) {
  const std::vector<uint32_t>  Palette = { 0x000000, 0x0000FF, 0x00FF00, 0xFF0000 };
  // The two strides differ: a source row is 3 bytes padded to 4, a result row 9 bytes padded to
  // 12. Stepping through either image with the other's stride would mix the rows. The 3 padding
  // bytes in each of 2 result rows make the 6 expected below.
  std::vector<uint8_t>         Source  = bmp::Make (3, 2, 8, { 1, 2, 3, 3, 0, 1 }, Palette, { 0xFF });

  UINT8  *Image = ConvertBmp8To24 (Source.data ());

  ASSERT_NE (Image, nullptr);
  EXPECT_EQ (Get32 (Image, bmp::FILE_SIZE), 54u + 12 * 2);
  EXPECT_EQ (bmp::Pixels24 (Image), (std::vector<uint32_t>{ 0x0000FF, 0x00FF00, 0xFF0000, 0xFF0000, 0x000000, 0x0000FF }));
  EXPECT_EQ (bmp::Padding24 (Image), std::vector<uint8_t>(6, 0));
  Firmware.FreeCallerBuffer (Image);
}

TEST_F (BmpStageTest, ExpansionFillsInAZeroSizeImageInTheSource) {
  bmp::LAYOUT           Layout;
  Layout.SizeZero = true;
  // The trailing bytes separate two ways of filling in the size. The file is 54 + 8 + 8 + 6 = 76
  // bytes with its pixels at 62, so bfSize - bfOffBits is 14, while the one row takes only 8.
  Layout.Trailing = 6;
  std::vector<uint8_t>  Source = bmp::Make (5, 1, 8, { 0, 1, 0, 1, 0 }, { 0x111111, 0x222222 }, Layout);

  UINT8  *Image = ConvertBmp8To24 (Source.data ());

  ASSERT_NE (Image, nullptr);
  EXPECT_EQ (Get32 (Source.data (), bmp::SIZE_IMAGE), 8u + 6);    // bfSize - bfOffBits, trailing bytes too
  EXPECT_EQ (Get32 (Image, bmp::SIZE_IMAGE), 16u);                // its own, from the new stride
  EXPECT_EQ (Get32 (Image, bmp::FILE_SIZE), 54u + 16);
  Firmware.FreeCallerBuffer (Image);
}

TEST_F (BmpStageTest, ExpansionWithoutMemoryReturnsNullAndLeavesNothing) {
  std::vector<uint8_t>  Source = bmp::Make (2, 1, 8, { 0, 0 }, { 0 });

  Firmware.FailAllocationAt (1);
  EXPECT_EQ (ConvertBmp8To24 (Source.data ()), nullptr);
  EXPECT_EQ (Firmware.LiveAllocationCount (), 0u);
  EXPECT_EQ (ConvertBmp8To24 (nullptr), nullptr);
}

//
// The row expansion of the fit: a word per pixel, the last pixel alone, four
// indices read at a time. Indices, palette and row sit at the ends of their
// allocations, so that under AddressSanitizer a read past the row's indices
// or a write past its 3 x Width bytes fails the test.
//
TEST (ExpandBmp8RowTest, WritesEachEntrysColourAndNothingPastTheRow) {
  std::vector<uint8_t>  Palette (256 * 4);

  for (size_t Index = 0; Index < 256; Index++) {
    // The multiplier is odd, so the low 24 bits differ between all 256 entries and a wrong index
    // cannot give the right colour. High indices carry past bit 23, which touches only the
    // reserved byte: entry 255 is 0xEF22425B, and its colour bytes are 5B 42 22.
    const uint32_t  Entry = 0xEE000000u | static_cast<uint32_t>(Index * 0x010305 + 0x204060);
    std::memcpy (Palette.data () + 4 * Index, &Entry, 4);
  }

  // Widths 1 to 21 leave every remainder modulo 4, both with no full group of four before it and
  // after several, so the hand-over from groups to single pixels is met in each form.
  for (size_t Width = 1; Width <= 21; Width++) {
    SCOPED_TRACE (Width);
    std::vector<uint8_t>  Indices (Width);
    std::vector<uint8_t>  Row (3 * Width, 0x5A);
    std::vector<uint8_t>  Expected;

    for (size_t X = 0; X < Width; X++) {
      // The unsigned subtraction wraps and the cast keeps the low byte: X = 7 gives 255 - 259,
      // stored as 252. As 37 is odd, no index repeats within a row, so pixels written in the wrong
      // order are noticed.
      Indices[X] = static_cast<uint8_t>(255 - X * 37);
      Expected.insert (Expected.end (), Palette.begin () + 4 * Indices[X], Palette.begin () + 4 * Indices[X] + 3);
    }

    ExpandBmp8Row (Indices.data (), Palette.data (), Width, Row.data ());
    EXPECT_EQ (Row, Expected);
  }
}

//
// Smoothing.
//
std::vector<uint32_t>
Gradient (
  uint32_t  Width,
  uint32_t  Height
  )
{
  std::vector<uint32_t>  Pixels;

  for (uint32_t Y = 0; Y < Height; Y++) {
    for (uint32_t X = 0; X < Width; X++) {
      // Blue is X * 40 and green Y * 50 without a mask, so a width over 7 or a height over 6 would
      // carry into the next channel. Red mixes both coordinates and is masked to 8 bits.
      Pixels.push_back ((X * 40) | ((Y * 50) << 8) | (((X * 13 + Y * 29) & 0xFF) << 16));
    }
  }

  return Pixels;
}

TEST_F (BmpStageTest, KernelsWithoutSizeLeaveEveryPixel) {
  for (UINTN Kernel : { 0u, 1u }) {
    SCOPED_TRACE (testing::Message () << "kernel " << Kernel);
    std::vector<uint8_t>  Image = bmp::Make (5, 3, 24, Gradient (5, 3), {}, { 0x99 });

    ASSERT_EQ (SmoothBmp (Image.data (), Kernel), EFI_SUCCESS);
    EXPECT_EQ (bmp::Pixels24 (Image.data ()), Gradient (5, 3));
  }

  EXPECT_EQ (Firmware.LiveAllocationCount (), 0u);
}

TEST_F (BmpStageTest, UniformImageIsUnchangedByTheAveragingKernels) {
  // The window is clamped at the edges, so its weights still add up to the divisor there and a
  // uniform colour averages to itself. A window that dropped outside pixels without changing the
  // divisor would darken the border.
  for (UINTN Kernel : { 2u, 3u }) {
    SCOPED_TRACE (testing::Message () << "kernel " << Kernel);
    std::vector<uint8_t>  Image = bmp::Make (5, 4, 24, std::vector<uint32_t>(20, 0x3C7AF1));

    ASSERT_EQ (SmoothBmp (Image.data (), Kernel), EFI_SUCCESS);
    EXPECT_EQ (bmp::Pixels24 (Image.data ()), std::vector<uint32_t>(20, 0x3C7AF1));
  }
}

TEST_F (BmpStageTest, BoxKernelSpreadsAWhitePixelIntoANinthOverThreeByThree) {
  std::vector<uint32_t>  Pixels (25, 0);

  // The white pixel is at (2, 2), far enough from the borders that no window containing it is
  // clamped. Each of the nine windows that reach it counts it once.
  Pixels[2 * 5 + 2] = 0xFFFFFF;
  std::vector<uint8_t>  Image = bmp::Make (5, 5, 24, Pixels, {}, { 0xFF });

  ASSERT_EQ (SmoothBmp (Image.data (), 3), EFI_SUCCESS);
  for (uint32_t Y = 0; Y < 5; Y++) {
    for (uint32_t X = 0; X < 5; X++) {
      SCOPED_TRACE (testing::Message () << "(" << X << ", " << Y << ")");
      bool  Inside = X >= 1 && X <= 3 && Y >= 1 && Y <= 3;
      // 255 / 9 is 28.33 and the kernel truncates, so the nine pixels hold 28 each. The spread
      // loses a little brightness: 9 * 28 is 252.
      EXPECT_EQ (bmp::Pixel24 (Image.data (), X, Y), Inside ? Grey (255 / 9) : 0u);
    }
  }

  //
  // Row padding comes back zero.
  //
  EXPECT_EQ (bmp::Padding24 (Image.data ()), std::vector<uint8_t>(5, 0));
}

//
// Per-pixel results on a 2 x 2 image a b / c d, worked out by hand. With
// clamping the box window at a corner counts the corner 4 times, its two
// edge neighbours twice and the far pixel once; the 2 x 2 average at (0, 0)
// sees only (0, 0).
//
struct KERNEL_CASE {
  const char    *Name;
  // Index into mSmoothingKernels. X and Y below are in memory order, so Y = 0 is the first stored
  // row, which is the bottom of a bottom-up picture.
  UINTN         Kernel;
  UINTN         X;
  UINTN         Y;
  UINT64        Expected;
};

// The channels of a are distinct multiples of 9, as are those of d, so the box results are exact
// and a swapped channel shows. With b and c black, only the weights of a and d matter. The 2 x 2
// results do truncate: 99 / 4 is 24, or 0x18.
constexpr uint32_t  mA = 0x5A2D09;   // red 90, green 45, blue 9
constexpr uint32_t  mB = 0x000000;
constexpr uint32_t  mC = 0x000000;
constexpr uint32_t  mD = 0x090909;

constexpr KERNEL_CASE  mKernelCases[] = {
  { "box at a corner: 4a + 2b + 2c + d",  3, 0, 0, 0x291505 },   // 369/9 189/9 45/9
  { "box at the far corner: a + 4d",      3, 1, 1, 0x0E0905 },   // 126/9 81/9 45/9
  { "quad at (0, 0) is the pixel itself", 2, 0, 0, mA       },
  { "quad at (1, 1) averages all four",   2, 1, 1, 0x180D04 },   // 99/4 54/4 18/4
  { "quad at (1, 0): itself and its left", 2, 1, 0, 0x2D1604 },  // 180/4 90/4 18/4
  { "no kernel",                          0, 1, 1, mD       },
};

TEST_F (BmpStageTest, KernelWindowIsClampedAtTheEdges) {
  const std::vector<uint8_t>  Image = bmp::Make (2, 2, 24, { mA, mB, mC, mD });
  const UINT8                 *Pixels = Image.data () + 54;

  for (const KERNEL_CASE &Case : mKernelCases) {
    SCOPED_TRACE (Case.Name);
    // The kernel is applied directly instead of through SmoothBmp, so the edge rule is tested
    // apart from the scratch copy. Weights and Size have to come from the same table entry.
    const SMOOTHING_KERNEL  &Kernel = mSmoothingKernels[Case.Kernel];
    EXPECT_EQ (ApplySmoothingKernel (Pixels, Case.X, Case.Y, 2, 2, 24, Kernel.Weights, Kernel.Size), Case.Expected);
  }
}

TEST_F (BmpStageTest, SmoothingReadsOnlyUnsmoothedPixels) {
  //
  // In one row the box averages each pixel with its neighbours (clamped):
  // 0 30 60 90 -> (0+0+30)/3 (0+30+60)/3 (30+60+90)/3 (60+90+90)/3. Had a
  // pixel been read after its left neighbour was smoothed, the second value
  // would be (10+30+60)/3 = 33.
  //
  std::vector<uint8_t>  Image = bmp::GreyRow ({ 0, 30, 60, 90 });

  ASSERT_EQ (SmoothBmp (Image.data (), 3), EFI_SUCCESS);
  // With a single row, the window's rows above and below clamp to that same row, so the box sum is
  // three times the row's: for the second pixel, 3 * (0 + 30 + 60) / 9 = 30.
  EXPECT_EQ (bmp::Pixels24 (Image.data ()), (std::vector<uint32_t>{ Grey (10), Grey (30), Grey (60), Grey (80) }));
}

TEST_F (BmpStageTest, SmoothingWithoutScratchMemoryFailsAndChangesNothing) {
  std::vector<uint8_t>        Image  = bmp::GreyRow ({ 0, 30, 60, 90 });
  const std::vector<uint8_t>  Before = Image;

  Firmware.FailAllocationAt (1);
  EXPECT_EQ (SmoothBmp (Image.data (), 3), EFI_OUT_OF_RESOURCES);
  // The scratch memory has to be obtained before the first pixel is written, or a failure would
  // leave a half-smoothed image.
  EXPECT_EQ (Image, Before);
  EXPECT_EQ (Firmware.LiveAllocationCount (), 0u);
}

TEST_F (BmpStageTest, SmoothingRefusesWhatItCannotDoSafely) {
  std::vector<uint8_t>  Image = bmp::GreyRow ({ 0, 30, 60, 90 });

  EXPECT_EQ (SmoothBmp (nullptr, 3), EFI_INVALID_PARAMETER);
  // The count is one past the last valid kernel index, so this is the smallest index that has to
  // be refused.
  EXPECT_EQ (SmoothBmp (Image.data (), SMOOTHING_KERNEL_COUNT), EFI_INVALID_PARAMETER);
  //
  // A biSizeImage short of the rows would size the scratch array too small.
  //
  bmp::Put32 (Image, bmp::SIZE_IMAGE, 11);
  EXPECT_EQ (SmoothBmp (Image.data (), 3), EFI_BAD_BUFFER_SIZE);
  EXPECT_EQ (Firmware.AllocatePoolCalls (), 0u);
}

//
// Bilinear blending, one channel per case: the three channels of each case
// carry the same corner values shifted to blue, green and red in turn.
//
struct BLEND_CASE {
  const char    *Name;
  UINT64        Corners[4];   ///< top-left, bottom-left, top-right, bottom-right
  // Both fractions are in thousandths, from 0 to 999. A full step of 1000 would belong to the next
  // pixel, so the right and bottom corners never get the whole weight.
  UINT64        FractionX;
  UINT64        FractionY;
  UINT64        Expected;
};

constexpr BLEND_CASE  mBlendCases[] = {
  { "0 and 255 halfway truncates to 127", { 0, 0, 255, 255 },     500, 0,   127 },
  { "no fraction is the top-left",        { 77, 1, 2, 3 },        0,   0,   77  },
  { "almost all the bottom row",          { 0, 255, 0, 255 },     0,   999, 254 },
  { "both directions",                    { 100, 200, 0, 40 },    250, 750, 138 },   // a 75, b 160
  { "all the right column",               { 10, 20, 250, 240 },   999, 0,   249 },
};

TEST (BlendBilinearTest, BlendsEachChannelInThousandthsTruncating) {
  for (const BLEND_CASE &Case : mBlendCases) {
    for (unsigned Shift : { 0u, 8u, 16u }) {
      SCOPED_TRACE (testing::Message () << Case.Name << ", channel at bit " << Shift);
      UINT64  Corners[4];

      for (int Index = 0; Index < 4; Index++) {
        // The other two channels stay zero, and the whole value is compared below, so a remainder
        // leaking into a neighbouring channel fails the test.
        Corners[Index] = Case.Corners[Index] << Shift;
      }

      EXPECT_EQ (BlendBilinear (Corners, Case.FractionX, Case.FractionY, 24), Case.Expected << Shift);
    }
  }
}

TEST (BlendBilinearTest, ChannelsBlendIndependently) {
  const UINT64  Corners[4] = { 0xFF0000, 0xFF0000, 0x0000FF, 0x0000FF };

  // Half of 255 is 127.5, truncated to 0x7F in red and blue. The vertical fraction has no effect
  // here because the top and bottom corners of each column are equal.
  EXPECT_EQ (BlendBilinear (Corners, 500, 500, 24), 0x7F007Fu);
}

//
// Resampling of bare pixel arrays.
//
std::vector<uint8_t>
PixelArray (
  uint32_t                     Width,
  uint32_t                     Height,
  const std::vector<uint32_t>  &Pixels
  )
{
  std::vector<uint8_t>  Image = bmp::Make (Width, Height, 24, Pixels);

  // Without a palette the pixels start at 54, so cutting the headers leaves the bare rows. Their
  // padding stays in, as the resampler steps by whole strides.
  return std::vector<uint8_t>(Image.begin () + 54, Image.end ());
}

// Pixels are 0xRRGGBB, row by row in memory order, with no padding. Source needs SourceWidth *
// SourceHeight values and Expected needs Width * Height, since bmp::Make reads them with a checked
// index.
struct RESIZE_CASE {
  const char               *Name;
  uint32_t                 SourceWidth, SourceHeight;
  std::vector<uint32_t>    Source;
  uint32_t                 Width, Height;
  std::vector<uint32_t>    Expected;
};

TEST (ResizeBmpBilinearTest, SamplesWithCornersAlignedInThousandths) {
  // A target index maps to index * source / target, truncated to thousandths. For 2 rows enlarged
  // to 3, row 1 falls at 0.666, and 255 * 0.666 = 169.83 gives the expected 169.
  const std::vector<RESIZE_CASE>  Cases = {
    { "same size copies every pixel",          5, 3, Gradient (5, 3),                           5, 3, Gradient (5, 3) },
    { "halving a width samples even columns",  6, 1, { 1, 2, 3, 4, 5, 6 },                      3, 1, { 1, 3, 5 } },
    //
    // 2 -> 4: columns 0, 0.5, 1, 1.5; the last blends column 1 with itself.
    //
    { "enlarging clamps the last column",      2, 1, { Grey (0), Grey (201) },                  4, 1, { Grey (0), Grey (100), Grey (201), Grey (201) } },
    //
    // 1 x 2 -> 1 x 3: rows 0, 0.666, 1.333 (clamped to row 1).
    //
    { "enlarging a height",                    1, 2, { 0x000000, 0xFFFFFF },                    1, 3, { 0x000000, Grey (169), 0xFFFFFF } },
    //
    // 3 x 3 -> 2 x 2: positions 0 and 1.5 in both directions.
    //
    { "both directions at once",               3, 3, { Grey (0),  Grey (0),  Grey (80),
                                                       Grey (0),  Grey (100), Grey (20),
                                                       Grey (0),  Grey (60), Grey (221) },      2, 2, { Grey (0), Grey (40), Grey (0), Grey (100) } },
  };

  for (const RESIZE_CASE &Case : Cases) {
    SCOPED_TRACE (Case.Name);
    std::vector<uint8_t>  Source      = PixelArray (Case.SourceWidth, Case.SourceHeight, Case.Source);
    // The pixels start as 0x5A5A5A and the padding as zero, so a pixel left unwritten and a
    // padding byte written by mistake both show up in the comparison.
    std::vector<uint8_t>  Destination = PixelArray (Case.Width, Case.Height, std::vector<uint32_t>(Case.Width * Case.Height, 0x5A5A5A));
    std::vector<uint8_t>  Expected    = PixelArray (Case.Width, Case.Height, Case.Expected);

    ResizeBmpBilinear (Source.data (), Destination.data (), Case.SourceWidth, Case.SourceHeight, Case.Width, Case.Height, 24);
    EXPECT_EQ (Destination, Expected);   // padding bytes are not written: they stay the fixture's zeros
  }
}

TEST (ResizeBmpBilinearTest, ZeroTargetWritesNothing) {
  std::vector<uint8_t>  Source = PixelArray (2, 2, Gradient (2, 2));
  std::vector<uint8_t>  Destination (16, 0xEE);

  // Zero height and zero width are tried separately, each with the other side non-zero, so a check
  // on one side alone is not enough to pass.
  ResizeBmpBilinear (Source.data (), Destination.data (), 2, 2, 4, 0, 24);
  ResizeBmpBilinear (Source.data (), Destination.data (), 2, 2, 0, 4, 24);
  EXPECT_EQ (Destination, std::vector<uint8_t>(16, 0xEE));
}

//
// FitBmp.
//
struct KERNEL_INDEX_CASE {
  UINTN    SourceWidth;
  UINTN    Width;
  // Index into mSmoothingKernels; 0 and 1 both leave the pixels as they are.
  UINTN    Kernel;
};

// The pairs 626 / 625 and 501 / 500 lie on either side of the two switches, at ratios 1.6 and 2.
// Both limits belong to the stronger kernel, so a strict comparison in place of an inclusive one
// fails here.
constexpr KERNEL_INDEX_CASE  mKernelIndexCases[] = {
  { 1000, 1024, 0 },   // enlarging
  { 1000, 1000, 1 },
  { 1000, 768,  1 },   // 1.30
  { 1000, 626,  1 },   // 1.597
  { 1000, 625,  2 },   // 1.6
  { 1000, 600,  2 },
  { 1000, 501,  2 },   // 1.996
  { 1000, 500,  3 },   // 2: the 3 x 3 box
  { 1000, 320,  3 },
  { 5,    1,    3 },
};

TEST (FitKernelIndexTest, ChosenByTheWidthRatio) {
  for (const KERNEL_INDEX_CASE &Case : mKernelIndexCases) {
    SCOPED_TRACE (testing::Message () << Case.SourceWidth << " -> " << Case.Width);
    EXPECT_EQ (FitKernelIndex (Case.SourceWidth, Case.Width), Case.Kernel);
  }
}

//
// One-row grey images fitted end to end, worked out by hand: the kernel the
// ratio selects, then the resampling of the smoothed row.
//
struct FIT_CASE {
  const char               *Name;
  // One grey level per source pixel; their number is the source width, and so sets the ratio to
  // Width below.
  std::vector<uint32_t>    Levels;
  uint32_t                 Width;
  std::vector<uint32_t>    Expected;
};

TEST_F (BmpStageTest, FitSmoothsByTheRatioThenResamples) {
  // The 1.6 case shows both stages. Smoothing averages a pixel with its left neighbour: (0 + 40) /
  // 2 = 20 and (40 + 80) / 2 = 60. Position 1.6 then lies between those two, giving 20 + 0.6 * 40
  // = 44.
  const std::vector<FIT_CASE>  Cases = {
    //
    // Positions 0, 1.25, 2.5, 3.75, no smoothing.
    //
    { "ratio 1.25: resampled only",           { 0, 50, 100, 150, 200 },                 4, { 0, 62, 125, 187 } },
    //
    // 2 x 2 average first: 0 20 60 100 140 180 220 245; then positions
    // 0, 1.6, 3.2, 4.8, 6.4.
    //
    { "ratio 1.6: 2 x 2 average",             { 0, 40, 80, 120, 160, 200, 240, 250 },   5, { 0, 44, 108, 172, 230 } },
    //
    // 3 x 3 box first: 10 30 60 90 155 210; then columns 0, 2, 4. The 2 x 2
    // average would have given 0 45 105.
    //
    { "ratio 2: 3 x 3 box",                   { 0, 30, 60, 90, 120, 255 },              3, { 10, 60, 155 } },
    //
    // Box: 30 90 105 160 185; positions 0 and 2.5.
    //
    { "ratio 2.5: 3 x 3 box, blended",        { 0, 90, 180, 45, 255 },                  2, { 30, 132 } },
    //
    // Positions 0, 0.666, 1.333 (clamped to column 1).
    //
    { "enlarging: no smoothing",              { 0, 255 },                               3, { 0, 169, 255 } },
  };

  for (const FIT_CASE &Case : Cases) {
    SCOPED_TRACE (Case.Name);
    std::vector<uint8_t>   Source  = bmp::GreyRow (Case.Levels);
    UINT8                  *Fitted = nullptr;
    UINTN                  Size    = 0;
    std::vector<uint32_t>  Expected;

    for (uint32_t Level : Case.Expected) {
      Expected.push_back (Grey (Level));
    }

    ASSERT_EQ (FitBmp (Source.data (), Source.size (), &Fitted, Case.Width, 1, &Size), EFI_SUCCESS);
    EXPECT_EQ (Get32 (Fitted, bmp::WIDTH), Case.Width);
    EXPECT_EQ (Get32 (Fitted, bmp::HEIGHT), 1u);
    EXPECT_EQ (Size, 54 + bmp::Stride (Case.Width, 24));
    EXPECT_EQ (bmp::Pixels24 (Fitted), Expected);
    // The padding differs between the cases: none for 4 pixels, 1 byte for 5, 2 for 2 and 3 for 3.
    EXPECT_EQ (bmp::Padding24 (Fitted), std::vector<uint8_t>(bmp::Stride (Case.Width, 24) - 3 * Case.Width, 0));
    // The fitted image is freed first, so the count after it covers only what FitBmp kept for
    // itself, and the next case starts from zero.
    Firmware.FreeCallerBuffer (Fitted);
    EXPECT_EQ (Firmware.LiveAllocationCount (), 0u);
  }
}

TEST_F (BmpStageTest, FitKernelIgnoresTheHeights) {
  //
  // Same width, half the height: ratio 1, so no smoothing; rows 0 and 2 are
  // sampled exactly.
  //
  std::vector<uint8_t>  Source  = bmp::Make (4, 4, 24, Gradient (4, 4));
  UINT8                 *Fitted = nullptr;
  UINTN                 Size;

  ASSERT_EQ (FitBmp (Source.data (), Source.size (), &Fitted, 4, 2, &Size), EFI_SUCCESS);
  std::vector<uint32_t>  All = Gradient (4, 4);
  // Gradient puts 4 pixels in a row, so elements 0 to 3 are row 0 and 8 to 11 are row 2, the rows
  // at 0 * 4 / 2 and 1 * 4 / 2.
  std::vector<uint32_t>  Expected (All.begin (), All.begin () + 4);
  Expected.insert (Expected.end (), All.begin () + 8, All.begin () + 12);
  EXPECT_EQ (bmp::Pixels24 (Fitted), Expected);
  Firmware.FreeCallerBuffer (Fitted);
}

TEST_F (BmpStageTest, FitWritesTheNewGeometryAndReportsBfSize) {
  bmp::LAYOUT           Layout;
  Layout.Padding = 0xFF;
  std::vector<uint8_t>  Source  = bmp::Make (7, 5, 24, Gradient (7, 5), {}, Layout);
  UINT8                 *Fitted = nullptr;
  UINTN                 Size    = 0;

  ASSERT_EQ (FitBmp (Source.data (), Source.size (), &Fitted, 5, 3, &Size), EFI_SUCCESS);
  // Five pixels take 15 bytes, padded to 16, which also gives the 3 padding bytes checked below.
  // The source's 0xFF padding must not reach them.
  EXPECT_EQ (Size, 54u + 16 * 3);
  EXPECT_EQ (Get32 (Fitted, bmp::FILE_SIZE), Size);
  EXPECT_EQ (Firmware.AllocationSize (Fitted), Size);
  EXPECT_EQ (Get32 (Fitted, bmp::WIDTH), 5u);
  EXPECT_EQ (Get32 (Fitted, bmp::HEIGHT), 3u);
  EXPECT_EQ (Get32 (Fitted, bmp::SIZE_IMAGE), 16u * 3);
  EXPECT_EQ (Get32 (Fitted, bmp::OFF_BITS), 54u);
  EXPECT_EQ (Get16 (Fitted, bmp::BIT_COUNT), 24u);
  EXPECT_EQ (Get32 (Fitted, bmp::X_PELS), 2835u);   // carried over
  EXPECT_EQ (bmp::Padding24 (Fitted), std::vector<uint8_t>(3, 0));
  Firmware.FreeCallerBuffer (Fitted);
}

TEST_F (BmpStageTest, SameSizeIsAByteCopyWithSizeImageFilledIn) {
  for (bool SizeZero : { false, true }) {
    SCOPED_TRACE (SizeZero ? "biSizeImage 0" : "biSizeImage given");
    bmp::LAYOUT           Layout;
    Layout.Padding  = 0xAB;          // copied, not smoothed or rewritten
    Layout.SizeZero = SizeZero;
    std::vector<uint8_t>  Source   = bmp::Make (5, 3, 24, Gradient (5, 3), {}, Layout);
    // Only Padding is set, so biSizeImage holds 16 * 3 = 48 whichever way the source was built.
    // Both rounds of the loop therefore expect the same bytes.
    std::vector<uint8_t>  Expected = bmp::Make (5, 3, 24, Gradient (5, 3), {}, { 0xAB });
    UINT8                 *Fitted  = nullptr;
    UINTN                 Size     = 0;

    ASSERT_EQ (FitBmp (Source.data (), Source.size (), &Fitted, 5, 3, &Size), EFI_SUCCESS);
    ASSERT_EQ (Size, Expected.size ());
    EXPECT_EQ (std::vector<uint8_t>(Fitted, Fitted + Size), Expected);
    // FitBmp may write to its source, so a caller has to pass writable memory even when the size
    // already matches.
    EXPECT_EQ (Source, Expected);    // the source's own field is filled in too
    Firmware.FreeCallerBuffer (Fitted);
  }
}

TEST_F (BmpStageTest, EightBitSourceComesOutTwentyFourBitAtOffset54) {
  //
  // A grey palette in reverse order, which the fitted image must not carry.
  //
  std::vector<uint32_t>  Palette;
  for (uint32_t Level = 0; Level < 8; Level++) {
    // The palette runs from 255 down in steps of 25, so index 7 is level 80 and index 0 is 255.
    // Resampling the indices instead of the colours would give quite different levels.
    Palette.push_back (Grey (255 - Level * 25));
  }

  std::vector<uint8_t>  Source  = bmp::Make (5, 1, 8, { 7, 5, 3, 1, 0 }, Palette, { 0xFF });
  UINT8                 *Fitted = nullptr;
  UINTN                 Size    = 0;

  ASSERT_EQ (FitBmp (Source.data (), Source.size (), &Fitted, 4, 1, &Size), EFI_SUCCESS);
  // The source's pixels start at 54 + 8 * 4 = 86, behind its palette. The result has no palette,
  // so the offset must be written anew and not copied.
  EXPECT_EQ (Get32 (Fitted, bmp::OFF_BITS), 54u);
  EXPECT_EQ (Get16 (Fitted, bmp::BIT_COUNT), 24u);
  EXPECT_EQ (Size, 54u + 12);
  EXPECT_EQ (Get32 (Fitted, bmp::FILE_SIZE), Size);
  //
  // Levels 80 130 180 230 255 at positions 0, 1.25, 2.5, 3.75.
  //
  EXPECT_EQ (bmp::Pixels24 (Fitted), (std::vector<uint32_t>{ Grey (80), Grey (142), Grey (205), Grey (248) }));
  Firmware.FreeCallerBuffer (Fitted);
  EXPECT_EQ (Firmware.LiveAllocationCount (), 0u);   // the working rows are gone too
}

TEST_F (BmpStageTest, FitIntoTheCallersBufferAllocatesOnlyScratch) {
  std::vector<uint8_t>  Source = bmp::GreyRow ({ 0, 50, 100, 150, 200 });
  std::vector<uint8_t>  Buffer (54 + 12, 0xEE);
  // A non-null pointer makes FitBmp write to that buffer; with null, as in the other tests, it
  // allocates one. Size goes in as 0 and the call still succeeds, so it is not a capacity: the
  // caller has to provide 54 bytes plus the padded rows, here 54 + 12.
  UINT8                 *Fitted = Buffer.data ();
  UINTN                 Size    = 0;

  ASSERT_EQ (FitBmp (Source.data (), Source.size (), &Fitted, 4, 1, &Size), EFI_SUCCESS);
  EXPECT_EQ (Fitted, Buffer.data ());
  EXPECT_EQ (bmp::Pixels24 (Buffer.data ()), (std::vector<uint32_t>{ Grey (0), Grey (62), Grey (125), Grey (187) }));
  EXPECT_EQ (Firmware.LiveAllocationCount (), 0u);
}

TEST_F (BmpStageTest, FitWithoutMemoryAtAnyStepFailsAndFreesEverything) {
  struct {
    const char    *Name;
    uint16_t      BitCount;
    size_t        FailingCall;
  } const  Cases[] = {
    { "8-bit: destination",   8,  1 },   // read through the palette: no expanded copy
    { "8-bit: working rows",  8,  2 },
    { "24-bit: destination",  24, 1 },
    { "24-bit: working rows", 24, 2 },
  };

  for (const auto &Case : Cases) {
    SCOPED_TRACE (Case.Name);
    // Six columns to two is a ratio of 3, so smoothing is needed and the working rows are really
    // requested in both formats.
    std::vector<uint8_t>  Source = Case.BitCount == 8
                                   ? bmp::Make (6, 2, 8, { 0, 1, 1, 0, 0, 1, 1, 1, 0, 0, 1, 0 }, { 0x000000, 0xFFFFFF })
                                   : bmp::Make (6, 2, 24, Gradient (6, 2));
    UINT8                 *Fitted = nullptr;
    // An arbitrary value that shows the size is left alone on failure.
    UINTN                 Size    = 0x5A5A;

    Firmware.FailAllocationAt (Case.FailingCall);
    EXPECT_EQ (FitBmp (Source.data (), Source.size (), &Fitted, 2, 1, &Size), EFI_OUT_OF_RESOURCES);
    // When the second allocation fails, the destination already exists. It has to be freed and not
    // handed out, or the caller would hold a pointer to an unfinished image.
    EXPECT_EQ (Fitted, nullptr);
    EXPECT_EQ (Size, 0x5A5Au);
    EXPECT_EQ (Firmware.LiveAllocationCount (), 0u);
    // Switches the failure off, so that a request not yet used up cannot hit the next case.
    Firmware.FailAllocationAt (0);
  }
}

TEST_F (BmpStageTest, FitRefusesNullPointersAndAnEmptyTarget) {
  std::vector<uint8_t>  Source = bmp::GreyRow ({ 1, 2, 3 });
  UINT8                 *Fitted = nullptr;
  UINTN                 Size;

  EXPECT_EQ (FitBmp (nullptr, 0, &Fitted, 2, 1, &Size), EFI_INVALID_PARAMETER);
  EXPECT_EQ (FitBmp (Source.data (), Source.size (), nullptr, 2, 1, &Size), EFI_INVALID_PARAMETER);
  EXPECT_EQ (FitBmp (Source.data (), Source.size (), &Fitted, 2, 1, nullptr), EFI_INVALID_PARAMETER);
  EXPECT_EQ (FitBmp (Source.data (), Source.size (), &Fitted, 0, 1, &Size), EFI_INVALID_PARAMETER);
  EXPECT_EQ (FitBmp (Source.data (), Source.size (), &Fitted, 2, 0, &Size), EFI_INVALID_PARAMETER);
  // The arguments are checked before the first allocation, so a refusal has nothing to clean up.
  EXPECT_EQ (Firmware.AllocatePoolCalls (), 0u);
}
}
