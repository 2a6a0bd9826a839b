/** @file
  FitBmp: ValidateBmp and FitValidatedBmp in one call, with the status a
  refusal maps to, as the tests drive the library's fit.

  SPDX-License-Identifier: BSD-2-Clause-Patent
**/

#include "BmpStages.h"

namespace {
//
// FitBmp's status for each refusal: the header describes a BMP we do not
// fit, or its sizes disagree with the bytes there are.
//
constexpr EFI_STATUS  mValidityStatus[] = {
  EFI_SUCCESS,             // BMP_VALID
  EFI_BAD_BUFFER_SIZE,     // BMP_TOO_SHORT
  EFI_UNSUPPORTED,         // BMP_BAD_SIGNATURE
  EFI_UNSUPPORTED,         // BMP_INFO_HEADER_TOO_SHORT
  EFI_UNSUPPORTED,         // BMP_PALETTE_NOT_AT_54
  EFI_UNSUPPORTED,         // BMP_RUN_LENGTH_ENCODED
  EFI_UNSUPPORTED,         // BMP_COMPRESSED
  EFI_UNSUPPORTED,         // BMP_UNSUPPORTED_DEPTH
  EFI_INVALID_PARAMETER,   // BMP_EMPTY
  EFI_UNSUPPORTED,         // BMP_NEGATIVE_WIDTH
  EFI_UNSUPPORTED,         // BMP_TOP_DOWN
  EFI_BAD_BUFFER_SIZE,     // BMP_PIXELS_OVERLAP_HEADERS
  EFI_BAD_BUFFER_SIZE,     // BMP_FILE_SIZE_PAST_DATA
  EFI_BAD_BUFFER_SIZE,     // BMP_PIXELS_PAST_FILE
  EFI_BAD_BUFFER_SIZE,     // BMP_PIXEL_SIZE_TOO_SMALL
  EFI_BAD_BUFFER_SIZE,     // BMP_PIXEL_SIZE_PAST_FILE
  EFI_UNSUPPORTED,         // BMP_EXPANDED_TOO_LARGE
  EFI_UNSUPPORTED,         // BMP_FITTED_TOO_LARGE
  EFI_BAD_BUFFER_SIZE,     // BMP_PALETTE_INDEX_MISSING
};

STATIC_ASSERT (ARRAY_SIZE (mValidityStatus) == BMP_VALIDITY_COUNT, "a status for every refusal");
}

EFI_STATUS
FitBmp (
  IN OUT UINT8  *Source,
  IN     UINTN  SourceSize,
  IN OUT UINT8  **Destination,
  IN     UINTN  DestinationWidth,
  IN     UINTN  DestinationHeight,
  OUT    UINTN  *ImageSize
  )
{
  EFI_STATUS      Status;
  BMP_VALIDITY    Validity;
  BMP_FIT_LAYOUT  Layout;
  UINT8           *Image;

  if ((Source == nullptr) || (Destination == nullptr) || (ImageSize == nullptr) ||
      (DestinationWidth == 0) || (DestinationHeight == 0))
  {
    return EFI_INVALID_PARAMETER;
  }

  Validity = ValidateBmp (Source, SourceSize, DestinationWidth, DestinationHeight, &Layout);
  if (Validity != BMP_VALID) {
    return mValidityStatus[Validity];
  }

  Image = *Destination;
  if (Image == nullptr) {
    Image = static_cast<UINT8 *>(AllocatePool (Layout.FileSize));
    if (Image == nullptr) {
      return EFI_OUT_OF_RESOURCES;
    }
  }

  Status = FitValidatedBmp (Source, &Layout, Image);
  if (EFI_ERROR (Status)) {
    if (*Destination == nullptr) {
      FreePool (Image);
    }

    return Status;
  }

  *Destination = Image;
  *ImageSize   = Layout.FileSize;
  return EFI_SUCCESS;
}
