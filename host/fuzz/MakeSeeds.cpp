/** @file
  Writes the fuzz targets' seed corpora: small valid BMPs, 8-bit and 24-bit,
  of odd widths and of sizes that take every fitting path (enlarged, copied,
  shrunk with and without smoothing), on platforms that take every path of
  GetImage; and logo volumes and section streams around them, from the
  volume writer (which FvWriterTest holds to the BaseTools' bytes).

  Usage: fuzz-seeds <folder>; writes <folder>/getimage and <folder>/logovolume.

  SPDX-License-Identifier: BSD-2-Clause-Patent
**/

#include "BmpBuilder.h"
#include "FvFormat.h"
#include "FvWriter.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace {
// Builds pixels row by row: the low byte grows from left to right, the second from top to bottom,
// and the third follows X + Y, wrapping at 256. At width 3 the low byte runs 0, 85, 170. Width and
// Height are divisors only inside the loops, so a zero size divides nothing.
std::vector<uint8_t>
Gradient24 (
  uint32_t  Width,
  uint32_t  Height
  )
{
  std::vector<uint32_t>  Pixels;

  for (uint32_t Y = 0; Y < Height; Y++) {
    for (uint32_t X = 0; X < Width; X++) {
      Pixels.push_back ((X * 255 / Width) | ((Y * 255 / Height) << 8) | (((X + Y) & 0xFF) << 16));
    }
  }

  return bmp::Make (Width, Height, 24, Pixels);
}

// Colours must be from 1 to 256: it is the divisor for the pixel indices, an index has to fit 8
// bits, and 255 - Index would wrap beyond that.
std::vector<uint8_t>
Palette8 (
  uint32_t  Width,
  uint32_t  Height,
  uint32_t  Colours
  )
{
  std::vector<uint32_t>  Palette;
  std::vector<uint32_t>  Pixels;

  for (uint32_t Index = 0; Index < Colours; Index++) {
    // The middle byte alone differs for each index up to 255, so no two palette entries are equal.
    // Index 5 gives 9 (265 % 256), 250 and 85, from the low byte up.
    Palette.push_back ((Index * 53 % 256) | ((255 - Index) << 8) | ((Index * 17 % 256) << 16));
  }

  for (uint32_t Y = 0; Y < Height; Y++) {
    for (uint32_t X = 0; X < Width; X++) {
      // Each row starts two indices further on than the one above. With 16 colours row 1 begins at
      // 2; with 2 colours the shift vanishes and the rows are alike.
      Pixels.push_back ((X + 2 * Y) % Colours);
    }
  }

  return bmp::Make (Width, Height, 8, Pixels, Palette);
}

// Name is both the key LogoNamed searches for and part of a seed's file name, so it has to be
// unique: a second logo of the same name would never be found and would overwrite the first one's
// seed.
struct LOGO {
  const char              *Name;
  std::vector<uint8_t>    Bmp;
};

