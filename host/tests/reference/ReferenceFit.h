/** @file
  A reference transcription of the bitmap fitting pipeline, kept as the
  oracle the driver's row engine is compared against: every pixel read and
  written one at a time, the whole image smoothed through a full scratch copy,
  the resampling run column by column, exactly as the algorithms are written.
  It shares no code with the driver and is slow on purpose.

  SPDX-License-Identifier: BSD-2-Clause-Patent
**/

#ifndef REFERENCE_FIT_H_
#define REFERENCE_FIT_H_

#include <cstddef>
#include <cstdint>
#include <vector>

namespace reference {
uint64_t
GetPixel (
  const uint8_t  *Pixels,
  uint64_t       Width,
  uint64_t       Height,
  uint64_t       X,
  uint64_t       Y,
  uint64_t       BitCount
  );

void
SetPixel (
  uint64_t  Value,
  uint8_t   *Pixels,
  uint64_t  Width,
  uint64_t  Height,
  uint64_t  X,
  uint64_t  Y,
  uint64_t  BitCount
  );

// The 24-bit copy of an 8-bit image; a biSizeImage of 0 in Source is filled in.
std::vector<uint8_t>
Convert8To24 (
  uint8_t  *Source
  );

uint64_t
ApplyKernel (
  const uint8_t   *Pixels,
  uint64_t        X,
  uint64_t        Y,
  uint64_t        Width,
  uint64_t        Height,
  uint64_t        BitCount,
  const uint64_t  *Weights,
  uint64_t        Size
  );

// Smooths the image in place with kernel 0 to 3 through a biSizeImage scratch.
void
Smooth (
  uint8_t  *Image,
  size_t   KernelIndex
  );

uint64_t
Blend (
  const uint64_t  Pixels[4],
  uint64_t        FractionX,
  uint64_t        FractionY,
  uint64_t        BitCount
  );

void
Resize (
  const uint8_t  *Source,
  uint8_t        *Destination,
  uint64_t       SourceWidth,
  uint64_t       SourceHeight,
  uint64_t       DestinationWidth,
  uint64_t       DestinationHeight,
  uint64_t       BitCount
  );

// 0 enlarging, 1 below 1.6, 2 from 1.6, 3 (the 3 x 3 box) from 2, as the driver.
size_t
KernelIndex (
  uint64_t  SourceWidth,
  uint64_t  DestinationWidth
  );

//
// The fitted BMP file image of an 8- or 24-bit source. Source is changed as
// the pipeline changes it (biSizeImage filled in, pixels smoothed). A
// same-size copy gets its bfSize and biSizeImage written again after the copy,
// so that they never claim more bytes than are delivered.
//
std::vector<uint8_t>
Fit (
  std::vector<uint8_t>  &Source,
  uint64_t              DestinationWidth,
  uint64_t              DestinationHeight
  );
}

#endif
