/** @file
  The row engine's SSE2 kernels: the interior of a row two target columns at
  a time, each column's left and right source pixels (and their kernel
  windows) side by side in 16-bit lanes, divisions as multiply-highs: the
  set of BmpFitKernels.h where the compiler targets SSE2, giving the same
  bytes as BmpFitScalar.h.

  SPDX-License-Identifier: BSD-2-Clause-Patent
**/

#ifndef BMP_FIT_SSE2_H_
#define BMP_FIT_SSE2_H_

#ifndef BMP_FIT_KERNELS_H_
#error "a kernel set is included through BmpFitKernels.h"
#endif

namespace {
constexpr UINTN  BLOCK_BYTES = 16;

FIT_INLINE __m128i
Load8 (
  CONST VOID  *Bytes
  )
{
  return _mm_loadl_epi64 (reinterpret_cast<CONST __m128i *>(Bytes));
}

//
// Eight bytes as eight 16-bit lanes.
//
FIT_INLINE __m128i
Widen8 (
  CONST UINT8  *Bytes,
  __m128i      Zero
  )
{
  return _mm_unpacklo_epi8 (Load8 (Bytes), Zero);
}

//
// Two columns' blend numerators (blue, green, red, unused) to bytes, stored
// at Out and Out + 3; each store writes one byte past its pixel, which the
// next pixel overwrites.
//
FIT_INLINE VOID
StorePair (
  UINT8    *Out,
  __m128i  First,
  __m128i  Second,
  __m128i  Divide125
  )
{
  __m128i  Value;

  Value = _mm_packs_epi32 (_mm_srli_epi32 (First, 3), _mm_srli_epi32 (Second, 3));
  Value = _mm_srli_epi16 (_mm_mulhi_epu16 (Value, Divide125), FIT_DIVIDE_125_SHIFT);
  Value = _mm_packus_epi16 (Value, Value);
  _mm_storeu_si32 (Out, Value);
  _mm_storeu_si32 (Out + PIXEL_BYTES, _mm_srli_epi64 (Value, 32));
}

//
// One column's numerators, stored likewise.
//
FIT_INLINE VOID
StoreOne (
  UINT8    *Out,
  __m128i  Numerators,
  __m128i  Divide125
  )
{
  __m128i  Value;

  Value = _mm_srli_epi32 (Numerators, 3);
  Value = _mm_srli_epi16 (_mm_mulhi_epu16 (_mm_packs_epi32 (Value, Value), Divide125), FIT_DIVIDE_125_SHIFT);
  _mm_storeu_si32 (Out, _mm_packus_epi16 (Value, Value));
}

//
// The blend numerators of one column: pairs (left, right) of each channel
// in 16-bit lanes, multiplied by (1000 - fx, fx) and summed.
//
FIT_INLINE __m128i
PlainNumerators (
  CONST UINT8  *Row,
  UINT32       Offset,
  __m128i      Weights,
  __m128i      Zero
  )
{
  __m128i  Left;
  __m128i  Right;

  Left  = _mm_loadu_si32 (Row + Offset);
  Right = _mm_loadu_si32 (Row + Offset + PIXEL_BYTES);
  return _mm_madd_epi16 (_mm_unpacklo_epi8 (_mm_unpacklo_epi8 (Left, Right), Zero), Weights);
}

//
// 2 x 2 average: the pixel with its left, upper and upper-left neighbours.
// Lanes 0-2 of a load at sx - 1 plus a load at sx sum columns sx - 1 and sx,
// lanes 3-5 columns sx and sx + 1: the left and right pixels' sums at once.
//
FIT_INLINE __m128i
QuadNumerators (
  CONST UINT8  *Rows[3],
  UINT32       Offset,
  __m128i      Weights,
  __m128i      Zero
  )
{
  __m128i  Sum;

  Sum = _mm_add_epi16 (
          _mm_add_epi16 (Widen8 (Rows[0] + Offset - PIXEL_BYTES, Zero), Widen8 (Rows[1] + Offset - PIXEL_BYTES, Zero)),
          _mm_add_epi16 (Widen8 (Rows[0] + Offset, Zero), Widen8 (Rows[1] + Offset, Zero))
          );
  Sum = _mm_srli_epi16 (Sum, 2);
  return _mm_madd_epi16 (_mm_unpacklo_epi16 (Sum, _mm_srli_si128 (Sum, 6)), Weights);
}

//
// Eight bytes at At of three rows, summed column by column in 16-bit lanes.
//
FIT_INLINE __m128i
ColumnSums (
  CONST UINT8  *Rows[3],
  UINTN        At,
  __m128i      Zero
  )
{
  return _mm_add_epi16 (_mm_add_epi16 (Widen8 (Rows[0] + At, Zero), Widen8 (Rows[1] + At, Zero)), Widen8 (Rows[2] + At, Zero));
}

//
// 3 x 3 box of the left pixel (columns sx - 1 .. sx + 1) and of the right one
// (sx .. sx + 2). Near holds the column sums of sx - 1, sx and part of
// sx + 1, Far those of sx + 1 and sx + 2; the shared middle, sx plus sx + 1,
// is added to both.
//
FIT_INLINE __m128i
BoxNumerators (
  CONST UINT8  *Rows[3],
  UINT32       Offset,
  __m128i      Weights,
  __m128i      Zero,
  __m128i      Divide9
  )
{
  __m128i  Near;
  __m128i  Far;
  __m128i  Middle;
  __m128i  Sums;

  Near = ColumnSums (Rows, Offset - PIXEL_BYTES, Zero);
  Far  = ColumnSums (Rows, Offset + PIXEL_BYTES, Zero);
  Middle = _mm_add_epi16 (_mm_srli_si128 (Near, 6), Far);
  Sums   = _mm_add_epi16 (
             _mm_unpacklo_epi16 (Near, _mm_srli_si128 (Far, 6)),
             _mm_unpacklo_epi16 (Middle, Middle)
             );
  return _mm_madd_epi16 (_mm_mulhi_epu16 (Sums, Divide9), Weights);
}

//
// 3 x 3 box of the pixel at Offset alone, as bytes in the low lanes.
//
FIT_INLINE __m128i
BoxPixel (
  CONST UINT8  *Rows[3],
  UINT32       Offset,
  __m128i      Zero,
  __m128i      Divide9
  )
{
  __m128i  Near;
  __m128i  Last;

  Near = ColumnSums (Rows, Offset - PIXEL_BYTES, Zero);
  Last = _mm_add_epi16 (
           _mm_add_epi16 (
             _mm_unpacklo_epi8 (_mm_loadu_si32 (Rows[0] + Offset + PIXEL_BYTES), Zero),
             _mm_unpacklo_epi8 (_mm_loadu_si32 (Rows[1] + Offset + PIXEL_BYTES), Zero)
             ),
           _mm_unpacklo_epi8 (_mm_loadu_si32 (Rows[2] + Offset + PIXEL_BYTES), Zero)
           );
  Near = _mm_add_epi16 (_mm_add_epi16 (Near, _mm_srli_si128 (Near, 6)), Last);
  Near = _mm_mulhi_epu16 (Near, Divide9);
  return _mm_packus_epi16 (Near, Near);
}

//
// Both rows' 2 x 2 averages at once: row Y averages rows Y - 1 and Y, row
// Y + 1 rows Y and Y + 1, so the column sums of row Y serve both.
//
FIT_INLINE VOID
QuadPairNumerators (
  CONST UINT8  *Above,
  CONST UINT8  *Middle,
  CONST UINT8  *Below,
  UINT32       Offset,
  __m128i      Weights,
  __m128i      Zero,
  __m128i      *Top,
  __m128i      *Bottom
  )
{
  __m128i  Shared;
  __m128i  Sum;

  Shared = _mm_add_epi16 (Widen8 (Middle + Offset - PIXEL_BYTES, Zero), Widen8 (Middle + Offset, Zero));
  Sum    = _mm_add_epi16 (_mm_add_epi16 (Widen8 (Above + Offset - PIXEL_BYTES, Zero), Widen8 (Above + Offset, Zero)), Shared);
  Sum    = _mm_srli_epi16 (Sum, 2);
  *Top   = _mm_madd_epi16 (_mm_unpacklo_epi16 (Sum, _mm_srli_si128 (Sum, 6)), Weights);
  Sum    = _mm_add_epi16 (_mm_add_epi16 (Widen8 (Below + Offset - PIXEL_BYTES, Zero), Widen8 (Below + Offset, Zero)), Shared);
  Sum    = _mm_srli_epi16 (Sum, 2);
  *Bottom = _mm_madd_epi16 (_mm_unpacklo_epi16 (Sum, _mm_srli_si128 (Sum, 6)), Weights);
}

//
// The vertical blend numerators of one column from both rows' horizontal
// numerators: each divided by 1000 in a 16-bit lane of its own, top and
// bottom of a channel side by side, then multiplied by (1000 - fy, fy).
//
FIT_INLINE __m128i
VerticalNumerators (
  __m128i  Top,
  __m128i  Bottom,
  __m128i  Weights,
  __m128i  Divide125,
  __m128i  HighHalves
  )
{
  __m128i  Blended;

  Blended = _mm_or_si128 (_mm_srli_epi32 (Top, 3), _mm_and_si128 (_mm_slli_epi32 (Bottom, 13), HighHalves));
  Blended = _mm_srli_epi16 (_mm_mulhi_epu16 (Blended, Divide125), FIT_DIVIDE_125_SHIFT);
  return _mm_madd_epi16 (Blended, Weights);
}

//
// Two columns of the plain pair pass; their weights are in the low two
// lanes of Pair.
//
FIT_INLINE VOID
PlainPairColumns (
  CONST UINT8   *Upper,
  CONST UINT8   *Lower,
  CONST UINT32  *Offsets,
  __m128i       Pair,
  UINT8         *Target,
  __m128i       Zero,
  __m128i       Vertical,
  __m128i       Divide125,
  __m128i       HighHalves
  )
{
  __m128i  First;
  __m128i  Second;

  First  = _mm_shuffle_epi32 (Pair, 0x00);
  Second = _mm_shuffle_epi32 (Pair, 0x55);
  StorePair (
    Target,
    VerticalNumerators (PlainNumerators (Upper, Offsets[0], First, Zero), PlainNumerators (Lower, Offsets[0], First, Zero), Vertical, Divide125, HighHalves),
    VerticalNumerators (PlainNumerators (Upper, Offsets[1], Second, Zero), PlainNumerators (Lower, Offsets[1], Second, Zero), Vertical, Divide125, HighHalves),
    Divide125
    );
}


//
// What the lanes keep in registers through a row.
//
struct FIT_LANES {
  __m128i    Zero;
  __m128i    Divide125;
  __m128i    Divide9;
  __m128i    HighHalves;
  __m128i    Vertical;     ///< (1000 - fy, fy) of the pair pass
};

FIT_INLINE VOID
PrepareLanes (
  FIT_LANES  *Lanes,
  UINT32     RowWeights
  )
{
  Lanes->Zero       = _mm_setzero_si128 ();
  Lanes->Divide125  = _mm_set1_epi16 (static_cast<INT16>(FIT_DIVIDE_125_FACTOR));
  Lanes->Divide9    = _mm_set1_epi16 (static_cast<INT16>(FIT_DIVIDE_9_FACTOR));
  Lanes->HighHalves = _mm_set1_epi32 (static_cast<INT32>(0xFFFF0000));
  Lanes->Vertical   = _mm_set1_epi32 (static_cast<INT32>(RowWeights));
}

//
// Target columns one kernel call takes: two share one pack and store, but
// the box without fractions stores each column's box alone. The plain pair
// pass takes four, sharing one load of their weights.
//
constexpr UINTN
LaneColumns (
  FIT_PASS  Pass
  )
{
  return Pass == FIT_PASS_BOX_NEAREST ? 1 : 2;
}

constexpr UINTN
PairLaneColumns (
  FIT_PASS  Pass
  )
{
  return Pass == FIT_PASS_PLAIN ? 4 : 2;
}

//
// A 3 x 3 box has no pair pass in SSE2: each row is blended and stored.
//
constexpr BOOLEAN
BoxPairs (
  VOID
  )
{
  return FALSE;
}

//
// The wide loads of each pass: 4-byte ones at sx and sx + 1 (plain), 8-byte
// ones at sx - 1 and sx (2 x 2) or at sx - 1 and sx + 1 (3 x 3), an 8-byte
// one at sx - 1 and a 4-byte one at sx + 1 (3 x 3 without fractions).
//
constexpr UINTN
KernelReach (
  FIT_PASS  Pass
  )
{
  return Pass == FIT_PASS_QUAD ? 8 : (Pass == FIT_PASS_BOX ? 11 : 7);
}

template <FIT_PASS Pass>
FIT_INLINE __m128i
Numerators (
  CONST UINT8      *Rows[3],
  UINT32           Offset,
  __m128i          Weights,
  CONST FIT_LANES  *Lanes
  )
{
  if (Pass == FIT_PASS_PLAIN) {
    return PlainNumerators (Rows[1], Offset, Weights, Lanes->Zero);
  } else if (Pass == FIT_PASS_QUAD) {
    return QuadNumerators (Rows, Offset, Weights, Lanes->Zero);
  } else {
    return BoxNumerators (Rows, Offset, Weights, Lanes->Zero, Lanes->Divide9);
  }
}

//
// The interior's kernel call on Columns target columns: of the horizontal
// blend of source row Y (Rows: Y - 1, Y, Y + 1), or with Pair of the pair
// pass of rows Y and Y + 1 (Rows and Below). The 3 x 3 box has no pair pass
// here (BoxPairs): nothing for it.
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
  __m128i  Packed;
  __m128i  TopFirst;
  __m128i  BottomFirst;
  __m128i  TopSecond;
  __m128i  BottomSecond;