//
// Sizes against the 64x36 target of a 160x90 screen.
//
std::vector<LOGO>
Logos (
  )
{
  bmp::LAYOUT  SizeZero;
  bmp::LAYOUT  Trailing;

  // Each of the two layouts changes one field and leaves the rest at its default, so a seed made
  // with it differs from an ordinary BMP in that one respect.
  SizeZero.SizeZero = true;
  Trailing.Trailing = 5;
  // The tables in main refer to these logos by name, so a renamed entry must be renamed there too.
  // Where the pixels are given as a filled vector, its length is width times height: 45 for 9x5,
  // 21 for 7x3, 33 for 11x3. The last of these fills the picture with index 1 of a two-colour
  // palette.
  return {
           { "24-1x1",            Gradient24 (1, 1)                                           },
           { "24-3x2",            Gradient24 (3, 2)                                           },
           { "24-5x3",            Gradient24 (5, 3)                                           },
           { "24-13x7-enlarge",   Gradient24 (13, 7)                                          },
           { "24-37x23",          Gradient24 (37, 23)                                         },
           { "24-64x36-copy",     Gradient24 (64, 36)                                         },
           { "24-101x57-shrink",  Gradient24 (101, 57)                                        },
           { "24-115x65-quad",    Gradient24 (115, 65)                                        },
           { "24-151x85-box",     Gradient24 (151, 85)                                        },
           { "24-9x5-sizezero",   bmp::Make (9, 5, 24, std::vector<uint32_t>(45, 0x336699), { }, SizeZero) },
           { "24-7x3-trailing",   bmp::Make (7, 3, 24, std::vector<uint32_t>(21, 0x996633), { }, Trailing) },
           { "8-1x1-pal1",        Palette8 (1, 1, 1)                                          },
           { "8-3x2-pal2",        Palette8 (3, 2, 2)                                          },
           { "8-7x5-pal16",       Palette8 (7, 5, 16)                                         },
           { "8-17x9-pal256",     Palette8 (17, 9, 256)                                       },
           { "8-64x36-pal4-copy", Palette8 (64, 36, 4)                                        },
           { "8-115x65-pal16",    Palette8 (115, 65, 16)                                      },
           { "8-151x85-pal16",    Palette8 (151, 85, 16)                                      },
           { "8-11x3-sizezero",   bmp::Make (11, 3, 8, std::vector<uint32_t>(33, 1), { 0x102030, 0x405060 }, SizeZero) },
  };
}

// Returns a reference into All, which must outlive it and not be changed meanwhile.
const std::vector<uint8_t> &
LogoNamed (
  const std::vector<LOGO>  &All,
  const char               *Name
  )
{
  for (const LOGO &Logo : All) {
    // One side is made a std::string so that the characters are compared and not the two pointers.
    if (std::string (Logo.Name) == Name) {
      return Logo.Bmp;
    }
  }

  std::fprintf (stderr, "fuzz-seeds: no logo %s\n", Name);
  // A misspelt name in a table ends the run with status 1; seeds written before it stay on disk.
  std::exit (1);
}

void
Write (
  const std::filesystem::path  &Path,
  const std::vector<uint8_t>   &Bytes
  )
{
  // Binary mode keeps 0x0A bytes from being translated on platforms that do so. An existing file
  // is replaced, so the tool can be run again on the same folder.
  std::ofstream  Out (Path, std::ios::binary);

  Out.write (reinterpret_cast<const char *>(Bytes.data ()), static_cast<std::streamsize>(Bytes.size ()));
  // Also catches a failed open, because writing to a stream that did not open leaves it in a
  // failed state.
  if (!Out) {
    std::fprintf (stderr, "fuzz-seeds: cannot write %s\n", Path.c_str ());
    std::exit (1);
  }
}

//
// A volume whose FvLength is Length, checksums mended; the bytes stay.
//
std::vector<uint8_t>
WithFvLength (
  std::vector<uint8_t>  Volume,
  UINT64                Length
  )
{
  // Volume is a copy, so the caller's bytes stay intact. The length goes in before the repair
  // because the header checksum covers it. With 0x100 the header ends the volume inside the 37x23
  // logo's file, whose pixel rows alone take 112 * 23 = 2576 bytes.
  std::memcpy (&Volume[OFFSET_OF (EFI_FIRMWARE_VOLUME_HEADER, FvLength)], &Length, sizeof (Length));
  RepairVolumeChecksums (Volume);
  return Volume;
}

// The first file's header bytes from At on set, its header checksum mended.
std::vector<uint8_t>
FileHeaderSet (
  std::vector<uint8_t>         Volume,
  size_t                       At,
  std::vector<uint8_t>         Bytes
  )
{
  // The volume header with one block map entry is 0x40 bytes and the terminating entry 8 more.
  // This holds only for a volume without a name: in a named one the pad file with the extended
  // header sits here.
  constexpr size_t  FIRST_FILE = 0x48;

  // At counts from the start of the file header, not of the volume. Nothing checks the range; At
  // plus the byte count must stay inside the volume.
  std::copy (Bytes.begin (), Bytes.end (), Volume.begin () + FIRST_FILE + At);
  // The kind of header is looked up after the patch. Setting FFS_ATTRIB_LARGE_FILE therefore
  // extends the checksum from 24 to 32 bytes, taking in what used to be the first 8 bytes of the
  // file's body.
  SetFfsHeaderChecksum (&Volume[FIRST_FILE], IS_FFS_FILE2 (&Volume[FIRST_FILE]) ? sizeof (EFI_FFS_FILE_HEADER2) : sizeof (EFI_FFS_FILE_HEADER));
  return Volume;
}

