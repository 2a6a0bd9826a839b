/** @file
  Validation of a logo before the fitting pipeline trusts it.

  The logo comes from flash and is outside input: boot-logo parsers in
  firmware have been exploited through malformed images to run code before
  the operating system starts. Every header field a stage uses to size,
  address or allocate is checked here against the bytes actually read.

  SPDX-License-Identifier: BSD-2-Clause-Patent
**/

#include "LogoBitmapInternal.h"

namespace {
constexpr UINT64  SIGN_BIT_32 = 0x80000000;

//
// Once widths are known to be below 2^31, at most 24 bits per pixel keep a
// stride from wrapping; SafeIntLib checks what it is multiplied and added to.
//
STATIC_ASSERT (BmpRowStride (SIGN_BIT_32 - 1, 24) < (1ULL << 33), "stride bound");

constexpr CONST CHAR8  *mValidityText[BMP_VALIDITY_COUNT] = {
  "valid",
  "shorter than the BMP headers: the file is truncated",
  "not a BMP: the signature is not \"BM\"",
  "information header shorter than 40 bytes: re-export as a Windows BMP",
  "8-bit image with a header other than 40 bytes: re-export with a plain BITMAPINFOHEADER",
  "run-length encoded: re-export uncompressed",
  "compressed: re-export uncompressed",
  "unsupported depth: re-export as 8-bit palette or 24-bit",
  "empty: width or height is 0",
  "negative width: the header is corrupt",
  "top-down (negative height): re-export bottom-up",
  "pixel array overlaps the headers (bfOffBits below 54)",
  "bfSize is larger than the data stored: the file is truncated",
  "pixel array runs past bfSize: the file is truncated",
  "biSizeImage is smaller than the pixel array",
  "biSizeImage runs past bfSize",
  "too large to expand to 24 bits within 32-bit header fields",
  "too large to fit to this screen within 32-bit header fields",
  "a pixel uses a palette entry the palette does not have",
};

#if defined (__SSE2__)

//
// Whether one row of Width indices names an entry past the first Entries
// (1 to 255): its highest index, sixteen at a time.
//
BOOLEAN
RowNamesMissingEntry (
  CONST UINT8  *Row,
  UINT64       Width,
  UINT64       Entries
  )
{
  __m128i  Highest;
  UINT8    Tail;
  UINT64   X;

  Highest = _mm_setzero_si128 ();
  Tail    = 0;
  for (X = 0; X + sizeof (__m128i) <= Width; X += sizeof (__m128i)) {
    Highest = _mm_max_epu8 (Highest, _mm_loadu_si128 (reinterpret_cast<CONST __m128i *>(Row + X)));
  }

  for ( ; X < Width; X++) {
    Tail = Row[X] > Tail ? Row[X] : Tail;
  }

  Highest = _mm_max_epu8 (Highest, _mm_srli_si128 (Highest, 8));
  Highest = _mm_max_epu8 (Highest, _mm_srli_si128 (Highest, 4));
  Highest = _mm_max_epu8 (Highest, _mm_srli_si128 (Highest, 2));
  Highest = _mm_max_epu8 (Highest, _mm_srli_si128 (Highest, 1));
  Highest = _mm_max_epu8 (Highest, _mm_cvtsi32_si128 (Tail));
  return static_cast<UINT8>(_mm_cvtsi128_si32 (Highest)) >= Entries;
}

#else

//
// Eight bytes at any byte address: rows of palette indices follow the headers
// and the palette with no alignment. may_alias, since the bytes are stored
// as UINT8.
//
typedef UINT64 UNALIGNED_UINT64 __attribute__ ((aligned (1), may_alias));

constexpr UINT64  EVERY_BYTE    = 0x0101010101010101;
constexpr UINT64  EVERY_TOP_BIT = 0x8080808080808080;

//
// The top bits of the bytes among a row's Width indices that are Limit (1 to
// 255) or more, eight indices a word. For each byte b of a word,
// (b | 0x80) - n borrows from no other byte, and its top bit is set exactly
// where the low seven bits of b are n or more. Below 128 entries
// (n = Limit), b reaches Limit when that bit or b's own top bit is set; from
// 128 (n = Limit - 128), when both are. Inlined, so that each case gets a
// loop of its own.
//
inline __attribute__ ((always_inline)) UINT64
IndicesReaching (
  CONST UINT8  *Row,
  UINT64       Width,
  UINT64       Limit,
  BOOLEAN      Below128
  )
{
  UINT64  Bias;
  UINT64  Reached;
  UINT64  Word;
  UINT64  Low;
  UINT64  X;

  Bias    = (Below128 ? Limit : Limit - 128) * EVERY_BYTE;
  Reached = 0;
  for (X = 0; X + sizeof (Word) <= Width; X += sizeof (Word)) {
    Word     = *reinterpret_cast<CONST UNALIGNED_UINT64 *>(Row + X);
    Low      = (Word | EVERY_TOP_BIT) - Bias;
    Reached |= Below128 ? (Low | Word) : (Low & Word);
  }

  for ( ; X < Width; X++) {
    Reached |= Row[X] >= Limit ? EVERY_TOP_BIT : 0;
  }

  return Reached & EVERY_TOP_BIT;
}

//
// Whether one row of Width indices names an entry past the first Entries
// (1 to 255), eight indices a word.
//
BOOLEAN
RowNamesMissingEntry (
  CONST UINT8  *Row,
  UINT64       Width,
  UINT64       Entries
  )
{
  if (Entries < 128) {
    return IndicesReaching (Row, Width, Entries, TRUE) != 0;
  }

  return IndicesReaching (Row, Width, Entries, FALSE) != 0;
}

#endif

//
// Whether a pixel of an 8-bit pixel array names an entry past the first
// Entries (1 to 255). Row padding is not read.
//
BOOLEAN
NamesMissingEntry (
  CONST UINT8  *Pixels,
  UINT64       Width,
  UINT64       Height,
  UINT64       Entries
  )
{
  UINT64  Stride;
  UINT64  Y;

  Stride = BmpRowStride (Width, 8);
  for (Y = 0; Y < Height; Y++) {
    if (RowNamesMissingEntry (Pixels + Y * Stride, Width, Entries)) {
      return TRUE;
    }
  }

  return FALSE;
}
}