  if (!Pair) {
    if (Pass == FIT_PASS_BOX_NEAREST) {
      _mm_storeu_si32 (Target, BoxPixel (Rows, Offsets[0], Lanes->Zero, Lanes->Divide9));
    } else if (Columns == 2) {
      Packed = Load8 (Weights);
      StorePair (
        Target,
        Numerators<Pass> (Rows, Offsets[0], _mm_shuffle_epi32 (Packed, 0x00), Lanes),
        Numerators<Pass> (Rows, Offsets[1], _mm_shuffle_epi32 (Packed, 0x55), Lanes),
        Lanes->Divide125
        );
    } else {
      StoreOne (Target, Numerators<Pass> (Rows, Offsets[0], _mm_set1_epi32 (static_cast<INT32>(Weights[0])), Lanes), Lanes->Divide125);
    }
  } else {
    if ((Pass == FIT_PASS_PLAIN) && (Columns == 4)) {
      Packed = _mm_loadu_si128 (reinterpret_cast<CONST __m128i *>(Weights));
      PlainPairColumns (Rows[1], Below[1], Offsets, Packed, Target, Lanes->Zero, Lanes->Vertical, Lanes->Divide125, Lanes->HighHalves);
      PlainPairColumns (Rows[1], Below[1], Offsets + 2, _mm_srli_si128 (Packed, 8), Target + 2 * PIXEL_BYTES, Lanes->Zero, Lanes->Vertical, Lanes->Divide125, Lanes->HighHalves);
    } else if ((Pass == FIT_PASS_PLAIN) && (Columns == 2)) {
      PlainPairColumns (Rows[1], Below[1], Offsets, Load8 (Weights), Target, Lanes->Zero, Lanes->Vertical, Lanes->Divide125, Lanes->HighHalves);
    } else if (Pass == FIT_PASS_PLAIN) {
      Packed = _mm_set1_epi32 (static_cast<INT32>(Weights[0]));
      StoreOne (
        Target,
        VerticalNumerators (
          PlainNumerators (Rows[1], Offsets[0], Packed, Lanes->Zero),
          PlainNumerators (Below[1], Offsets[0], Packed, Lanes->Zero),
          Lanes->Vertical,
          Lanes->Divide125,
          Lanes->HighHalves
          ),
        Lanes->Divide125
        );
    } else if ((Pass == FIT_PASS_QUAD) && (Columns == 2)) {
      Packed = Load8 (Weights);
      QuadPairNumerators (Rows[0], Below[0], Below[1], Offsets[0], _mm_shuffle_epi32 (Packed, 0x00), Lanes->Zero, &TopFirst, &BottomFirst);
      QuadPairNumerators (Rows[0], Below[0], Below[1], Offsets[1], _mm_shuffle_epi32 (Packed, 0x55), Lanes->Zero, &TopSecond, &BottomSecond);
      StorePair (
        Target,
        VerticalNumerators (TopFirst, BottomFirst, Lanes->Vertical, Lanes->Divide125, Lanes->HighHalves),
        VerticalNumerators (TopSecond, BottomSecond, Lanes->Vertical, Lanes->Divide125, Lanes->HighHalves),
        Lanes->Divide125
        );
    } else if (Pass == FIT_PASS_QUAD) {
      QuadPairNumerators (Rows[0], Below[0], Below[1], Offsets[0], _mm_set1_epi32 (static_cast<INT32>(Weights[0])), Lanes->Zero, &TopFirst, &BottomFirst);
      StoreOne (Target, VerticalNumerators (TopFirst, BottomFirst, Lanes->Vertical, Lanes->Divide125, Lanes->HighHalves), Lanes->Divide125);
    }
  }
}

