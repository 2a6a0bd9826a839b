/** @file
  The fitting's row engine: smoothing and bilinear resampling computed row by
  row, in the same integer arithmetic and rounding as the per-pixel stages
  that define the fit (SmoothBmp and ResizeBmpBilinear, which the host tests
  hold it to), at the cost of a few instructions per target pixel.

  The blend's two roundings fix the order of work: each needed source row is
  blended horizontally once into a row of the target's width, and target rows
  are blended vertically from two such rows; two source rows that no other
  target row reads are blended and combined in one pass, without storing
  them. Smoothing is computed only at the source pixels the horizontal blend
  reads, from the unsmoothed source. Source positions and fractions are
  computed once per column and once per row. The few columns at the edges,
  where the kernel window is clamped or a wide load would leave the row, go
  through a plain per-pixel path here; the interior of a row goes through
  one loop per pass, here too, calling the kernel set BmpFitKernels.h
  declares: SSE2 where the compiler targets it, scalar where it does not
  (platforms build DXE drivers with OVMF's -mno-sse or clang's
  -msoft-float), with the same results. Working memory is two words and two
  blended pixels per target column, and the expanded rows of an 8-bit
  source.

  SPDX-License-Identifier: BSD-2-Clause-Patent
**/

#include "BmpFitKernels.h"

