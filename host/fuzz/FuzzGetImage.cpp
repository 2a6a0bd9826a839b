/** @file
  Fuzz target: arbitrary bytes as the logo, through the whole GetImage path
  (brand, selection, logo store, validation, fitting, delivery) in the fake
  firmware, with the screen, the brand variable, the caller's TPL and a
  failing allocation drawn from the input too.

  Input: a 9-byte platform header, then the logo's bytes, filed as the
  subtype-GUID section of the catalogue entry the platform selects.

    0-1  screen width, 2-3 screen height (little-endian; folded, see below)
    4    bit 0 no graphics output, bit 1 caller at TPL_CALLBACK, bits 2-3 how
         BrandNum is stored, bit 4 file the logo under another entry, bit 5
         named logo volume, bit 6 enumerate twice, bit 7 full-size screens
    5    the BrandNum byte
    6    faults: below 0x80 none; 0x80-0xBF fail allocation (byte & 0x1F) + 1
         of the first call; 0xC0-0xCF fail its LocateHandleBuffer call
         (byte & 3) + 1 (bit 2: with EFI_NOT_FOUND, else out of resources);
         0xD0-0xDF every ProcessFirmwareVolume fails (bit 3: out of
         resources, else volume corrupted); 0xE0-0xFF no DXE services
    7    *Instance: below 0xF0 taken modulo 16, else as it is
    8    bit 0 a flash volume ahead of the logo store carries the same file
         with a foreign subtype GUID, bit 1 caller at TPL_NOTIFY, bit 2 the
         logo is made from a description (below), bit 3 a huge screen, bit 4
         call EDKII_PLATFORM_LOGO_PROTOCOL instead (*Instance: 0 unless byte
         7 is odd), bit 5 with the Windows placement

  Screens are at most 160x120 unless bit 7 asks for up to 1280x1024, so that
  most inputs fit in microseconds. A huge screen is 60000 pixels or more
  each way: its fitted image (1.7 GB and up) is refused by validation or by
  the pool, never drawn.

  A described logo is a well-formed BMP built by the harness, so that
  mutations move its size and depth rather than break its headers; one
  header field may then be overwritten to reach each refusal from a logo
  that is otherwise sound. Its 9-byte description:

    0    width - 1,  1 height - 1
    2    bit 0 8-bit (else 24-bit), bit 1 biSizeImage 0, bits 2-5 trailing
         bytes, bit 6 pixel indices kept inside the palette
    3    palette entries - 1
    4    header field to overwrite (0 none; see mFields), 5-8 its value
    then the palette and pixel bytes, repeated as far as needed

  SPDX-License-Identifier: BSD-2-Clause-Patent
**/

#include "FuzzHarness.h"
#include "GetImageCall.h"
#include "FvWriter.h"

namespace {
const EFI_GUID  mForeignSubtype = { 0x0DECAF00, 0x0BAD, 0x4F00, { 0xD0, 0x0D, 0xFE, 0xED, 0x00, 0x00, 0x00, 0x01 } };

struct FIELD {
  size_t    Offset;
  size_t    Size;
};

//
// bfSize, bfOffBits, biSize, biWidth, biHeight, biPlanes, biBitCount,
// biCompression, biSizeImage.
//
constexpr FIELD  mFields[] = {
  { 2, 4 }, { 10, 4 }, { 14, 4 }, { 18, 4 }, { 22, 4 }, { 26, 2 }, { 28, 2 }, { 30, 4 }, { 34, 4 },
};

void
Put (
  std::vector<uint8_t>  &Bmp,
  size_t                Offset,
  size_t                Size,
  uint32_t              Value
  )
{
  for (size_t Index = 0; Index < Size; Index++) {
    Bmp[Offset + Index] = static_cast<uint8_t>(Value >> (8 * Index));
  }
}

std::vector<uint8_t>
DescribedLogo (
  INPUT_READER  &Input
  )
{
  uint32_t              Width;
  uint32_t              Height;
  uint8_t               Kind;
  uint32_t              Entries;
  uint8_t               Field;
  uint32_t              Value;
  std::vector<uint8_t>  Bytes;
  uint32_t              BitCount;
  uint32_t              Stride;
  uint32_t              Palette;
  uint32_t              Pixels;
  uint32_t              Trailing;
  uint32_t              OffBits;
  std::vector<uint8_t>  Bmp;

  Width    = Input.Byte () + 1u;
  Height   = Input.Byte () + 1u;
  Kind     = Input.Byte ();
  Entries  = Input.Byte () + 1u;
  Field    = Input.Byte ();
  Value    = Input.Word ();
  Value   |= static_cast<uint32_t>(Input.Word ()) << 16;
  Bytes    = Input.Rest ();

  BitCount = (Kind & 0x01) != 0 ? 8 : 24;
  Stride   = (Width * BitCount / 8 + 3) & ~3u;
  Palette  = BitCount == 8 ? 4 * Entries : 0;
  Pixels   = Stride * Height;
  Trailing = (Kind >> 2) & 0x0F;
  OffBits  = 54 + Palette;
  Bmp.assign (OffBits + Pixels + Trailing, 0);
  for (size_t Index = 54; !Bytes.empty () && (Index < Bmp.size ()); Index++) {
    Bmp[Index] = Bytes[(Index - 54) % Bytes.size ()];
  }

  if ((BitCount == 8) && ((Kind & 0x40) != 0)) {
    for (size_t Index = OffBits; Index < OffBits + Pixels; Index++) {
      Bmp[Index] = static_cast<uint8_t>(Bmp[Index] % Entries);
    }
  }

  Bmp[0] = 'B';
  Bmp[1] = 'M';
  Put (Bmp, 2, 4, static_cast<uint32_t>(Bmp.size ()));
  Put (Bmp, 10, 4, OffBits);
  Put (Bmp, 14, 4, 40);
  Put (Bmp, 18, 4, Width);
  Put (Bmp, 22, 4, Height);
  Put (Bmp, 26, 2, 1);
  Put (Bmp, 28, 2, BitCount);
  Put (Bmp, 34, 4, (Kind & 0x02) != 0 ? 0 : Pixels);
  Put (Bmp, 46, 4, BitCount == 8 ? Entries : 0);
  if ((Field != 0) && (Field <= sizeof (mFields) / sizeof (mFields[0]))) {
    Put (Bmp, mFields[Field - 1].Offset, mFields[Field - 1].Size, Value);
  }

  return Bmp;
}
}