//
// 16 bytes of the vertical blend: pairs (top, bottom) in 16-bit lanes,
// multiplied by (1000 - fy, fy) and summed, then divided by 1000.
//
FIT_INLINE VOID
BlendBlock (
  CONST UINT8  *Top,
  CONST UINT8  *Bottom,
  UINT8        *Out,
  __m128i      Weights,
  __m128i      Zero,
  __m128i      Divide125
  )
{
  __m128i  Upper;
  __m128i  Lower;
  __m128i  Low;
  __m128i  High;

  Upper = _mm_loadu_si128 (reinterpret_cast<CONST __m128i *>(Top));
  Lower = _mm_loadu_si128 (reinterpret_cast<CONST __m128i *>(Bottom));
  Low   = _mm_unpacklo_epi8 (Upper, Lower);
  High  = _mm_unpackhi_epi8 (Upper, Lower);
  Low   = _mm_packs_epi32 (
            _mm_srli_epi32 (_mm_madd_epi16 (_mm_unpacklo_epi8 (Low, Zero), Weights), 3),
            _mm_srli_epi32 (_mm_madd_epi16 (_mm_unpackhi_epi8 (Low, Zero), Weights), 3)
            );
  High = _mm_packs_epi32 (
           _mm_srli_epi32 (_mm_madd_epi16 (_mm_unpacklo_epi8 (High, Zero), Weights), 3),
           _mm_srli_epi32 (_mm_madd_epi16 (_mm_unpackhi_epi8 (High, Zero), Weights), 3)
           );
  Low  = _mm_srli_epi16 (_mm_mulhi_epu16 (Low, Divide125), FIT_DIVIDE_125_SHIFT);
  High = _mm_srli_epi16 (_mm_mulhi_epu16 (High, Divide125), FIT_DIVIDE_125_SHIFT);
  _mm_storeu_si128 (reinterpret_cast<__m128i *>(Out), _mm_packus_epi16 (Low, High));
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
  UINT32   Weights;
  __m128i  Pair;
  __m128i  Zero;
  __m128i  Divide125;

  Weights   = PackWeights (Fraction);
  Pair      = _mm_set1_epi32 (static_cast<INT32>(Weights));
  Zero      = _mm_setzero_si128 ();
  Divide125 = _mm_set1_epi16 (static_cast<INT16>(FIT_DIVIDE_125_FACTOR));
  ForRowBlocks<BLOCK_BYTES>(
    Bytes,
    [&](UINTN Index) __attribute__ ((always_inline)) {
    BlendBlock (Top + Index, Bottom + Index, Out + Index, Pair, Zero, Divide125);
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
    _mm_storeu_si128 (reinterpret_cast<__m128i *>(Out + Index), _mm_loadu_si128 (reinterpret_cast<CONST __m128i *>(Row + Index)));
  },
    [&](UINTN Index) __attribute__ ((always_inline)) {
    Out[Index] = Row[Index];
  }
    );
}
}

#endif