namespace {
//
// Bytes readable past the end of an expanded row, so that the SIMD loads of
// its last columns stay inside the working memory.
//
constexpr UINTN  EXPANDED_ROW_SLACK = 16;

//
// The smoothing kernels (FitKernelIndex) as the passes that compute them; the
// number of source rows each reads around row y (y, then y - 1 and y, then
// y - 1 to y + 1) is the number of expanded rows an 8-bit source needs.
//
FIT_PASS
PassFor (
  UINTN    KernelIndex,
  BOOLEAN  Fractions
  )
{
  switch (KernelIndex) {
    case 2:
      return FIT_PASS_QUAD;
    case 3:
      return Fractions ? FIT_PASS_BOX : FIT_PASS_BOX_NEAREST;
    default:
      return FIT_PASS_PLAIN;
  }
}

UINTN
RowsRead (
  FIT_PASS  Pass
  )
{
  switch (Pass) {
    case FIT_PASS_PLAIN:
      return 1;
    case FIT_PASS_QUAD:
      return 2;
    default:
      return 3;
  }
}

//
// An increment of a position in thousandths: dx x Source x 1000 / Target
// advanced by one dx, as a whole part, a fraction and a remainder, so that no
// column or row needs a division of its own.
//
typedef struct {
  UINT64    Whole;
  UINT64    Fraction;
  UINT64    Remainder;
  UINT64    Divisor;
} FIT_STEP;

typedef struct {
  UINT64    Whole;
  UINT64    Fraction;
  UINT64    Remainder;
} FIT_POSITION;

VOID
StartPositions (
  UINT64        Source,
  UINT64        Target,
  FIT_STEP      *Step,
  FIT_POSITION  *Position
  )
{
  UINT64  Thousandths;
  UINT32  Fraction;

  //
  // Through BaseLib: 32-bit targets have no 64-bit division of their own.
  //
  Thousandths         = DivU64x64Remainder (Source * FIT_SCALE, Target, &Step->Remainder);
  Step->Whole         = DivU64x32Remainder (Thousandths, FIT_SCALE, &Fraction);
  Step->Fraction      = Fraction;
  Step->Divisor       = Target;
  Position->Whole     = 0;
  Position->Fraction  = 0;
  Position->Remainder = 0;
}

VOID
AdvancePosition (
  CONST FIT_STEP  *Step,
  FIT_POSITION    *Position
  )
{
  Position->Whole     += Step->Whole;
  Position->Fraction  += Step->Fraction;
  Position->Remainder += Step->Remainder;
  if (Position->Remainder >= Step->Divisor) {
    Position->Remainder -= Step->Divisor;
    Position->Fraction++;
  }

  if (Position->Fraction >= FIT_SCALE) {
    Position->Fraction -= FIT_SCALE;
    Position->Whole++;
  }
}

//
// A 4-byte word at any byte address: palette entries follow the 54 header
// bytes and expanded pixels lie 3 bytes apart. may_alias, since the bytes
// are stored as UINT8.
//
typedef UINT32 UNALIGNED_UINT32 __attribute__ ((aligned (1), may_alias));

FIT_INLINE UINT32
LoadWord (
  CONST UINT8  *Bytes
  )
{
  return *reinterpret_cast<CONST UNALIGNED_UINT32 *>(Bytes);
}

FIT_INLINE VOID
StoreWord (
  UINT8   *Bytes,
  UINT32  Value
  )
{
  *reinterpret_cast<UNALIGNED_UINT32 *>(Bytes) = Value;
}

//
// The palette's entries are those stored between the headers and the pixel
// array.
//
VOID
PreparePalette (
  FIT_CONTEXT  *Context
  )
{
  CONST FIT_SOURCE  *Source;
  UINTN             Stored;
  UINTN             Index;

  Source = Context->Source;
  Stored = Source->Pixels > Source->Palette ? static_cast<UINTN>(Source->Pixels - Source->Palette) / BMP_PALETTE_ENTRY : 0;
  for (Index = 0; Index < BMP_PALETTE_INDICES; Index++) {
    Context->Palette[Index] = Index < Stored ? LoadWord (Source->Palette + BMP_PALETTE_ENTRY * Index) : 0;
  }
}

//
// The rows a horizontal pass of source row Y reads, fetched (and for an 8-bit
// source expanded) into Rows[0] (Y - 1), Rows[1] (Y) and Rows[2] (Y + 1),
// clamped at the top and bottom.
//
VOID
FetchSourceRows (
  FIT_CONTEXT  *Context,
  UINTN        Y,
  CONST UINT8  *Rows[3]
  )
{
  CONST FIT_SOURCE  *Source;
  UINTN             Wanted[3];
  UINTN             Index;
  UINTN             Slot;
  UINTN             Other;
  UINTN             First;
  UINTN             Last;
  BOOLEAN           Needed;

  Source    = Context->Source;
  Wanted[0] = Y > 0 ? Y - 1 : 0;
  Wanted[1] = Y;
  Wanted[2] = Y + 1 < Source->Height ? Y + 1 : Y;

  if (Context->ExpandedCount == 0) {
    for (Index = 0; Index < 3; Index++) {
      Rows[Index] = Source->Pixels + Wanted[Index] * Source->Stride;
    }

    return;
  }

  //
  // A plain pass reads row Y alone (Rows[1]), a 2 x 2 average Y - 1 and Y;
  // there are as many slots as rows read.
  //
  First = Context->ExpandedCount == 1 ? 1 : 0;
  Last  = Context->ExpandedCount == 3 ? 2 : 1;
  for (Index = First; Index <= Last; Index++) {
    for (Slot = 0; Slot < Context->ExpandedCount; Slot++) {
      if (Context->Expanded[Slot].Row == static_cast<INTN>(Wanted[Index])) {
        break;
      }
    }

    if (Slot == Context->ExpandedCount) {
      //
      // Replace a slot that holds no row of this window.
      //
      for (Slot = 0; Slot < Context->ExpandedCount; Slot++) {
        Needed = FALSE;
        for (Other = First; Other <= Last; Other++) {
          if (Context->Expanded[Slot].Row == static_cast<INTN>(Wanted[Other])) {
            Needed = TRUE;
          }
        }

        if (!Needed) {
          break;
        }
      }

      ExpandBmp8Row (
        Source->Pixels + Wanted[Index] * Source->Stride,
        reinterpret_cast<CONST UINT8 *>(Context->Palette),
        Source->Width,
        Context->Expanded[Slot].Pixels
        );
      Context->Expanded[Slot].Row = static_cast<INTN>(Wanted[Index]);
    }

    Rows[Index] = Context->Expanded[Slot].Pixels;
  }

  Rows[0] = Rows[First];
  Rows[2] = Rows[Last];
}

//
// One channel of the smoothed source pixel at byte offset Offset + Channel,
// the kernel window clamped at the edges as ApplySmoothingKernel clamps it.
//
UINT32
SmoothedChannel (
  CONST FIT_CONTEXT  *Context,
  CONST UINT8        *Rows[3],
  UINT32             Offset,
  UINTN              Channel
  )
{
  UINT32  Before;
  UINT32  After;
  UINT32  Sum;
  UINTN   Row;

  Before = Offset > 0 ? Offset - static_cast<UINT32>(PIXEL_BYTES) : 0;
  After  = Offset < Context->LastOffset ? Offset + static_cast<UINT32>(PIXEL_BYTES) : Offset;
  switch (Context->Pass) {
    case FIT_PASS_PLAIN:
      return Rows[1][Offset + Channel];

    case FIT_PASS_QUAD:
      Sum = Rows[0][Before + Channel] + Rows[0][Offset + Channel] +
            Rows[1][Before + Channel] + Rows[1][Offset + Channel];
      return Sum >> 2;

    default:
      Sum = 0;
      for (Row = 0; Row < 3; Row++) {
        Sum += Rows[Row][Before + Channel] + Rows[Row][Offset + Channel] + Rows[Row][After + Channel];
      }

      return FitQuotient9 (Sum);
  }
}

//
// Target column Column of a horizontally blended row, one channel at a time,
// into the three bytes at Pixel.
//
VOID
BlendColumn (
  CONST FIT_CONTEXT  *Context,
  CONST UINT8        *Rows[3],
  UINTN              Column,
  UINT8              *Pixel
  )
{
  UINT32  Offset;
  UINT32  Next;
  UINT32  Weights;
  UINTN   Channel;
  UINT32  Left;
  UINT32  Right;

  Offset  = Context->Offsets[Column];
  Next    = Offset < Context->LastOffset ? Offset + static_cast<UINT32>(PIXEL_BYTES) : Offset;
  Weights = Context->Weights[Column];
  for (Channel = 0; Channel < PIXEL_BYTES; Channel++) {
    if (Context->Pass == FIT_PASS_PLAIN) {
      Left  = Rows[1][Offset + Channel];
      Right = Rows[1][Next + Channel];
    } else {
      //
      // A column without a fraction gives the right pixel no weight; its
      // kernel is most of the work and need not be computed.
      //
      Left  = SmoothedChannel (Context, Rows, Offset, Channel);
      Right = (Weights >> 16) == 0 ? 0 : SmoothedChannel (Context, Rows, Next, Channel);
    }

    Pixel[Channel] = BlendPacked (Left, Right, Weights);
  }
}

//
// Columns [InteriorStart, InteriorEnd) in one pass: as many columns per
// kernel call as the lanes take, then pairs, then the odd last one. One loop
// per pass, so that nothing but the columns changes inside it.
//
template <FIT_PASS Pass, BOOLEAN Pair>
FIT_INLINE VOID
InteriorOf (
  CONST FIT_CONTEXT  *Context,
  CONST UINT8        *Rows[3],
  CONST UINT8        *Below[3],
  UINT8              *Out,
  CONST FIT_LANES    *Lanes
  )
{
  constexpr UINTN  Step = Pair ? PairLaneColumns (Pass) : LaneColumns (Pass);
  CONST UINT32     *Offsets;
  CONST UINT32     *Weights;
  UINTN            Column;
  UINTN            End;
  UINT8            *Target;

  Offsets = Context->Offsets;
  Weights = Context->Weights;
  Column  = Context->InteriorStart;
  End     = Context->InteriorEnd;
  Target  = Out + PIXEL_BYTES * Column;
  for ( ; Column + Step <= End; Column += Step, Target += Step * PIXEL_BYTES) {
    KernelColumns<Pass, Pair, Step> (Rows, Below, Offsets + Column, Weights + Column, Target, Lanes);
  }

  if (Step > 2) {
    for ( ; Column + 2 <= End; Column += 2, Target += 2 * PIXEL_BYTES) {
      KernelColumns<Pass, Pair, 2> (Rows, Below, Offsets + Column, Weights + Column, Target, Lanes);
    }
  }

  if (Step > 1) {
    if (Column < End) {
      KernelColumns<Pass, Pair, 1> (Rows, Below, Offsets + Column, Weights + Column, Target, Lanes);
    }
  }
}

//
// Columns [InteriorStart, InteriorEnd) of the horizontal blend of one source
// row (Rows), or with Pair of BlendRowPair (Rows and Below, RowWeights).
// The pair pass is not taken for the 3 x 3 box without fractions, nor for
// the box at all without BoxPairs.
//
template <BOOLEAN Pair>
VOID
BlendInterior (
  CONST FIT_CONTEXT  *Context,
  CONST UINT8        *Rows[3],
  CONST UINT8        *Below[3],
  UINT32             RowWeights,
  UINT8              *Out
  )
{
  FIT_LANES  Lanes;

  PrepareLanes (&Lanes, RowWeights);
  switch (Context->Pass) {
    case FIT_PASS_PLAIN:
      InteriorOf<FIT_PASS_PLAIN, Pair> (Context, Rows, Below, Out, &Lanes);
      break;
    case FIT_PASS_QUAD:
      InteriorOf<FIT_PASS_QUAD, Pair> (Context, Rows, Below, Out, &Lanes);
      break;
    case FIT_PASS_BOX:
      if (!Pair || BoxPairs ()) {
        InteriorOf<FIT_PASS_BOX, Pair> (Context, Rows, Below, Out, &Lanes);
      }

      break;
    default:
      if (!Pair) {
        InteriorOf<FIT_PASS_BOX_NEAREST, Pair> (Context, Rows, Below, Out, &Lanes);
      }

      break;
  }
}

//
// The horizontal blend of source row Y into a row of the target's width.
//
VOID
BlendSourceRow (
  FIT_CONTEXT  *Context,
  UINTN        Y,
  UINT8        *Out
  )
{
  CONST UINT8  *Rows[3];
  UINTN        Column;

  FetchSourceRows (Context, Y, Rows);
  for (Column = 0; Column < Context->InteriorStart; Column++) {
    BlendColumn (Context, Rows, Column, Out + PIXEL_BYTES * Column);
  }

  BlendInterior<FALSE> (Context, Rows, nullptr, 0, Out);
  for (Column = Context->InteriorEnd; Column < Context->Width; Column++) {
    BlendColumn (Context, Rows, Column, Out + PIXEL_BYTES * Column);
  }
}


//
// One column of BlendRowPair pixel by pixel: the edges, and an odd last
// interior column.
//
VOID
BlendPairColumn (
  CONST FIT_CONTEXT  *Context,
  CONST UINT8        *Above[3],
  CONST UINT8        *Below[3],
  UINTN              Column,
  UINT32             RowWeights,
  UINT8              *Pixel
  )
{
  UINT8  Upper[PIXEL_BYTES];
  UINT8  Lower[PIXEL_BYTES];
  UINTN  Channel;

  BlendColumn (Context, Above, Column, Upper);
  BlendColumn (Context, Below, Column, Lower);
  for (Channel = 0; Channel < PIXEL_BYTES; Channel++) {
    Pixel[Channel] = BlendPacked (Upper[Channel], Lower[Channel], RowWeights);
  }
}

//
// A target row from source rows Y and Y + 1 blended horizontally and then
// vertically in one pass, when neither blended row would be used again: no
// blended row is stored or read back.
//
VOID
BlendRowPair (
  FIT_CONTEXT  *Context,
  UINTN        Y,
  UINT64       Fraction,
  UINT8        *Out
  )
{
  CONST UINT8  *Above[3];
  CONST UINT8  *Below[3];
  UINTN        Column;
  UINT32       RowWeights;

  FetchSourceRows (Context, Y, Above);
  FetchSourceRows (Context, Y + 1, Below);
  RowWeights = PackWeights (Fraction);
  for (Column = 0; Column < Context->InteriorStart; Column++) {
    BlendPairColumn (Context, Above, Below, Column, RowWeights, Out + PIXEL_BYTES * Column);
  }

  BlendInterior<TRUE> (Context, Above, Below, RowWeights, Out);
  for (Column = Context->InteriorEnd; Column < Context->Width; Column++) {
    BlendPairColumn (Context, Above, Below, Column, RowWeights, Out + PIXEL_BYTES * Column);
  }
}

BOOLEAN
HoldsRow (
  CONST FIT_CONTEXT  *Context,
  UINTN              Y
  )
{
  return (Context->Blended[0].Row == static_cast<INTN>(Y)) || (Context->Blended[1].Row == static_cast<INTN>(Y));
}

//
// The blended row of source row Y, from a slot or made in one; the slot that
// holds row Keep, the other row the target row needs, is not reused.
//
CONST UINT8 *
BlendedRow (
  FIT_CONTEXT  *Context,
  UINTN        Y,
  UINTN        Keep
  )
{
  FIT_ROW_SLOT  *Slot;

  if (Context->Blended[0].Row == static_cast<INTN>(Y)) {
    return Context->Blended[0].Pixels;
  }

  if (Context->Blended[1].Row == static_cast<INTN>(Y)) {
    return Context->Blended[1].Pixels;
  }

  Slot = Context->Blended[0].Row == static_cast<INTN>(Keep) ? &Context->Blended[1] : &Context->Blended[0];
  BlendSourceRow (Context, Y, Slot->Pixels);
  Slot->Row = static_cast<INTN>(Y);
  return Slot->Pixels;
}

UINTN
ExpandedRowSize (
  CONST FIT_SOURCE  *Source
  )
{
  return PIXEL_BYTES * Source->Width + EXPANDED_ROW_SLACK;
}
}

