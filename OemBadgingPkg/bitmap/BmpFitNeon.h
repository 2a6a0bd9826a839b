/** @file
  The row engine's NEON kernels (AArch64 Advanced SIMD): the interior of a
  row two target columns at a time, each column's pixels widened to 16-bit
  lanes, the blend in 32-bit lanes by a multiply with a weight lane, the
  divisions as multiply-highs: the set of BmpFitKernels.h where the compiler
  targets AArch64 with NEON, giving the same bytes as BmpFitScalar.h.

  The rows are read with byte-element loads (ld1 of 8 or 16 bytes); pixels
  are stored as unaligned 4-byte words, which AArch64 DXE allows (normal
  memory, alignment checks off, no -mstrict-align for DXE modules).

  SPDX-License-Identifier: BSD-2-Clause-Patent
**/

#ifndef BMP_FIT_NEON_H_
#define BMP_FIT_NEON_H_

#ifndef BMP_FIT_KERNELS_H_
#error "a kernel set is included through BmpFitKernels.h"
#endif

namespace {
constexpr UINTN  BLOCK_BYTES = 16;

//
// FitQuotient9 is (Sum x 7282) >> 16; a saturating doubling multiply-high
// by half of it computes that for sums up to FIT_BOX_SUM_MAX, far from
// saturating.
//
constexpr INT16  DIVIDE_9_HALF = FIT_DIVIDE_9_FACTOR / 2;

STATIC_ASSERT (2 * DIVIDE_9_HALF == FIT_DIVIDE_9_FACTOR, "the doubling multiply-high needs an even factor");
STATIC_ASSERT (FIT_BOX_SUM_MAX <= 0x7FFF, "a box sum fits a signed 16-bit lane");

FIT_INLINE uint16x8_t
Widen8 (
  CONST UINT8  *Bytes
  )
{
  return vmovl_u8 (vld1_u8 (Bytes));
}

//
// Lanes 3-5 (the second pixel of eight widened bytes) moved to lanes 0-2.
//
FIT_INLINE uint16x4_t
NextPixel (
  uint16x8_t  Lanes
  )
{
  return vget_low_u16 (vextq_u16 (Lanes, Lanes, 3));
}

//
// Left x (1000 - f) + Right x f per channel, the weights of one column in
// lanes Lane and Lane + 1 of Weights (PackWeights, as 16-bit lanes).
//
template <int Lane>
FIT_INLINE uint32x4_t
Blend (
  uint16x4_t  Left,
  uint16x4_t  Right,
  uint16x4_t  Weights
  )
{
  return vmlal_lane_u16 (vmull_lane_u16 (Left, Weights, Lane), Right, Weights, Lane + 1);
}

//
// Eight blend numerators (First in lanes 0-3, Second in 4-7) divided by
// 1000 as FitLaneQuotient1000 does, before its last shift: an eighth in a
// 16-bit lane, then the high half of its product with 33555.
//
FIT_INLINE uint16x8_t
HighQuotients (
  uint32x4_t  First,
  uint32x4_t  Second
  )
{
  uint16x8_t  Eighths;

  Eighths = vshrn_high_n_u32 (vshrn_n_u32 (First, 3), Second, 3);
  return vshrn_high_n_u32 (
           vshrn_n_u32 (vmull_n_u16 (vget_low_u16 (Eighths), FIT_DIVIDE_125_FACTOR), 16),
           vmull_high_n_u16 (Eighths, FIT_DIVIDE_125_FACTOR),
           16
           );
}

FIT_INLINE uint8x8_t
QuotientBytes (
  uint32x4_t  First,
  uint32x4_t  Second
  )
{
  return vshrn_n_u16 (HighQuotients (First, Second), FIT_DIVIDE_125_SHIFT);
}

FIT_INLINE uint16x4_t
Divide9 (
  uint16x4_t  Sums
  )
{
  return vreinterpret_u16_s16 (vqdmulh_n_s16 (vreinterpret_s16_u16 (Sums), DIVIDE_9_HALF));
}

//
// A 4-byte word at any byte address; vst1_lane_u32 would store through an
// aligned uint32_t.
//
typedef uint32_t PIXEL_WORD __attribute__ ((aligned (1), may_alias));

template <int Lane>
FIT_INLINE VOID
StoreWordLane (
  UINT8      *Out,
  uint8x8_t  Pixels
  )
{
  *reinterpret_cast<PIXEL_WORD *>(Out) = vget_lane_u32 (vreinterpret_u32_u8 (Pixels), Lane);
}

//
// Two pixels of bytes (lanes 0-2 and 4-6) stored at Out and Out + 3; the
// first store writes one byte past its pixel, which the second overwrites,
// and the second one byte past the pair.
//
FIT_INLINE VOID
StorePixels (
  UINT8      *Out,
  uint8x8_t  Pixels
  )
{
  StoreWordLane<0>(Out, Pixels);
  StoreWordLane<1>(Out + PIXEL_BYTES, Pixels);
}

FIT_INLINE VOID
StorePair (
  UINT8       *Out,
  uint32x4_t  First,
  uint32x4_t  Second
  )
{
  StorePixels (Out, QuotientBytes (First, Second));
}

FIT_INLINE VOID
StoreOne (
  UINT8       *Out,
  uint32x4_t  Numerators
  )
{
  StoreWordLane<0>(Out, QuotientBytes (Numerators, Numerators));
}

//
// Plain: one 8-byte load at sx holds the left pixel and the right one.
//
template <int Lane>
FIT_INLINE uint32x4_t
PlainNumerators (
  CONST UINT8  *Row,
  UINT32       Offset,
  uint16x4_t   Weights
  )
{
  uint16x8_t  Pixels;

  Pixels = Widen8 (Row + Offset);
  return Blend<Lane>(vget_low_u16 (Pixels), NextPixel (Pixels), Weights);
}

//
// 2 x 2 averages: in each row, loads at sx - 1 and sx summed give columns
// sx - 1 plus sx in lanes 0-2 (the left pixel) and sx plus sx + 1 in lanes
// 3-5 (the right one); two rows' sums added and quartered are the averages.
// The pair pass shares the middle row's sums between its two rows.
//
FIT_INLINE uint16x8_t
RowPairSums (
  CONST UINT8  *Row,
  UINT32       Offset
  )
{
  return vaddl_u8 (vld1_u8 (Row + Offset - PIXEL_BYTES), vld1_u8 (Row + Offset));
}

template <int Lane>
FIT_INLINE uint32x4_t
QuadFromSums (
  uint16x8_t  Above,
  uint16x8_t  Row,
  uint16x4_t  Weights
  )
{
  uint16x8_t  Averages;

  Averages = vshrq_n_u16 (vaddq_u16 (Above, Row), 2);
  return Blend<Lane>(vget_low_u16 (Averages), NextPixel (Averages), Weights);
}

template <int Lane>
FIT_INLINE uint32x4_t
QuadNumerators (
  CONST UINT8  *Rows[3],
  UINT32       Offset,
  uint16x4_t   Weights
  )
{
  return QuadFromSums<Lane>(RowPairSums (Rows[0], Offset), RowPairSums (Rows[1], Offset), Weights);
}

//
// Eight bytes at At of three rows, summed column by column in 16-bit lanes.
//
FIT_INLINE uint16x8_t
ColumnSums (
  CONST UINT8  *Rows[3],
  UINTN        At
  )
{
  return vaddw_u8 (vaddl_u8 (vld1_u8 (Rows[0] + At), vld1_u8 (Rows[1] + At)), vld1_u8 (Rows[2] + At));
}

//
// 3 x 3 boxes of the left pixel (columns sx - 1 .. sx + 1) and of the right
// one (sx .. sx + 2): Near holds the column sums of sx - 1 and sx, Far those
// of sx + 1 and sx + 2; the middle two serve both.
//
template <int Lane>
FIT_INLINE uint32x4_t
BoxNumerators (
  CONST UINT8  *Rows[3],
  UINT32       Offset,
  uint16x4_t   Weights
  )
{
  uint16x8_t  Near;
  uint16x8_t  Far;
  uint16x4_t  Middle;

  Near   = ColumnSums (Rows, Offset - PIXEL_BYTES);
  Far    = ColumnSums (Rows, Offset + PIXEL_BYTES);
  Middle = vadd_u16 (NextPixel (Near), vget_low_u16 (Far));
  return Blend<Lane>(Divide9 (vadd_u16 (vget_low_u16 (Near), Middle)), Divide9 (vadd_u16 (Middle, NextPixel (Far))), Weights);
}

//
// The 3 x 3 box sum of the pixel at Offset alone: columns sx - 1 and sx from
// a load at sx - 1, sx and sx + 1 from one at sx.
//
FIT_INLINE uint16x4_t
BoxSum (
  CONST UINT8  *Rows[3],
  UINT32       Offset
  )
{
  uint16x8_t  Near;
  uint16x8_t  Here;

  Near = ColumnSums (Rows, Offset - PIXEL_BYTES);
  Here = ColumnSums (Rows, Offset);
  return vadd_u16 (vadd_u16 (vget_low_u16 (Near), vget_low_u16 (Here)), NextPixel (Here));
}

FIT_INLINE uint8x8_t
BoxBytes (
  uint16x4_t  First,
  uint16x4_t  Second
  )
{
  return vmovn_u16 (vcombine_u16 (Divide9 (First), Divide9 (Second)));
}

//
// What the lanes keep through a row: the pair pass's vertical weights,
// (1000 - fy, fy) twice.
//
struct FIT_LANES {
  uint16x4_t    Vertical;
};

FIT_INLINE VOID
PrepareLanes (
  FIT_LANES  *Lanes,
  UINT32     RowWeights
  )
{
  Lanes->Vertical = vreinterpret_u16_u32 (vdup_n_u32 (RowWeights));
}

//
// Two target columns a kernel call in every pass: they share one division
// and one narrowing.
//
constexpr UINTN
LaneColumns (
  FIT_PASS  Pass
  )
{
  return 2;
}

constexpr UINTN
PairLaneColumns (
  FIT_PASS  Pass
  )
{
  return 2;
}

//
// A 3 x 3 box has no pair pass here: each row is blended and stored.
//
constexpr BOOLEAN
BoxPairs (
  VOID
  )
{
  return FALSE;
}

//
// The 8-byte loads of each pass: at sx (plain), at sx - 1 and sx (2 x 2 and
// the 3 x 3 box without fractions), at sx - 1 and sx + 1 (3 x 3).
//
constexpr UINTN
KernelReach (
  FIT_PASS  Pass
  )
{
  return Pass == FIT_PASS_BOX ? 11 : 8;
}

template <FIT_PASS Pass, int Lane>
FIT_INLINE uint32x4_t
Numerators (
  CONST UINT8  *Rows[3],
  UINT32       Offset,
  uint16x4_t   Weights
  )
{
  if (Pass == FIT_PASS_PLAIN) {
    return PlainNumerators<Lane>(Rows[1], Offset, Weights);
  } else if (Pass == FIT_PASS_QUAD) {
    return QuadNumerators<Lane>(Rows, Offset, Weights);
  } else {
    return BoxNumerators<Lane>(Rows, Offset, Weights);
  }
}

//
// The vertical blend numerators of one column from both rows' horizontal
// numerators: each divided by 1000, top in lanes 0-3 and bottom in 4-7,
// then weighted by (1000 - fy, fy).
//
FIT_INLINE uint32x4_t
VerticalNumerators (
  uint32x4_t  Top,
  uint32x4_t  Bottom,
  uint16x4_t  Vertical
  )
{
  uint16x8_t  Rows;

  Rows = vshrq_n_u16 (HighQuotients (Top, Bottom), FIT_DIVIDE_125_SHIFT);
  return vmlal_high_lane_u16 (vmull_lane_u16 (vget_low_u16 (Rows), Vertical, 0), Rows, Vertical, 1);
}

//
// One column of the pair pass, its weights in lanes Lane and Lane + 1:
// source rows Y and Y + 1 (plain: Rows[1], Below[1]; 2 x 2: Y - 1 .. Y + 1
// in Rows[0], Below[0], Below[1], row Y's sums shared).
//
template <FIT_PASS Pass, int Lane>
FIT_INLINE uint32x4_t
PairNumerators (
  CONST UINT8      *Rows[3],
  CONST UINT8      *Below[3],
  UINT32           Offset,
  uint16x4_t       Weights,
  CONST FIT_LANES  *Lanes
  )
{
  uint16x8_t  Shared;

  if (Pass == FIT_PASS_PLAIN) {
    return VerticalNumerators (
             PlainNumerators<Lane>(Rows[1], Offset, Weights),
             PlainNumerators<Lane>(Below[1], Offset, Weights),
             Lanes->Vertical
             );
  }

  Shared = RowPairSums (Below[0], Offset);
  return VerticalNumerators (
           QuadFromSums<Lane>(RowPairSums (Rows[0], Offset), Shared, Weights),
           QuadFromSums<Lane>(Shared, RowPairSums (Below[1], Offset), Weights),
           Lanes->Vertical
           );
}

//
// The interior's kernel call on Columns target columns (1 or 2): of the
// horizontal blend of source row Y (Rows: Y - 1, Y, Y + 1), or with Pair of
// the pair pass of rows Y and Y + 1 (Rows and Below). The 3 x 3 box has no
// pair pass here (BoxPairs): nothing for it.
//
template <FIT_PASS Pass, BOOLEAN Pair, UINTN Columns>
FIT_INLINE VOID
KernelColumns (
  CONST UINT8      *Rows[3],
  CONST UINT8      *Below[3],
  CONST UINT32     *Offsets,
  CONST UINT32     *Weights,
  UINT8            *Target,
  CONST FIT_LANES  *Lanes
  )
{
  uint16x4_t  Packed;
  uint16x4_t  Sum;

  if (Pair && (Pass != FIT_PASS_PLAIN) && (Pass != FIT_PASS_QUAD)) {
    return;
  }

  if (!Pair && (Pass == FIT_PASS_BOX_NEAREST)) {
    Sum = BoxSum (Rows, Offsets[0]);
    if (Columns == 2) {
      StorePixels (Target, BoxBytes (Sum, BoxSum (Rows, Offsets[1])));
    } else {
      StoreWordLane<0>(Target, BoxBytes (Sum, Sum));
    }

    return;
  }

  //
  // PackWeights words are (1000 - f) | f << 16: as 16-bit lanes, each
  // column's two weights side by side.
  //
  if (Columns == 2) {
    Packed = vld1_u16 (reinterpret_cast<CONST uint16_t *>(Weights));
    if (Pair) {
      StorePair (
        Target,
        PairNumerators<Pass, 0>(Rows, Below, Offsets[0], Packed, Lanes),
        PairNumerators<Pass, 2>(Rows, Below, Offsets[1], Packed, Lanes)
        );
    } else {
      StorePair (Target, Numerators<Pass, 0>(Rows, Offsets[0], Packed), Numerators<Pass, 2>(Rows, Offsets[1], Packed));
    }
  } else {
    Packed = vreinterpret_u16_u32 (vdup_n_u32 (Weights[0]));
    if (Pair) {
      StoreOne (Target, PairNumerators<Pass, 0>(Rows, Below, Offsets[0], Packed, Lanes));
    } else {
      StoreOne (Target, Numerators<Pass, 0>(Rows, Offsets[0], Packed));
    }
  }
}

//
// 16 bytes of the vertical blend: each byte widened, weighted by
// (1000 - fy, fy) in 32-bit lanes and divided by 1000.
//
FIT_INLINE VOID
BlendBlock (
  CONST UINT8  *Top,
  CONST UINT8  *Bottom,
  UINT8        *Out,
  uint16x4_t   Weights
  )
{
  uint8x16_t  Upper;
  uint8x16_t  Lower;
  uint16x8_t  UpperLow;
  uint16x8_t  UpperHigh;
  uint16x8_t  LowerLow;
  uint16x8_t  LowerHigh;
  uint8x8_t   Low;
  uint8x8_t   High;

  Upper     = vld1q_u8 (Top);
  Lower     = vld1q_u8 (Bottom);
  UpperLow  = vmovl_u8 (vget_low_u8 (Upper));
  UpperHigh = vmovl_high_u8 (Upper);
  LowerLow  = vmovl_u8 (vget_low_u8 (Lower));
  LowerHigh = vmovl_high_u8 (Lower);
  Low       = QuotientBytes (
                Blend<0>(vget_low_u16 (UpperLow), vget_low_u16 (LowerLow), Weights),
                vmlal_high_lane_u16 (vmull_high_lane_u16 (UpperLow, Weights, 0), LowerLow, Weights, 1)
                );
  High = QuotientBytes (
           Blend<0>(vget_low_u16 (UpperHigh), vget_low_u16 (LowerHigh), Weights),
           vmlal_high_lane_u16 (vmull_high_lane_u16 (UpperHigh, Weights, 0), LowerHigh, Weights, 1)
           );
  vst1q_u8 (Out, vcombine_u8 (Low, High));
}

//
// A target row from two blended rows, 16 bytes at a time.
//
VOID
BlendRows (
  CONST UINT8  *Top,
  CONST UINT8  *Bottom,
  UINT64       Fraction,
  UINT8        *Out,
  UINTN        Bytes
  )
{
  UINT32      Weights;
  uint16x4_t  Packed;

  Weights = PackWeights (Fraction);
  Packed  = vreinterpret_u16_u32 (vdup_n_u32 (Weights));
  ForRowBlocks<BLOCK_BYTES>(
    Bytes,
    [&](UINTN Index) __attribute__ ((always_inline)) {
    BlendBlock (Top + Index, Bottom + Index, Out + Index, Packed);
  },
    [&](UINTN Index) __attribute__ ((always_inline)) {
    Out[Index] = BlendPacked (Top[Index], Bottom[Index], Weights);
  }
    );
}

VOID
CopyRow (
  CONST UINT8  *Row,
  UINT8        *Out,
  UINTN        Bytes
  )
{
  ForRowBlocks<BLOCK_BYTES>(
    Bytes,
    [&](UINTN Index) __attribute__ ((always_inline)) {
    vst1q_u8 (Out + Index, vld1q_u8 (Row + Index));
  },
    [&](UINTN Index) __attribute__ ((always_inline)) {
    Out[Index] = Row[Index];
  }
    );
}
}

#endif
