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
    6    from 0x80 on: fail allocation (byte & 0x1F) + 1 of the first call
    7    *Instance: below 0xF0 taken modulo 16, else as it is
    8    bit 0 a flash volume ahead of the logo store carries the same file
         with a foreign subtype GUID, bit 1 caller at TPL_NOTIFY

  Screens are at most 160x120 unless bit 7 asks for up to 1280x1024, so that
  most inputs fit in microseconds.

  SPDX-License-Identifier: BSD-2-Clause-Patent
**/

#include "FuzzHarness.h"
#include "FvWriter.h"

namespace {
const EFI_GUID  mForeignSubtype = { 0x0DECAF00, 0x0BAD, 0x4F00, { 0xD0, 0x0D, 0xFE, 0xED, 0x00, 0x00, 0x00, 0x01 } };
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
  size_t                FailAt;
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
  Logo     = Input.Rest ();

  if ((Flags & 0x80) != 0) {
    Platform.ScreenWidth  = Width % 1281;
    Platform.ScreenHeight = Height % 1025;
  } else {
    Platform.ScreenWidth  = Width % 161;
    Platform.ScreenHeight = Height % 121;
  }

  Platform.Screen     = (Flags & 0x01) == 0;
  Platform.CallerTpl  = (More & 0x02) != 0 ? TPL_NOTIFY : ((Flags & 0x02) != 0 ? TPL_CALLBACK : TPL_APPLICATION);
  Platform.BrandStore = static_cast<BRAND_STORE>((Flags >> 2) & 0x03);
  Platform.Instance   = Instance < 0xF0 ? Instance % LOGO_CATALOGUE_SIZE : Instance;
  Platform.Twice      = (Flags & 0x40) != 0;
  Misfiled            = (Flags & 0x10) != 0;
  Named               = (Flags & 0x20) != 0;
  Decoy               = (More & 0x01) != 0;
  FailAt              = Failure >= 0x80 ? (Failure & 0x1F) + 1 : 0;

  Platform.AddVolumes = [&Logo, Misfiled, Named, Decoy](FakeFirmware &Firmware) {
                          const LOGO_ENTRY  *Entry;
                          size_t            Index;
                          FV_OPTIONS        Options;

                          Entry = SelectLogoEntry (GetBrandNumber ());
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

  FuzzGetImageWithFailure (Platform, FailAt);
  return 0;
}