//
// Working memory: column offsets and weights, two blended rows, then the
// expanded rows of an 8-bit source.
//
UINTN
FitWorkingSize (
  IN CONST FIT_SOURCE  *Source,
  IN UINTN             DestinationWidth,
  IN UINTN             KernelIndex
  )
{
  UINTN  Expanded;

  //
  // Whether a box pass needs its fractions is not known yet; both read three
  // rows.
  //
  Expanded = Source->Palette == nullptr ? 0 : RowsRead (PassFor (KernelIndex, TRUE)) * ExpandedRowSize (Source);
  return 2 * sizeof (UINT32) * DestinationWidth + 2 * PIXEL_BYTES * DestinationWidth + Expanded;
}

VOID
ExpandBmp8Row (
  IN  CONST UINT8  *Indices,
  IN  CONST UINT8  *Palette,
  IN  UINTN        Width,
  OUT UINT8        *Row
  )
{
  CONST UINT8  *Last;
  UINT32       Entry;

  //
  // Each entry is stored whole, its fourth byte landing where the next
  // pixel's blue goes; the last pixel gets its three bytes alone. Four
  // pixels a round, to spend less on the loop.
  //
  Last = Indices + Width - 1;
  for ( ; Indices + 4 <= Last; Indices += 4, Row += 4 * PIXEL_BYTES) {
    StoreWord (Row, LoadWord (Palette + BMP_PALETTE_ENTRY * Indices[0]));
    StoreWord (Row + PIXEL_BYTES, LoadWord (Palette + BMP_PALETTE_ENTRY * Indices[1]));
    StoreWord (Row + 2 * PIXEL_BYTES, LoadWord (Palette + BMP_PALETTE_ENTRY * Indices[2]));
    StoreWord (Row + 3 * PIXEL_BYTES, LoadWord (Palette + BMP_PALETTE_ENTRY * Indices[3]));
  }

  for ( ; Indices < Last; Indices++, Row += PIXEL_BYTES) {
    StoreWord (Row, LoadWord (Palette + BMP_PALETTE_ENTRY * *Indices));
  }

  Entry  = LoadWord (Palette + BMP_PALETTE_ENTRY * *Last);
  Row[0] = static_cast<UINT8>(Entry);
  Row[1] = static_cast<UINT8>(Entry >> 8);
  Row[2] = static_cast<UINT8>(Entry >> 16);
}

