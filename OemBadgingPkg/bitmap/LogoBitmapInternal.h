/** @file
  What the sources of LogoBitmapLib share beyond its public header: the BMP
  constants and row stride validation and the fit agree on, the choice of
  smoothing kernel, and the row engine's interface to FitValidatedBmp. The
  host tests and the per-pixel stages they hold the engine to include it
  from here.

  SPDX-License-Identifier: BSD-2-Clause-Patent
**/

#ifndef LOGO_BITMAP_INTERNAL_H_
#define LOGO_BITMAP_INTERNAL_H_

extern "C" {
#include <Uefi.h>
#include <Library/BaseLib.h>
#include <Library/BaseMemoryLib.h>
#include <Library/MemoryAllocationLib.h>
#include <Library/SafeIntLib.h>
#include <Library/LogoBitmapLib.h>
}

//
// The library's loops run in SSE2 or NEON where the compiler may use them
// (on AArch64, unless the library is built with -mgeneral-regs-only). GCC's
// xmmintrin.h includes mm_malloc.h, and with it the C library's stdlib.h,
// which has no place in firmware; its guard keeps it out. The header only
// offers _mm_malloc, which nothing here uses.
//
#if defined (__SSE2__)
#define _MM_MALLOC_H_INCLUDED
#include <emmintrin.h>
#elif defined (__aarch64__) && defined (__ARM_NEON)
#include <arm_neon.h>
#endif

constexpr UINTN   BMP_HEADERS_SIZE     = sizeof (BMP_IMAGE_HEADER);
constexpr UINTN   BMP_PALETTE_OFFSET   = BMP_HEADERS_SIZE;          ///< RGBQUAD entries of an 8-bit image
constexpr UINTN   BMP_PALETTE_ENTRY    = sizeof (BMP_COLOR_MAP);
constexpr UINTN   BMP_PALETTE_INDICES  = 256;                       ///< entries an 8-bit index can name
constexpr UINT32  BMP_COMPRESSION_NONE = 0;                         ///< BI_RGB
constexpr UINT32  BMP_COMPRESSION_RLE8 = 1;
constexpr UINT32  BMP_COMPRESSION_RLE4 = 2;

STATIC_ASSERT (sizeof (BMP_IMAGE_HEADER) == 54, "the file header and a 40-byte information header");
STATIC_ASSERT (sizeof (BMP_COLOR_MAP) == 4, "an RGBQUAD");

/**
  Bytes of one stored row: Width x BitCount / 8, rounded up to a multiple of 4.

  @param[in] Width     Pixels in a row.
  @param[in] BitCount  Bits per pixel.

  @return The row stride in bytes.
**/
constexpr UINTN
BmpRowStride (
  IN UINTN  Width,
  IN UINTN  BitCount
  )
{
  return (Width * BitCount / 8 + 3) & ~static_cast<UINTN>(3);
}

/**
  The smoothing kernel for a shrink from SourceWidth to DestinationWidth:
  0 when enlarging, 1 below 1.6, 2 from 1.6, 3 from 2.

  @param[in] SourceWidth       Source columns.
  @param[in] DestinationWidth  Target columns; not 0.

  @return The kernel index, as BMP_FIT_LAYOUT.KernelIndex.
**/
UINTN
FitKernelIndex (
  IN UINTN  SourceWidth,
  IN UINTN  DestinationWidth
  );

STATIC_ASSERT (BmpRowStride (3, 24) == 12, "9 bytes round up to 12");
STATIC_ASSERT (BmpRowStride (4, 24) == 12, "12 bytes need no padding");
STATIC_ASSERT (BmpRowStride (5, 8) == 8, "5 bytes round up to 8");

//
// The resampler's divisions as multiply-shifts, exact over the ranges it
// divides (checked exhaustively by the host tests): at -Os the firmware
// compiler turns a division by a constant into a div instruction, and SSE2
// has no integer division at all. A blend numerator is at most 255 x 1000.
// In a 64-bit register a multiply by 67109 and a shift by 26 divide it by
// 1000, and the multiply can be folded into a blend's weights. In SIMD
// lanes its eighth fits a signed 16-bit lane, where a multiply-high by 33555
// and a shift by 6 divide it by 125. A 3 x 3 sum is at most 9 x 255; a
// multiply-high by 7282 divides it by 9.
//
constexpr UINT32  FIT_BLEND_NUMERATOR_MAX = 255 * 1000;
constexpr UINT32  FIT_BOX_SUM_MAX         = 9 * 255;
constexpr UINT64  FIT_DIVIDE_1000_FACTOR  = 67109;
constexpr UINT32  FIT_DIVIDE_1000_SHIFT   = 26;
constexpr UINT32  FIT_DIVIDE_125_FACTOR   = 33555;
constexpr UINT32  FIT_DIVIDE_125_SHIFT    = 6;
constexpr UINT32  FIT_DIVIDE_9_FACTOR     = 7282;

/**
  Numerator / 1000, for a bilinear blend's numerator.

  @param[in] Numerator  At most FIT_BLEND_NUMERATOR_MAX.

  @return The truncated quotient.
**/
constexpr UINT32
FitQuotient1000 (
  IN UINT32  Numerator
  )
{
  return static_cast<UINT32>((Numerator * FIT_DIVIDE_1000_FACTOR) >> FIT_DIVIDE_1000_SHIFT);
}

