/** @file
  LogoBitmapLib: validation of a BMP logo and its fit to a target size, with
  the per-pixel stages the fit is defined by: pixel access, palette
  expansion, smoothing and bilinear resampling. A BASE library: it calls no
  service table; its memory comes from MemoryAllocationLib.

  Every stage works on one whole BMP file image in one buffer: the 14-byte
  file header, the 40-byte information header (together BMP_IMAGE_HEADER),
  an optional palette and the pixel array. Rows are addressed in memory order
  and never flipped; header fields are unsigned, so a negative biHeight (a
  top-down image) is refused, not read.

  SPDX-License-Identifier: BSD-2-Clause-Patent
**/

#ifndef LOGO_BITMAP_LIB_H_
#define LOGO_BITMAP_LIB_H_

extern "C" {
#include <Uefi/UefiBaseType.h>
#include <IndustryStandard/Bmp.h>
#include <Protocol/GraphicsOutput.h>

//
// HeaderSize of a plain BITMAPINFOHEADER, the one that puts an 8-bit image's
// palette right after the two headers.
//
constexpr UINT32  BMP_INFO_HEADER_SIZE = 40;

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

//
// Validation.
//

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

//
// What validation learnt of a logo and its fit to one target size: all that
// FitValidatedBmp needs, so that the header is read and checked once.
//
typedef struct {
  UINTN     SourceWidth;
  UINTN     SourceHeight;
  UINTN     BitCount;            ///< 8 or 24
  UINTN     PixelOffset;         ///< the source's bfOffBits
  UINTN     PixelSize;           ///< the source's biSizeImage, or bfSize - bfOffBits where that is 0
  UINTN     HeaderLength;        ///< bytes of the source's start the fitted image carries over
  UINTN     Width;               ///< the target
  UINTN     Height;
  UINTN     FittedPixelOffset;   ///< bfOffBits of the fitted image
  UINTN     FittedPixelSize;     ///< its biSizeImage
  UINTN     FileSize;            ///< its bfSize: the bytes FitValidatedBmp writes
  UINTN     KernelIndex;         ///< FitKernelIndex of the fit
} BMP_FIT_LAYOUT;

/**
  Check a logo before any stage trusts it: the fitting pipeline touches only
  bytes inside an image that passes, and writes only header values that fit
  their fields. Sizes are computed with SafeIntLib.

  @param[in]  Image              The BMP file image.
  @param[in]  Length             Bytes of Image that were actually read.
  @param[in]  DestinationWidth   Target width of the fit (0: not checked).
  @param[in]  DestinationHeight  Target height of the fit (0: not checked).
  @param[out] Layout             Filled in for a valid logo and a target of
                                 neither width nor height 0; optional.

  @retval BMP_VALID  The pipeline may process it.
  @return            The first problem found.
**/
BMP_VALIDITY
ValidateBmp (
  IN  CONST UINT8     *Image,
  IN  UINTN           Length,
  IN  UINTN           DestinationWidth,
  IN  UINTN           DestinationHeight,
  OUT BMP_FIT_LAYOUT  *Layout OPTIONAL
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

//
// Fitting.
//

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
  Write the fitted BMP file image of a validated logo: the pixels the
  smoothing kernel, the bilinear resampling and the palette expansion below
  define, byte for byte, built row by row (an 8-bit source read through its
  palette a row at a time, smoothing computed only where the resampler
  samples) in working memory of a few rows and a table per target column.
  The source's biSizeImage is filled in when 0; its pixels are left as they
  are.

  @param[in, out] Source       The logo ValidateBmp passed.
  @param[in]      Layout       What ValidateBmp learnt of it and the target.
  @param[out]     Destination  Layout->FileSize bytes.

  @retval EFI_SUCCESS           Destination holds the fitted image.
  @retval EFI_OUT_OF_RESOURCES  The working memory could not be allocated;
                                Destination may have been written.
**/
EFI_STATUS
FitValidatedBmp (
  IN OUT UINT8                 *Source,
  IN     CONST BMP_FIT_LAYOUT  *Layout,
  OUT    UINT8                 *Destination
  );

/**
  Write the same fit as FitValidatedBmp, as a GOP blt instead of a BMP:
  Layout->Width x Layout->Height pixels, top-down, each pixel's reserved
  byte 0. What the fitted BMP would hold, pixel for pixel, with no BMP made
  on the way. The source is not written.

  @param[in]  Source  The logo ValidateBmp passed.
  @param[in]  Layout  What ValidateBmp learnt of it and the target.
  @param[out] Blt     Layout->Width x Layout->Height pixels.

  @retval EFI_SUCCESS           Blt holds the fitted image.
  @retval EFI_OUT_OF_RESOURCES  The working memory could not be allocated;
                                Blt may have been written.
**/
EFI_STATUS
FitValidatedBmpToBlt (
  IN  CONST UINT8                    *Source,
  IN  CONST BMP_FIT_LAYOUT           *Layout,
  OUT EFI_GRAPHICS_OUTPUT_BLT_PIXEL  *Blt
  );

/**
  Validate a logo with ValidateBmp and build its fitted image with
  FitValidatedBmp.

  @param[in, out] Source             An 8- or 24-bit BMP file image.
  @param[in]      SourceSize         Bytes of Source that may be read.
  @param[in, out] Destination        Holds null to have the image allocated
                                     (the caller frees it), or a buffer large
                                     enough for the new file size.
  @param[in]      DestinationWidth   Target width; not 0.
  @param[in]      DestinationHeight  Target height; not 0.
  @param[out]     ImageSize          Size of the new BMP file image.

  @retval EFI_SUCCESS            *Destination holds the fitted image.
  @retval EFI_INVALID_PARAMETER  A pointer is null, a target size is 0, or
                                 the source has no pixels (BMP_EMPTY).
  @retval EFI_UNSUPPORTED        The source is a BMP this library does not
                                 fit (signature, header, compression, depth,
                                 a negative dimension), or it or its fit would
                                 overflow 32-bit header fields.
  @retval EFI_BAD_BUFFER_SIZE    The source's sizes disagree with its bytes:
                                 SourceSize, bfSize, bfOffBits, biSizeImage,
                                 or a palette short of an index a pixel uses.
  @retval EFI_OUT_OF_RESOURCES   An allocation failed.
  @return                        On every failure nothing is left allocated
                                 and *Destination and *ImageSize are as on
                                 entry.
**/
EFI_STATUS
FitBmp (
  IN OUT UINT8  *Source,
  IN     UINTN  SourceSize,
  IN OUT UINT8  **Destination,
  IN     UINTN  DestinationWidth,
  IN     UINTN  DestinationHeight,
  OUT    UINTN  *ImageSize
  );

//
// The per-pixel stages: the plain definition of what FitValidatedBmp
// computes, each pixel read and written through GetBmpPixel and SetBmpPixel.
// They trust the headers they are given: pass them validated logos.
//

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
          when Source is null, its copy would not fit in memory, or the pool
          is exhausted.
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
  @retval EFI_BAD_BUFFER_SIZE    biSizeImage is smaller than the pixel array.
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
}

#endif
