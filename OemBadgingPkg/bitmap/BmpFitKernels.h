/** @file
  The interface of the row engine's kernel sets: everything the engine calls
  for the interior of a row and for whole target rows, declared once here.
  Each set (BmpFitSse2.h, BmpFitNeon.h, BmpFitScalar.h) defines every name
  below; a set that leaves one out, or defines it with another signature,
  fails the build. The set is chosen here, by what the compiler targets, and is
  included into the engine's own translation unit, so that its kernels
  inline into the engine's loops in builds without LTO (the host's). A
  further set is one more header defining these names, and one more branch
  in the choice below.

  SPDX-License-Identifier: BSD-2-Clause-Patent
**/

#ifndef BMP_FIT_KERNELS_H_
#define BMP_FIT_KERNELS_H_

#include "BmpFitRows.h"

namespace {
//
// What a set keeps through a row (registers, folded weights), set up once
// per row by PrepareLanes.
//
struct FIT_LANES;

/**
  Set up what the kernel calls of one row share.

  @param[out] Lanes       The row's lanes.
  @param[in]  RowWeights  PackWeights of the row's fraction, for the pair pass.
**/
FIT_INLINE VOID
PrepareLanes (
  FIT_LANES  *Lanes,
  UINT32     RowWeights
  );

/**
  Target columns one kernel call of the horizontal blend takes in a pass;
  the engine then takes pairs, then the odd last column.

  @param[in] Pass  The pass.

  @return 1, 2 or more.
**/
constexpr UINTN
LaneColumns (
  FIT_PASS  Pass
  );

/**
  Target columns one kernel call of the pair pass takes.

  @param[in] Pass  The pass.

  @return 1, 2 or more.
**/
constexpr UINTN
PairLaneColumns (
  FIT_PASS  Pass
  );

/**
  Whether the set has a pair pass for the 3 x 3 box; without one each of the
  two rows is blended and stored.

  @retval TRUE   KernelColumns takes FIT_PASS_BOX with Pair.
  @retval FALSE  It does nothing for it.
**/
constexpr BOOLEAN
BoxPairs (
  VOID
  );

/**
  Bytes a kernel call may read from a source row past a column's source
  offset (its wide loads), beyond the kernel window itself; the engine keeps
  the interior to columns where that stays inside the readable row.

  @param[in] Pass  The pass.

  @return The reach in bytes; 0 for a set that reads only the window.
**/
constexpr UINTN
KernelReach (
  FIT_PASS  Pass
  );

/**
  The interior's kernel call on Columns target columns: of the horizontal
  blend of source row Y (Rows: Y - 1, Y, Y + 1), or with Pair of the pair
  pass of rows Y and Y + 1 (Rows and Below: Y + 1 and Y + 2 in Below[1] and
  Below[2]). It may write up to one byte past the last pixel it blends, which
  the next call or the edge path overwrites.

  @param[in]  Rows     Source rows Y - 1, Y and Y + 1, clamped.
  @param[in]  Below    With Pair, rows Y, Y + 1 and Y + 2, clamped.
  @param[in]  Offsets  The first column's byte offset of sx, then the next.
  @param[in]  Weights  PackWeights of the columns' fractions.
  @param[out] Target   The first column's pixel in the target row.
  @param[in]  Lanes    From PrepareLanes.
**/
template <FIT_PASS Pass, BOOLEAN Pair, UINTN Columns>
FIT_INLINE VOID
KernelColumns (
  CONST UINT8      *Rows[3],
  CONST UINT8      *Below[3],
  CONST UINT32     *Offsets,
  CONST UINT32     *Weights,
  UINT8            *Target,
  CONST FIT_LANES  *Lanes
  );

/**
  A target row blended vertically from two horizontally blended rows.

  @param[in]  Top       The upper row.
  @param[in]  Bottom    The lower row.
  @param[in]  Fraction  Towards Bottom, in thousandths.
  @param[out] Out       The target row.
  @param[in]  Bytes     Bytes of each row.
**/
VOID
BlendRows (
  CONST UINT8  *Top,
  CONST UINT8  *Bottom,
  UINT64       Fraction,
  UINT8        *Out,
  UINTN        Bytes
  );

/**
  A target row that is one horizontally blended row as it is.

  @param[in]  Row    The blended row.
  @param[out] Out    The target row.
  @param[in]  Bytes  Bytes of the row.
**/
VOID
CopyRow (
  CONST UINT8  *Row,
  UINT8        *Out,
  UINTN        Bytes
  );
}

#if defined (__SSE2__)
#include "BmpFitSse2.h"
#elif defined (__aarch64__) && defined (__ARM_NEON)
#include "BmpFitNeon.h"
#else
#include "BmpFitScalar.h"
#endif

#endif