/**
  Numerator / 1000 as the SIMD lanes compute it: an eighth, then a 16-bit
  multiply-high and a shift.

  @param[in] Numerator  At most FIT_BLEND_NUMERATOR_MAX.

  @return The truncated quotient.
**/
constexpr UINT32
FitLaneQuotient1000 (
  IN UINT32  Numerator
  )
{
  return (((Numerator >> 3) * FIT_DIVIDE_125_FACTOR) >> 16) >> FIT_DIVIDE_125_SHIFT;
}

/**
  Sum / 9, for a 3 x 3 box sum of one channel.

  @param[in] Sum  At most FIT_BOX_SUM_MAX.

  @return The truncated quotient.
**/
constexpr UINT32
FitQuotient9 (
  IN UINT32  Sum
  )
{
  return (Sum * FIT_DIVIDE_9_FACTOR) >> 16;
}

//
// The source of a fit, after its header has been read: the stored rows and,
// for an 8-bit image, the palette its indices name.
//
typedef struct {
  CONST UINT8    *Pixels;     ///< first stored row
  CONST UINT8    *Palette;    ///< RGBQUAD entries of an 8-bit source, stored up to Pixels; null for 24 bits
  UINTN          Width;
  UINTN          Height;
  UINTN          Stride;      ///< bytes from one stored row to the next
} FIT_SOURCE;

/**
  Bytes of working memory FitPixels needs.

  @param[in] Source            The source.
  @param[in] DestinationWidth  Target columns.
  @param[in] KernelIndex       FitKernelIndex of the fit.

  @return The size to allocate: two words and two blended pixels per target
          column, and up to three expanded rows of an 8-bit source; at most
          65,296 bytes for sources and targets up to 3840 pixels wide.
**/
UINTN
FitWorkingSize (
  IN CONST FIT_SOURCE  *Source,
  IN UINTN             DestinationWidth,
  IN UINTN             KernelIndex
  );

/**
  Write the 24-bit pixels of a fit, smoothed by the kernel KernelIndex names
  where the resampler reads and resampled bilinearly: exactly what SmoothBmp
  followed by ResizeBmpBilinear make of the (expanded) source. Only the
  3 x DestinationWidth pixel bytes of each row are written; row padding is the
  caller's.

  @param[in]  Source             The source, Width and Height not 0, its rows
                                 readable for Stride bytes each.
  @param[in]  KernelIndex        FitKernelIndex of the fit.
  @param[out] Destination        The target pixel array.
  @param[in]  DestinationWidth   Target columns; not 0.
  @param[in]  DestinationHeight  Target rows.
  @param[in]  Working            FitWorkingSize bytes.
**/
VOID
FitPixels (
  IN  CONST FIT_SOURCE  *Source,
  IN  UINTN             KernelIndex,
  OUT UINT8             *Destination,
  IN  UINTN             DestinationWidth,
  IN  UINTN             DestinationHeight,
  IN  UINT8             *Working
  );

/**
  Bytes of working memory FitPixelsToBlt needs: FitWorkingSize's and one
  24-bit target row.
**/
UINTN
FitBltWorkingSize (
  IN CONST FIT_SOURCE  *Source,
  IN UINTN             DestinationWidth,
  IN UINTN             KernelIndex
  );

/**
  FitPixels, its rows written as a GOP blt instead: top-down, 4 bytes a
  pixel (blue, green, red, 0), DestinationWidth pixels a row, no padding.
  Every byte of the blt is written.

  @param[in]  Working  FitBltWorkingSize bytes.
**/
VOID
FitPixelsToBlt (
  IN  CONST FIT_SOURCE  *Source,
  IN  UINTN             KernelIndex,
  OUT UINT8             *Blt,
  IN  UINTN             DestinationWidth,
  IN  UINTN             DestinationHeight,
  IN  UINT8             *Working
  );

/**
  Widen one row of 24-bit pixels (Width not 0) into blt pixels, the
  reserved byte 0; exactly 3 x Width bytes are read.
**/
VOID
ExpandBmp24RowToBlt (
  IN  CONST UINT8  *Pixels,
  IN  UINTN        Width,
  OUT UINT8        *Blt
  );

/**
  Expand one row of 8-bit palette indices into blt pixels, the reserved
  byte 0; every index must name an entry of Palette.
**/
VOID
ExpandBmp8RowToBlt (
  IN  CONST UINT8  *Indices,
  IN  CONST UINT8  *Palette,
  IN  UINTN        Width,
  OUT UINT8        *Blt
  );

/**
  Expand one row of 8-bit palette indices into 24-bit pixels, one 4-byte load
  and store per pixel; exactly Width indices are read and 3 x Width bytes
  written.

  @param[in]  Indices  The row's palette indices.
  @param[in]  Palette  4-byte entries, blue, green and red first, one for
                       each index named: the RGBQUAD entries of the image,
                       or the fit's copy of them.
  @param[in]  Width    Pixels in the row; not 0.
  @param[out] Row      The 24-bit row.
**/
VOID
ExpandBmp8Row (
  IN  CONST UINT8  *Indices,
  IN  CONST UINT8  *Palette,
  IN  UINTN        Width,
  OUT UINT8        *Row
  );

#endif
