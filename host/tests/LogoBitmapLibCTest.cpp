/** @file
  The library header from C: a C unit (LogoBitmapLibC.c) validates and fits
  logos through it, and must agree with the same calls made from C++, field
  for field and byte for byte.

  SPDX-License-Identifier: BSD-2-Clause-Patent
**/

#include "FakeFirmware.h"
#include "BmpBuilder.h"
#include "LogoBitmapLibC.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {
// Validity is the verdict both callers must reach; anything but BMP_VALID ends the case before the
// fitted images are compared.
struct C_CASE {
  const char              *Name;
  std::vector<uint8_t>    Logo;
  UINTN                   Width;
  UINTN                   Height;
  BMP_VALIDITY            Validity;
};

TEST (LogoBitmapLibCTest, CAndCxxCallersGetTheSameLayoutTextAndBytes) {
  std::vector<uint8_t>  NotBmp = bmp::Picture24 (9, 5);

  // Spoils the first signature byte only, so the rest of the file stays a well-formed picture.
  NotBmp[0] = 'X';
  const C_CASE  Cases[] = {
    { "8-bit, shrunk with the box", bmp::Picture8 (40, 22), 13, 7,  BMP_VALID         },
    { "24-bit, enlarged",           bmp::Picture24 (9, 5),  31, 17, BMP_VALID         },
    { "refused: no signature",      NotBmp,                 13, 7,  BMP_BAD_SIGNATURE },
  };

  // Stops before any layout crosses the language boundary, where differing sizes would make one
  // side misread the other's structure.
  ASSERT_EQ (LogoBitmapLayoutSizeInC (), sizeof (BMP_FIT_LAYOUT));
  for (const C_CASE &Case : Cases) {
    SCOPED_TRACE (Case.Name);
    FakeFirmware          Firmware;
    // The library takes the logo as in/out, so each language works on its own copy.
    std::vector<uint8_t>  FromC   = Case.Logo;
    std::vector<uint8_t>  FromCxx = Case.Logo;
    std::vector<uint8_t>  FittedC (1 << 16, 0xA5);
    std::vector<uint8_t>  FittedCxx (1 << 16, 0xA5);
    BMP_FIT_LAYOUT        LayoutC;
    BMP_FIT_LAYOUT        LayoutCxx;
    const CHAR8           *Text = nullptr;

    // Equal fills keep padding and unwritten fields from upsetting the memcmp below.
    std::memset (&LayoutC, 0x5A, sizeof (LayoutC));
    std::memset (&LayoutCxx, 0x5A, sizeof (LayoutCxx));
    // BMP_VALID here also means the fit succeeded, since a failed one returns BMP_VALIDITY_COUNT.
    ASSERT_EQ (
      FitLogoInC (FromC.data (), FromC.size (), Case.Width, Case.Height, &LayoutC, FittedC.data (), FittedC.size (), &Text),
      Case.Validity
      );
    ASSERT_EQ (ValidateBmp (FromCxx.data (), FromCxx.size (), Case.Width, Case.Height, &LayoutCxx), Case.Validity);
    // Compares pointers, not characters: both callers must get the very same string.
    EXPECT_EQ (Text, BmpValidityText (Case.Validity));
    if (Case.Validity != BMP_VALID) {
      continue;
    }

    ASSERT_EQ (FitValidatedBmp (FromCxx.data (), &LayoutCxx, FittedCxx.data ()), EFI_SUCCESS);
    EXPECT_EQ (std::memcmp (&LayoutC, &LayoutCxx, sizeof (LayoutC)), 0);
    EXPECT_EQ (LayoutC.Width, Case.Width);
    EXPECT_EQ (LayoutC.Height, Case.Height);
    // Covers all 65536 bytes, so a differing write past the image shows too.
    EXPECT_EQ (FittedC, FittedCxx);
    EXPECT_EQ (FromC, FromCxx);
  }
}
}
