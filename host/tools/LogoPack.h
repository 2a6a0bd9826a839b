/** @file
  What logo-pack does to one picture: decode it with gdk-pixbuf (PNG,
  JPEG, BMP of any depth, RLE and bit fields included; stb_image for a
  32-bit BMP whose alpha is in the fourth byte), flatten any
  transparency onto the boot screen's black, and write the BMP the driver
  takes: bottom-up, 40-byte header, 8-bit with an exact palette where the
  picture has at most 256 colours, 24-bit otherwise.

  SPDX-License-Identifier: BSD-2-Clause-Patent
**/

#ifndef LOGO_PACK_H_
#define LOGO_PACK_H_

#include "LogoTools.h"

#include <cstdint>
#include <string>
#include <vector>

namespace logotools {
//
// Larger pictures are refused before they are decoded: the driver needs
// none this large (a 16:9 logo sharp on 3840x2160 is 1536x864), and
// decoding one would take gigabytes.
//
constexpr uint32_t  PACK_MAXIMUM_SIDE = 16384;

struct PICTURE {
  uint32_t                Width  = 0;
  uint32_t                Height = 0;
  std::vector<uint8_t>    Rgb;                ///< rows from the top, three bytes a pixel
  std::string             Format;             ///< "PNG", "JPEG", "BMP" as gdk-pixbuf names it
  bool                    Transparent = false;  ///< some pixel was less than opaque
};

//
// Decodes the picture at Path and flattens it onto black. False, with the
// reason in Problem, when it cannot be read or decoded, or is too large.
//
bool
DecodePicture (
  const std::string  &Path,
  PICTURE            *Picture,
  std::string        *Problem
  );

//
// The picture as the BMP the driver takes; *Colours is the number of
// distinct colours, or 0 when there are more than 256 (a 24-bit file).
//
std::vector<uint8_t>
EncodeLogo (
  const PICTURE  &Picture,
  size_t         *Colours
  );

//
// A logo's subtype-GUID section LZMA-compressed by EDK II's own
// LzmaCompress (the BaseTools program GenFds runs for the platform's LZMA
// GUIDed section): the bytes that land in flash. False, with the reason,
// when the program cannot be run.
//
bool
CompressLogoSection (
  const std::string           &LzmaCompress,
  const std::vector<uint8_t>  &Logo,
  std::vector<uint8_t>        *Compressed,
  std::string                 *Problem
  );

//
// The bytes of the logo volume as OemBadgingLogoVolume.fdf.inc lays it out,
// to the 4 KiB block (each logo in a file of its own, its section as given:
// a BMP, or with Compressed the LZMA GUIDed section around
// CompressLogoSection's bytes): what the flash region that holds it, or the
// DXE volume it is a file of, must have room for.
//
size_t
StoredLogoVolumeSize (
  const std::vector<std::vector<uint8_t> >  &Logos,
  bool                                      Compressed
  );
}

#endif
