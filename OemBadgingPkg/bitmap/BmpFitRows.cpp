/** @file
  The fitting's row engine: smoothing and bilinear resampling computed row by
  row, in the same integer arithmetic and rounding as SmoothBmp and
  ResizeBmpBilinear, at the cost of a few instructions per target pixel.

  The blend's two roundings fix the order of work: each needed source row is
  blended horizontally once into a row of the target's width, and target rows
  are blended vertically from two such rows; two source rows that no other
  target row reads are blended and combined in one pass, without storing
  them. Smoothing is computed only at the source pixels the horizontal blend
  reads, from the unsmoothed source. Source positions and fractions are
  computed once per column and once per row. The interior of a row runs in
  SSE2 where the compiler targets it; the few columns at the edges, where the
  kernel window is clamped or a wide load would leave the row, go through a
  plain per-pixel path. Platforms build DXE drivers without SSE (OVMF's
  -mno-sse, clang's -msoft-float); there the interior runs in per-pass scalar
  loops, with the same results. Working memory is two words per target
  column and a few rows.

  SPDX-License-Identifier: BSD-2-Clause-Patent
**/

#include "LogoBitmapInternal.h"

//
// GCC's xmmintrin.h includes mm_malloc.h, and with it the C library's
// stdlib.h, which has no place in firmware; its guard keeps it out. The
// header only offers _mm_malloc, which nothing here uses.
//
#if defined (__SSE2__)
#define _MM_MALLOC_H_INCLUDED
#include <emmintrin.h>
#endif

//
// The helpers below run several times per pixel; at -Os the compiler would
// leave them out of line.
//
#define FIT_INLINE  inline __attribute__ ((always_inline))

namespace {
constexpr UINT32  FIT_SCALE   = 1000;
constexpr UINTN   PIXEL_BYTES = 3;
#if defined (__SSE2__)
constexpr UINTN  BLOCK_BYTES = 16;
#endif

//
// Bytes readable past the end of an expanded row, so that the SIMD loads of
// its last columns stay inside the working memory.
//
constexpr UINTN  EXPANDED_ROW_SLACK = 16;
constexpr UINTN  MAX_EXPANDED_ROWS  = 3;

//
// Whether two rows of a 3 x 3 box go through the pair pass: only the
// scalar loops have a 3 x 3 pair pass; SSE2 blends and stores each row.
//
#if defined (__SSE2__)
constexpr BOOLEAN  BOX_PAIRS = FALSE;
#else
constexpr BOOLEAN  BOX_PAIRS = TRUE;
#endif

//
// The horizontal pass a kernel needs. BOX_NEAREST is the 3 x 3 box when no
// column has a fraction: only the left pixel of each pair is read.
//
typedef enum {
  PASS_PLAIN,
  PASS_QUAD,
  PASS_BOX,
  PASS_BOX_NEAREST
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

//
// The kernels of mSmoothingKernels as the passes that compute them; the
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
      return PASS_QUAD;
    case 3:
      return Fractions ? PASS_BOX : PASS_BOX_NEAREST;
    default:
      return PASS_PLAIN;
  }
}

