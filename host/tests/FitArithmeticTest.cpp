/** @file
  The multiply-shift quotients the row engine divides with, exhaustively
  over every value a blend or a 3 x 3 sum can take: one wrong quotient would
  change a pixel of some logo somewhere.

  SPDX-License-Identifier: BSD-2-Clause-Patent
**/

#include "OemBadgingDxe.h"
#include "LogoBitmapInternal.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

namespace {
TEST (FitArithmeticTest, QuotientsAreExactOverTheirWholeRanges) {
  struct {
    const char    *Name;
    UINT32        Divisor;
    UINT32        Largest;
    UINT32        (*Quotient)(UINT32);
  } const  Cases[] = {
    { "blend numerator / 1000", 1000, FIT_BLEND_NUMERATOR_MAX, [](UINT32 Value) { return FitQuotient1000 (Value); } },
    { "SIMD lane / 1000",       1000, FIT_BLEND_NUMERATOR_MAX, [](UINT32 Value) { return FitLaneQuotient1000 (Value); } },
    { "3 x 3 sum / 9",          9,    FIT_BOX_SUM_MAX,         [](UINT32 Value) { return FitQuotient9 (Value); }    },
  };

  for (const auto &Case : Cases) {
    SCOPED_TRACE (Case.Name);
    UINT32  Wrong = 0;
    for (UINT32 Value = 0; Value <= Case.Largest; Value++) {
      if (Case.Quotient (Value) != Value / Case.Divisor) {
        if (Wrong++ == 0) {
          ADD_FAILURE () << "first wrong quotient at " << Value << ": " << Case.Quotient (Value);
        }
      }
    }

    EXPECT_EQ (Wrong, 0u);
  }
}

//
// The largest operands: two 255s blended at any fraction make 255 x 1000,
// nine 255s a box sum of 9 x 255, and an eighth of the former must fit a
// signed 16-bit lane. The quotients are exact up to there, so a white logo
// fitted through every pass at every kind of fraction stays white and a black
// one black: a numerator formed past the range, or a lane that saturated,
// would lose the top level.
//
TEST (FitArithmeticTest, RangesCoverTheLargestOperands) {
  EXPECT_EQ (FitQuotient1000 (FIT_BLEND_NUMERATOR_MAX), 255u);
  EXPECT_EQ (FitLaneQuotient1000 (FIT_BLEND_NUMERATOR_MAX), 255u);
  EXPECT_EQ (FitQuotient9 (FIT_BOX_SUM_MAX), 255u);
  EXPECT_LE (FIT_BLEND_NUMERATOR_MAX >> 3, 0x7FFFu);

  for (const UINT8 Level : { 0, 255 }) {
    for (const UINTN BitCount : { 8, 24 }) {
      constexpr UINTN       WIDTH  = 23;
      constexpr UINTN       HEIGHT = 9;
      const UINTN           Stride = BmpRowStride (WIDTH, BitCount);
      std::vector<uint8_t>  Stored (4 + Stride * HEIGHT, BitCount == 8 ? 0 : Level);
      const FIT_SOURCE      Source = { Stored.data () + 4, BitCount == 8 ? Stored.data () : nullptr, WIDTH, HEIGHT, Stride };

      Stored[0] = Level;   // an 8-bit source's one palette entry
      Stored[1] = Level;
      Stored[2] = Level;
      for (UINTN Width = 1; Width <= 2 * WIDTH; Width++) {
        for (const UINTN Height : { 1, 4, 7, 13 }) {
          SCOPED_TRACE (testing::Message () << "level " << int (Level) << ", " << BitCount << "-bit to " << Width << "x" << Height);
          const UINTN           Kernel = FitKernelIndex (WIDTH, Width);
          std::vector<uint8_t>  Working (FitWorkingSize (&Source, Width, Kernel));
          std::vector<uint8_t>  Fitted (BmpRowStride (Width, 24) * Height, static_cast<uint8_t>(~Level));

          FitPixels (&Source, Kernel, Fitted.data (), Width, Height, Working.data ());
          for (UINTN Row = 0; Row < Height; Row++) {
            const auto  First = Fitted.begin () + Row * BmpRowStride (Width, 24);
            ASSERT_EQ (std::count (First, First + 3 * Width, Level), static_cast<long>(3 * Width)) << "row " << Row;
          }
        }
      }
    }
  }
}
}
