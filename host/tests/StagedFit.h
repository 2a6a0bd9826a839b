/** @file
  The fit composed from LogoBitmapLib's per-pixel stages, as the fitting
  algorithm is written: the oracle the row engine is compared against by the
  differential tests, the fuzz harness and the benchmarks. Every pixel goes
  through ConvertBmp8To24, SmoothBmp (over a whole scratch copy) and
  ResizeBmpBilinear; it shares no code with the row engine and is slow on
  purpose.

  SPDX-License-Identifier: BSD-2-Clause-Patent
**/

#ifndef STAGED_FIT_H_
#define STAGED_FIT_H_

#include <cstdint>
#include <vector>

namespace staged {
//
// The fitted BMP file image of a validated 8- or 24-bit source. Source is
// changed as the pipeline changes it (biSizeImage filled in, a 24-bit
// source's pixels smoothed). A same-size copy gets its bfSize and
// biSizeImage written again after the copy, so that they never claim more
// bytes than are delivered. The stages' pool is the C library's heap, so
// that the oracle neither counts in nor fails with the firmware's.
//
std::vector<uint8_t>
Fit (
  std::vector<uint8_t>  &Source,
  uint64_t              DestinationWidth,
  uint64_t              DestinationHeight
  );
}

#endif
