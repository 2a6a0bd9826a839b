/** @file
  FitBmp's row engine against the fit composed from the library's per-pixel
  stages: the whole fitted file image, byte for byte, and its size, on many
  random logos (seeded, so every run sees the same ones) around the ratios
  where the kernel changes, and on the logo and screen combinations of the
  boot that the benchmarks measure.

  SPDX-License-Identifier: BSD-2-Clause-Patent
**/

#include "FakeFirmware.h"
#include "BmpBuilder.h"
#include "StagedFit.h"
#include "BmpStages.h"
#include "../bench/BenchScenarios.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <ostream>
#include <random>
#include <string>
#include <vector>

namespace bench {
//
// Found by GoogleTest next to the type, for the names of failing cases.
//
void
PrintTo (
  const SCENARIO  &Scenario,
  std::ostream    *Stream
  )
{
  *Stream << Scenario.Name << " (" << Scenario.Width << "x" << Scenario.Height << " " << Scenario.BitCount
          << "-bit -> " << Scenario.TargetW << "x" << Scenario.TargetH << ")";
}
}

namespace {
//
// What a logo's pixels look like: noise blends every value with every other,
// the two extremes give the largest numerators (255 x 1000) and the 255 / 9
// truncations, a gradient the small steps.
//
enum PATTERN {
  PATTERN_NOISE,
  PATTERN_EXTREMES,
  PATTERN_GRADIENT,
  PATTERN_COUNT
};

uint32_t
PatternPixel (
  std::mt19937  &Random,
  PATTERN       Pattern,
  uint32_t      X,
  uint32_t      Y
  )
{
  switch (Pattern) {
    case PATTERN_NOISE:
      return Random () & 0xFFFFFF;
    case PATTERN_EXTREMES:
      return (Random () & 1 ? 0xFF : 0) | (Random () & 1 ? 0xFF00 : 0) | (Random () & 1 ? 0xFF0000 : 0);
    default:
      return ((X * 7 + Y) & 0xFF) | (((X + Y * 5) & 0xFF) << 8) | (((X * 3 + Y * 3) & 0xFF) << 16);
  }
}

//
// A random well-formed logo: random padding bytes, biSizeImage given or 0,
// up to three bytes after the pixels; an 8-bit one with a palette of random
// length whose reserved bytes are set.
//
std::vector<uint8_t>
RandomLogo (
  std::mt19937  &Random,
  uint32_t      Width,
  uint32_t      Height,
  uint16_t      BitCount
  )
{
  const PATTERN          Pattern = static_cast<PATTERN>(Random () % PATTERN_COUNT);
  std::vector<uint32_t>  Palette;
  std::vector<uint32_t>  Pixels;
  bmp::LAYOUT            Layout;

  Layout.Padding  = static_cast<uint8_t>(Random ());
  Layout.SizeZero = Random () % 3 == 0;
  Layout.Trailing = Random () % 4;
  if (BitCount == 8) {
    Palette.resize (1 + Random () % 256);
    for (uint32_t &Entry : Palette) {
      Entry = PatternPixel (Random, Pattern, static_cast<uint32_t>(&Entry - Palette.data ()), 0) | (Random () << 24);
    }
  }

  for (uint32_t Y = 0; Y < Height; Y++) {
    for (uint32_t X = 0; X < Width; X++) {
      Pixels.push_back (BitCount == 8 ? (Random () % Palette.size ()) : PatternPixel (Random, Pattern, X, Y));
    }
  }

  return bmp::Make (Width, Height, BitCount, Pixels, Palette, Layout);
}

class FitDifferentialTest : public ::testing::Test {
protected:
  FakeFirmware    Firmware;