namespace {
//
// Where FitRows puts target row Y (counted as a BMP stores its rows, bottom
// first): at First + Y x Stride, as it is made, or, where Scratch is set,
// made there in 24 bits and then widened into a blt pixel per column.
//
typedef struct {
  UINT8    *First;
  INTN     Stride;
  UINT8    *Scratch;
} FIT_SINK;

VOID
FitRows (
  IN  CONST FIT_SOURCE  *Source,
  IN  UINTN             KernelIndex,
  IN  CONST FIT_SINK    *Sink,
  IN  UINTN             DestinationWidth,
  IN  UINTN             DestinationHeight,
  IN  UINT8             *Working
  )
{
  FIT_CONTEXT   Context;
  UINT32        *Offsets;
  UINT32        *Weights;
  UINT8         *Next;
  FIT_STEP      Step;
  FIT_POSITION  Position;
  BOOLEAN       Fractions;
  UINTN         Column;
  UINTN         Index;
  UINTN         RowBytes;
  UINTN         Y;
  UINTN         NextY;
  FIT_POSITION  Ahead;
  BOOLEAN       Pairs;
  CONST UINT8   *Top;
  CONST UINT8   *Bottom;
  UINT8         *Out;
  UINTN         MinOffset;
  UINTN         Reach;
  UINTN         RightMargin;
  UINTN         Readable;

  Offsets = reinterpret_cast<UINT32 *>(Working);
  Weights = Offsets + DestinationWidth;
  Next    = reinterpret_cast<UINT8 *>(Weights + DestinationWidth);

  //
  // Per column: sx = dx x SW / DW and fx = (dx x SW x 1000 / DW) mod 1000.
  //
  Fractions = FALSE;
  StartPositions (Source->Width, DestinationWidth, &Step, &Position);
  for (Column = 0; Column < DestinationWidth; Column++) {
    Offsets[Column] = static_cast<UINT32>(PIXEL_BYTES * Position.Whole);
    Weights[Column] = PackWeights (Position.Fraction);
    Fractions       = Fractions || (Position.Fraction != 0);
    AdvancePosition (&Step, &Position);
  }

  RowBytes              = PIXEL_BYTES * DestinationWidth;
  Context.Source        = Source;
  Context.Width         = DestinationWidth;
  Context.Offsets       = Offsets;
  Context.Weights       = Weights;
  Context.LastOffset    = static_cast<UINT32>(PIXEL_BYTES * (Source->Width - 1));
  Context.Pass          = PassFor (KernelIndex, Fractions);
  Context.ExpandedCount = Source->Palette == nullptr ? 0 : RowsRead (Context.Pass);
  if (Context.ExpandedCount != 0) {
    PreparePalette (&Context);
  }

  for (Index = 0; Index < 2; Index++) {
    Context.Blended[Index].Row    = -1;
    Context.Blended[Index].Pixels = Next;
    Next                         += RowBytes;
  }

  for (Index = 0; Index < MAX_EXPANDED_ROWS; Index++) {
    Context.Expanded[Index].Row    = -1;
    Context.Expanded[Index].Pixels = Next;
    if (Index < Context.ExpandedCount) {
      //
      // The slack is read by the last columns' wide loads, into lanes that
      // are never stored.
      //
      ZeroMem (Next + PIXEL_BYTES * Source->Width, EXPANDED_ROW_SLACK);
      Next += ExpandedRowSize (Source);
    }
  }

  //
  // Which columns the interior loops may take: the kernel window must lie
  // inside the row (sx - 1 from the left for the kernels, the right pixel
  // and its window from the right), and so must every byte the SIMD loops'
  // wide loads read.
  //
  switch (Context.Pass) {
    case FIT_PASS_PLAIN:
      MinOffset   = 0;
      RightMargin = 1;
      break;
    case FIT_PASS_BOX:
      MinOffset   = PIXEL_BYTES;
      RightMargin = 2;
      break;
    default:
      MinOffset   = PIXEL_BYTES;
      RightMargin = 1;
      break;
  }

  Reach    = KernelReach (Context.Pass);
  Readable = Source->Palette == nullptr ? Source->Stride : ExpandedRowSize (Source);
  Column   = 0;
  while (Column + 1 < DestinationWidth && Offsets[Column] < MinOffset) {
    Column++;
  }

  Context.InteriorStart = Column;
  while (Column + 1 < DestinationWidth &&
         Offsets[Column] + Reach <= Readable &&
         Offsets[Column] + PIXEL_BYTES * RightMargin < PIXEL_BYTES * Source->Width)
  {
    Column++;
  }

  Context.InteriorEnd = Column;

  //
  // Per row: sy = dy x SH / DH, fy likewise; a row without a fraction is the
  // horizontal blend of row sy alone. Two source rows that no later target
  // row reads go through the pair pass. It reads the source rows in place, so
  // an 8-bit source (whose rows would need one more expanded row) takes the
  // slots, and so does a 3 x 3 box in SSE2, which has no pair pass for it.
  //
  Pairs = (Context.ExpandedCount == 0) &&
          ((Context.Pass == FIT_PASS_PLAIN) || (Context.Pass == FIT_PASS_QUAD) ||
           (BoxPairs () && (Context.Pass == FIT_PASS_BOX)));
  StartPositions (Source->Height, DestinationHeight, &Step, &Position);
  for (Y = 0; Y < DestinationHeight; Y++) {
    Out = Sink->Scratch != nullptr ? Sink->Scratch : Sink->First + static_cast<INTN>(Y) * Sink->Stride;
    if (Position.Fraction == 0) {
      if (HoldsRow (&Context, Position.Whole)) {
        CopyRow (BlendedRow (&Context, Position.Whole, Position.Whole), Out, RowBytes);
      } else {
        BlendSourceRow (&Context, Position.Whole, Out);
      }
    } else {
      NextY = Position.Whole + 1 < Source->Height ? Position.Whole + 1 : Position.Whole;
      Ahead = Position;
      AdvancePosition (&Step, &Ahead);
      if (Pairs && (NextY != Position.Whole) &&
          !HoldsRow (&Context, Position.Whole) && !HoldsRow (&Context, NextY) &&
          ((Y + 1 == DestinationHeight) || (Ahead.Whole > NextY)))
      {
        BlendRowPair (&Context, Position.Whole, Position.Fraction, Out);
      } else {
        Top    = BlendedRow (&Context, Position.Whole, NextY);
        Bottom = BlendedRow (&Context, NextY, Position.Whole);
        BlendRows (Top, Bottom, Position.Fraction, Out, RowBytes);
      }
    }

    if (Sink->Scratch != nullptr) {
      ExpandBmp24RowToBlt (Out, DestinationWidth, Sink->First + static_cast<INTN>(Y) * Sink->Stride);
    }

    AdvancePosition (&Step, &Position);
  }
}
}

