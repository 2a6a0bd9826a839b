/** @file
  The per-pixel stages that define the fit, for the tests: pixel access,
  palette expansion, smoothing and bilinear resampling, each pixel read and
  written through GetBmpPixel and SetBmpPixel, as plainly as the fit is
  specified; and FitBmp, validation and the library's fit in one call.
  StagedFit chains the stages as the oracle the library's row engine is
  held to; the firmware never runs them.

  Every stage works on one whole BMP file image in one buffer; rows are
  addressed in memory order and never flipped.

  SPDX-License-Identifier: BSD-2-Clause-Patent
**/

#ifndef BMP_STAGES_H_
#define BMP_STAGES_H_

#include "LogoBitmapInternal.h"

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
  Build a 24-bit copy of an 8-bit palette BMP, pixel array at offset 54 and no
  palette. A biSizeImage of 0 in Source is filled in first.

  @param[in, out] Source  A validated 8-bit BMP file image.

  @return The new image, from AllocatePool (the caller frees it), or null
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
#endif
