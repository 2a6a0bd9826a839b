/** @file
  LogoBitmapLib: validation of a BMP logo and its fit to a target size
  (palette expansion, smoothing before a shrink, bilinear resampling). It
  calls no service table; its memory comes from MemoryAllocationLib.

  A logo is one whole BMP file image in one buffer: the 14-byte file header,
  the 40-byte information header (together BMP_IMAGE_HEADER), an optional
  palette and the pixel array. Header fields are unsigned, so a negative
  biHeight (a top-down image) is refused, not read.

  SPDX-License-Identifier: BSD-2-Clause-Patent
**/

#ifndef LOGO_BITMAP_LIB_H_
#define LOGO_BITMAP_LIB_H_

#include <Uefi/UefiBaseType.h>
#include <IndustryStandard/Bmp.h>
#include <Protocol/GraphicsOutput.h>

#ifdef __cplusplus
extern "C" {
#endif

//
// HeaderSize of a plain BITMAPINFOHEADER, the one that puts an 8-bit image's
// palette right after the two headers.
//
#define BMP_INFO_HEADER_SIZE  40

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
  UINTN     KernelIndex;         ///< the smoothing before the fit: 0 and 1 none, 2 a 2 x 2 average, 3 a 3 x 3 box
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

/**
  Write the fitted BMP file image of a validated logo: palette expansion,
  smoothing before a shrink and bilinear resampling, built row by row (an
  8-bit source read through its palette a row at a time, smoothing computed
  only where the resampler samples) in working memory of a few rows and a
  table per target column.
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

#ifdef __cplusplus
}
#endif

#endif
