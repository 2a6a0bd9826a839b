/** @file
  The row engine's scalar kernels, for builds without SSE (OVMF's -mno-sse,
  clang's -msoft-float): the interior of a row one target column at a time,
  each channel's arithmetic written out, the division by 1000 folded into the
  weights: the set of BmpFitKernels.h for compilers that do not target
  SSE2, giving the same bytes as BmpFitSse2.h.

  SPDX-License-Identifier: BSD-2-Clause-Patent
**/

#ifndef BMP_FIT_SCALAR_H_
#define BMP_FIT_SCALAR_H_

#ifndef BMP_FIT_KERNELS_H_
#error "a kernel set is included through BmpFitKernels.h"
#endif

namespace {

//
// Without SIMD, the interior columns still skip what the edges need: the
// kernel window lies inside the row, so nothing is clamped, and each
// channel's arithmetic is written out rather than chosen per channel. The
// helpers take pointers to one channel of a pixel; neighbours are a pixel's
// width away.
//
constexpr INTN  LEFT  = -static_cast<INTN>(PIXEL_BYTES);
constexpr INTN  RIGHT = PIXEL_BYTES;

//
// Weights (1000 - f, f) with the division by 1000 folded in: a blend is
// then two multiplies, an add and a shift.
//
typedef struct {
  UINT64    First;
  UINT64    Second;
} FIT_FOLDED;

FIT_INLINE VOID
FoldWeights (
  UINT32      Weights,
  FIT_FOLDED  *Folded
  )
{
  Folded->Second = (Weights >> 16) * FIT_DIVIDE_1000_FACTOR;
  Folded->First  = FIT_SCALE * FIT_DIVIDE_1000_FACTOR - Folded->Second;
}

FIT_INLINE UINTN
BlendTwo (
  UINTN             First,
  UINTN             Second,
  CONST FIT_FOLDED  *Weights
  )
{
  return (First * Weights->First + Second * Weights->Second) >> FIT_DIVIDE_1000_SHIFT;
}

FIT_INLINE UINTN
PlainChannel (
  CONST UINT8       *Row,
  CONST FIT_FOLDED  *Weights
  )
{
  return BlendTwo (Row[0], Row[RIGHT], Weights);
}

//
// The 2 x 2 averages of the left and right pixels share their middle
// column; Row is the lower of the two rows averaged.
//
FIT_INLINE UINTN
QuadChannel (
  CONST UINT8       *Above,
  CONST UINT8       *Row,
  CONST FIT_FOLDED  *Weights
  )
{
  UINT32  Middle;

  Middle = Above[0] + Row[0];
  return BlendTwo ((Above[LEFT] + Row[LEFT] + Middle) >> 2, (Middle + Above[RIGHT] + Row[RIGHT]) >> 2, Weights);
}

//
// The 3 x 3 boxes of the left and right pixels from the column sums of
// sx - 1 .. sx + 2; the middle two serve both.
//
FIT_INLINE UINTN
BoxFromColumns (
  UINT32            Before,
  UINT32            Middle,
  UINT32            After,
  CONST FIT_FOLDED  *Weights
  )
{
  return BlendTwo (FitQuotient9 (Before + Middle), FitQuotient9 (Middle + After), Weights);
}

FIT_INLINE UINT32
ColumnSum (
  CONST UINT8  *Above,
  CONST UINT8  *Row,
  CONST UINT8  *Below,
  INTN         At
  )
{
  return Above[At] + Row[At] + Below[At];
}

FIT_INLINE UINTN
BoxChannel (
  CONST UINT8       *Above,
  CONST UINT8       *Row,
  CONST UINT8       *Below,
  CONST FIT_FOLDED  *Weights
  )
{
  return BoxFromColumns (
           ColumnSum (Above, Row, Below, LEFT),
           ColumnSum (Above, Row, Below, 0) + ColumnSum (Above, Row, Below, RIGHT),
           ColumnSum (Above, Row, Below, 2 * RIGHT),
           Weights
           );
}

FIT_INLINE UINTN
BoxNearestChannel (
  CONST UINT8  *Above,
  CONST UINT8  *Row,
  CONST UINT8  *Below
  )
{
  return FitQuotient9 (ColumnSum (Above, Row, Below, LEFT) + ColumnSum (Above, Row, Below, 0) + ColumnSum (Above, Row, Below, RIGHT));
}

//
// One channel of a target pixel from the two rows' horizontal blends.
//
FIT_INLINE UINT8
VerticalChannel (
  UINTN             Top,
  UINTN             Bottom,
  CONST FIT_FOLDED  *RowWeights
  )
{
  return static_cast<UINT8>(BlendTwo (Top, Bottom, RowWeights));
}

//
// The pair pass's channels, from source rows Y - 1 (Above), Y (Upper),
// Y + 1 (Lower) and Y + 2 (Below), clamped; the kernels of target rows Y and
// Y + 1 share the rows between them.
//
FIT_INLINE UINT8
PlainPairChannel (
  CONST UINT8       *Upper,
  CONST UINT8       *Lower,
  CONST FIT_FOLDED  *Weights,
  CONST FIT_FOLDED  *RowWeights
  )
{
  return VerticalChannel (PlainChannel (Upper, Weights), PlainChannel (Lower, Weights), RowWeights);
}

FIT_INLINE UINT8
QuadPairChannel (
  CONST UINT8       *Above,
  CONST UINT8       *Upper,
  CONST UINT8       *Lower,
  CONST FIT_FOLDED  *Weights,
  CONST FIT_FOLDED  *RowWeights
  )
{
  return VerticalChannel (QuadChannel (Above, Upper, Weights), QuadChannel (Upper, Lower, Weights), RowWeights);
}

FIT_INLINE UINT8
BoxPairChannel (
  CONST UINT8       *Above,
  CONST UINT8       *Upper,
  CONST UINT8       *Lower,
  CONST UINT8       *Below,
  CONST FIT_FOLDED  *Weights,
  CONST FIT_FOLDED  *RowWeights
  )
{
  UINT32  Shared[4];
  UINT32  Top[4];
  UINT32  Bottom[4];

  //
  // Column sums of sx - 1 .. sx + 2 over rows Y - 1 .. Y + 1 and Y .. Y + 2,
  // written out: at -Os a loop here would keep them in memory.
  //
  Shared[0] = Upper[LEFT] + Lower[LEFT];
  Shared[1] = Upper[0] + Lower[0];
  Shared[2] = Upper[RIGHT] + Lower[RIGHT];
  Shared[3] = Upper[2 * RIGHT] + Lower[2 * RIGHT];
  Top[0]    = Shared[0] + Above[LEFT];
  Top[1]    = Shared[1] + Above[0];
  Top[2]    = Shared[2] + Above[RIGHT];
  Top[3]    = Shared[3] + Above[2 * RIGHT];
  Bottom[0] = Shared[0] + Below[LEFT];
  Bottom[1] = Shared[1] + Below[0];
  Bottom[2] = Shared[2] + Below[RIGHT];
  Bottom[3] = Shared[3] + Below[2 * RIGHT];
  return VerticalChannel (
           BoxFromColumns (Top[0], Top[1] + Top[2], Top[3], Weights),
           BoxFromColumns (Bottom[0], Bottom[1] + Bottom[2], Bottom[3], Weights),
           RowWeights
           );
}

//
// What the lanes keep through a row: the pair pass's vertical weights.
//
struct FIT_LANES {
  FIT_FOLDED    Vertical;
};

FIT_INLINE VOID
PrepareLanes (
  FIT_LANES  *Lanes,
  UINT32     RowWeights
  )
{
  FoldWeights (RowWeights, &Lanes->Vertical);
}

//
// One target column per kernel call, in every pass.
//
constexpr UINTN
LaneColumns (
  FIT_PASS  Pass
  )
{
  return 1;
}

constexpr UINTN
PairLaneColumns (
  FIT_PASS  Pass
  )
{
  return 1;
}

//
// Two rows of a 3 x 3 box go through the pair pass like the other kernels.
//
constexpr BOOLEAN
BoxPairs (
  VOID
  )
{
  return TRUE;
}

//
// Byte loads read only the window, which the engine's margins keep inside
// the row.
//
constexpr UINTN
KernelReach (
  FIT_PASS  Pass
  )
{
  return 0;
}

//
// One channel of the horizontal blend: Above, Row and Below point at that
// channel of the column's left source pixel in source rows Y - 1, Y and
// Y + 1.
//
template <FIT_PASS Pass>
FIT_INLINE UINT8
PassChannel (
  CONST UINT8       *Above,
  CONST UINT8       *Row,
  CONST UINT8       *Below,
  CONST FIT_FOLDED  *Weights
  )
{
  if (Pass == FIT_PASS_PLAIN) {
    return static_cast<UINT8>(PlainChannel (Row, Weights));
  } else if (Pass == FIT_PASS_QUAD) {
    return static_cast<UINT8>(QuadChannel (Above, Row, Weights));
  } else if (Pass == FIT_PASS_BOX) {
    return static_cast<UINT8>(BoxChannel (Above, Row, Below, Weights));
  } else {
    return static_cast<UINT8>(BoxNearestChannel (Above, Row, Below));
  }
}

//
// One channel of the pair pass, from source rows Y - 1 (Top), Y (Upper),
// Y + 1 (Lower) and Y + 2 (Bottom), clamped.
//
template <FIT_PASS Pass>
FIT_INLINE UINT8
PairChannel (
  CONST UINT8       *Top,
  CONST UINT8       *Upper,
  CONST UINT8       *Lower,
  CONST UINT8       *Bottom,
  CONST FIT_FOLDED  *Weights,
  CONST FIT_FOLDED  *RowWeights
  )
{
  if (Pass == FIT_PASS_PLAIN) {
    return PlainPairChannel (Upper, Lower, Weights, RowWeights);
  } else if (Pass == FIT_PASS_QUAD) {
    return QuadPairChannel (Top, Upper, Lower, Weights, RowWeights);
  } else {
    return BoxPairChannel (Top, Upper, Lower, Bottom, Weights, RowWeights);
  }
}

//
// The interior's kernel call on one target column: of the horizontal blend
// of source row Y (Rows: Y - 1, Y, Y + 1), or with Pair of the pair pass of
// rows Y and Y + 1 (Rows and Below).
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
  FIT_FOLDED   Weight;
  CONST UINT8  *Top;
  CONST UINT8  *Upper;
  CONST UINT8  *Lower;
  CONST UINT8  *Bottom;

