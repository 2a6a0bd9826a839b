/** @file
  What the fitting benchmarks measure, and the differential test checks
  byte for byte: the logo and screen combinations of the boot, their logos
  (seeded noise, so every run fits the same bytes), and a boot-services
  table whose pool is the C library's heap, counting the peak it holds.

  SPDX-License-Identifier: BSD-2-Clause-Patent
**/

#ifndef BENCH_SCENARIOS_H_
#define BENCH_SCENARIOS_H_

#include <cstddef>
#include <cstdint>
#include <vector>

namespace bench {
struct SCENARIO {
  const char    *Name;
  uint32_t      Width, Height;       ///< the stored logo
  uint16_t      BitCount;
  uint32_t      TargetW, TargetH;    ///< four tenths of the screen
  uint16_t      PaletteEntries;      ///< of an 8-bit logo; its pixels use them all
};

//
// S1 a 1080p logo on a 4K screen (shrink 1.25, no smoothing); S2 a 4K logo
// on a 1080p screen (ratio 5, 3 x 3 box); S3 on 1280x800 (ratio 1.56); S4 a
// 2 x 2 average (ratio 1.67); S5 an 8-bit logo enlarged; S6 and S7 a 4K
// 8-bit logo on a 1080p screen (ratio 5, 3 x 3 box) and on a 4K one (ratio
// 2.5, 3 x 3 box), with a palette shorter than 256 entries, as quantizers
// often write it, so that every pixel's index must be checked.
//
constexpr SCENARIO  mScenarios[] = {
  { "S1", 1920, 1080, 24, 1536, 864, 0   },
  { "S2", 3840, 2160, 24, 768,  432, 0   },
  { "S3", 800,  600,  24, 512,  320, 0   },
  { "S4", 1000, 600,  24, 600,  360, 0   },
  { "S5", 193,  58,   8,  768,  432, 256 },
  { "S6", 3840, 2160, 8,  768,  432, 240 },
  { "S7", 3840, 2160, 8,  1536, 864, 240 },
};

// The scenario's logo as a BMP file image (bmp::Make): noise, and for 8
// bits a palette of noise and indices of noise below its length.
std::vector<uint8_t>
ScenarioLogo (
  const SCENARIO  &Scenario
  );

// Size of a 24-bit pixel array.
size_t
PixelArraySize (
  uint32_t  Width,
  uint32_t  Height
  );

//
// Point gBS at a boot-services table with AllocatePool and FreePool on the
// heap; PeakPoolBytes is the most it held at once since ResetPoolPeak.
//
void
InstallBenchFirmware (
  );

size_t
PeakPoolBytes (
  );

void
ResetPoolPeak (
  );
}

#endif