// The volume header's bytes from At on set, its checksum mended.
std::vector<uint8_t>
HeaderSet (
  std::vector<uint8_t>         Volume,
  size_t                       At,
  std::vector<uint8_t>         Bytes
  )
{
  // Here At counts from the start of the volume, unlike in FileHeaderSet. The copy comes first so
  // that the repair sees the changed header.
  std::copy (Bytes.begin (), Bytes.end (), Volume.begin () + At);
  RepairVolumeChecksums (Volume);
  return Volume;
}

// Sections nested in Depth GUIDed sections.
std::vector<uint8_t>
Nested (
  std::vector<uint8_t>  Stream,
  size_t                Depth,
  const EFI_GUID        &Guid
  )
{
  // Each round wraps the whole result of the one before, so the original stream ends up innermost.
  // Depth 0 returns it unchanged.
  for (size_t Level = 0; Level < Depth; Level++) {
    Stream = WriteGuidedSection (Guid, Stream);
  }

  return Stream;
}

std::vector<uint8_t>
Flipped (
  std::vector<uint8_t>  Volume,
  size_t                At
  )
{
  // Unlike the helpers above, this mends no checksum. Its one use flips a bit at 0x48 + 16, the
  // header checksum of the first file, so that the file header no longer adds up.
  Volume[At] ^= 0x01;
  return Volume;
}

// Head is taken by value and extended, so a braced list of bytes can be passed for it as well as a
// finished vector.
std::vector<uint8_t>
Concat (
  std::vector<uint8_t>        Head,
  const std::vector<uint8_t>  &Tail
  )
{
  Head.insert (Head.end (), Tail.begin (), Tail.end ());
  return Head;
}

std::vector<uint8_t>
Le32 (
  size_t  Value
  )
{
  // Least significant byte first, with bits from 32 up dropped: 0xFFF becomes FF 0F 00 00.
  return { static_cast<uint8_t>(Value), static_cast<uint8_t>(Value >> 8), static_cast<uint8_t>(Value >> 16), static_cast<uint8_t>(Value >> 24) };
}

//
// The GetImage target's 9-byte platform header.
//
struct PLATFORM {
  // The seed's file name, not part of the header. Rows built in place pass an empty string,
  // because their caller makes up the name itself.
  const char    *Name;
  uint16_t      Width, Height;
  // These become bytes 4 to 8 of the header in this order. The tables fill the structure by
  // position, so moving a field here would silently shift the values of the rows.
  uint8_t       Flags, Brand, Failure, Instance, More;
  // A name for LogoNamed to look up, or null where the caller appends its own payload.
  const char    *Logo;
};

std::vector<uint8_t>
PlatformHeader (
  const PLATFORM  &P
  )
{
  // The two sizes are split low byte first, so a width of 1280 (0x0500) is written as 00 05. Name
  // and Logo are not read here.
  return {
           static_cast<uint8_t>(P.Width), static_cast<uint8_t>(P.Width >> 8),
           static_cast<uint8_t>(P.Height), static_cast<uint8_t>(P.Height >> 8),
           P.Flags, P.Brand, P.Failure, P.Instance, P.More
  };
}

// Stands for anything that is not the logo's: it serves as a section subtype, as the GUID of a
// GUIDed section and as a file name. It must differ from gLogoSubtypeGuid and gLogoVolumeFileGuid,
// or those seeds would no longer hold a foreign item.
const EFI_GUID  mForeignSubtype = { 0x0DECAF00, 0x0BAD, 0x4F00, { 0xD0, 0x0D, 0xFE, 0xED, 0x00, 0x00, 0x00, 0x02 } };
}

