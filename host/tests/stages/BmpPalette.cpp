/** @file
  Expansion of an 8-bit palette BMP into a 24-bit one, so that smoothing and
  resampling blend colours rather than palette indices.

  SPDX-License-Identifier: BSD-2-Clause-Patent
**/

#include "BmpStages.h"

// Looks up each 8-bit index in the palette and writes its colour into a new 24-bit image allocated
// from pool, which the caller must release with FreePool. A zero biSizeImage is also filled in
// within Source itself. The result is nullptr for a null Source, for a size that does not fit, or
// when allocation fails.
UINT8 *
ConvertBmp8To24 (
  IN OUT UINT8  *Source
  )
{
  BMP_IMAGE_HEADER  Header;
  BMP_IMAGE_HEADER  Expanded;
  UINT64            NewPixelSize;
  UINT64            NewFileSize;
  UINT8             *Image;
  UINT64            X;
  UINT64            Y;
  UINT64            Index;
  UINT32            Entry;

  if (Source == nullptr) {
    return nullptr;
  }

  CopyMem (&Header, Source, sizeof (Header));
  if (Header.ImageSize == 0) {
    Header.ImageSize = Header.Size - Header.ImageOffset;
    CopyMem (Source, &Header, sizeof (Header));
  }

  // The new sizes are stored in 32-bit header fields, so a larger total is refused before anything
  // is allocated.
  if (RETURN_ERROR (SafeUint64Mult (BmpRowStride (Header.PixelWidth, 24), Header.PixelHeight, &NewPixelSize)) ||
      RETURN_ERROR (SafeUint64Add (NewPixelSize, BMP_HEADERS_SIZE, &NewFileSize)) ||
      (NewFileSize > MAX_UINT32))
  {
    return nullptr;
  }

  Image = static_cast<UINT8 *>(AllocatePool (NewFileSize));
  if (Image == nullptr) {
    return nullptr;
  }

  // Pixel writes skip the row padding, which would otherwise keep stale pool bytes.
  ZeroMem (Image, NewFileSize);
  CopyMem (&Expanded, &Header, sizeof (Header));
  Expanded.ImageOffset = BMP_HEADERS_SIZE;
  Expanded.ImageSize   = static_cast<UINT32>(NewPixelSize);
  Expanded.Size        = static_cast<UINT32>(NewFileSize);
  Expanded.BitPerPixel = 24;
  CopyMem (Image, &Expanded, sizeof (Expanded));

  for (X = 0; X < Header.PixelWidth; X++) {
    for (Y = 0; Y < Header.PixelHeight; Y++) {
      Index = GetBmpPixel (Source + Header.ImageOffset, Header.PixelWidth, Header.PixelHeight, X, Y, Header.BitPerPixel);
      Entry = 0;
      CopyMem (&Entry, Source + BMP_PALETTE_OFFSET + BMP_PALETTE_ENTRY * Index, sizeof (Entry));
      SetBmpPixel (Entry, Image + BMP_HEADERS_SIZE, Header.PixelWidth, Header.PixelHeight, X, Y, 24);
    }
  }

  return Image;
}