extern "C" int
LLVMFuzzerInitialize (
  int   *Argc,
  char  ***Argv
  )
{
  FuzzInitialize ();
  return 0;
}

extern "C" int
LLVMFuzzerTestOneInput (
  const uint8_t  *Data,
  size_t         Size
  )
{
  INPUT_READER          Input (Data, Size);
  FUZZ_PLATFORM         Platform;
  uint16_t              Width;
  uint16_t              Height;
  uint8_t               Flags;
  uint8_t               Failure;
  uint8_t               Instance;
  uint8_t               More;
  FUZZ_FAULTS           Faults;
  bool                  Misfiled;
  bool                  Named;
  bool                  Decoy;
  std::vector<uint8_t>  Logo;

  Width    = Input.Word ();
  Height   = Input.Word ();
  Flags    = Input.Byte ();
  Platform.Brand = Input.Byte ();
  Failure  = Input.Byte ();
  Instance = Input.Byte ();
  More     = Input.Byte ();
  Logo     = (More & 0x04) != 0 ? DescribedLogo (Input) : Input.Rest ();

  if ((More & 0x08) != 0) {
    Platform.ScreenWidth  = 60000 + Width * 61u;
    Platform.ScreenHeight = 60000 + Height * 61u;
  } else if ((Flags & 0x80) != 0) {
    Platform.ScreenWidth  = Width % 1281;
    Platform.ScreenHeight = Height % 1025;
  } else {
    Platform.ScreenWidth  = Width % 161;
    Platform.ScreenHeight = Height % 121;
  }

  Platform.Screen     = (Flags & 0x01) == 0;
  Platform.CallerTpl  = (More & 0x02) != 0 ? TPL_NOTIFY : ((Flags & 0x02) != 0 ? TPL_CALLBACK : TPL_APPLICATION);
  Platform.BrandStore = static_cast<BRAND_STORE>((Flags >> 2) & 0x03);
  Platform.PlatformLogo = (More & 0x10) != 0;
  Platform.Windows      = (More & 0x20) != 0;
  if (Platform.PlatformLogo) {
    Platform.Instance = (Instance & 1) != 0 ? Instance : 0;
  } else {
    Platform.Instance = Instance < 0xF0 ? Instance % LOGO_CATALOGUE_SIZE : Instance;
  }

  Platform.Twice      = (Flags & 0x40) != 0;
  Misfiled            = (Flags & 0x10) != 0;
  Named               = (Flags & 0x20) != 0;
  Decoy               = (More & 0x01) != 0;
  Platform.Logo          = Misfiled ? nullptr : &Logo;
  Platform.NoDxeServices = Failure >= 0xE0;
  Platform.ProcessStatus = EFI_SUCCESS;
  if ((Failure & 0xF0) == 0xD0) {
    Platform.ProcessStatus = (Failure & 0x08) != 0 ? EFI_OUT_OF_RESOURCES : EFI_VOLUME_CORRUPTED;
  }

  Faults.FailAllocationAt = (Failure >= 0x80) && (Failure < 0xC0) ? (Failure & 0x1F) + 1u : 0;
  Faults.FailLocateAt     = (Failure & 0xF0) == 0xC0 ? (Failure & 0x03) + 1u : 0;
  Faults.LocateStatus     = (Failure & 0x04) != 0 ? EFI_NOT_FOUND : EFI_OUT_OF_RESOURCES;

  Platform.AddVolumes = [&Logo, Misfiled, Named, Decoy](FakeFirmware &Firmware) {
                          const LOGO_ENTRY  *Entry;
                          size_t            Index;
                          FV_OPTIONS        Options;

                          Entry = ChosenEntry ();
                          Index = static_cast<size_t>(Entry - mLogoTable);
                          if (Misfiled) {
                            Index = (Index + 1) % LOGO_CATALOGUE_SIZE;
                          }

                          if (Decoy) {
                            Firmware.AddFirmwareVolume (
                                       WriteFirmwareVolume (
                                         { FV_FILE { mLogoTable[Index].FileName, EFI_FV_FILETYPE_FREEFORM, { FV_SECTION { EFI_SECTION_FREEFORM_SUBTYPE_GUID, mForeignSubtype, Logo } }, { } } },
                                         FV_OPTIONS ()
                                         )
                                       );
                          }

                          Options.NameGuid = Named;
                          FUZZ_CHECK (Firmware.AddFirmwareVolume (WriteOuterVolume (WriteLogoVolume ({ { mLogoTable[Index].FileName, Logo } }, Options))) != nullptr);
                        };

  FuzzGetImageWithFaults (Platform, Faults);
  return 0;
}