int
main (
  int   Argc,
  char  **Argv
  )
{
  std::vector<LOGO>      All;
  std::filesystem::path  GetImage;
  std::filesystem::path  Volume;
  FV_OPTIONS             Named;
  size_t                 Count;

  if (Argc != 2) {
    std::fprintf (stderr, "usage: fuzz-seeds <folder>\n");
    // Wrong usage gives status 2, while a failed write, an unknown logo or an empty payload gives
    // 1.
    return 2;
  }

  All      = Logos ();
  GetImage = std::filesystem::path (Argv[1]) / "getimage";
  Volume   = std::filesystem::path (Argv[1]) / "logovolume";
  // Creates missing parent folders too and accepts a folder that exists already. Files from an
  // earlier run are not removed, so a seed that was renamed leaves its old file behind.
  std::filesystem::create_directories (GetImage);
  std::filesystem::create_directories (Volume);
  // Only the name is switched on; the other options keep their defaults, so volumes built with
  // Named differ from the rest by the pad file and its extended header.
  Named.NameGuid = true;
  Count          = 0;

  //
  // Every logo on the plain 16:9 platform, then one platform path each.
  //
  for (const LOGO &Logo : All) {
    // The prefix keeps these files apart from the platform rows below, which go into the same
    // folder under their bare names.
    Write (GetImage / (std::string ("160x90-") + Logo.Name), Concat (PlatformHeader ({ "", 160, 90, 0, 0, 0, 0, 0, nullptr }), Logo.Bmp));
    Count++;
  }

  // A row is name, width, height, Flags, Brand, Failure, Instance, More and logo. The name is used
  // as the file name as it stands, so it must be unique within the folder and valid as a path
  // component.
  const PLATFORM  Platforms[] = {
    { "1280x800-enlarge",      1280, 800,  0x80, 0, 0,    0,    0,    "24-151x85-box"   },
    { "1024x768-as-850x750",   1024, 768,  0x80, 0, 0,    0,    0,    "8-115x65-pal16"  },
    { "2560x1080-folded",      2560, 1080, 0x80, 0, 0,    0,    0,    "24-37x23"        },
    { "2x2-too-small",         2,    2,    0,    0, 0,    0,    0,    "24-37x23"        },
    { "no-screen",             160,  90,   0x01, 0, 0,    0,    0,    "24-37x23"        },
    { "brand3",                160,  100,  0x04, 3, 0,    0,    0,    "8-7x5-pal16"     },
    { "brand-two-bytes",       160,  90,   0x08, 3, 0,    0,    0,    "24-37x23"        },
    { "brand-empty",           160,  90,   0x0C, 0, 0,    0,    0,    "24-37x23"        },
    { "brand9",                140,  60,   0x04, 9, 0,    0,    0,    "24-37x23"        },
    { "tpl-callback",          160,  90,   0x02, 0, 0,    0,    0,    "8-17x9-pal256"   },
    { "tpl-notify",            160,  90,   0,    0, 0,    0,    0x02, "24-37x23"        },
    { "fail-3",                160,  90,   0,    0, 0x82, 0,    0,    "8-115x65-pal16"  },
    { "fail-9",                160,  90,   0,    0, 0x88, 0,    0,    "8-115x65-pal16"  },
    { "fail-5-twice",          160,  90,   0x40, 0, 0x84, 0,    0,    "24-115x65-quad"  },
    { "twice",                 160,  90,   0x40, 0, 0,    0,    0,    "24-37x23"        },
    { "misfiled",              160,  90,   0x10, 0, 0,    0,    0,    "24-37x23"        },
    { "named",                 160,  90,   0x20, 0, 0,    0,    0,    "24-37x23"        },
    { "named-twice",           160,  90,   0x60, 0, 0,    0,    0,    "24-37x23"        },
    { "decoy",                 160,  90,   0,    0, 0,    0,    0x01, "24-37x23"        },
    { "instance7",             160,  90,   0,    0, 0,    7,    0,    "24-37x23"        },
    { "instance-past-end",     160,  90,   0,    0, 0,    0xF5, 0,    "24-37x23"        },
    { "huge-screen-pool",      0,    0,    0,    0, 0,    0,    0x08, "8-7x5-pal16"     },
    { "huge-screen-refused",   900,  30,   0,    0, 0,    0,    0x08, "24-5x3"          },
    { "locate-fails-first",    160,  90,   0,    0, 0xC0, 0,    0,    "24-37x23"        },
    { "locate-fails-second",   160,  90,   0x40, 0, 0xC5, 0,    0,    "24-37x23"        },
    { "process-corrupted",     160,  90,   0,    0, 0xD0, 0,    0,    "24-37x23"        },
    { "process-no-memory",     160,  90,   0x02, 0, 0xD8, 0,    0,    "24-37x23"        },
    { "no-dxe-services",       160,  90,   0,    0, 0xE0, 0,    0,    "24-37x23"        },
    { "platform-logo",         160,  90,   0,    0, 0,    0,    0x10, "8-115x65-pal16"  },
    { "platform-logo-windows", 1280, 800,  0x80, 0, 0,    0,    0x30, "24-151x85-box"   },
    { "platform-logo-fail-4",  160,  90,   0x40, 0, 0x83, 0,    0x10, "24-115x65-quad"  },
    { "platform-logo-second",  160,  90,   0,    0, 0,    1,    0x10, "24-37x23"        },
  };

  for (const PLATFORM &Platform : Platforms) {
    // The seed is the 9 header bytes with the BMP directly behind them; no length is stored
    // between the two.
    Write (GetImage / Platform.Name, Concat (PlatformHeader (Platform), LogoNamed (All, Platform.Logo)));
    Count++;
  }

  //
  // Logos the target builds from a description (platform byte 8, bit 2):
  // size, depth, layout, a header field to overwrite, then pixel bytes.
  //
  const struct {
    const char              *Name;
    // In the rows whose name gives a size, the first two bytes are that size less one: 36, 22 for
    // 37x23 and 63, 35 for 64x36. One byte can thus express 1 to 256, and zero never means an
    // empty picture.
    std::vector<uint8_t>    Description;
  } Described[] = {
    { "described-24-37x23",              { 36, 22, 0x00, 0, 0, 0, 0, 0, 0, 0x10, 0x80, 0xF0, 0x33 } },
    { "described-8-151x85-in-palette",   { 150, 84, 0x41, 15, 0, 0, 0, 0, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15 } },
    { "described-8-5x3-sizezero-trail",  { 4, 2, 0x4B, 1, 0, 0, 0, 0, 0, 0xFF, 0x00, 0x80, 0x00 } },
    { "described-24-64x36",              { 63, 35, 0x00, 0, 0, 0, 0, 0, 0, 0x7F } },
    { "described-24-rle-claimed",        { 20, 10, 0x00, 0, 8, 1, 0, 0, 0, 0x55 } },
  };

  for (const auto &Logo : Described) {
    // The 0x04 lands in byte 8 and sets bit 2, which marks what follows as a description instead
    // of a BMP.
    Write (GetImage / Logo.Name, Concat (PlatformHeader ({ "", 160, 90, 0, 0, 0, 0, 0x04, nullptr }), Logo.Description));
    Count++;
  }

  //
  // Logo volume images (the target's flags byte 0), and section streams of
  // the logo's file (flags bit 0).
  //
  const EFI_GUID              &Entry1 = mLogoTable[1].FileName;
  // Built without a name, so its first file is at 0x48, where FileHeaderSet expects it. The
  // patched seeds below start from copies of it, because the helpers take their volume by value.
  const std::vector<uint8_t>  Plain   = BuildLogoVolume ({ { Entry1, LogoNamed (All, "24-5x3") } }, FV_OPTIONS ());
  // The payloads are built while the array is initialised, so a helper that exits does so before
  // the first logo volume seed is written.
  struct {
    const char              *Name;
    // Read bit by bit by the logo volume target. 0x12 enumerates twice at TPL_CALLBACK, 0x05 puts
    // sections into a named inner volume, 0x50 enumerates twice with an outer volume that is not
    // memory-mapped. With 0x28 the payload is the outer volume, and its checksums are repaired
    // before it is used as such.
    uint8_t                 Flags;
    // Below 0x80 no allocation fails. From there on the low five bits plus one give the failing
    // call: 0x83 fails the fourth, 0x85 the sixth.
    uint8_t                 Failure;
    // With bit 0 set in Flags this is only the section stream, which the target wraps in entry 1's
    // file and a volume; otherwise it is a complete volume image, inner or outer.
    std::vector<uint8_t>    Payload;
  } const  Volumes[] = {
    { "volume-24-37x23",           0,    0,    BuildLogoVolume ({ { Entry1, LogoNamed (All, "24-37x23") } }, FV_OPTIONS ())                  },
    { "volume-8-7x5",              0,    0,    BuildLogoVolume ({ { Entry1, LogoNamed (All, "8-7x5-pal16") } }, FV_OPTIONS ())               },
    { "volume-24-115x65",          0,    0,    BuildLogoVolume ({ { Entry1, LogoNamed (All, "24-115x65-quad") } }, FV_OPTIONS ())            },
    { "volume-named-8-3x2",        0,    0,    BuildLogoVolume ({ { Entry1, LogoNamed (All, "8-3x2-pal2") } }, Named)                        },
    { "volume-repair",             0x08, 0,    BuildLogoVolume ({ { Entry1, LogoNamed (All, "24-5x3") } }, FV_OPTIONS ())                    },
    { "volume-twice-callback",     0x12, 0,    BuildLogoVolume ({ { Entry1, LogoNamed (All, "24-13x7-enlarge") } }, Named)                   },
    { "volume-fail-4",             0,    0x83, BuildLogoVolume ({ { Entry1, LogoNamed (All, "8-17x9-pal256") } }, FV_OPTIONS ())             },
    { "volume-24-3x2",             0,    0,    BuildLogoVolume ({ { Entry1, LogoNamed (All, "24-3x2") } })                                    },
    { "volume-three-logos",        0,    0,    BuildLogoVolume ({ { mLogoTable[0].FileName, LogoNamed (All, "24-1x1") },
                                                                  { Entry1, LogoNamed (All, "8-11x3-sizezero") },
                                                                  { mLogoTable[2].FileName, LogoNamed (All, "24-1x1") } }, FV_OPTIONS ()) },
    { "volume-foreign-then-logo",  0,    0,    BuildFirmwareVolume ({ FV_FILE { Entry1, EFI_FV_FILETYPE_FREEFORM,
                                                                                { FV_SECTION { EFI_SECTION_FREEFORM_SUBTYPE_GUID, mForeignSubtype, { 1, 2, 3 } },
                                                                                  FV_SECTION { EFI_SECTION_FREEFORM_SUBTYPE_GUID, gLogoSubtypeGuid, LogoNamed (All, "24-3x2") } },
                                                                                { } } }, FV_OPTIONS ())                           },
    { "volume-empty",              0,    0,    BuildFirmwareVolume ({ }, FV_OPTIONS ())                                                       },
    { "sections-logo",             0x01, 0,    WriteSectionStream ({ FV_SECTION { EFI_SECTION_FREEFORM_SUBTYPE_GUID, gLogoSubtypeGuid, LogoNamed (All, "24-37x23") } }) },
    { "sections-named-8bit",       0x05, 0,    WriteSectionStream ({ FV_SECTION { EFI_SECTION_FREEFORM_SUBTYPE_GUID, gLogoSubtypeGuid, LogoNamed (All, "8-7x5-pal16") } }) },
    { "sections-raw-then-logo",    0x01, 0,    WriteSectionStream ({ FV_SECTION { EFI_SECTION_RAW, { }, { 9, 9, 9, 9, 9 } },
                                                                     FV_SECTION { EFI_SECTION_FREEFORM_SUBTYPE_GUID, gLogoSubtypeGuid, LogoNamed (All, "24-5x3") } }) },
    { "sections-guid-only",        0x01, 0,    WriteSectionStream ({ FV_SECTION { EFI_SECTION_FREEFORM_SUBTYPE_GUID, gLogoSubtypeGuid, { } } }) },
    { "sections-cut-guid",         0x01, 0,    { 12, 0, 0, EFI_SECTION_FREEFORM_SUBTYPE_GUID, 0x99, 0x8B, 0xB2, 0x7B, 0xBB, 0x61, 0xD5, 0x11 } },
    { "sections-fail-twice",       0x11, 0x85, WriteSectionStream ({ FV_SECTION { EFI_SECTION_FREEFORM_SUBTYPE_GUID, gLogoSubtypeGuid, LogoNamed (All, "8-115x65-pal16") } }) },
    //
    // What hung or misled the DXE core in a boot: a section of length 0,
    // one shorter than its header, sections inside a GUIDed section, a file
    // past the volume, FvLength short of the files, a broken file header.
    //
    { "sections-zero-length",      0x01, 0,    Concat ({ 0, 0, 0, EFI_SECTION_FREEFORM_SUBTYPE_GUID }, WriteSection (FV_SECTION { EFI_SECTION_RAW, { }, LogoNamed (All, "24-5x3") })) },
    { "sections-short",            0x01, 0,    Concat ({ 2, 0, 0, EFI_SECTION_FREEFORM_SUBTYPE_GUID, 0, 0 }, WriteSection (FV_SECTION { EFI_SECTION_FREEFORM_SUBTYPE_GUID, gLogoSubtypeGuid, LogoNamed (All, "24-5x3") })) },
    { "sections-guided",           0x01, 0,    WriteGuidedSection (mForeignSubtype, WriteSectionStream ({ FV_SECTION { EFI_SECTION_RAW, { }, { 1 } },
                                                                             FV_SECTION { EFI_SECTION_FREEFORM_SUBTYPE_GUID, gLogoSubtypeGuid, LogoNamed (All, "24-5x3") } })) },
    { "sections-uncompressed",     0x01, 0,    WriteUncompressedSection (WriteSectionStream ({ FV_SECTION { EFI_SECTION_FREEFORM_SUBTYPE_GUID, gLogoSubtypeGuid, LogoNamed (All, "24-5x3") } })) },
    { "volume-file-past-end",      0x08, 0,    WithFvLength (BuildLogoVolume ({ { Entry1, LogoNamed (All, "24-37x23") } }, FV_OPTIONS ()), 0x100) },
    { "volume-broken-file-header", 0,    0,    Flipped (BuildLogoVolume ({ { Entry1, LogoNamed (All, "24-5x3") } }, FV_OPTIONS ()), 0x48 + 16) },
    { "outer",                     0x20, 0,    BuildOuterVolume (BuildLogoVolume ({ { Entry1, LogoNamed (All, "24-37x23") } }, Named)) },
    { "outer-unnamed",             0x20, 0,    BuildOuterVolume (BuildLogoVolume ({ { Entry1, LogoNamed (All, "8-7x5-pal16") } }, FV_OPTIONS ())) },
    { "outer-file-past-end",       0x28, 0,    WithFvLength (BuildOuterVolume (BuildLogoVolume ({ { Entry1, LogoNamed (All, "24-5x3") } }, Named)), 0x200) },
    { "volume-large-small-size",   0,    0,    FileHeaderSet (FileHeaderSet (Plain, sizeof (EFI_FFS_FILE_HEADER), { 0x40, 0, 0, 0 }),
                                                              OFFSET_OF (EFI_FFS_FILE_HEADER, Attributes), { FFS_ATTRIB_LARGE_FILE }) },
    { "volume-header-only-valid",  0,    0,    FileHeaderSet (Plain, OFFSET_OF (EFI_FFS_FILE_HEADER, State), { static_cast<uint8_t>(~EFI_FILE_HEADER_VALID) }) },
    { "volume-file-short",         0,    0,    FileHeaderSet (Plain, OFFSET_OF (EFI_FFS_FILE_HEADER, Size), { 8, 0, 0 }) },
    { "volume-data-checksum",      0,    0,    FileHeaderSet (Plain, OFFSET_OF (EFI_FFS_FILE_HEADER, Attributes), { FFS_ATTRIB_CHECKSUM }) },
    { "volume-large-header-cut",   0,    0,    FileHeaderSet (HeaderSet (HeaderSet (Plain, OFFSET_OF (EFI_FIRMWARE_VOLUME_HEADER, FvLength), { 0x60, 0, 0, 0, 0, 0, 0, 0 }),
                                                                         OFFSET_OF (EFI_FIRMWARE_VOLUME_HEADER, BlockMap), { 1, 0, 0, 0, 0x60, 0, 0, 0 }),
                                                              OFFSET_OF (EFI_FFS_FILE_HEADER, Attributes), { FFS_ATTRIB_LARGE_FILE }) },
    { "volume-block-map-unended",  0,    0,    HeaderSet (Plain, OFFSET_OF (EFI_FIRMWARE_VOLUME_HEADER, BlockMap), Concat ({ 1, 0, 0, 0 }, Concat (Le32 (Plain.size () - 1), { 1, 0, 0, 0, 1, 0, 0, 0 }))) },
    { "volume-not-ffs",            0,    0,    HeaderSet (Plain, OFFSET_OF (EFI_FIRMWARE_VOLUME_HEADER, FileSystemGuid), { 0 }) },
    { "volume-not-mapped",         0x08, 0,    HeaderSet (Plain, OFFSET_OF (EFI_FIRMWARE_VOLUME_HEADER, Attributes) + 1, { static_cast<uint8_t>(Plain[OFFSET_OF (EFI_FIRMWARE_VOLUME_HEADER, Attributes) + 1] & ~(EFI_FVB2_MEMORY_MAPPED >> 8)) }) },
    { "volume-two-of-a-name",      0,    0,    BuildLogoVolume ({ { Entry1, LogoNamed (All, "24-5x3") }, { Entry1, LogoNamed (All, "24-3x2") } }, FV_OPTIONS ()) },
    { "sections-nested-17",        0x01, 0,    Nested (WriteSection (FV_SECTION { EFI_SECTION_FREEFORM_SUBTYPE_GUID, gLogoSubtypeGuid, LogoNamed (All, "24-3x2") }), 17, mForeignSubtype) },
    { "sections-empty-guided",     0x01, 0,    Concat (WriteGuidedSection (mForeignSubtype, { }), WriteSection (FV_SECTION { EFI_SECTION_FREEFORM_SUBTYPE_GUID, gLogoSubtypeGuid, LogoNamed (All, "24-3x2") })) },
    { "unmapped-unnamed",          0x40, 0,    BuildLogoVolume ({ { Entry1, LogoNamed (All, "24-37x23") } }, FV_OPTIONS ()) },
    { "unmapped-named-twice",      0x50, 0,    BuildLogoVolume ({ { Entry1, LogoNamed (All, "8-7x5-pal16") } }, Named) },
    { "outer-after-other-files",   0x20, 0,    WriteFirmwareVolumeOfFiles ({ WriteFfsFile (mForeignSubtype, EFI_FV_FILETYPE_FFS_PAD, { 1, 2, 3 }),
                                                                             WriteFfsFile (mForeignSubtype, EFI_FV_FILETYPE_FREEFORM, WriteSection (FV_SECTION { EFI_SECTION_RAW, { }, { 4 } })),
                                                                             WriteFfsFile (gLogoVolumeFileGuid, EFI_FV_FILETYPE_RAW,
                                                                                           BuildLogoVolume ({ { Entry1, LogoNamed (All, "24-5x3") } }, Named)) }, FV_OPTIONS ()) },
  };

  for (const auto &Seed : Volumes) {
    // The volume writer reports a refusal by an empty result. Without this check such a row would
    // become a seed of two header bytes and no payload, and go unnoticed.
    if (Seed.Payload.empty ()) {
      std::fprintf (stderr, "fuzz-seeds: %s came out empty\n", Seed.Name);
      return 1;
    }

    // Flags comes before Failure, the order in which the target reads them. The braces make a
    // vector of these two bytes, not one of Flags elements.
    Write (Volume / Seed.Name, Concat ({ Seed.Flags, Seed.Failure }, Seed.Payload));
    Count++;
  }

  // Counts writes over both folders, so two rows sharing a name would be counted twice although
  // only one file remains.
  std::printf ("%zu seeds in %s\n", Count, Argv[1]);
  return 0;
}