  //
  // The channels written out: at -Os a loop over them was not unrolled and
  // cost about 13 instructions a pixel.
  //
  Top    = Rows[0] + Offsets[0];
  Upper  = Rows[1] + Offsets[0];
  Lower  = Pair ? Below[1] + Offsets[0] : Rows[2] + Offsets[0];
  Bottom = Pair ? Below[2] + Offsets[0] : nullptr;
  FoldWeights (Weights[0], &Weight);
  if (Pair) {
    Target[0] = PairChannel<Pass> (Top, Upper, Lower, Bottom, &Weight, &Lanes->Vertical);
    Target[1] = PairChannel<Pass> (Top + 1, Upper + 1, Lower + 1, Bottom + 1, &Weight, &Lanes->Vertical);
    Target[2] = PairChannel<Pass> (Top + 2, Upper + 2, Lower + 2, Bottom + 2, &Weight, &Lanes->Vertical);
  } else {
    Target[0] = PassChannel<Pass> (Top, Upper, Lower, &Weight);
    Target[1] = PassChannel<Pass> (Top + 1, Upper + 1, Lower + 1, &Weight);
    Target[2] = PassChannel<Pass> (Top + 2, Upper + 2, Lower + 2, &Weight);
  }
}

//
// A target row from two blended rows. Out of line: inlined into FitPixels,
// whose frame holds the prepared palette, its loop took one instruction
// more per byte at -Os (a pointer reloaded from the stack).
//
__attribute__ ((noinline)) VOID
BlendRows (
  CONST UINT8  *Top,
  CONST UINT8  *Bottom,
  UINT64       Fraction,
  UINT8        *Out,
  UINTN        Bytes
  )
{
  UINTN       Index;
  FIT_FOLDED  Weights;

  FoldWeights (PackWeights (Fraction), &Weights);
  for (Index = 0; Index < Bytes; Index++) {
    Out[Index] = static_cast<UINT8>(BlendTwo (Top[Index], Bottom[Index], &Weights));
  }
}

VOID
CopyRow (
  CONST UINT8  *Row,
  UINT8        *Out,
  UINTN        Bytes
  )
{
  CopyMem (Out, Row, Bytes);
}

}

#endif