UINTN
RowsRead (
  FIT_PASS  Pass
  )
{
  switch (Pass) {
    case PASS_PLAIN:
      return 1;
    case PASS_QUAD:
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

  Thousandths         = Source * FIT_SCALE / Target;
  Step->Whole         = Thousandths / FIT_SCALE;
  Step->Fraction      = Thousandths % FIT_SCALE;
  Step->Remainder     = Source * FIT_SCALE % Target;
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
    case PASS_PLAIN:
      return Rows[1][Offset + Channel];

    case PASS_QUAD:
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
    if (Context->Pass == PASS_PLAIN) {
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

#if defined (__SSE2__)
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

  Near = _mm_add_epi16 (
           _mm_add_epi16 (Widen8 (Rows[0] + Offset - PIXEL_BYTES, Zero), Widen8 (Rows[1] + Offset - PIXEL_BYTES, Zero)),
           Widen8 (Rows[2] + Offset - PIXEL_BYTES, Zero)
           );
  Far = _mm_add_epi16 (
          _mm_add_epi16 (Widen8 (Rows[0] + Offset + PIXEL_BYTES, Zero), Widen8 (Rows[1] + Offset + PIXEL_BYTES, Zero)),
          Widen8 (Rows[2] + Offset + PIXEL_BYTES, Zero)
          );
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

  Near = _mm_add_epi16 (
           _mm_add_epi16 (Widen8 (Rows[0] + Offset - PIXEL_BYTES, Zero), Widen8 (Rows[1] + Offset - PIXEL_BYTES, Zero)),
           Widen8 (Rows[2] + Offset - PIXEL_BYTES, Zero)
           );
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
// Columns [Start, End) of the horizontal blend of one source row, two at a
// time; End stays below the last column, so no store leaves the row.
//
VOID
BlendInterior (
  CONST FIT_CONTEXT  *Context,
  CONST UINT8        *Rows[3],
  UINT8              *Out
  )
{
  CONST UINT32  *Offsets;
  CONST UINT32  *Weights;
  UINTN         Column;
  UINTN         End;
  UINT8         *Target;
  __m128i       Zero;
  __m128i       Divide125;
  __m128i       Divide9;
  __m128i       Pair;
  __m128i       First;
  __m128i       Second;

  Offsets   = Context->Offsets;
  Weights   = Context->Weights;
  Column    = Context->InteriorStart;
  End       = Context->InteriorEnd;
  Target    = Out + PIXEL_BYTES * Column;
  Zero      = _mm_setzero_si128 ();
  Divide125 = _mm_set1_epi16 (static_cast<INT16>(FIT_DIVIDE_125_FACTOR));
  Divide9   = _mm_set1_epi16 (static_cast<INT16>(FIT_DIVIDE_9_FACTOR));

  switch (Context->Pass) {
    case PASS_PLAIN:
      for ( ; Column + 2 <= End; Column += 2, Target += 2 * PIXEL_BYTES) {
        Pair   = Load8 (Weights + Column);
        First  = PlainNumerators (Rows[1], Offsets[Column], _mm_shuffle_epi32 (Pair, 0x00), Zero);
        Second = PlainNumerators (Rows[1], Offsets[Column + 1], _mm_shuffle_epi32 (Pair, 0x55), Zero);
        StorePair (Target, First, Second, Divide125);
      }

      if (Column < End) {
        First = PlainNumerators (Rows[1], Offsets[Column], _mm_set1_epi32 (static_cast<INT32>(Weights[Column])), Zero);
        StoreOne (Target, First, Divide125);
      }

      break;

    case PASS_QUAD:
      for ( ; Column + 2 <= End; Column += 2, Target += 2 * PIXEL_BYTES) {
        Pair   = Load8 (Weights + Column);
        First  = QuadNumerators (Rows, Offsets[Column], _mm_shuffle_epi32 (Pair, 0x00), Zero);
        Second = QuadNumerators (Rows, Offsets[Column + 1], _mm_shuffle_epi32 (Pair, 0x55), Zero);
        StorePair (Target, First, Second, Divide125);
      }

      if (Column < End) {
        First = QuadNumerators (Rows, Offsets[Column], _mm_set1_epi32 (static_cast<INT32>(Weights[Column])), Zero);
        StoreOne (Target, First, Divide125);
      }

      break;

    case PASS_BOX:
      for ( ; Column + 2 <= End; Column += 2, Target += 2 * PIXEL_BYTES) {
        Pair   = Load8 (Weights + Column);
        First  = BoxNumerators (Rows, Offsets[Column], _mm_shuffle_epi32 (Pair, 0x00), Zero, Divide9);
        Second = BoxNumerators (Rows, Offsets[Column + 1], _mm_shuffle_epi32 (Pair, 0x55), Zero, Divide9);
        StorePair (Target, First, Second, Divide125);
      }

      if (Column < End) {
        First = BoxNumerators (Rows, Offsets[Column], _mm_set1_epi32 (static_cast<INT32>(Weights[Column])), Zero, Divide9);
        StoreOne (Target, First, Divide125);
      }

      break;

    default:
      for ( ; Column < End; Column++, Target += PIXEL_BYTES) {
        _mm_storeu_si32 (Target, BoxPixel (Rows, Offsets[Column], Zero, Divide9));
      }

      break;
  }
}

#else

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
// Columns [InteriorStart, InteriorEnd) of the horizontal blend of one
// source row, one loop per pass.
//
VOID
BlendInterior (
  CONST FIT_CONTEXT  *Context,
  CONST UINT8        *Rows[3],
  UINT8              *Out
  )
{
  CONST UINT32  *Offsets;
  CONST UINT32  *Weights;
  UINTN         Column;
  UINTN         End;
  UINT8         *Target;
  CONST UINT8   *Above;
  CONST UINT8   *Row;
  CONST UINT8   *Below;
  FIT_FOLDED    Weight;

  Offsets = Context->Offsets;
  Weights = Context->Weights;
  Column  = Context->InteriorStart;
  End     = Context->InteriorEnd;
  Target  = Out + PIXEL_BYTES * Column;
  switch (Context->Pass) {
    case PASS_PLAIN:
      for ( ; Column < End; Column++, Target += PIXEL_BYTES) {
        Row = Rows[1] + Offsets[Column];
        FoldWeights (Weights[Column], &Weight);
        Target[0] = static_cast<UINT8>(PlainChannel (Row, &Weight));
        Target[1] = static_cast<UINT8>(PlainChannel (Row + 1, &Weight));
        Target[2] = static_cast<UINT8>(PlainChannel (Row + 2, &Weight));
      }

      break;

    case PASS_QUAD:
      for ( ; Column < End; Column++, Target += PIXEL_BYTES) {
        Above = Rows[0] + Offsets[Column];
        Row   = Rows[1] + Offsets[Column];
        FoldWeights (Weights[Column], &Weight);
        Target[0] = static_cast<UINT8>(QuadChannel (Above, Row, &Weight));
        Target[1] = static_cast<UINT8>(QuadChannel (Above + 1, Row + 1, &Weight));
        Target[2] = static_cast<UINT8>(QuadChannel (Above + 2, Row + 2, &Weight));
      }

      break;

    case PASS_BOX:
      for ( ; Column < End; Column++, Target += PIXEL_BYTES) {
        Above = Rows[0] + Offsets[Column];
        Row   = Rows[1] + Offsets[Column];
        Below = Rows[2] + Offsets[Column];
        FoldWeights (Weights[Column], &Weight);
        Target[0] = static_cast<UINT8>(BoxChannel (Above, Row, Below, &Weight));
        Target[1] = static_cast<UINT8>(BoxChannel (Above + 1, Row + 1, Below + 1, &Weight));
        Target[2] = static_cast<UINT8>(BoxChannel (Above + 2, Row + 2, Below + 2, &Weight));
      }

      break;

    default:
      for ( ; Column < End; Column++, Target += PIXEL_BYTES) {
        Above = Rows[0] + Offsets[Column];
        Row   = Rows[1] + Offsets[Column];
        Below = Rows[2] + Offsets[Column];
        Target[0] = static_cast<UINT8>(BoxNearestChannel (Above, Row, Below));
        Target[1] = static_cast<UINT8>(BoxNearestChannel (Above + 1, Row + 1, Below + 1));
        Target[2] = static_cast<UINT8>(BoxNearestChannel (Above + 2, Row + 2, Below + 2));
      }

      break;
  }
}

#endif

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

  BlendInterior (Context, Rows, Out);
  for (Column = Context->InteriorEnd; Column < Context->Width; Column++) {
    BlendColumn (Context, Rows, Column, Out + PIXEL_BYTES * Column);
  }
}

#if defined (__SSE2__)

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

#endif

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

#if defined (__SSE2__)

//
// Columns [InteriorStart, InteriorEnd) of BlendRowPair.
//
VOID
BlendPairInterior (
  CONST FIT_CONTEXT  *Context,
  CONST UINT8        *Above[3],
  CONST UINT8        *Below[3],
  UINT32             RowWeights,
  UINT8              *Out
  )
{
  CONST UINT32  *Offsets;
  CONST UINT32  *Weights;
  UINTN         Column;
  UINTN         End;
  UINT8         *Target;
  CONST UINT8   *Upper;
  CONST UINT8   *Middle;
  CONST UINT8   *Lower;
  __m128i       Zero;
  __m128i       Divide125;
  __m128i       Vertical;
  __m128i       HighHalves;
  __m128i       Pair;
  __m128i       TopFirst;
  __m128i       BottomFirst;
  __m128i       TopSecond;
  __m128i       BottomSecond;

  Offsets    = Context->Offsets;
  Weights    = Context->Weights;
  Zero       = _mm_setzero_si128 ();
  Divide125  = _mm_set1_epi16 (static_cast<INT16>(FIT_DIVIDE_125_FACTOR));
  Vertical   = _mm_set1_epi32 (static_cast<INT32>(RowWeights));
  HighHalves = _mm_set1_epi32 (static_cast<INT32>(0xFFFF0000));

  //
  // One loop per pass, so that nothing but the columns changes inside it.
  //
  Column = Context->InteriorStart;
  End    = Context->InteriorEnd;
  Target = Out + PIXEL_BYTES * Column;
  Upper  = Above[1];
  Middle = Below[0];
  Lower  = Below[1];
  if (Context->Pass == PASS_PLAIN) {
    //
    // Four columns at a time share one load of their weights.
    //
    for ( ; Column + 4 <= End; Column += 4, Target += 4 * PIXEL_BYTES) {
      Pair = _mm_loadu_si128 (reinterpret_cast<CONST __m128i *>(Weights + Column));
      PlainPairColumns (Upper, Lower, Offsets + Column, Pair, Target, Zero, Vertical, Divide125, HighHalves);
      PlainPairColumns (Upper, Lower, Offsets + Column + 2, _mm_srli_si128 (Pair, 8), Target + 2 * PIXEL_BYTES, Zero, Vertical, Divide125, HighHalves);
    }

    for ( ; Column + 2 <= End; Column += 2, Target += 2 * PIXEL_BYTES) {
      PlainPairColumns (Upper, Lower, Offsets + Column, Load8 (Weights + Column), Target, Zero, Vertical, Divide125, HighHalves);
    }

    if (Column < End) {
      Pair = _mm_set1_epi32 (static_cast<INT32>(Weights[Column]));
      StoreOne (
        Target,
        VerticalNumerators (PlainNumerators (Upper, Offsets[Column], Pair, Zero), PlainNumerators (Lower, Offsets[Column], Pair, Zero), Vertical, Divide125, HighHalves),
        Divide125
        );
    }
  } else {
    for ( ; Column + 2 <= End; Column += 2, Target += 2 * PIXEL_BYTES) {
      Pair = Load8 (Weights + Column);
      QuadPairNumerators (Above[0], Middle, Lower, Offsets[Column], _mm_shuffle_epi32 (Pair, 0x00), Zero, &TopFirst, &BottomFirst);
      QuadPairNumerators (Above[0], Middle, Lower, Offsets[Column + 1], _mm_shuffle_epi32 (Pair, 0x55), Zero, &TopSecond, &BottomSecond);
      StorePair (
        Target,
        VerticalNumerators (TopFirst, BottomFirst, Vertical, Divide125, HighHalves),
        VerticalNumerators (TopSecond, BottomSecond, Vertical, Divide125, HighHalves),
        Divide125
        );
    }

    if (Column < End) {
      QuadPairNumerators (Above[0], Middle, Lower, Offsets[Column], _mm_set1_epi32 (static_cast<INT32>(Weights[Column])), Zero, &TopFirst, &BottomFirst);
      StoreOne (Target, VerticalNumerators (TopFirst, BottomFirst, Vertical, Divide125, HighHalves), Divide125);
    }
  }
}

#else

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
// Columns [InteriorStart, InteriorEnd) of BlendRowPair.
//
VOID
BlendPairInterior (
  CONST FIT_CONTEXT  *Context,
  CONST UINT8        *Above[3],
  CONST UINT8        *Below[3],
  UINT32             RowWeights,
  UINT8              *Out
  )
{
  CONST UINT32  *Offsets;
  CONST UINT32  *Weights;
  UINTN         Column;
  UINTN         End;
  UINT32        Offset;
  FIT_FOLDED    Weight;
  FIT_FOLDED    Vertical;
  UINT8         *Target;
  CONST UINT8   *Top;
  CONST UINT8   *Upper;
  CONST UINT8   *Lower;
  CONST UINT8   *Bottom;

  Offsets = Context->Offsets;
  Weights = Context->Weights;
  FoldWeights (RowWeights, &Vertical);
  Column = Context->InteriorStart;
  End    = Context->InteriorEnd;
  Target = Out + PIXEL_BYTES * Column;
  switch (Context->Pass) {
    case PASS_PLAIN:
      for ( ; Column < End; Column++, Target += PIXEL_BYTES) {
        Offset = Offsets[Column];
        FoldWeights (Weights[Column], &Weight);
        Upper     = Above[1] + Offset;
        Lower     = Below[1] + Offset;
        Target[0] = PlainPairChannel (Upper, Lower, &Weight, &Vertical);
        Target[1] = PlainPairChannel (Upper + 1, Lower + 1, &Weight, &Vertical);
        Target[2] = PlainPairChannel (Upper + 2, Lower + 2, &Weight, &Vertical);
      }

      break;

    case PASS_QUAD:
      for ( ; Column < End; Column++, Target += PIXEL_BYTES) {
        Offset = Offsets[Column];
        FoldWeights (Weights[Column], &Weight);
        Top       = Above[0] + Offset;
        Upper     = Above[1] + Offset;
        Lower     = Below[1] + Offset;
        Target[0] = QuadPairChannel (Top, Upper, Lower, &Weight, &Vertical);
        Target[1] = QuadPairChannel (Top + 1, Upper + 1, Lower + 1, &Weight, &Vertical);
        Target[2] = QuadPairChannel (Top + 2, Upper + 2, Lower + 2, &Weight, &Vertical);
      }

      break;

    default:
      for ( ; Column < End; Column++, Target += PIXEL_BYTES) {
        Offset = Offsets[Column];
        FoldWeights (Weights[Column], &Weight);
        Top       = Above[0] + Offset;
        Upper     = Above[1] + Offset;
        Lower     = Below[1] + Offset;
        Bottom    = Below[2] + Offset;
        Target[0] = BoxPairChannel (Top, Upper, Lower, Bottom, &Weight, &Vertical);
        Target[1] = BoxPairChannel (Top + 1, Upper + 1, Lower + 1, Bottom + 1, &Weight, &Vertical);
        Target[2] = BoxPairChannel (Top + 2, Upper + 2, Lower + 2, Bottom + 2, &Weight, &Vertical);
      }

      break;
  }
}

#endif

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

  BlendPairInterior (Context, Above, Below, RowWeights, Out);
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

#if defined (__SSE2__)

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
// A target row from two blended rows; the last block overlaps the one before
// it rather than run past the row.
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
  UINTN    Index;
  UINT32   Weights;
  __m128i  Pair;
  __m128i  Zero;
  __m128i  Divide125;

  Weights = PackWeights (Fraction);
  if (Bytes < BLOCK_BYTES) {
    for (Index = 0; Index < Bytes; Index++) {
      Out[Index] = BlendPacked (Top[Index], Bottom[Index], Weights);
    }

    return;
  }

  Pair      = _mm_set1_epi32 (static_cast<INT32>(Weights));
  Zero      = _mm_setzero_si128 ();
  Divide125 = _mm_set1_epi16 (static_cast<INT16>(FIT_DIVIDE_125_FACTOR));
  for (Index = 0; Index + BLOCK_BYTES <= Bytes; Index += BLOCK_BYTES) {
    BlendBlock (Top + Index, Bottom + Index, Out + Index, Pair, Zero, Divide125);
  }

  if (Index < Bytes) {
    Index = Bytes - BLOCK_BYTES;
    BlendBlock (Top + Index, Bottom + Index, Out + Index, Pair, Zero, Divide125);
  }
}

VOID
CopyRow (
  CONST UINT8  *Row,
  UINT8        *Out,
  UINTN        Bytes
  )
{
  UINTN  Index;

  if (Bytes < BLOCK_BYTES) {
    for (Index = 0; Index < Bytes; Index++) {
      Out[Index] = Row[Index];
    }

    return;
  }

  for (Index = 0; Index + BLOCK_BYTES <= Bytes; Index += BLOCK_BYTES) {
    _mm_storeu_si128 (reinterpret_cast<__m128i *>(Out + Index), _mm_loadu_si128 (reinterpret_cast<CONST __m128i *>(Row + Index)));
  }

  Index = Bytes - BLOCK_BYTES;
  _mm_storeu_si128 (reinterpret_cast<__m128i *>(Out + Index), _mm_loadu_si128 (reinterpret_cast<CONST __m128i *>(Row + Index)));
}

#else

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

#endif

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
  UINTN         Stride;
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
    case PASS_PLAIN:
      MinOffset   = 0;
      Reach       = 7;   // 4-byte loads at sx and sx + 1
      RightMargin = 1;
      break;
    case PASS_QUAD:
      MinOffset   = PIXEL_BYTES;
      Reach       = 8;   // 8-byte loads at sx - 1 and sx
      RightMargin = 1;
      break;
    case PASS_BOX:
      MinOffset   = PIXEL_BYTES;
      Reach       = 11;  // 8-byte loads at sx - 1 and sx + 1
      RightMargin = 2;
      break;
    default:
      MinOffset   = PIXEL_BYTES;
      Reach       = 7;   // an 8-byte load at sx - 1, a 4-byte one at sx + 1
      RightMargin = 1;
      break;
  }

 #if !defined (__SSE2__)
  //
  // Byte loads read only the window, which the margin check keeps inside
  // the row.
  //
  Reach = 0;
 #endif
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
          ((Context.Pass == PASS_PLAIN) || (Context.Pass == PASS_QUAD) || (BOX_PAIRS && (Context.Pass == PASS_BOX)));
  Stride = BmpRowStride (DestinationWidth, 24);
  StartPositions (Source->Height, DestinationHeight, &Step, &Position);
  for (Y = 0; Y < DestinationHeight; Y++) {
    Out = Destination + Y * Stride;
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

    AdvancePosition (&Step, &Position);
  }
}
