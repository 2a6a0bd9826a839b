/** @file
  FitBmp's refusals of a source or target it cannot fit safely: a header
  that lies must not become a wrapped size, a short allocation or a write
  past one. FitBmp validates the source itself; the row engine under it still
  reads only what is stored.

  SPDX-License-Identifier: BSD-2-Clause-Patent
**/

#include "FakeFirmware.h"
#include "BmpBuilder.h"
#include "BmpStages.h"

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
    { "source columns not stored",      [](std::vector<uint8_t> &Logo) { bmp::Put32 (Logo, bmp::WIDTH, 0x60000000); },        4, 2, EFI_BAD_BUFFER_SIZE   },
    { "bfSize past the bytes given",    [](std::vector<uint8_t> &Logo) { Logo.pop_back (); },                                 4, 2, EFI_BAD_BUFFER_SIZE   },
    { "not a BMP",                      [](std::vector<uint8_t> &Logo) { Logo[0] = 'P'; },                                    4, 2, EFI_UNSUPPORTED       },
    { "a palette index not stored",     [](std::vector<uint8_t> &Logo) { Logo = bmp::Make (6, 3, 8, std::vector<uint32_t>(18, 2), { 0, 0 }); }, 6, 3, EFI_BAD_BUFFER_SIZE },
  };

  for (const GUARD_CASE &Case : Cases) {
    SCOPED_TRACE (Case.Name);
    FakeFirmware          Firmware;
    std::vector<uint8_t>  Logo   = bmp::Make (6, 3, 24, std::vector<uint32_t>(18, 0x405060));
    UINT8                 *Fitted = nullptr;
    UINTN                 Size    = 0x5A5A;

    Case.Corrupt (Logo);
    EXPECT_EQ (FitBmp (Logo.data (), Logo.size (), &Fitted, Case.Width, Case.Height, &Size), Case.Expected);
    EXPECT_EQ (Fitted, nullptr);
    EXPECT_EQ (Size, 0x5A5Au);
    EXPECT_EQ (Firmware.AllocatePoolCalls (), 0u);
  }
}

//
// A pixel that names an entry the palette lacks is refused by validation,
// which FitBmp runs; the row engine still reads no entry that is not stored.
// After the 2-entry palette of this 6 x 3 logo come 24 bytes of pixels and
// the end of its buffer: index 7's entry would be pixels, index 9's lies
// just past the buffer (for AddressSanitizer to catch), 200's and 255's far
// beyond. The indices the palette lacks come out as a zero entry, black.
//
TEST (FitGuardTest, IndicesPastAShortPaletteReadOnlyTheEntriesStored) {
  const std::vector<uint32_t>  Indices = { 0, 1, 255, 7, 1, 0, 2, 200, 0, 1, 1, 0, 255, 255, 0, 1, 9, 1 };
  std::vector<uint32_t>        Padded  = { 0x102030, 0xC0B0A0 };
  std::vector<uint8_t>         Short   = bmp::Make (6, 3, 8, Indices, Padded);

  Padded.resize (256, 0);
  std::vector<uint8_t>  Full = bmp::Make (6, 3, 8, Indices, Padded);

  for (const UINTN Width : { 4, 6, 9 }) {
    SCOPED_TRACE (Width);
    FakeFirmware          Firmware;
    UINT8                 *Fitted = nullptr;
    UINTN                 Size    = 0;
    const UINTN           Kernel  = FitKernelIndex (6, Width);
    const FIT_SOURCE      Stored  = { Short.data () + 54 + 8, Short.data () + 54, 6, 3, 8 };
    const FIT_SOURCE      All     = { Full.data () + 54 + 1024, Full.data () + 54, 6, 3, 8 };
    std::vector<uint8_t>  Working (FitWorkingSize (&Stored, Width, Kernel));
    std::vector<uint8_t>  FromStored (BmpRowStride (Width, 24) * 2);
    std::vector<uint8_t>  FromAll (FromStored.size ());

    EXPECT_EQ (FitBmp (Short.data (), Short.size (), &Fitted, Width, 2, &Size), EFI_BAD_BUFFER_SIZE);
    EXPECT_EQ (Fitted, nullptr);
    FitPixels (&Stored, Kernel, FromStored.data (), Width, 2, Working.data ());
    FitPixels (&All, Kernel, FromAll.data (), Width, 2, Working.data ());
    EXPECT_EQ (FromStored, FromAll);
  }
}
}
