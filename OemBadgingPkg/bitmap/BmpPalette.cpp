/** @file
  Expansion of an 8-bit palette BMP into a 24-bit one, so that smoothing and
  resampling blend colours rather than palette indices.

  SPDX-License-Identifier: BSD-2-Clause-Patent
**/

#include "LogoBitmapInternal.h"

// Builds a separate 24-bit image by looking up each pixel's index in the palette at offset 54, and
// returns null if Source is null, the result is too large or allocation fails. It does not check
// headers or indices itself, so ValidateBmp must have accepted Source first.
UINT8 *
ConvertBmp8To24 (
  IN OUT UINT8  *Source
  )
{
  BMP_IMAGE_HEADER  Header;
  UINT64            BitCount;
  UINT64            PixelOffset;
  UINT64            Width;
  UINT64            Height;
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
  BitCount    = Header.BitPerPixel;
  PixelOffset = Header.ImageOffset;
  Width       = Header.PixelWidth;
  Height      = Header.PixelHeight;
  // A zero size is replaced by all bytes after the pixel offset and written back, so the caller's
  // Source changes even if a later step fails.
  if (Header.ImageSize == 0) {
    Header.ImageSize = Header.Size - Header.ImageOffset;
    CopyMem (Source, &Header, sizeof (Header));
  }

  // The limit keeps the 32-bit casts below lossless. A 5 x 2 image has 16-byte rows: 32 pixel
  // bytes, 86 in total.
  if (RETURN_ERROR (SafeUint64Mult (BmpRowStride (Width, 24), Height, &NewPixelSize)) ||
      RETURN_ERROR (SafeUint64Add (NewPixelSize, BMP_HEADERS_SIZE, &NewFileSize)) ||
      (NewFileSize > MAX_UINT32))
  {
    return nullptr;
  }

  Image = static_cast<UINT8 *>(AllocateLogoBuffer (NewFileSize));
  if (Image == nullptr) {
    return nullptr;
  }

  ZeroMem (Image, NewFileSize);
  // The copy has no palette, so pixels directly follow the headers; width and height carry over.
  Header.ImageOffset = BMP_HEADERS_SIZE;
  Header.ImageSize   = static_cast<UINT32>(NewPixelSize);
  Header.Size        = static_cast<UINT32>(NewFileSize);
  Header.BitPerPixel = 24;
  CopyMem (Image, &Header, sizeof (Header));

  for (X = 0; X < Width; X++) {
    for (Y = 0; Y < Height; Y++) {
      Index = GetBmpPixel (Source + PixelOffset, Width, Height, X, Y, BitCount);
      Entry = 0;
      // Index 2 reads four bytes at 54 + 4 x 2 = 62.
      CopyMem (&Entry, Source + BMP_PALETTE_OFFSET + BMP_PALETTE_ENTRY * Index, sizeof (Entry));
      SetBmpPixel (Entry, Image + BMP_HEADERS_SIZE, Width, Height, X, Y, 24);
    }
  }

  return Image;
}
