/** @file
  Header fields, row stride and pixel access: the layout rules every fitting
  stage goes through.

  SPDX-License-Identifier: BSD-2-Clause-Patent
**/

#include "OemBadgingDxe.h"

#include <gtest/gtest.h>

#include <cstdint>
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

TEST (BmpFieldTest, ReadsAndWritesLittleEndianAtAnyAlignment) {
  std::vector<uint8_t>  Header (54, 0xEE);

  Header[2] = 0x78;
  Header[3] = 0x56;
  Header[4] = 0x34;
  Header[5] = 0x12;
  Header[28] = 0x18;
  Header[29] = 0x00;
  EXPECT_EQ (ReadBmpField (Header.data (), BMP_FILE_SIZE), 0x12345678u);    // offset 2: unaligned
  EXPECT_EQ (ReadBmpField (Header.data (), BMP_BIT_COUNT), 24u);            // two bytes, 0xEE after them ignored

  WriteBmpField (Header.data (), BMP_BIT_COUNT, 0xABCD0008);
  EXPECT_EQ (Header[28], 0x08);
  EXPECT_EQ (Header[29], 0x00);
  EXPECT_EQ (Header[30], 0xEE);   // only the low two bytes land

  WriteBmpField (Header.data (), BMP_PIXEL_SIZE, 0x1122334455667788ULL);
  EXPECT_EQ (Header[33], 0xEE);
  EXPECT_EQ (Header[34], 0x88);
  EXPECT_EQ (Header[37], 0x55);
  EXPECT_EQ (Header[38], 0xEE);
}

TEST (BmpFieldTest, FieldsSitWhereTheFormatPutsThem) {
  struct {
    BMP_FIELD    Field;
    UINTN        Offset;
    UINTN        Size;
  } const  Cases[] = {
    { BMP_SIGNATURE,    0,  2 },
    { BMP_FILE_SIZE,    2,  4 },
    { BMP_PIXEL_OFFSET, 10, 4 },
    { BMP_INFO_SIZE,    14, 4 },
    { BMP_WIDTH,        18, 4 },
    { BMP_HEIGHT,       22, 4 },
    { BMP_BIT_COUNT,    28, 2 },
    { BMP_COMPRESSION,  30, 4 },
    { BMP_PIXEL_SIZE,   34, 4 },
  };

  for (const auto &Case : Cases) {
    SCOPED_TRACE (testing::Message () << "offset " << Case.Offset);
    std::vector<uint8_t>  Header (54, 0);

    for (UINTN Byte = 0; Byte < Case.Size; Byte++) {
      Header[Case.Offset + Byte] = static_cast<uint8_t>(1 + Byte);
    }

    EXPECT_EQ (ReadBmpField (Header.data (), Case.Field), Case.Size == 2 ? 0x0201u : 0x04030201u);
  }
}
}
