/** @file
  Expansion of an 8-bit palette BMP into a 24-bit one, so that smoothing and
  resampling blend colours rather than palette indices.

  SPDX-License-Identifier: BSD-2-Clause-Patent
**/

#include "LogoBitmapInternal.h"

UINT8 *
ConvertBmp8To24 (
  IN OUT UINT8  *Source
  )
{
  UINT64  BitCount;
  UINT64  Width;
  UINT64  Height;
  UINT64  PixelSize;
  UINT64  FileSize;
  UINT64  PixelOffset;
  UINT64  NewPixelSize;
  UINT64  NewFileSize;
  UINT8   *Image;
  UINT64  X;
  UINT64  Y;
  UINT64  Index;
  UINT64  Entry;

  if (Source == nullptr) {
    return nullptr;
  }

  BitCount    = ReadBmpField (Source, BMP_BIT_COUNT);
  Width       = ReadBmpField (Source, BMP_WIDTH);
  Height      = ReadBmpField (Source, BMP_HEIGHT);
  PixelSize   = ReadBmpField (Source, BMP_PIXEL_SIZE);
  FileSize    = ReadBmpField (Source, BMP_FILE_SIZE);
  PixelOffset = ReadBmpField (Source, BMP_PIXEL_OFFSET);

  if (PixelSize == 0) {
    PixelSize = FileSize - PixelOffset;
    WriteBmpField (Source, BMP_PIXEL_SIZE, PixelSize);
  }

  NewPixelSize = BmpRowStride (Width, 24) * Height;
  NewFileSize  = NewPixelSize + BMP_HEADERS_SIZE;

  Image = static_cast<UINT8 *>(AllocateLogoBuffer (NewFileSize));
  if (Image == nullptr) {
    return nullptr;
  }

  ZeroMem (Image, NewFileSize);
  CopyMem (Image, Source, BMP_HEADERS_SIZE);
  WriteBmpField (Image, BMP_PIXEL_OFFSET, BMP_HEADERS_SIZE);
  WriteBmpField (Image, BMP_PIXEL_SIZE, NewPixelSize);
  WriteBmpField (Image, BMP_FILE_SIZE, NewFileSize);
  WriteBmpField (Image, BMP_BIT_COUNT, 24);

  for (X = 0; X < Width; X++) {
    for (Y = 0; Y < Height; Y++) {
      Index = GetBmpPixel (Source + PixelOffset, Width, Height, X, Y, BitCount);
      Entry = ReadBmpField (Source, { BMP_PALETTE_OFFSET + 4 * Index, 4 });
      SetBmpPixel (Entry, Image + BMP_HEADERS_SIZE, Width, Height, X, Y, 24);
    }
  }

  return Image;
}
