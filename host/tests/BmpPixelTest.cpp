/** @file
  The header's fields, row stride and pixel access: the layout rules every
  fitting stage goes through.

  SPDX-License-Identifier: BSD-2-Clause-Patent
**/

#include "BmpStages.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

namespace {
struct STRIDE_CASE {
  UINTN    Width;
  UINTN    BitCount;
  UINTN    Stride;
};

constexpr STRIDE_CASE  mStrideCases[] = {
  { 3, 24, 12 },   // 9 bytes rounded up
  { 4, 24, 12 },   // already a multiple of 4
  { 5, 8,  8  },
  { 1, 24, 4  },
  { 2, 8,  4  },
  { 7, 32, 28 },
  { 3, 16, 8  },
  { 9, 4,  4  },   // 36 bits: 4 whole bytes
  { 5, 1,  0  },   // 5 bits: no whole byte
  { 0, 24, 0  },
};

TEST (BmpRowStrideTest, WholeBytesRoundedUpToFour) {
  for (const STRIDE_CASE &Case : mStrideCases) {
    SCOPED_TRACE (testing::Message () << Case.Width << " pixels of " << Case.BitCount << " bits");
    EXPECT_EQ (BmpRowStride (Case.Width, Case.BitCount), Case.Stride);
  }
}

//
// One pixel of a 3 x 2 array whose bytes are 0x10, 0x11, 0x12, ... so the
// value read names the bytes it came from.
//
struct PIXEL_CASE {
  const char    *Name;
  UINTN         BitCount;
  UINTN         X;
  UINTN         Y;
  UINTN         Offset;     ///< first byte of the pixel
  UINTN         Bytes;      ///< bytes it occupies
  UINT64        Value;      ///< as read
};

constexpr PIXEL_CASE  mPixelCases[] = {
  { "24-bit, second row, middle",  24, 1, 1, 12 + 3, 3, 0x21201F           },
  { "24-bit, first pixel",         24, 0, 0, 0,      3, 0x121110           },
  { "24-bit, last pixel",          24, 2, 1, 12 + 6, 3, 0x242322           },
  { "32-bit moves four bytes",     32, 2, 1, 12 + 8, 4, 0x27262524         },
  { "16-bit moves two bytes",      16, 1, 1, 8 + 2,  2, 0x1B1A             },
  { "8-bit is one byte",           8,  2, 1, 4 + 2,  1, 0x16               },
  { "4-bit moves no byte",         4,  1, 1, 4,      0, 0                  },
  { "1-bit moves no byte",         1,  2, 1, 0,      0, 0                  },
};

std::vector<uint8_t>
CountingArray (
  UINTN  BitCount
  )
{
  //
  // 1-bit rows of 3 pixels have no whole byte; keep a few bytes to point at.
  //
  std::vector<uint8_t>  Array (BitCount < 8 ? 4 : BmpRowStride (3, BitCount) * 2);

  for (size_t Index = 0; Index < Array.size (); Index++) {
    Array[Index] = static_cast<uint8_t>(0x10 + Index);
  }

  return Array;
}

TEST (BmpPixelTest, ReadsTheBitCountsWholeBytesLowestFirst) {
  for (const PIXEL_CASE &Case : mPixelCases) {
    SCOPED_TRACE (Case.Name);
    std::vector<uint8_t>  Array = CountingArray (Case.BitCount);   // exact size: a stray read trips ASan

    EXPECT_EQ (GetBmpPixel (Array.data (), 3, 2, Case.X, Case.Y, Case.BitCount), Case.Value);
  }
}

TEST (BmpPixelTest, WritesOnlyThePixelsBytes) {
  for (const PIXEL_CASE &Case : mPixelCases) {
    SCOPED_TRACE (Case.Name);
    std::vector<uint8_t>  Array = CountingArray (Case.BitCount);
    std::vector<uint8_t>  Expected (Array);

    for (UINTN Byte = 0; Byte < Case.Bytes; Byte++) {
      Expected[Case.Offset + Byte] = static_cast<uint8_t>(0xA1 + Byte);
    }

    SetBmpPixel (0xA8A7A6A5A4A3A2A1ULL, Array.data (), 3, 2, Case.X, Case.Y, Case.BitCount);
    EXPECT_EQ (Array, Expected);
  }
}

TEST (BmpPixelTest, WrittenValueReadsBackAndKeepsChannelPlaces) {
  std::vector<uint8_t>  Array (BmpRowStride (3, 24) * 2, 0);

  SetBmpPixel (0x302010, Array.data (), 3, 2, 2, 0, 24);
  EXPECT_EQ (Array[6], 0x10);    // blue first
  EXPECT_EQ (Array[7], 0x20);
  EXPECT_EQ (Array[8], 0x30);    // red last
  EXPECT_EQ (GetBmpPixel (Array.data (), 3, 2, 2, 0, 24), 0x302010u);
}

//
// Every stage reads and writes the header through BMP_IMAGE_HEADER: a
// header of distinct bytes, copied in, gives each field the little-endian
// value of the bytes at the offset the format puts it at, with no padding
// before an unaligned field (bfSize at 2, biWidth at 18); changed and copied
// back, it lands there alone.
//
TEST (BmpHeaderTest, FieldsSitWhereTheFormatPutsThem) {
  struct {
    const char    *Name;
    size_t        Offset;
    size_t        Size;
    UINT64        (*Read)(const BMP_IMAGE_HEADER &);
    void          (*Write)(BMP_IMAGE_HEADER &);
  } const  Cases[] = {
    { "bfSize",        2,  4, [](const BMP_IMAGE_HEADER &H) -> UINT64 { return H.Size; },            [](BMP_IMAGE_HEADER &H) { H.Size = 0; }            },
    { "bfOffBits",     10, 4, [](const BMP_IMAGE_HEADER &H) -> UINT64 { return H.ImageOffset; },     [](BMP_IMAGE_HEADER &H) { H.ImageOffset = 0; }     },
    { "biSize",        14, 4, [](const BMP_IMAGE_HEADER &H) -> UINT64 { return H.HeaderSize; },      [](BMP_IMAGE_HEADER &H) { H.HeaderSize = 0; }      },
    { "biWidth",       18, 4, [](const BMP_IMAGE_HEADER &H) -> UINT64 { return H.PixelWidth; },      [](BMP_IMAGE_HEADER &H) { H.PixelWidth = 0; }      },
    { "biHeight",      22, 4, [](const BMP_IMAGE_HEADER &H) -> UINT64 { return H.PixelHeight; },     [](BMP_IMAGE_HEADER &H) { H.PixelHeight = 0; }     },
    { "biBitCount",    28, 2, [](const BMP_IMAGE_HEADER &H) -> UINT64 { return H.BitPerPixel; },     [](BMP_IMAGE_HEADER &H) { H.BitPerPixel = 0; }     },
    { "biCompression", 30, 4, [](const BMP_IMAGE_HEADER &H) -> UINT64 { return H.CompressionType; }, [](BMP_IMAGE_HEADER &H) { H.CompressionType = 0; } },
    { "biSizeImage",   34, 4, [](const BMP_IMAGE_HEADER &H) -> UINT64 { return H.ImageSize; },       [](BMP_IMAGE_HEADER &H) { H.ImageSize = 0; }       },
  };
  std::vector<uint8_t>  Bytes (sizeof (BMP_IMAGE_HEADER));

  ASSERT_EQ (Bytes.size (), 54u);
  for (size_t Offset = 0; Offset < Bytes.size (); Offset++) {
    Bytes[Offset] = static_cast<uint8_t>(0x80 + Offset);
  }

  for (const auto &Case : Cases) {
    SCOPED_TRACE (Case.Name);
    BMP_IMAGE_HEADER  Header;
    UINT64            Expected = 0;

    for (size_t Byte = Case.Size; Byte-- > 0;) {
      Expected = Expected << 8 | Bytes[Case.Offset + Byte];
    }

    std::memcpy (&Header, Bytes.data (), sizeof (Header));
    EXPECT_EQ (Case.Read (Header), Expected);

    std::vector<uint8_t>  Written (Bytes);
    Case.Write (Header);
    std::memcpy (Written.data (), &Header, sizeof (Header));
    for (size_t Offset = 0; Offset < Bytes.size (); Offset++) {
      const bool  Inside = (Offset >= Case.Offset) && (Offset < Case.Offset + Case.Size);
      EXPECT_EQ (Written[Offset], Inside ? 0 : Bytes[Offset]) << "byte " << Offset;
    }
  }
}
}
