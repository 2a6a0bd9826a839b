/** @file
  Small BMP file images for the bitmap tests, laid out by hand from the
  Windows BMP format rather than through the driver's own helpers, so that a
  layout fault in the driver cannot hide in the fixture too.

  SPDX-License-Identifier: BSD-2-Clause-Patent
**/

#ifndef BMP_BUILDER_H_
#define BMP_BUILDER_H_

#include "OemBadgingDxe.h"

#include <cstdint>
#include <cstring>
#include <vector>

namespace bmp {
//
// A little-endian header field, read from or written to an
// image at any alignment; a write outside the image throws.
//
template <typename VALUE>
inline void
Put (
  std::vector<uint8_t>  &Image,
  size_t                Offset,
  VALUE                 Value
  )
{
  static_cast<void>(Image.at (Offset + sizeof (Value) - 1));
  std::memcpy (Image.data () + Offset, &Value, sizeof (Value));
}

template <typename VALUE>
inline VALUE
Get (
  const uint8_t  *Image,
  size_t         Offset
  )
{
  VALUE  Value;

  std::memcpy (&Value, Image + Offset, sizeof (Value));
  return Value;
}

inline void Put16 (std::vector<uint8_t> &Image, size_t Offset, uint16_t Value) { Put (Image, Offset, Value); }
inline void Put32 (std::vector<uint8_t> &Image, size_t Offset, uint32_t Value) { Put (Image, Offset, Value); }
inline uint16_t Get16 (const uint8_t *Image, size_t Offset) { return Get<uint16_t>(Image, Offset); }
inline uint32_t Get32 (const uint8_t *Image, size_t Offset) { return Get<uint32_t>(Image, Offset); }

//
// Bytes that differ from their neighbours, for data whose content does not
// matter but must survive a copy unchanged.
//
inline std::vector<uint8_t>
Pattern (
  size_t   Size,
  uint8_t  Seed
  )
{
  std::vector<uint8_t>  Bytes (Size);

  for (size_t Index = 0; Index < Size; Index++) {
    Bytes[Index] = static_cast<uint8_t>(Seed + Index * 7);
  }

  return Bytes;
}

// Header fields by offset, as the format defines them.
constexpr size_t  FILE_SIZE   = 2;
constexpr size_t  OFF_BITS    = 10;
constexpr size_t  INFO_SIZE   = 14;
constexpr size_t  WIDTH       = 18;
constexpr size_t  HEIGHT      = 22;
constexpr size_t  PLANES      = 26;
constexpr size_t  BIT_COUNT   = 28;
constexpr size_t  COMPRESSION = 30;
constexpr size_t  SIZE_IMAGE  = 34;
constexpr size_t  X_PELS      = 38;
constexpr size_t  Y_PELS      = 42;
constexpr size_t  CLR_USED    = 46;
constexpr size_t  CLR_CONTENT = 50;   // biClrImportant

// The file header and the 40-byte information header.
constexpr size_t  HEADERS_SIZE = 54;

inline size_t
Stride (
  uint32_t  Width,
  uint32_t  BitCount
  )
{
  return (static_cast<size_t>(Width) * BitCount / 8 + 3) / 4 * 4;
}

struct LAYOUT {
  uint8_t     Padding     = 0;       ///< value of every row padding byte
  bool        SizeZero    = false;   ///< biSizeImage stored as 0
  size_t      Trailing    = 0;       ///< bytes inside bfSize after the pixels
  uint32_t    InfoSize    = 40;      ///< biSize; the pixels move with it
};

//
// A bottom-up, uncompressed BMP. Pixels are row-major in memory order:
// 24-bit values are 0xRRGGBB, 8-bit values palette indices. Palette entries
// are 0xAARRGGBB, AA landing in the reserved byte.
//
inline std::vector<uint8_t>
Make (
  uint32_t                      Width,
  uint32_t                      Height,
  uint16_t                      BitCount,
  const std::vector<uint32_t>   &Pixels,
  const std::vector<uint32_t>   &Palette = {},
  const LAYOUT                  &Layout = LAYOUT ()
  )
{
  const size_t          RowStride  = Stride (Width, BitCount);
  const size_t          PixelBytes = RowStride * Height;
  const size_t          OffBits    = 14 + Layout.InfoSize + 4 * Palette.size ();
  const size_t          FileSize   = OffBits + PixelBytes + Layout.Trailing;
  std::vector<uint8_t>  Image (FileSize, 0);

  Image[0] = 'B';
  Image[1] = 'M';
  Put32 (Image, FILE_SIZE, static_cast<uint32_t>(FileSize));
  Put32 (Image, OFF_BITS, static_cast<uint32_t>(OffBits));
  Put32 (Image, INFO_SIZE, Layout.InfoSize);
  Put32 (Image, WIDTH, Width);
  Put32 (Image, HEIGHT, Height);
  Put16 (Image, PLANES, 1);
  Put16 (Image, BIT_COUNT, BitCount);
  Put32 (Image, SIZE_IMAGE, Layout.SizeZero ? 0 : static_cast<uint32_t>(PixelBytes));
  Put32 (Image, X_PELS, 2835);
  Put32 (Image, Y_PELS, 2835);
  Put32 (Image, CLR_USED, static_cast<uint32_t>(Palette.size ()));
  Put32 (Image, CLR_CONTENT, static_cast<uint32_t>(Palette.size ()));
  for (size_t Index = 0; Index < Palette.size (); Index++) {
    Put32 (Image, 14 + Layout.InfoSize + 4 * Index, Palette[Index]);
  }

  for (uint32_t Y = 0; Y < Height; Y++) {
    uint8_t  *Row = &Image[OffBits + Y * RowStride];
    size_t   Used = static_cast<size_t>(Width) * BitCount / 8;

    for (size_t Byte = Used; Byte < RowStride; Byte++) {
      Row[Byte] = Layout.Padding;
    }

    for (uint32_t X = 0; X < Width; X++) {
      uint32_t  Value = Pixels.at (static_cast<size_t>(Y) * Width + X);
      if (BitCount == 24) {
        Row[3 * X]     = static_cast<uint8_t>(Value);
        Row[3 * X + 1] = static_cast<uint8_t>(Value >> 8);
        Row[3 * X + 2] = static_cast<uint8_t>(Value >> 16);
      } else {
        Row[X] = static_cast<uint8_t>(Value);
      }
    }
  }

  for (size_t Index = 0; Index < Layout.Trailing; Index++) {
    Image[OffBits + PixelBytes + Index] = static_cast<uint8_t>(0xC0 + Index);
  }

  return Image;
}

//
// A 24-bit logo of one colour, 0xRRGGBB.
//
inline std::vector<uint8_t>
Solid24 (
  uint32_t  Width,
  uint32_t  Height,
  uint32_t  Colour
  )
{
  return Make (Width, Height, 24, std::vector<uint32_t>(static_cast<size_t>(Width) * Height, Colour));
}

//
// Logos with something in every channel, for tests that need a picture but
// not a particular one: a 24-bit one, and an 8-bit one on a 16-entry palette.
//
inline std::vector<uint8_t>
Picture24 (
  uint32_t      Width,
  uint32_t      Height,
  const LAYOUT  &Layout = LAYOUT ()
  )
{
  std::vector<uint32_t>  Pixels;

  for (uint32_t Y = 0; Y < Height; Y++) {
    for (uint32_t X = 0; X < Width; X++) {
      Pixels.push_back (((X * 251 / Width) << 16) | ((Y * 241 / Height) << 8) | ((X * Y) & 0xFF));
    }
  }

  return Make (Width, Height, 24, Pixels, { }, Layout);
}

inline std::vector<uint8_t>
Picture8 (
  uint32_t      Width,
  uint32_t      Height,
  const LAYOUT  &Layout = LAYOUT ()
  )
{
  std::vector<uint32_t>  Palette;
  std::vector<uint32_t>  Pixels;

  for (uint32_t Index = 0; Index < 16; Index++) {
    Palette.push_back ((Index * 16) | ((255 - Index * 13) << 8) | ((Index * 37 % 256) << 16));
  }

  for (uint32_t Y = 0; Y < Height; Y++) {
    for (uint32_t X = 0; X < Width; X++) {
      Pixels.push_back ((X / 2 + Y) % 16);
    }
  }

  return Make (Width, Height, 8, Pixels, Palette, Layout);
}

//
// A 24-bit pixel of an image, 0xRRGGBB, read by the format's own rules.
//
inline uint32_t
Pixel24 (
  const uint8_t  *Image,
  uint32_t       X,
  uint32_t       Y
  )
{
  const uint8_t  *P = Image + Get32 (Image, OFF_BITS) + Y * Stride (Get32 (Image, WIDTH), 24) + 3 * X;

  return P[0] | (P[1] << 8) | (P[2] << 16);
}

//
// All pixels of a 24-bit image, row-major in memory order.
//
inline std::vector<uint32_t>
Pixels24 (
  const uint8_t  *Image
  )
{
  std::vector<uint32_t>  Pixels;

  for (uint32_t Y = 0; Y < Get32 (Image, HEIGHT); Y++) {
    for (uint32_t X = 0; X < Get32 (Image, WIDTH); X++) {
      Pixels.push_back (Pixel24 (Image, X, Y));
    }
  }

  return Pixels;
}

//
// The padding bytes of every row of a 24-bit image.
//
inline std::vector<uint8_t>
Padding24 (
  const uint8_t  *Image
  )
{
  std::vector<uint8_t>  Bytes;
  const uint32_t        Width   = Get32 (Image, WIDTH);
  const size_t          RowSize = Stride (Width, 24);

  for (uint32_t Y = 0; Y < Get32 (Image, HEIGHT); Y++) {
    for (size_t Byte = 3 * static_cast<size_t>(Width); Byte < RowSize; Byte++) {
      Bytes.push_back (Image[Get32 (Image, OFF_BITS) + Y * RowSize + Byte]);
    }
  }

  return Bytes;
}

//
// The pixels of a bottom-up 24-bit BMP as a boot manager draws them: top
// row first, blue, green, red and a zero byte per pixel; read by the
// format's own rules, independently of the driver.
//
inline std::vector<EFI_GRAPHICS_OUTPUT_BLT_PIXEL>
BltOfBmp (
  const UINT8  *Bmp
  )
{
  std::vector<EFI_GRAPHICS_OUTPUT_BLT_PIXEL>  Blt;
  const std::vector<uint32_t>                 Pixels = Pixels24 (Bmp);
  const size_t                                Width  = Get32 (Bmp, WIDTH);

  for (size_t Row = Width == 0 ? 0 : Pixels.size () / Width; Row-- > 0;) {
    for (size_t X = 0; X < Width; X++) {
      const uint32_t  Pixel = Pixels[Row * Width + X];
      Blt.push_back (EFI_GRAPHICS_OUTPUT_BLT_PIXEL { static_cast<UINT8>(Pixel), static_cast<UINT8>(Pixel >> 8), static_cast<UINT8>(Pixel >> 16), 0 });
    }
  }

  return Blt;
}

inline bool
SameBlt (
  const EFI_GRAPHICS_OUTPUT_BLT_PIXEL               *Blt,
  const std::vector<EFI_GRAPHICS_OUTPUT_BLT_PIXEL>  &Expected
  )
{
  return std::memcmp (Blt, Expected.data (), Expected.size () * sizeof (EFI_GRAPHICS_OUTPUT_BLT_PIXEL)) == 0;
}

inline constexpr uint32_t
Grey (
  uint32_t  Level
  )
{
  return Level | (Level << 8) | (Level << 16);
}

//
// A 1-row greyscale 24-bit image from levels.
//
inline std::vector<uint8_t>
GreyRow (
  const std::vector<uint32_t>  &Levels
  )
{
  std::vector<uint32_t>  Pixels;

  for (uint32_t Level : Levels) {
    Pixels.push_back (Grey (Level));
  }

  return Make (static_cast<uint32_t>(Levels.size ()), 1, 24, Pixels);
}
}

#endif
