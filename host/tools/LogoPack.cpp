/** @file
  What logo-pack does to one picture; see LogoPack.h.

  SPDX-License-Identifier: BSD-2-Clause-Patent
**/

#include "LogoPack.h"
#include "BmpBuilder.h"
#include "FvWriter.h"

#include <gdk-pixbuf/gdk-pixbuf.h>
#include <stb_image.h>

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <unordered_map>

namespace logotools {
namespace {
constexpr size_t  PALETTE_SIZE = 256;

//
// The formats the pack takes: what integrators export. gdk-pixbuf reads
// more (GIF, TIFF, SVG...), but those are not promised.
//
constexpr const char  *ACCEPTED_FORMATS[] = { "png", "jpeg", "bmp" };

std::string
UpperCase (
  std::string  Text
  )
{
  for (char &Character : Text) {
    Character = static_cast<char>((Character >= 'a') && (Character <= 'z') ? Character - 'a' + 'A' : Character);
  }

  return Text;
}

//
// A colour channel over black: the rounded product with its opacity.
//
uint8_t
OverBlack (
  uint8_t  Channel,
  uint8_t  Alpha
  )
{
  return static_cast<uint8_t>((Channel * Alpha + 127) / 255);
}

//
// RGB or RGBA rows from the top into the picture, flattened onto black.
//
void
Flatten (
  const uint8_t  *Pixels,
  size_t         RowStride,
  size_t         Channels,
  PICTURE        *Picture
  )
{
  Picture->Transparent = false;
  Picture->Rgb.assign (static_cast<size_t>(Picture->Width) * Picture->Height * 3, 0);
  for (size_t Y = 0; Y < Picture->Height; Y++) {
    const uint8_t  *Source = Pixels + Y * RowStride;
    uint8_t        *Target = &Picture->Rgb[Y * Picture->Width * 3];

    for (size_t X = 0; X < Picture->Width; X++, Source += Channels, Target += 3) {
      uint8_t  Alpha = Channels == 4 ? Source[3] : 255;

      Picture->Transparent |= Alpha != 255;
      Target[0]             = OverBlack (Source[0], Alpha);
      Target[1]             = OverBlack (Source[1], Alpha);
      Target[2]             = OverBlack (Source[2], Alpha);
    }
  }
}

//
// A 32-bit BMP without bit fields has no alpha by the format, and
// gdk-pixbuf reads it opaque; but ImageMagick (BMP3 with bmp3:alpha) and
// other writers keep the alpha in the fourth byte. stb_image takes that
// byte as alpha unless it is zero throughout, as those writers mean it.
//
bool
AlphaInFourthByte (
  const std::string  &Path
  )
{
  std::ifstream         File (Path, std::ios::binary);
  std::vector<uint8_t>  Header (bmp::HEADERS_SIZE, 0);

  File.read (reinterpret_cast<char *>(Header.data ()), static_cast<std::streamsize>(Header.size ()));
  return File && (bmp::Get32 (Header.data (), bmp::INFO_SIZE) >= 40) &&
         (bmp::Get16 (Header.data (), bmp::BIT_COUNT) == 32) && (bmp::Get32 (Header.data (), bmp::COMPRESSION) == 0);
}
}

bool
DecodePicture (
  const std::string  &Path,
  PICTURE            *Picture,
  std::string        *Problem
  )
{
  GdkPixbufFormat  *Format;
  GdkPixbuf        *Pixbuf;
  GError           *Error;
  gint             Width;
  gint             Height;
  size_t           Channels;
  std::string      Name;

  Format = gdk_pixbuf_get_file_info (Path.c_str (), &Width, &Height);
  if (Format == nullptr) {
    *Problem = "not a picture that can be read (PNG, JPEG or BMP), or the file cannot be opened";
    return false;
  }

  gchar  *FormatName = gdk_pixbuf_format_get_name (Format);
  Name = FormatName;
  g_free (FormatName);
  if (std::find (std::begin (ACCEPTED_FORMATS), std::end (ACCEPTED_FORMATS), Name) == std::end (ACCEPTED_FORMATS)) {
    *Problem = "a " + UpperCase (Name) + " picture: save it as PNG, JPEG or BMP";
    return false;
  }

  if ((Width <= 0) || (Height <= 0) ||
      (static_cast<uint32_t>(Width) > PACK_MAXIMUM_SIDE) || (static_cast<uint32_t>(Height) > PACK_MAXIMUM_SIDE))
  {
    *Problem = "a picture of " + std::to_string (Width) + "x" + std::to_string (Height) +
               ": more than " + std::to_string (PACK_MAXIMUM_SIDE) +
               " pixels a side (the largest screens need 1536x864 or 1376x576)";
    return false;
  }

  Picture->Width  = static_cast<uint32_t>(Width);
  Picture->Height = static_cast<uint32_t>(Height);
  Picture->Format = UpperCase (Name);
  if ((Name == "bmp") && AlphaInFourthByte (Path)) {
    int      StbWidth;
    int      StbHeight;
    int      StbChannels;
    stbi_uc  *Pixels = stbi_load (Path.c_str (), &StbWidth, &StbHeight, &StbChannels, 4);

    if ((Pixels == nullptr) || (StbWidth != Width) || (StbHeight != Height)) {
      *Problem = std::string ("cannot be decoded as a 32-bit BMP: ") + (Pixels == nullptr ? stbi_failure_reason () : "its size changed");
      stbi_image_free (Pixels);
      return false;
    }

    Flatten (Pixels, 4 * static_cast<size_t>(Width), 4, Picture);
    stbi_image_free (Pixels);
    return true;
  }

  Error  = nullptr;
  Pixbuf = gdk_pixbuf_new_from_file (Path.c_str (), &Error);
  if (Pixbuf == nullptr) {
    *Problem = "cannot be decoded as " + UpperCase (Name) + ": " + (Error != nullptr ? Error->message : "unknown error");
    g_clear_error (&Error);
    return false;
  }

  //
  // gdk-pixbuf hands out 8-bit samples, RGB or RGBA, whatever the file's
  // depth; a palette or grey file arrives expanded.
  //
  Channels = static_cast<size_t>(gdk_pixbuf_get_n_channels (Pixbuf));
  if ((gdk_pixbuf_get_bits_per_sample (Pixbuf) != 8) || ((Channels != 3) && (Channels != 4)) ||
      (gdk_pixbuf_get_colorspace (Pixbuf) != GDK_COLORSPACE_RGB) ||
      (gdk_pixbuf_get_width (Pixbuf) != Width) || (gdk_pixbuf_get_height (Pixbuf) != Height))
  {
    *Problem = "decoded to an unexpected pixel layout";
    g_object_unref (Pixbuf);
    return false;
  }

  Flatten (gdk_pixbuf_read_pixels (Pixbuf), static_cast<size_t>(gdk_pixbuf_get_rowstride (Pixbuf)), Channels, Picture);
  g_object_unref (Pixbuf);
  return true;
}

std::vector<uint8_t>
EncodeLogo (
  const PICTURE  &Picture,
  size_t         *Colours
  )
{
  std::unordered_map<uint32_t, uint32_t>  Index;
  std::vector<uint32_t>                   Palette;
  std::vector<uint32_t>                   Pixels;
  const size_t                            Count = static_cast<size_t>(Picture.Width) * Picture.Height;

  Pixels.reserve (Count);
  for (size_t Y = 0; Y < Picture.Height; Y++) {
    //
    // bmp::Make takes rows in memory order: the bottom row first.
    //
    const uint8_t  *Row = &Picture.Rgb[(Picture.Height - 1 - Y) * Picture.Width * 3];

    for (size_t X = 0; X < Picture.Width; X++) {
      Pixels.push_back ((static_cast<uint32_t>(Row[3 * X]) << 16) | (static_cast<uint32_t>(Row[3 * X + 1]) << 8) | Row[3 * X + 2]);
      if ((Index.size () <= PALETTE_SIZE) && (Index.find (Pixels.back ()) == Index.end ())) {
        Index.emplace (Pixels.back (), 0);
      }
    }
  }

  if (Index.size () > PALETTE_SIZE) {
    *Colours = 0;
    return bmp::Make (Picture.Width, Picture.Height, 24, Pixels);
  }

  //
  // The palette in colour order, so that the same picture always gives the
  // same file; each entry used, none repeated.
  //
  for (const auto &Entry : Index) {
    Palette.push_back (Entry.first);
  }

  std::sort (Palette.begin (), Palette.end ());
  for (size_t Entry = 0; Entry < Palette.size (); Entry++) {
    Index[Palette[Entry]] = static_cast<uint32_t>(Entry);
  }

  for (uint32_t &Pixel : Pixels) {
    Pixel = Index[Pixel];
  }

  *Colours = Palette.size ();
  return bmp::Make (Picture.Width, Picture.Height, 8, Pixels, Palette);
}

bool
CompressLogoSection (
  const std::string           &LzmaCompress,
  const std::vector<uint8_t>  &Logo,
  std::vector<uint8_t>        *Compressed,
  std::string                 *Problem
  )
{
  char                  Folder[] = "/tmp/logo-pack-XXXXXX";
  std::string           Input;
  std::string           Output;
  std::string           Command;
  std::vector<uint8_t>  Section;
  int                   Status;

  if (mkdtemp (Folder) == nullptr) {
    *Problem = "cannot make a temporary folder";
    return false;
  }

  Input   = std::string (Folder) + "/section";
  Output  = std::string (Folder) + "/compressed";
  Section = WriteSection (FV_SECTION { EFI_SECTION_FREEFORM_SUBTYPE_GUID, gLogoSubtypeGuid, Logo });
  {
    std::ofstream  File (Input, std::ios::binary);
    File.write (reinterpret_cast<const char *>(Section.data ()), static_cast<std::streamsize>(Section.size ()));
  }

  Command = "'" + LzmaCompress + "' -e -o '" + Output + "' '" + Input + "' >/dev/null 2>&1";
  Status  = std::system (Command.c_str ());
  if ((Status != 0) || !ReadFile (Output, Compressed)) {
    *Problem = "cannot run " + LzmaCompress;
  }

  std::remove (Input.c_str ());
  std::remove (Output.c_str ());
  rmdir (Folder);
  return Problem->empty ();
}

size_t
StoredLogoVolumeSize (
  const std::vector<std::vector<uint8_t> >  &Logos,
  bool                                      Compressed
  )
{
  //
  // GenSec's GUIDed section: the common header, the GUID, the data offset
  // and the attributes, then the compressed stream.
  //
  constexpr size_t  GUIDED_HEADER = 24;
  std::vector<std::vector<uint8_t> >  Files;

  for (size_t Entry = 0; Entry < Logos.size () && Entry < LOGO_CATALOGUE_SIZE; Entry++) {
    std::vector<uint8_t>  Body;

    if (Compressed) {
      Body.assign (GUIDED_HEADER, 0);
      Body.insert (Body.end (), Logos[Entry].begin (), Logos[Entry].end ());
    } else {
      Body = WriteSection (FV_SECTION { EFI_SECTION_FREEFORM_SUBTYPE_GUID, gLogoSubtypeGuid, Logos[Entry] });
    }

    Files.push_back (WriteFfsFile (mLogoTable[Entry].FileName, EFI_FV_FILETYPE_FREEFORM, Body));
  }

  FV_OPTIONS  Options;
  Options.NameGuid = true;
  return WriteFirmwareVolumeOfFiles (Files, Options).size ();
}
}