VOID
FitPixels (
  IN  CONST FIT_SOURCE  *Source,
  IN  UINTN             KernelIndex,
  OUT UINT8             *Destination,
  IN  UINTN             DestinationWidth,
  IN  UINTN             DestinationHeight,
  IN  UINT8             *Working
  )
{
  FIT_SINK  Sink;

  Sink.First   = Destination;
  Sink.Stride  = static_cast<INTN>(BmpRowStride (DestinationWidth, 24));
  Sink.Scratch = nullptr;
  FitRows (Source, KernelIndex, &Sink, DestinationWidth, DestinationHeight, Working);
}

UINTN
FitBltWorkingSize (
  IN CONST FIT_SOURCE  *Source,
  IN UINTN             DestinationWidth,
  IN UINTN             KernelIndex
  )
{
  return FitWorkingSize (Source, DestinationWidth, KernelIndex) + PIXEL_BYTES * DestinationWidth;
}

VOID
FitPixelsToBlt (
  IN  CONST FIT_SOURCE  *Source,
  IN  UINTN             KernelIndex,
  OUT UINT8             *Blt,
  IN  UINTN             DestinationWidth,
  IN  UINTN             DestinationHeight,
  IN  UINT8             *Working
  )
{
  FIT_SINK  Sink;

  //
  // A blt runs top-down: the BMP's row Y is the blt's row H - 1 - Y.
  //
  Sink.Stride  = -static_cast<INTN>(BLT_PIXEL_BYTES * DestinationWidth);
  Sink.First   = Blt + (DestinationHeight - 1) * BLT_PIXEL_BYTES * DestinationWidth;
  Sink.Scratch = Working + FitWorkingSize (Source, DestinationWidth, KernelIndex);
  FitRows (Source, KernelIndex, &Sink, DestinationWidth, DestinationHeight, Working);
}