BMP_VALIDITY
ValidateBmp (
  IN  CONST UINT8     *Image,
  IN  UINTN           Length,
  IN  UINTN           DestinationWidth,
  IN  UINTN           DestinationHeight,
  OUT BMP_FIT_LAYOUT  *Layout OPTIONAL
  )
{
  BMP_IMAGE_HEADER  Header;
  UINT64            BitCount;
  UINT64            Width;
  UINT64            Height;
  UINT64            PixelArray;
  UINT64            PixelEnd;
  UINT64            PixelSize;
  UINT64            Expanded;
  UINT64            PaletteEntries;
  UINT32            HeaderLength;
  UINT32            FittedStride;
  UINT32            FittedPixels;
  UINT32            FileSize;
  UINT64            Positions;

  if ((Image == nullptr) || (Length < sizeof (Header))) {
    return BMP_TOO_SHORT;
  }

  CopyMem (&Header, Image, sizeof (Header));
  if ((Header.CharB != 'B') || (Header.CharM != 'M')) {
    return BMP_BAD_SIGNATURE;
  }

  BitCount = Header.BitPerPixel;
  if (Header.HeaderSize < BMP_INFO_HEADER_SIZE) {
    return BMP_INFO_HEADER_TOO_SHORT;
  }

  //
  // The palette is read at offset 54, right after a 40-byte header.
  //
  if ((BitCount == 8) && (Header.HeaderSize != BMP_INFO_HEADER_SIZE)) {
    return BMP_PALETTE_NOT_AT_54;
  }

  if ((Header.CompressionType == BMP_COMPRESSION_RLE8) || (Header.CompressionType == BMP_COMPRESSION_RLE4)) {
    return BMP_RUN_LENGTH_ENCODED;
  }

  if (Header.CompressionType != BMP_COMPRESSION_NONE) {
    return BMP_COMPRESSED;
  }

  if ((BitCount != 8) && (BitCount != 24)) {
    return BMP_UNSUPPORTED_DEPTH;
  }

  Width  = Header.PixelWidth;
  Height = Header.PixelHeight;
  if ((Width == 0) || (Height == 0)) {
    return BMP_EMPTY;
  }

  if ((Width & SIGN_BIT_32) != 0) {
    return BMP_NEGATIVE_WIDTH;
  }

  if ((Height & SIGN_BIT_32) != 0) {
    return BMP_TOP_DOWN;
  }

  if (Header.ImageOffset < BMP_HEADERS_SIZE) {
    return BMP_PIXELS_OVERLAP_HEADERS;
  }

  if (Header.Size > Length) {
    return BMP_FILE_SIZE_PAST_DATA;
  }

  if (RETURN_ERROR (SafeUint64Mult (BmpRowStride (Width, BitCount), Height, &PixelArray)) ||
      RETURN_ERROR (SafeUint64Add (Header.ImageOffset, PixelArray, &PixelEnd)) ||
      (PixelEnd > Header.Size))
  {
    return BMP_PIXELS_PAST_FILE;
  }

  //
  // biSizeImage sizes the smoothing scratch array and, taken from bfSize,
  // gives the header length the fitted image carries over. bfOffBits is
  // now known to lie within bfSize.
  //
  PixelSize = Header.ImageSize;
  if ((PixelSize != 0) && (PixelSize < PixelArray)) {
    return BMP_PIXEL_SIZE_TOO_SMALL;
  }

  if (PixelSize > Header.Size - Header.ImageOffset) {
    return BMP_PIXEL_SIZE_PAST_FILE;
  }

  if (PixelSize == 0) {
    PixelSize = Header.Size - Header.ImageOffset;
  }

  //
  // An 8-bit logo is fitted from its 24-bit copy, whose header is the two
  // headers alone.
  //
  HeaderLength = static_cast<UINT32>(Header.Size - PixelSize);
  if (BitCount == 8) {
    if (RETURN_ERROR (SafeUint64Mult (BmpRowStride (Width, 24), Height, &Expanded)) ||
        RETURN_ERROR (SafeUint64Add (Expanded, BMP_HEADERS_SIZE, &Expanded)) ||
        (Expanded > MAX_UINT32))
    {
      return BMP_EXPANDED_TOO_LARGE;
    }

    HeaderLength = BMP_HEADERS_SIZE;
  }

  //
  // The fitted image is always 24-bit; its width, height, biSizeImage and
  // bfSize are written into 32-bit fields. The per-pixel resampler forms
  // positions in thousandths, up to SW x 1000 x DW: those stay within 64
  // bits too.
  //
  FittedPixels = 0;
  FileSize     = 0;
  if ((DestinationWidth != 0) && (DestinationHeight != 0)) {
    if ((DestinationWidth > MAX_UINT32) || (DestinationHeight > MAX_UINT32) ||
        (BmpRowStride (DestinationWidth, 24) > MAX_UINT32))
    {
      return BMP_FITTED_TOO_LARGE;
    }

    FittedStride = static_cast<UINT32>(BmpRowStride (DestinationWidth, 24));
    if (RETURN_ERROR (SafeUint32Mult (FittedStride, static_cast<UINT32>(DestinationHeight), &FittedPixels)) ||
        RETURN_ERROR (SafeUint32Add (FittedPixels, HeaderLength, &FileSize)) ||
        RETURN_ERROR (SafeUint64Mult (Width * 1000, DestinationWidth, &Positions)) ||
        RETURN_ERROR (SafeUint64Mult (Height * 1000, DestinationHeight, &Positions)))
    {
      return BMP_FITTED_TOO_LARGE;
    }
  }

  //
  // Expansion reads the palette entry each pixel names; only the entries
  // stored before the pixel array exist. With 256 of them every index has
  // its entry; with fewer, every pixel is read, so the scan comes last.
  //
  if (BitCount == 8) {
    PaletteEntries = (Header.ImageOffset - BMP_PALETTE_OFFSET) / BMP_PALETTE_ENTRY;
    if ((PaletteEntries == 0) ||
        ((PaletteEntries < BMP_PALETTE_INDICES) && NamesMissingEntry (Image + Header.ImageOffset, Width, Height, PaletteEntries)))
    {
      return BMP_PALETTE_INDEX_MISSING;
    }
  }

  if ((Layout != nullptr) && (DestinationWidth != 0) && (DestinationHeight != 0)) {
    Layout->SourceWidth       = static_cast<UINTN>(Width);
    Layout->SourceHeight      = static_cast<UINTN>(Height);
    Layout->BitCount          = static_cast<UINTN>(BitCount);
    Layout->PixelOffset       = Header.ImageOffset;
    Layout->PixelSize         = static_cast<UINTN>(PixelSize);
    Layout->HeaderLength      = HeaderLength;
    Layout->Width             = DestinationWidth;
    Layout->Height            = DestinationHeight;
    Layout->FittedPixelOffset = BitCount == 8 ? BMP_HEADERS_SIZE : Header.ImageOffset;
    Layout->FittedPixelSize   = FittedPixels;
    Layout->FileSize          = FileSize;
    Layout->KernelIndex       = FitKernelIndex (Layout->SourceWidth, DestinationWidth);
  }

  return BMP_VALID;
}

CONST CHAR8 *
BmpValidityText (
  IN BMP_VALIDITY  Validity
  )
{
  if (static_cast<UINTN>(Validity) >= BMP_VALIDITY_COUNT) {
    return "unknown reason";
  }

  return mValidityText[Validity];
}
