/** @file
  LogoBitmapLib: the bitmap fitting pipeline. BMP layout and pixel access,
  palette expansion, smoothing, bilinear resampling, fitting, and the
  validation that every logo passes before any stage trusts a header field.
  A BASE library: it calls no service table; its memory comes from
  MemoryAllocationLib.

  Every stage works on one whole BMP file image in one buffer: the 14-byte
  file header, the 40-byte information header, an optional palette and the
  pixel array. Rows are addressed in memory order and never flipped.

  SPDX-License-Identifier: BSD-2-Clause-Patent
**/

#ifndef LOGO_BITMAP_LIB_H_
#define LOGO_BITMAP_LIB_H_

extern "C" {
#include <Uefi/UefiBaseType.h>

//
// A header field: where it sits and how many bytes it has. Fields are read
// into a zeroed 64-bit value and written from its low bytes; the image gives
// no alignment.
//
typedef struct {
  UINTN    Offset;
  UINTN    Size;
} BMP_FIELD;

constexpr BMP_FIELD  BMP_SIGNATURE      = { 0, 2 };   ///< "BM"
constexpr BMP_FIELD  BMP_FILE_SIZE      = { 2, 4 };   ///< bfSize
constexpr BMP_FIELD  BMP_PIXEL_OFFSET   = { 10, 4 };  ///< bfOffBits
constexpr BMP_FIELD  BMP_INFO_SIZE      = { 14, 4 };  ///< biSize
constexpr BMP_FIELD  BMP_WIDTH          = { 18, 4 };  ///< biWidth
constexpr BMP_FIELD  BMP_HEIGHT         = { 22, 4 };  ///< biHeight; rows in memory order
constexpr BMP_FIELD  BMP_BIT_COUNT      = { 28, 2 };  ///< biBitCount
constexpr BMP_FIELD  BMP_COMPRESSION    = { 30, 4 };  ///< biCompression
constexpr BMP_FIELD  BMP_PIXEL_SIZE     = { 34, 4 };  ///< biSizeImage; 0 when not given

constexpr UINTN   BMP_FILE_HEADER_SIZE = 14;
constexpr UINTN   BMP_INFO_HEADER_SIZE = 40;
constexpr UINTN   BMP_HEADERS_SIZE     = BMP_FILE_HEADER_SIZE + BMP_INFO_HEADER_SIZE;
constexpr UINTN   BMP_PALETTE_OFFSET   = BMP_HEADERS_SIZE;   ///< RGBQUAD entries of an 8-bit image
constexpr UINTN   BMP_PALETTE_ENTRY    = 4;                  ///< bytes of an RGBQUAD
constexpr UINTN   BMP_PALETTE_INDICES  = 256;                ///< entries an 8-bit index can name
constexpr UINT16  BMP_SIGNATURE_BM     = 0x4D42;             ///< 'B', 'M' read little-endian
constexpr UINT32  BMP_COMPRESSION_NONE = 0;                  ///< BI_RGB
constexpr UINT32  BMP_COMPRESSION_RLE8 = 1;
constexpr UINT32  BMP_COMPRESSION_RLE4 = 2;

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
  Read a header field of a BMP file image.

  @param[in] Image  The BMP file image.
  @param[in] Field  The field.

  @return The field's value, unsigned.
**/
UINT64
ReadBmpField (
  IN CONST UINT8  *Image,
  IN BMP_FIELD    Field
  );

/**
  Write a header field of a BMP file image.

  @param[in, out] Image  The BMP file image.
  @param[in]      Field  The field.
  @param[in]      Value  Its low Field.Size bytes are stored.
**/
VOID
WriteBmpField (
  IN OUT UINT8   *Image,
  IN BMP_FIELD   Field,
  IN UINT64      Value
  );

/**
  Read one pixel of a pixel array. Bounds are the caller's: X below Width and
  Y below Height.

  @param[in] Pixels    The pixel array.
  @param[in] Width     Pixels in a row.
  @param[in] Height    Rows; not used.
  @param[in] X         Column.
  @param[in] Y         Row, in memory order.
  @param[in] BitCount  Bits per pixel.

  @return The pixel's BitCount / 8 bytes, first byte lowest (blue, green, red
          for 24 bits; the palette index for 8). 1- and 4-bit pixels read as 0.
**/
UINT64
GetBmpPixel (
  IN CONST VOID  *Pixels,
  IN UINTN       Width,
  IN UINTN       Height,
  IN UINTN       X,
  IN UINTN       Y,
  IN UINTN       BitCount
  );

/**
  Write one pixel of a pixel array. Bounds are the caller's.

  @param[in]      Value     Its low BitCount / 8 bytes are stored, lowest first.
  @param[in, out] Pixels    The pixel array.
  @param[in]      Width     Pixels in a row.
  @param[in]      Height    Rows; not used.
  @param[in]      X         Column.
  @param[in]      Y         Row, in memory order.
  @param[in]      BitCount  Bits per pixel.
**/
VOID
SetBmpPixel (
  IN     UINT64  Value,
  IN OUT VOID    *Pixels,
  IN     UINTN   Width,
  IN     UINTN   Height,
  IN     UINTN   X,
  IN     UINTN   Y,
  IN     UINTN   BitCount
  );

/**
  Allocate boot-services pool for logo data, as every stage's own buffers.

  @param[in] Size  Bytes to allocate.

  @return The buffer, or null on failure; free it with FreePool.
**/
VOID *
AllocateLogoBuffer (
  IN UINTN  Size
  );

/**
  Build a 24-bit copy of an 8-bit palette BMP, pixel array at offset 54 and no
  palette. A biSizeImage of 0 in Source is filled in first.

  @param[in, out] Source  A validated 8-bit BMP file image.

  @return The new image, from AllocateLogoBuffer (the caller frees it), or null
          when Source is null or the pool is exhausted.
**/
UINT8 *
ConvertBmp8To24 (
  IN OUT UINT8  *Source
  );

//
// A Size x Size averaging kernel; Size 0 leaves pixels as they are.
//
typedef struct {
  UINTN           Size;
  CONST UINT64    *Weights;   ///< Size x Size weights, column offset major
} SMOOTHING_KERNEL;

constexpr UINTN  SMOOTHING_KERNEL_COUNT = 4;

//
// Indexed by FitKernelIndex: 0 and 1 none, 2 a 2 x 2 average, 3 a 3 x 3 box.
//
extern CONST SMOOTHING_KERNEL  mSmoothingKernels[SMOOTHING_KERNEL_COUNT];

/**
  The smoothed value of one pixel, from the unsmoothed array; the window is
  clamped at the edges.

  @param[in] Pixels    The pixel array.
  @param[in] X         Column.
  @param[in] Y         Row.
  @param[in] Width     Pixels in a row.
  @param[in] Height    Rows.
  @param[in] BitCount  Bits per pixel; only 24-bit pixels are blended.
  @param[in] Weights   Size x Size weights.
  @param[in] Size      Kernel size; 0 for none.

  @return The smoothed pixel value; for depths other than 24 bits, the pixel
          itself.
**/
UINT64
ApplySmoothingKernel (
  IN CONST VOID    *Pixels,
  IN UINTN         X,
  IN UINTN         Y,
  IN UINTN         Width,
  IN UINTN         Height,
  IN UINTN         BitCount,
  IN CONST UINT64  *Weights,
  IN UINTN         Size
  );

/**
  Smooth a BMP file image in place with one of mSmoothingKernels, through a
  scratch array of biSizeImage bytes whose row padding is zero.

  @param[in, out] Image        The BMP file image, biSizeImage filled in.
  @param[in]      KernelIndex  Index into mSmoothingKernels.

  @retval EFI_SUCCESS            The image was smoothed.
  @retval EFI_INVALID_PARAMETER  Image is null or KernelIndex out of range.
  @retval EFI_BAD_BUFFER_SIZE    bfOffBits or biSizeImage run past bfSize, or
                                 biSizeImage is smaller than the pixel array.
  @retval EFI_OUT_OF_RESOURCES   The scratch array could not be allocated;
                                 the image is unchanged.
**/
EFI_STATUS
SmoothBmp (
  IN OUT UINT8  *Image,
  IN     UINTN  KernelIndex
  );

/**
  Blend four 24-bit pixels bilinearly, fractions in thousandths.

  @param[in] Pixels     Top-left, bottom-left, top-right, bottom-right.
  @param[in] FractionX  0 to 999, towards the right pair.
  @param[in] FractionY  0 to 999, towards the bottom pair.
  @param[in] BitCount   Bits per pixel; other depths than 24 give the top-left
                        pixel.

  @return The blended pixel value.
**/
UINT64
BlendBilinear (
  IN CONST UINT64  *Pixels,
  IN UINT64        FractionX,
  IN UINT64        FractionY,
  IN UINTN         BitCount
  );

/**
  Resample a pixel array bilinearly to another size, pixel corners aligned.

  @param[in]  Source             Source pixel array.
  @param[out] Destination        Destination pixel array, same BitCount.
  @param[in]  SourceWidth        Source columns.
  @param[in]  SourceHeight       Source rows.
  @param[in]  DestinationWidth   Destination columns.
  @param[in]  DestinationHeight  Destination rows.
  @param[in]  BitCount           Bits per pixel.
**/
VOID
ResizeBmpBilinear (
  IN  CONST VOID  *Source,
  OUT VOID        *Destination,
  IN  UINTN       SourceWidth,
  IN  UINTN       SourceHeight,
  IN  UINTN       DestinationWidth,
  IN  UINTN       DestinationHeight,
  IN  UINTN       BitCount
  );

/**
  The smoothing kernel for a shrink from SourceWidth to DestinationWidth:
  0 when enlarging, 1 below 1.6, 2 from 1.6, 3 from 2.

  @param[in] SourceWidth       Source columns.
  @param[in] DestinationWidth  Target columns; not 0.

  @return An index into mSmoothingKernels.
**/
UINTN
FitKernelIndex (
  IN UINTN  SourceWidth,
  IN UINTN  DestinationWidth
  );

/**
  The size of the BMP file image FitBmp makes of a source for a target size,
  worked out from the source's header alone.

  @param[in]  Source             An 8- or 24-bit BMP file image.
  @param[in]  DestinationWidth   Target width; not 0.
  @param[in]  DestinationHeight  Target height; not 0.
  @param[out] ImageSize          The new file size, bfSize of the fitted image.

  @retval EFI_SUCCESS  *ImageSize is set.
  @return              FitBmp's refusal for this source and target.
**/
EFI_STATUS
FitBmpSize (
  IN  CONST UINT8  *Source,
  IN  UINTN        DestinationWidth,
  IN  UINTN        DestinationHeight,
  OUT UINTN        *ImageSize
  );

/**
  Build a new BMP file image of the given size from a validated one, with the
  pixels the smoothing kernel, the bilinear resampling and the palette
  expansion above define, byte for byte.

  The work runs row by row: an 8-bit source is read through its palette a row
  at a time, smoothing is computed only where the resampler samples, and the
  working memory is a few rows and a table per target column, never a copy of
  the image. The source's biSizeImage is filled in when 0; its pixels are left
  as they are.

  @param[in, out] Source             A validated 8- or 24-bit BMP file image.
  @param[in, out] Destination        Holds null to have the image allocated
                                     (the caller frees it), or a buffer large
                                     enough for the new file size.
  @param[in]      DestinationWidth   Target width; not 0.
  @param[in]      DestinationHeight  Target height; not 0.
  @param[out]     ImageSize          Size of the new BMP file image.

  @retval EFI_SUCCESS            *Destination holds the fitted image.
  @retval EFI_INVALID_PARAMETER  A pointer is null, a target size is 0 or the
                                 source is empty.
  @retval EFI_UNSUPPORTED        The source is neither 8- nor 24-bit, or its
                                 geometry is beyond 32-bit fields.
  @retval EFI_BAD_BUFFER_SIZE    bfOffBits or biSizeImage run past bfSize, or
                                 biSizeImage is smaller than the pixel array.
  @retval EFI_OUT_OF_RESOURCES   An allocation failed.
  @return                        On every failure nothing is left allocated
                                 and *Destination and *ImageSize are as on
                                 entry.
**/
EFI_STATUS
FitBmp (
  IN OUT UINT8  *Source,
  IN OUT UINT8  **Destination,
  IN     UINTN  DestinationWidth,
  IN     UINTN  DestinationHeight,
  OUT    UINTN  *ImageSize
  );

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

  @return The size to allocate; it is below 64 KiB for sources and targets up
          to 3840 pixels wide.
**/
UINTN
FitWorkingSize (
  IN CONST FIT_SOURCE  *Source,
  IN UINTN             DestinationWidth,
  IN UINTN             KernelIndex
  );

/**
  Write the 24-bit pixels of a fit, smoothed by mSmoothingKernels[KernelIndex]
  where the resampler reads and resampled bilinearly: exactly what SmoothBmp
  followed by ResizeBmpBilinear make of the (expanded) source. Only the
  3 x DestinationWidth pixel bytes of each row are written; row padding is the
  caller's.

  @param[in]  Source             The source, Width and Height not 0, its rows
                                 readable for Stride bytes each.
  @param[in]  KernelIndex        Index into mSmoothingKernels.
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

//
// Why a logo is refused, in the order the checks run.
//
typedef enum {
  BMP_VALID = 0,
  BMP_TOO_SHORT,                 ///< fewer bytes than the two headers
  BMP_BAD_SIGNATURE,             ///< not "BM"
  BMP_INFO_HEADER_TOO_SHORT,     ///< biSize below 40
  BMP_PALETTE_NOT_AT_54,         ///< 8-bit with biSize other than 40
  BMP_RUN_LENGTH_ENCODED,        ///< RLE8 or RLE4
  BMP_COMPRESSED,                ///< any other compression
  BMP_UNSUPPORTED_DEPTH,         ///< biBitCount other than 8 or 24
  BMP_EMPTY,                     ///< width or height 0
  BMP_NEGATIVE_WIDTH,
  BMP_TOP_DOWN,                  ///< negative height
  BMP_PIXELS_OVERLAP_HEADERS,    ///< bfOffBits below 54
  BMP_FILE_SIZE_PAST_DATA,       ///< bfSize above the bytes read
  BMP_PIXELS_PAST_FILE,          ///< bfOffBits + stride x height above bfSize
  BMP_PIXEL_SIZE_TOO_SMALL,      ///< biSizeImage neither 0 nor the pixel array
  BMP_PIXEL_SIZE_PAST_FILE,      ///< bfOffBits + biSizeImage above bfSize
  BMP_EXPANDED_TOO_LARGE,        ///< the 24-bit copy overflows 32-bit fields
  BMP_FITTED_TOO_LARGE,          ///< the fitted image overflows 32-bit fields
  BMP_PALETTE_INDEX_MISSING,     ///< a pixel names an entry the palette lacks
  BMP_VALIDITY_COUNT
} BMP_VALIDITY;

/**
  Check a logo before any stage trusts it: the fitting pipeline touches only
  bytes inside an image that passes, and writes only header values that fit.
  Arithmetic is 64-bit on values that cannot wrap it.

  @param[in] Image              The BMP file image.
  @param[in] Length             Bytes of Image that were actually read.
  @param[in] DestinationWidth   Target width of the fit (0: not checked).
  @param[in] DestinationHeight  Target height of the fit (0: not checked).

  @retval BMP_VALID  The pipeline may process it.
  @return            The first problem found.
**/
BMP_VALIDITY
ValidateBmp (
  IN CONST UINT8  *Image,
  IN UINTN        Length,
  IN UINTN        DestinationWidth,
  IN UINTN        DestinationHeight
  );

/**
  A short text for a validation result, telling what to do about it.

  @param[in] Validity  A ValidateBmp result.

  @return A NUL-terminated ASCII text; never null.
**/
CONST CHAR8 *
BmpValidityText (
  IN BMP_VALIDITY  Validity
  );
}

#endif