VOID
ExpandBmp24RowToBlt (
  IN  CONST UINT8  *Pixels,
  IN  UINTN        Width,
  OUT UINT8        *Blt
  )
{
  CONST UINT8  *Last;

  //
  // One 4-byte load per pixel, its fourth byte (the next pixel's blue)
  // masked off as the reserved byte; the last pixel is read byte by byte,
  // so that nothing past the row is touched.
  //
  Last = Pixels + PIXEL_BYTES * (Width - 1);
  for ( ; Pixels < Last; Pixels += PIXEL_BYTES, Blt += BLT_PIXEL_BYTES) {
    StoreWord (Blt, LoadWord (Pixels) & 0x00FFFFFF);
  }

  StoreWord (Blt, Pixels[0] | static_cast<UINT32>(Pixels[1]) << 8 | static_cast<UINT32>(Pixels[2]) << 16);
}

VOID
ExpandBmp8RowToBlt (
  IN  CONST UINT8  *Indices,
  IN  CONST UINT8  *Palette,
  IN  UINTN        Width,
  OUT UINT8        *Blt
  )
{
  CONST UINT8  *End;

  for (End = Indices + Width; Indices < End; Indices++, Blt += BLT_PIXEL_BYTES) {
    StoreWord (Blt, LoadWord (Palette + BMP_PALETTE_ENTRY * *Indices) & 0x00FFFFFF);
  }
}

