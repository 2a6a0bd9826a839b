/** @file
  The multiply-shift quotients the row engine divides with, exhaustively
  over every value a blend or a 3 x 3 sum can take: one wrong quotient would
  change a pixel of some logo somewhere.

  SPDX-License-Identifier: BSD-2-Clause-Patent
**/

#include "OemBadgingDxe.h"
#include "LogoBitmapInternal.h"

#include <gtest/gtest.h>

#include <cstdint>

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

TEST (FitArithmeticTest, RangesCoverTheLargestOperands) {
  //
  // Both 255-valued pixels at any fraction, and a 3 x 3 window of 255: the
  // largest numerators the blends and the box form.
  //
  for (UINT32 Fraction : { 0u, 1u, 500u, 999u }) {
    EXPECT_LE (255 * (1000 - Fraction) + 255 * Fraction, FIT_BLEND_NUMERATOR_MAX);
  }

  EXPECT_EQ (FitQuotient1000 (FIT_BLEND_NUMERATOR_MAX), 255u);
  EXPECT_EQ (FitLaneQuotient1000 (FIT_BLEND_NUMERATOR_MAX), 255u);
  EXPECT_EQ (FitQuotient9 (FIT_BOX_SUM_MAX), 255u);
  //
  // The SIMD lanes: an eighth of a numerator in a signed 16-bit lane.
  //
  EXPECT_LE (FIT_BLEND_NUMERATOR_MAX >> 3, 0x7FFFu);
}
}
