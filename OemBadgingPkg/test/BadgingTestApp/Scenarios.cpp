/** @file
  The screens and brands the firmware test shows the driver.

  The sample logos (scripts/make-logos.py) are sized so that, with the fitted
  size at four tenths of the screen, these screens shrink their logo by less
  than 1.6 (no smoothing), by 1.6 to 2 (2 x 2 average), by 2 or more, keep it
  at its size, or enlarge it. 2560x1080 is QEMU's EDID mode, the only 21:9
  one. The host runner names, for every line, the logo and the ratio.

  SPDX-License-Identifier: BSD-2-Clause-Patent
**/

#include "BadgingTestApp.h"

CONST SCENARIO  mScenarios[] = {
  { 2560, 1080, BrandNonVolatile, 1 },  // 21:9, 8-bit, shrink below 1.6
  { 2560, 1080, BrandVolatile,    2 },  // 21:9, 8-bit, shrink below 1.6
  { 2560, 1080, BrandNonVolatile, 3 },  // 21:9, 8-bit, enlarged
  { 2560, 1080, BrandVolatile,    4 },  // 21:9, 24-bit, enlarged
  { 1024, 768,  BrandNonVolatile, 1 },  // measured as 850x750; shrink 1.5
  { 1280, 1024, BrandVolatile,    2 },  // measured as 850x750; 8-bit, shrink 2.1
  { 640,  480,  BrandNonVolatile, 1 },  // 24-bit, shrink 2
  { 800,  600,  BrandVolatile,    1 },  // 24-bit, shrink 1.6
  { 800,  600,  BrandNonVolatile, 3 },  // 8-bit, odd width, enlarged
  { 640,  480,  BrandVolatile,    4 },  // 24-bit, shrink 1.17
  { 1280, 960,  BrandNonVolatile, 2 },  // 4:3 left as it is; 8-bit, shrink 1.4
  { 1280, 720,  BrandNonVolatile, 1 },  // the logo's own size: copied
  { 1280, 720,  BrandVolatile,    2 },  // 8-bit, shrink 2
  { 1280, 720,  BrandNonVolatile, 4 },  // 8-bit, shrink 1.7
  { 1920, 1080, BrandVolatile,    3 },  // 24-bit, enlarged
  { 1280, 800,  BrandNonVolatile, 2 },  // 8-bit, shrink 1.7
  { 1280, 800,  BrandVolatile,    3 },  // 8-bit, shrink 2
  { 1440, 900,  BrandNonVolatile, 4 },  // 24-bit, odd width, enlarged
  { 1920, 1200, BrandAbsent,      0 },  // variable deleted again: brand 1
  { 1920, 1080, BrandNonVolatile, 0 },  // no such brand: entry 0, stretched
  { 1600, 1200, BrandVolatile,    5 },  // no such brand: entry 0, enlarged
  { 3840, 2160, BrandNonVolatile, 2 },  // 4K: 8-bit, enlarged to 1536x864
  { 2560, 1600, BrandVolatile,    3 },  // 8-bit, shrink 1.02 to 1024x640
};

CONST UINTN  mScenarioCount = ARRAY_SIZE (mScenarios);
