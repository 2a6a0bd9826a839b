/** @file
  The row engine's shared definitions: the passes, the context a fit runs
  in, and the packed weights of a blend. Included by BmpFitRows.cpp and by
  the kernel sets' interface, BmpFitKernels.h.

  SPDX-License-Identifier: BSD-2-Clause-Patent
**/

#ifndef BMP_FIT_ROWS_H_
#define BMP_FIT_ROWS_H_

#include "LogoBitmapInternal.h"

//
// The helpers below run several times per pixel; at -Os the compiler would
// leave them out of line.
//
#define FIT_INLINE  inline __attribute__ ((always_inline))

namespace {
constexpr UINT32  FIT_SCALE         = 1000;
constexpr UINTN   PIXEL_BYTES       = 3;
constexpr UINTN   BLT_PIXEL_BYTES   = sizeof (UINT32);
constexpr UINTN   MAX_EXPANDED_ROWS = 3;   ///< the 3 x 3 box reads rows y - 1 to y + 1

//
// The horizontal pass a kernel needs. FIT_PASS_BOX_NEAREST is the 3 x 3 box
// when no column has a fraction: only the left pixel of each pair is read.
//
typedef enum {
  FIT_PASS_PLAIN,
  FIT_PASS_QUAD,
  FIT_PASS_BOX,
  FIT_PASS_BOX_NEAREST
} FIT_PASS;

typedef struct {
  INTN     Row;          ///< source row held; -1 for none
  UINT8    *Pixels;
} FIT_ROW_SLOT;

typedef struct {
  CONST FIT_SOURCE    *Source;
  FIT_PASS            Pass;
  UINTN               Width;           ///< target columns
  CONST UINT32        *Offsets;        ///< per column: byte offset of sx in a 24-bit row
  CONST UINT32        *Weights;        ///< per column: (1000 - fx) | fx << 16
  UINTN               InteriorStart;   ///< columns [InteriorStart, InteriorEnd) need no clamping
  UINTN               InteriorEnd;
  UINT32              LastOffset;      ///< byte offset of the last source column
  FIT_ROW_SLOT        Blended[2];      ///< source rows blended horizontally
  FIT_ROW_SLOT        Expanded[MAX_EXPANDED_ROWS];
  UINTN               ExpandedCount;   ///< 0 for a 24-bit source
  //
  // An 8-bit source's palette as the expansion reads it, copied once per
  // fit: an entry for every index, 0 where the palette has none, so that no
  // index reads past the entries stored.
  //
  UINT32              Palette[BMP_PALETTE_INDICES];
} FIT_CONTEXT;

FIT_INLINE UINT32
PackWeights (
  UINT64  Fraction
  )
{
  return static_cast<UINT32>((FIT_SCALE - Fraction) | (Fraction << 16));
}

//
// (First x (1000 - f) + Second x f) / 1000, for weights from PackWeights.
//
FIT_INLINE UINT8
BlendPacked (
  UINT32  First,
  UINT32  Second,
  UINT32  Weights
  )
{
  return static_cast<UINT8>(FitQuotient1000 (First * (Weights & 0xFFFF) + Second * (Weights >> 16)));
}

//
// A row of Bytes bytes in SIMD blocks of Block bytes, for the sets' whole-row
// kernels: a row shorter than a block goes byte by byte; otherwise the last
// block overlaps the one before it rather than run past the row.
//
template <UINTN Block, typename BLOCK_STEP, typename BYTE_STEP>
FIT_INLINE VOID
ForRowBlocks (
  UINTN       Bytes,
  BLOCK_STEP  DoBlock,
  BYTE_STEP   DoByte
  )
{
  UINTN  Index;

  if (Bytes < Block) {
    for (Index = 0; Index < Bytes; Index++) {
      DoByte (Index);
    }

    return;
  }

  for (Index = 0; Index + Block <= Bytes; Index += Block) {
    DoBlock (Index);
  }

  if (Index < Bytes) {
    DoBlock (Bytes - Block);
  }
}
}

#endif