  //
  // Fit copies of Logo with the row engine and with the stages: the same
  // bytes, the same size, the same header left in the source, nothing left
  // allocated.
  //
  void
  ExpectAsStages (
    const std::vector<uint8_t>  &Logo,
    uint32_t                    Width,
    uint32_t                    Height
    )
  {
    std::vector<uint8_t>        ForStages (Logo);
    std::vector<uint8_t>        ForDriver (Logo);
    const std::vector<uint8_t>  Expected = staged::Fit (ForStages, Width, Height);
    UINT8                       *Fitted  = nullptr;
    UINTN                       Size     = 0;

    ASSERT_EQ (FitBmp (ForDriver.data (), ForDriver.size (), &Fitted, Width, Height, &Size), EFI_SUCCESS);
    ASSERT_EQ (Size, Expected.size ());
    EXPECT_EQ (Firmware.AllocationSize (Fitted), Size);
    const auto  Mismatch = std::mismatch (Expected.begin (), Expected.end (), Fitted);
    if (Mismatch.first != Expected.end ()) {
      const size_t  Offset = Mismatch.first - Expected.begin ();
      const size_t  Pixels = bmp::Get32 (Expected.data (), bmp::OFF_BITS);
      const size_t  Stride = bmp::Stride (Width, 24);
      ADD_FAILURE () << "first difference at byte " << Offset
                     << (Offset >= Pixels ? " (row " + std::to_string ((Offset - Pixels) / Stride) +
                         ", column " + std::to_string ((Offset - Pixels) % Stride / 3) + ")" : " (header)")
                     << ": " << int (*Mismatch.second) << ", expected " << int (*Mismatch.first);
    }

    EXPECT_TRUE (std::equal (ForDriver.begin (), ForDriver.begin () + 54, ForStages.begin ()));
    Firmware.FreeCallerBuffer (Fitted);
    EXPECT_EQ (Firmware.LiveAllocationCount (), 0u);
  }
};

//
// Classes of target sizes by width ratio SW / DW, each straddling a change of
// kernel (enlarging: 0; below 1.6: 1; from 1.6: 2 x 2; from 2: 3 x 3) or
// exercising one: exact multiples leave every column without a fraction.
//
struct RATIO_CLASS {
  const char    *Name;
  double        Low;
  double        High;
  bool          Exact;      ///< SW and SH whole multiples of DW and DH
};

constexpr RATIO_CLASS  mRatioClasses[] = {
  { "enlarging",         0.15, 0.95, false },
  { "about 1",           0.95, 1.06, false },
  { "around 1.6",        1.5,  1.7,  false },
  { "around 2",          1.9,  2.1,  false },
  { "around 5",          4.5,  5.5,  false },
  { "exact multiples",   2,    5,    true  },
};

//
// A target size for Size: divided by a random ratio of the class, or by a
// whole factor of it, in which case Size becomes that multiple of the target.
//
uint32_t
Scaled (
  std::mt19937       &Random,
  uint32_t           &Size,
  const RATIO_CLASS  &Class
  )
{
  if (Class.Exact) {
    uint32_t  Factor = static_cast<uint32_t>(Class.Low) + Random () % static_cast<uint32_t>(Class.High - Class.Low + 1);
    uint32_t  Target = std::max (1u, Size / Factor);
    Size = Target * Factor;
    return Target;
  }

  double  Ratio = std::uniform_real_distribution<double>(Class.Low, Class.High) (Random);
  return std::max (1u, static_cast<uint32_t>(Size / Ratio + 0.5));
}

TEST_F (FitDifferentialTest, RandomLogosAroundEveryKernelChange) {
  std::mt19937  Random (20261222);

  for (const RATIO_CLASS &Class : mRatioClasses) {
    for (int Logo = 0; Logo < 200; Logo++) {
      //
      // Mostly wide enough for the SIMD interior, some narrower than its
      // loads; odd widths give row padding. A quarter keep their height.
      //
      uint32_t        Width    = Logo % 3 == 0 ? 1 + Random () % 12 : 13 + Random () % 180;
      uint32_t        Height   = 1 + Random () % 40;
      const uint16_t  BitCount = Random () % 3 == 0 ? 8 : 24;
      const uint32_t  TargetW  = Scaled (Random, Width, Class);
      const uint32_t  TargetH  = Random () % 4 == 0 ? Height : Scaled (Random, Height, Class);

      SCOPED_TRACE (testing::Message () << Class.Name << ": " << Width << "x" << Height << " " << BitCount
                                        << "-bit -> " << TargetW << "x" << TargetH);
      ExpectAsStages (RandomLogo (Random, Width, Height, BitCount), TargetW, TargetH);
    }
  }
}

TEST_F (FitDifferentialTest, EveryOneToFewPixelShape) {
  //
  // The smallest shapes reach every clamp at once: a window wider than the
  // image, a last column that is the first.
  //
  std::mt19937  Random (7);

  for (uint32_t Width = 1; Width <= 4; Width++) {
    for (uint32_t Height = 1; Height <= 3; Height++) {
      for (uint32_t TargetW = 1; TargetW <= 9; TargetW++) {
        for (uint32_t TargetH : { 1u, 2u, 5u }) {
          for (uint16_t BitCount : { 8, 24 }) {
            SCOPED_TRACE (testing::Message () << Width << "x" << Height << " " << BitCount << "-bit -> " << TargetW << "x" << TargetH);
            ExpectAsStages (RandomLogo (Random, Width, Height, BitCount), TargetW, TargetH);
          }
        }
      }
    }
  }
}

//
// A logo already of the target size goes out as a copy of its first bytes.
// When its bfSize or biSizeImage counted bytes past the pixel array, the
// copied header claimed more than was delivered, and a consumer trusting
// bfSize read past the buffer: both sizes are written again after the copy.
//
TEST_F (FitDifferentialTest, SameSizeCopyClaimsOnlyTheBytesDelivered) {
  struct {
    const char    *Name;
    bool          SizeZero;      ///< biSizeImage 0: taken as bfSize - bfOffBits
    uint32_t      SizeImageExtra;
  } const  Cases[] = {
    { "biSizeImage 0, two bytes after the pixels", true,  0 },
    { "biSizeImage counting two padding bytes",    false, 2 },
  };
  const uint32_t  Pixels = static_cast<uint32_t>(bmp::Stride (5, 24) * 3);

  for (const auto &Case : Cases) {
    SCOPED_TRACE (Case.Name);
    std::mt19937          Random (5);
    bmp::LAYOUT           Layout;
    Layout.SizeZero = Case.SizeZero;
    Layout.Trailing = 2;
    std::vector<uint8_t>  Logo = RandomLogo (Random, 5, 3, 24);
    Logo = bmp::Make (5, 3, 24, bmp::Pixels24 (Logo.data ()), {}, Layout);
    if (Case.SizeImageExtra != 0) {
      bmp::Put32 (Logo, bmp::SIZE_IMAGE, Pixels + Case.SizeImageExtra);
    }

    std::vector<uint8_t>  Source (Logo);
    UINT8                 *Fitted = nullptr;
    UINTN                 Size    = 0;

    ASSERT_EQ (FitBmp (Source.data (), Source.size (), &Fitted, 5, 3, &Size), EFI_SUCCESS);
    ASSERT_EQ (Size, 54u + Pixels);
    EXPECT_EQ (bmp::Get32 (Fitted, bmp::FILE_SIZE), Size);
    EXPECT_EQ (bmp::Get32 (Fitted, bmp::SIZE_IMAGE), Pixels);
    EXPECT_EQ (bmp::Pixels24 (Fitted), bmp::Pixels24 (Logo.data ()));
    //
    // Everything else is the source's, byte for byte.
    //
    std::vector<uint8_t>  Copy (Fitted, Fitted + Size);
    bmp::Put32 (Copy, bmp::FILE_SIZE, bmp::Get32 (Source.data (), bmp::FILE_SIZE));
    bmp::Put32 (Copy, bmp::SIZE_IMAGE, bmp::Get32 (Source.data (), bmp::SIZE_IMAGE));
    EXPECT_EQ (Copy, std::vector<uint8_t>(Source.begin (), Source.begin () + Size));
    Firmware.FreeCallerBuffer (Fitted);
    ExpectAsStages (Logo, 5, 3);
  }
}

using bench::SCENARIO;

class FitScenarioTest : public FitDifferentialTest, public ::testing::WithParamInterface<SCENARIO> {
};

TEST_P (FitScenarioTest, MatchesTheStages) {
  const SCENARIO  &Scenario = GetParam ();
  std::mt19937    Random (Scenario.Width * 31 + Scenario.Height);

  ExpectAsStages (RandomLogo (Random, Scenario.Width, Scenario.Height, Scenario.BitCount), Scenario.TargetW, Scenario.TargetH);
}

INSTANTIATE_TEST_SUITE_P (
  BootScenarios,
  FitScenarioTest,
  ::testing::ValuesIn (bench::mScenarios),
  [](const ::testing::TestParamInfo<SCENARIO> &Info) {
  return std::string (Info.param.Name);
}
  );
}
