/** @file
  FitBmp's refusals of a source or target it cannot fit safely: GetImage
  validates every logo first, but FitBmp is callable on its own, and a header
  that lies must not become a wrapped size, a short allocation or a write
  past one.

  SPDX-License-Identifier: BSD-2-Clause-Patent
**/

#include "FakeFirmware.h"
#include "BmpBuilder.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <vector>

namespace {
struct GUARD_CASE {
  const char                                    *Name;
  std::function<void (std::vector<uint8_t> &)>  Corrupt;
  UINTN                                         Width;
  UINTN                                         Height;
  EFI_STATUS                                    Expected;
};

TEST (FitGuardTest, RefusesWhatItCannotFitWithoutAllocating) {
  const std::vector<GUARD_CASE>  Cases = {
    { "16-bit pixels",                  [](std::vector<uint8_t> &Logo) { bmp::Put16 (Logo, bmp::BIT_COUNT, 16); },            4, 2, EFI_UNSUPPORTED       },
    { "no columns",                     [](std::vector<uint8_t> &Logo) { bmp::Put32 (Logo, bmp::WIDTH, 0); },                 4, 2, EFI_INVALID_PARAMETER },
    { "no rows",                        [](std::vector<uint8_t> &Logo) { bmp::Put32 (Logo, bmp::HEIGHT, 0); },                4, 2, EFI_INVALID_PARAMETER },
    { "bfOffBits past bfSize",          [](std::vector<uint8_t> &Logo) { bmp::Put32 (Logo, bmp::OFF_BITS, 0x10000); },        4, 2, EFI_BAD_BUFFER_SIZE   },
    { "biSizeImage past bfSize",        [](std::vector<uint8_t> &Logo) { bmp::Put32 (Logo, bmp::SIZE_IMAGE, 0x10000); },      4, 2, EFI_BAD_BUFFER_SIZE   },
    { "biSizeImage short of the rows",  [](std::vector<uint8_t> &Logo) { bmp::Put32 (Logo, bmp::SIZE_IMAGE, 8); },            4, 2, EFI_BAD_BUFFER_SIZE   },
    { "target beyond 32-bit heights",   [](std::vector<uint8_t> &) {},                                                        4, 0x100000000, EFI_UNSUPPORTED },
    { "target beyond a 32-bit bfSize",  [](std::vector<uint8_t> &) {},                                                        0x40000000, 2, EFI_UNSUPPORTED },
    { "source columns beyond 32 bits",  [](std::vector<uint8_t> &Logo) { bmp::Put32 (Logo, bmp::WIDTH, 0x60000000); },        4, 2, EFI_UNSUPPORTED       },
  };

  for (const GUARD_CASE &Case : Cases) {
    SCOPED_TRACE (Case.Name);
    FakeFirmware          Firmware;
    std::vector<uint8_t>  Logo   = bmp::Make (6, 3, 24, std::vector<uint32_t>(18, 0x405060));
    UINT8                 *Fitted = nullptr;
    UINTN                 Size    = 0x5A5A;

    Case.Corrupt (Logo);
    EXPECT_EQ (FitBmp (Logo.data (), &Fitted, Case.Width, Case.Height, &Size), Case.Expected);
    EXPECT_EQ (Fitted, nullptr);
    EXPECT_EQ (Size, 0x5A5Au);
    EXPECT_EQ (Firmware.AllocatePoolCalls (), 0u);
  }
}
}
